/*
 * Finds one point per word-sized blob of a page. SetImage has to come first: it keeps the image
 * and fixes an even text size, either given or estimated from the black areas of the binarised
 * page. DetectFeaturePoints then takes that size as the strength of the smoothing or the extent of
 * the closing, and turns the areas of the resulting binary image into points. Estimate and
 * detection share CollectConnectedAreas, whose areas build up their weighted sums while strokes
 * are added and areas merge.
 */
#include "WordCentroidFeaturesExtractor.h"

#include "HelperExtractorFrame.h"

#include <ImageServicesFacades.h>

#include <Image/Region.h>
#include <Image/TransformerParams.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Image {

LOBJ_REGISTER_CLASS(CWordCentroidFeaturesExtractor, L"Image.Analysis.WordCentroidFeaturesExtractor");

namespace {

using CAreaList = LObj::CTree<CConnectedAreaWithCenter, LObj::CTreeBase, CConnectedAreaWithCenter>;

LObj::CPtr<IImage> binarize(const IImage* image)
{
	const auto params = CreateDefaultParams<IBinarizationParams>(L"Image.BinarizationParams");
	return Binarize(image, params.Ptr(), nullptr);
}

} // namespace

void CConnectedAreaWithCenter::OnAddStrokeCalculations(const CRleStroke& stroke)
{
	// Rows come from the top: the area's last row is the stroke's.
	const int64_t y = Bounds.bottom - 1;
	const int64_t width = stroke.End - stroke.Start;
	// The midpoint is an integer division: a stroke from 10 to 15 has width 5 and midpoint 12, and
	// adds 60.
	weightedX += (stroke.Start + stroke.End) / 2 * width;
	weightedY += y * width;
}

// The sums are additive, so a merged area ends up as if it had received all the strokes itself.
// Without this, a U shape would lose the share of one arm when its two arms meet.
void CConnectedAreaWithCenter::OnAbsorb(const CConnectedAreaWithCenter& absorbed)
{
	weightedX += absorbed.weightedX;
	weightedY += absorbed.weightedY;
}

CFeaturePoint CConnectedAreaWithCenter::Center() const
{
	CFeaturePoint center;
	// An area without black pixels keeps the default point instead of dividing by zero.
	if (BlackCount > 0) {
		center.Point =
		    CFPoint(static_cast<double>(weightedX) / BlackCount, static_cast<double>(weightedY) / BlackCount);
	}
	center.Size = 1.0;
	return center;
}

void CollectConnectedAreas(const IImage* image,
                           const std::function<void(const CConnectedAreaWithCenter&)>& visit)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	// Areas are built from run-length strokes, so the reader has to supply lines in that form.
	const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	CAreaList areas;
	{
		// The calculator works on the list through a pointer, and this block ends its life before
		// the list is walked.
		CConnectedAreasCalculator<CConnectedAreaWithCenter, CStandardConnectivityChecker> calculator(
		    &areas, width, nullptr, 0, nullptr, nullptr);
		for (int y = 0; y < height; y++) {
			calculator.AddLine(reader->GetLine(y));
			reader->ReleaseLine(y);
		}
	}
	for (const CConnectedAreaWithCenter* area = areas.GetFirstChild(); area != nullptr;
	     area = area->GetNext()) {
		visit(*area);
	}
}

std::vector<int> SelectMostCommonAreaSizes(const std::vector<int>& pixelCounts)
{
	if (pixelCounts.empty()) {
		return {};
	}
	const auto [smallest, largest] = std::minmax_element(pixelCounts.begin(), pixelCounts.end());
	const int min = *smallest;
	const int range = *largest - min;
	// Counts from 20 to 125 have a range of 105 and bins 10 wide, so 125 lands in index 10, which
	// is why there are eleven bins. For a short range the width is at least 1, which keeps the
	// division below valid when the smallest count is 0.
	const int width = range >= 10 ? range / 10 : std::max(min, 1);
	std::vector<int> bins(range >= 10 ? 11 : 2, 0);
	for (const int count : pixelCounts) {
		bins[std::min<size_t>((count - min) / width, bins.size() - 1)]++;
	}
	// On a tie the first maximum wins, which favours the smaller areas.
	const int fullest = static_cast<int>(std::max_element(bins.begin(), bins.end()) - bins.begin());
	const int64_t low = min + static_cast<int64_t>(fullest) * width;
	const int64_t high = low + width;
	std::vector<int> kept;
	// With a smallest count of 20 and a width of 10, the first bin keeps 20 to 30, although 30
	// itself was counted in the second.
	std::copy_if(pixelCounts.begin(), pixelCounts.end(), std::back_inserter(kept),
	             [&](int count) { return count >= low && count <= high; });
	return kept;
}

