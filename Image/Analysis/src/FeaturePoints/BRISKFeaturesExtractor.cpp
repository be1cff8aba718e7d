/*
 * Detects BRISK points, at a given threshold or at one searched to yield a wanted number of
 * points, and computes their binary descriptors. SetImage just holds the image; each later
 * operation passes it to the helper again before using it. DetectFeaturePoints runs the threshold
 * search, reads the points of the last detection and thins them when they exceed the boundary.
 * Points carry no helper index here: ComputeDescriptors and FilterPointsWithoutDescriptors send
 * the points themselves back to the helper.
 */
#include "BRISKFeaturesExtractor.h"

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CBRISKFeaturesExtractor, L"Image.Analysis.BRISKFeaturesExtractor");
LOBJ_REGISTER_CLASS(CBriskDetectorParams, L"Image.Analysis.BRISKDetectorParams");

// A count of 100 with a boundary of 150 gives 300 and 450 in uniform mode, which leaves a surplus
// for the grid to choose from. Without a boundary the range is 300 to 400.
CBriskSearchTargets GetBriskSearchTargets(int count, int upperBoundary, bool uniform)
{
	if (!uniform) {
		return {count, upperBoundary};
	}
	return {3 * count, upperBoundary == -1 ? 4 * count : 3 * upperBoundary};
}

int SearchBriskThreshold(const CBriskSearchTargets& targets, const std::function<int(int)>& probe)
{
	const auto inRange = [&](int n) {
		return n == targets.Count ||
		       (n > targets.Count && targets.UpperBoundary != -1 && n <= targets.UpperBoundary);
	};
	// 200 is the upper end of the bisection when threshold 100 already gives enough points; it is
	// not probed itself.
	int high = 200;
	int low = 0;
	int n = 0;
	for (const int threshold : {100, 50, 10, 7}) {
		n = probe(threshold);
		if (n >= targets.Count) {
			low = threshold;
			break;
		}
		high = threshold;
	}
	if (n < targets.Count) {
		return 7;
	}
	if (inRange(n) || high - low < 2) {
		return low;
	}
	// From here low is a threshold that gave enough points, and high one that gave too few or the
	// unprobed 200. With a target of 300 to 450, 80 points at 100 and 500 at 50, the search tries
	// 75; if that gives 200 points, high becomes 75, and 62 is next.
	bool lastHadEnough = true;
	int last = low;
	while (high - low >= 2) {
		last = (low + high) / 2;
		n = probe(last);
		if (inRange(n)) {
			return last;
		}
		lastHadEnough = n > targets.Count;
		(lastHadEnough ? low : high) = last;
	}
	// The helper holds the result of the last probe. If that one fell short, low is detected again
	// so that the kept detection matches the returned threshold.
	if (!lastHadEnough) {
		probe(low);
	}
	return low;
}

CBRISKFeaturesExtractor::CBRISKFeaturesExtractor() : helper(CreateOpenCVBriskFeaturePointsExtractor()) {}

void CBRISKFeaturesExtractor::SetImage(const IImage* newImage, const LObj::IObject* /*params*/)
{
	image.Set(newImage);
}

