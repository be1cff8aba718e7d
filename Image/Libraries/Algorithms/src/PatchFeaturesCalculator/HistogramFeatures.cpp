// The histogram families of the patch features: statistics of the gray-level histogram and of its
// two clusters, and the local-binary-pattern histogram with its statistics.

#include <PatchFeaturesCalculator.h>

#include <HistogramHelper.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// The id of a histogram bin is this value plus its code, so the bins fill 3500 to 3755 and the
// four statistics follow directly.
constexpr int LbpFirstId = 3500;
constexpr int LbpStatisticsFirstId = 3756;

} // namespace

// Lets each family offer all its values and keeps only the requested ones. calcPatchFeatures
// rejects any feature that was not requested, so values added without this filter need their own
// guard.
void CPatchFeaturesCalculator::addFeatureIfNeeded(const CRequested& requested, CFeatures& features, int id,
                                                  double value)
{
	if (requested.Has(id)) {
		features.Add(CFeatureForClassifier{id, value});
	}
}

bool CPatchFeaturesCalculator::hasClustersHistogramFeatures(const CRequested& requested)
{
	for (int id = 2010; id <= 2021; id++) {
		if (requested.Has(id)) {
			return true;
		}
	}
	return false;
}

// The cluster features count here too, since they are computed from the same histogram.
bool CPatchFeaturesCalculator::hasHistogramFeatures(const CRequested& requested)
{
	for (int id = 2000; id <= 2003; id++) {
		if (requested.Has(id)) {
			return true;
		}
	}
	return hasClustersHistogramFeatures(requested);
}

bool CPatchFeaturesCalculator::hasLBPFeatures(const CRequested& requested)
{
	return std::any_of(requested.begin(), requested.end(),
	                   [](int id) { return id >= LbpFirstId && id < LbpStatisticsFirstId + 4; });
}

// Returns the last gray level of the lower cluster. Levels move one by one from the upper to the
// lower part until the threshold i + 0.5 reaches the midpoint of the two means. With equal numbers
// of pixels at 10 and 20 the midpoint is 15: level 14 gives 14.5 and goes on, level 15 stops. An
// empty histogram fails the check.
int CPatchFeaturesCalculator::findTwoClustersInHistogram(const LObj::CVector<int, 256>& histogram) const
{
	int64_t upperCount = 0;
	int64_t upperSum = 0;
	for (int i = 0; i < 256; i++) {
		upperCount += histogram[i];
		upperSum += int64_t{i} * histogram[i];
	}
	LOBJ_CHECK(upperCount > 0);
	int64_t lowerCount = 0;
	int64_t lowerSum = 0;
	int i = 0;
	for (;; i++) {
		lowerCount += histogram[i];
		lowerSum += int64_t{i} * histogram[i];
		upperCount -= histogram[i];
		upperSum -= int64_t{i} * histogram[i];
		// The means are taken only when both parts hold pixels, which avoids dividing by zero. If
		// the upper part has run empty, as with a single gray level, the search ends at that
		// level.
		if (lowerCount != 0) {
			if (upperCount == 0) {
				break;
			}
			const double lowerMean = static_cast<double>(lowerSum) / lowerCount;
			const double upperMean = static_cast<double>(upperSum) / upperCount;
			if (i + 0.5 >= (upperMean + lowerMean) / 2) {
				break;
			}
		}
		// Stopping at 254 leaves at least level 255 for the upper cluster, so the caller's split +
		// 1 is a valid level.
		if (i == 254) {
			break;
		}
	}
	return i;
}