double GetAverageAreaSize(const std::vector<int>& kept)
{
	if (kept.empty()) {
		return 1.0;
	}
	const double sum = std::accumulate(kept.begin(), kept.end(), 0.0);
	// Three counts of 100 give 150. A single count is handled apart because its divisor would be
	// zero.
	return kept.size() == 1 ? sum : sum / static_cast<double>(kept.size() - 1);
}

void CWordCentroidFeaturesExtractor::SetImage(const IImage* newImage, const LObj::IObject* params)
{
	// Stored before the size is worked out, because determineTextSize reads the member.
	image = newImage;
	const auto* words = dynamic_cast<const IWordCentroidDetectorParams*>(params);
	LOBJ_CHECK(words != nullptr);
	int size = words->GetTextSizeParameter();
	// A size of -1 asks for the estimate.
	if (size == -1) {
		size = determineTextSize();
	}
	// Odd sizes go up to the next even one: 7 becomes 8, and 8 stays.
	textSize = size + (size & 1);
}

int CWordCentroidFeaturesExtractor::determineTextSize() const
{
	LOBJ_CHECK(image != nullptr);
	std::vector<int> pixelCounts;
	CollectConnectedAreas(binarize(image.Ptr()).Ptr(), [&](const CConnectedAreaWithCenter& area) {
		pixelCounts.push_back(area.BlackCount);
	});
	// The root turns a pixel count into the side of a square of that area, cut to an integer: 150
	// gives 12. A page with no black areas has an average of 1, so its size is 1, which SetImage
	// rounds up to 2.
	return static_cast<int>(std::sqrt(GetAverageAreaSize(SelectMostCommonAreaSizes(pixelCounts))));
}

void CWordCentroidFeaturesExtractor::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                         LObj::CArray<CFeaturePoint>& points)
{
	const auto* words = dynamic_cast<const IWordCentroidDetectorParams*>(params);
	LOBJ_CHECK(words != nullptr && image != nullptr);
	LObj::CPtr<IImage> blobs;
	switch (words->GetMethodParameter()) {
	case IWordCentroidDetectorParams::MT_GaussianBlur:
		// Here the smoothing runs on the original image, so words spread before the threshold is
		// applied; the other method binarises first and closes the gaps afterwards.
		blobs = binarize(SmoothByGauss(image.Ptr(), 2.0 * textSize, nullptr).Ptr());
		break;
	case IWordCentroidDetectorParams::MT_MorphoFilters: {
		const LObj::CPtr<IImage> binary = binarize(image.Ptr());
		const LObj::CPtr<IRegion> region = CreateRegion();
		LOBJ_CHECK(region != nullptr);
		const IImageInfo* info = image->GetImageInfo();
		region->SetRect(LObj::CRect(0, 0, info->GetWidth(), info->GetHeight()));
		// Garbage is removed before the closing, which could otherwise join it to nearby words.
		const LObj::CPtr<IImage> cleaned = RemoveGarbage(binary.Ptr(), region.Ptr(), -1, nullptr, false);
		blobs = ApplyMorphologicalFilter(cleaned.Ptr(), MFT_Close, MFF_Square, textSize, nullptr);
		break;
	}
	default:
		return;
	}
	// Centres are added after whatever the array already holds; it is not cleared here.
	CollectConnectedAreas(blobs.Ptr(),
	                      [&](const CConnectedAreaWithCenter& area) { points.Add(area.Center()); });
}

bool CWordCentroidFeaturesExtractor::IsBinaryDescriptor() const
{
	// Word centroids have no descriptors.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

int CWordCentroidFeaturesExtractor::GetDescriptorSize() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CWordCentroidFeaturesExtractor::ComputeDescriptors(
    const LObj::IObject* /*params*/, LObj::CArray<CFeaturePoint>& /*points*/,
    LObj::CArray<LObj::CPtr<const IPointDescriptor>>& /*descriptors*/)
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

double CWordCentroidFeaturesExtractor::GetScaleNormalizationFactor() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

} // namespace Image