void CBRISKFeaturesExtractor::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                  LObj::CArray<CFeaturePoint>& points)
{
	using Detector = cvHelper::IBRISKFeaturePointsDetector;
	const auto* brisk = dynamic_cast<const IBriskDetectorParams*>(params);
	// A null pointer or parameters of another type fail here; unlike the AKAZE extractor, this one
	// has no defaults.
	LOBJ_CHECK(brisk != nullptr);
	helper.Call([&](Detector& h) { h.SetImage(image.View()); });
	const int octaves = brisk->GetNOctaves();
	LOBJ_CHECK(octaves >= 1);
	const bool onlyDescribable = brisk->GetOnlyPointsWithDescriptors();
	// The same flag selects the counter here and the getter in the reading loop below, so index i
	// runs over one and the same list.
	const auto count = [&] {
		return helper.Call([&](Detector& h) {
			return onlyDescribable ? h.GetDescribableKeyPointCount() : h.GetKeyPointCount();
		});
	};
	const auto detect = [&](int threshold) {
		helper.Call([&](Detector& h) { h.Detect(threshold, octaves); });
	};

	const int wanted = brisk->GetFeaturePointCount();
	if (wanted == -1) {
		LOBJ_CHECK(brisk->GetThreshold() >= 1);
		detect(brisk->GetThreshold());
	} else {
		LOBJ_CHECK(wanted >= 1);
		const CBriskSearchTargets targets = GetBriskSearchTargets(
		    wanted, brisk->GetFeaturePointCountUpperBoundary(), brisk->GetEnableUniformPointsDetection());
		// The returned threshold is not needed: the last probe has left its detection in the
		// helper.
		SearchBriskThreshold(targets, [&](int threshold) {
			detect(threshold);
			return count();
		});
	}

	points.DeleteAll();
	const int detected = count();
	for (int i = 0; i < detected; i++) {
		points.Add(ConvertFeaturePoint(helper.Call(
		    [&](Detector& h) { return onlyDescribable ? h.GetDescribableKeyPoint(i) : h.GetKeyPoint(i); })));
	}
	const int boundary = brisk->GetFeaturePointCountUpperBoundary();
	if (boundary != -1 && points.Size() > boundary) {
		const IImage* held = image.Get();
		LOBJ_CHECK(held != nullptr);
		const IImageInfo* info = held->GetImageInfo();
		const LObj::CSize size(info->GetWidth(), info->GetHeight());
		// Thinning goes down to the wanted count, not to the boundary. For 50 wanted points the
		// grid has 25 cells, so between 50 and 74 remain.
		if (wanted != -1) {
			FilterFeaturePoints(points, wanted, size);
		} else if (boundary >= 0) {
			// With the fixed threshold the boundary is what to thin to, and it stays a boundary.
			FilterFeaturePoints(points, boundary, size);
			// Whole rounds over the grid can overshoot: a boundary of 120 can leave up to 219
			// points, and the cut removes the excess from the last round. With a boundary of 0 the
			// filter changes nothing, and this line empties the array.
			points.SetSize(std::min(points.Size(), boundary));
		}
	}
}

void CBRISKFeaturesExtractor::ComputeDescriptors(
    const LObj::IObject* /*params*/, LObj::CArray<CFeaturePoint>& points,
    LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	using Detector = cvHelper::IBRISKFeaturePointsDetector;
	descriptors.DeleteAll();
	if (points.IsEmpty()) {
		return;
	}
	helper.Call([&](Detector& h) { h.SetImage(image.View()); });
	const std::vector<cvHelper::CCvKeyPoint> keyPoints = ToKeyPoints(points);
	helper.Call([&](Detector& h) { h.Describe(keyPoints.data(), static_cast<int>(keyPoints.size())); });
	const int described = helper.Call([](Detector& h) { return h.GetDescribedCount(); });
	LOBJ_CHECK(described <= points.Size());
	PrepareDescribedPoints(described, points, descriptors);
	// The helper may describe fewer points than it was given, so each point is replaced by the key
	// point returned with its descriptor, which keeps both arrays in step.
	for (int i = 0; i < described; i++) {
		cvHelper::CCvKeyPoint keyPoint{};
		unsigned char bytes[Detector::DescriptorBytes];
		helper.Call([&](Detector& h) { h.GetDescribedPoint(i, keyPoint, bytes); });
		points[i] = ConvertFeaturePoint(keyPoint);
		descriptors.Add(BinaryDescriptor(bytes, Detector::DescriptorBytes, GetBriskDescriptorSize()));
	}
}

void CBRISKFeaturesExtractor::FilterPointsWithoutDescriptors(const LObj::CArray<CFeaturePoint>& points,
                                                             LObj::CArray<CFeaturePoint>& result)
{
	if (points.IsEmpty()) {
		return;
	}
	helper.Call([&](cvHelper::IBRISKFeaturePointsDetector& h) { h.SetImage(image.View()); });
	const std::vector<cvHelper::CCvKeyPoint> keyPoints = ToKeyPoints(points);
	// Sized for the case that every point is kept, since the helper writes straight into this
	// buffer.
	std::vector<cvHelper::CCvKeyPoint> kept(keyPoints.size());
	const int keptCount = helper.Call([&](cvHelper::IBRISKFeaturePointsDetector& h) {
		return h.Filter(keyPoints.data(), static_cast<int>(keyPoints.size()), kept.data());
	});
	LOBJ_CHECK(keptCount >= 0 && keptCount <= points.Size());
	// Cleared after the input has been converted and its size checked, so the same array may serve
	// as `points` and `result`.
	result.DeleteAll();
	for (int i = 0; i < keptCount; i++) {
		result.Add(ConvertFeaturePoint(kept[i]));
	}
}

} // namespace Image