// Counts the gray levels of the patch once and derives both the whole-patch statistics and, only
// if requested, those of the two clusters.
void CPatchFeaturesCalculator::calcHistogramFeatures(const LObj::CRect& patch, const CRequested& requested,
                                                     CFeatures& features) const
{
	if (!hasHistogramFeatures(requested)) {
		return;
	}
	LObj::CVector<int, 256> histogram;
	const IGrayImageReader& reader = grayReader();
	int* bins = histogram.GetPtr();
	for (int y = patch.top; y < patch.bottom; y++) {
		const uint8_t* line = reader.GetLine(y);
		for (int x = patch.left; x < patch.right; x++) {
			bins[line[x]]++;
		}
		reader.ReleaseLine(y);
	}
	const CHistogramParams whole = CHistogramHelper::GetHistogramPartParams(histogram, 0, 255);
	addFeatureIfNeeded(requested, features, 2000, whole.StandardDeviation);
	addFeatureIfNeeded(requested, features, 2001, whole.ThirdMomentRoot);
	addFeatureIfNeeded(requested, features, 2002, whole.FourthMomentRoot);
	addFeatureIfNeeded(requested, features, 2003, whole.Entropy);
	if (!hasClustersHistogramFeatures(requested)) {
		return;
	}
	const int split = findTwoClustersInHistogram(histogram);
	const CHistogramParams lower = CHistogramHelper::GetHistogramPartParams(histogram, 0, split);
	const CHistogramParams upper = CHistogramHelper::GetHistogramPartParams(histogram, split + 1, 255);
	int id = 2010;
	// The order fixes the ids: the upper cluster gets 2010 to 2014 and the lower one 2015 to 2019.
	// The id advances for values that were not requested as well.
	for (const CHistogramParams* cluster : {&upper, &lower}) {
		addFeatureIfNeeded(requested, features, id++, cluster->Mean);
		addFeatureIfNeeded(requested, features, id++, cluster->StandardDeviation);
		addFeatureIfNeeded(requested, features, id++, cluster->ThirdMomentRoot);
		addFeatureIfNeeded(requested, features, id++, cluster->FourthMomentRoot);
		addFeatureIfNeeded(requested, features, id++, cluster->Entropy);
	}
	// A patch of one gray level leaves one cluster empty; the difference and the ratio are then 0,
	// and no division by an empty total takes place.
	const bool bothClusters = std::round(upper.Total) != 0 && std::round(lower.Total) != 0;
	addFeatureIfNeeded(requested, features, 2020, bothClusters ? upper.Mean - lower.Mean : 0.0);
	addFeatureIfNeeded(requested, features, 2021, bothClusters ? upper.Total / lower.Total : 0.0);
}

void CPatchFeaturesCalculator::calcLBPFeatures(const LObj::CRect& patch, const CRequested& requested,
                                               CFeatures& features) const
{
	if (!hasLBPFeatures(requested)) {
		return;
	}
	LObj::CVector<int, 256> histogram;
	FillLBPHistogramWithSSE(patch, histogram);
	// The first id stands for the whole family: with it all 256 bins are added without a test of
	// each id. A request must therefore hold either all of them or none, or the checks in
	// calcPatchFeatures fail.
	if (requested.Has(LbpFirstId)) {
		// The divisor is (width - 1)(height - 1), not the number of coded pixels (width - 2)(height - 2):
		// the stored classifiers were trained on these values.
		const double divisor = static_cast<double>(patch.Width() - 1) * (patch.Height() - 1);
		for (int code = 0; code < 256; code++) {
			features.Add(CFeatureForClassifier{LbpFirstId + code, histogram[code] / divisor});
		}
	}
	// Guards the ascending order of ids: whatever was collected before the statistics must have a
	// smaller id.
	LOBJ_CHECK(features.IsEmpty() || features.Last().FeatureID < LbpStatisticsFirstId);
	const CHistogramParams statistics = CHistogramHelper::GetHistogramPartParams(histogram, 0, 255);
	addFeatureIfNeeded(requested, features, 3756, statistics.StandardDeviation);
	addFeatureIfNeeded(requested, features, 3757, statistics.ThirdMomentRoot);
	addFeatureIfNeeded(requested, features, 3758, statistics.FourthMomentRoot);
	addFeatureIfNeeded(requested, features, 3759, statistics.Entropy);
}

} // namespace Image
