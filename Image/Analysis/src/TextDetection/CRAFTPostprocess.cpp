// The score maps, the words and the segmentation quality.
#include "CRAFTPostprocess.h"

#include "CRAFTPostprocessGeometry.h"

#include <BWImageHelper.h>
#include <ImageServicesFacades.h>
#include <Quadrangle.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Image {

using namespace Cobalt::Geometry;
using namespace CRAFTPostprocessGeometry;

CCRAFTPostProccessorParams::CCRAFTPostProccessorParams(const CCRAFTDetectorParams& detectorParams,
                                                       const LObj::CSize& imageSize,
                                                       const LObj::CSize& inputSize, int mapScale)
    : RegionThreshold(detectorParams.RegionThreshold), AffinityThreshold(detectorParams.AffinityThreshold),
      MinTextScore(detectorParams.MinTextScore), MapScale(mapScale),
      TextMapThreshold(detectorParams.TextMapThreshold)
{
	LOBJ_CHECK(imageSize.cx > 0 && imageSize.cy > 0);
	// The cast comes first so that the whole chain runs in floating point; integer division would
	// drop the fractions. A minimum of 100 for a 2000 x 1000 image fed in as 1000 x 500 becomes
	// 25. QuadrangleQualityLimit keeps its default of -1 here, and since the quality is not
	// negative, PreProcess then hands out no quadrangles.
	const double area = static_cast<double>(detectorParams.MinWordArea) * inputSize.cx / imageSize.cx *
	                    inputSize.cy / imageSize.cy;
	LOBJ_CHECK(std::abs(area) < INT32_MAX);
	const int rounded = RoundHalfAwayFromZero(area);
	MinWordArea = rounded < 2 ? 1 : rounded;
}

CCRAFTPostProcessor::CRegionPoint::CRegionPoint(LObj::CPtr<const IRegion> region) : Region(std::move(region))
{
	LOBJ_CHECK(Region != nullptr && !Region->IsEmpty());
	const LObj::CRect rect = Region->GetBoundingRect();
	// The centre of the bounding rectangle, in integer division: 10 and 15 give 12. For a curved
	// or hollow region it can lie outside the region itself.
	Center = LObj::CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

CCRAFTPostProcessor::CCRAFTPostProcessor(const CCRAFTPostProccessorParams& params) : params(params) {}

// The steps depend on each other: the input rectangle must be set before getRotatedRect clamps to
// it, and the region map must exist before findWords judges words by it. The words stay in the
// object for Process. As findWords wants an empty array, a second call after one that found words
// fails its check.
double CCRAFTPostProcessor::PreProcess(const KelpML::CDnnBlob* blob,
                                       LObj::CArray<CFixedPolygon<4>>& quadrangles)
{
	LOBJ_CHECK(blob != nullptr && quadrangles.IsEmpty());
	initializeFromBlobs(blob);
	// With these weights a score equal to its own threshold contributes one half. For thresholds
	// 0.3 and 0.25 and a text map threshold of 0.4, a region score of 0.24 or an affinity score of
	// 0.2 is enough alone, and weaker scores can reach it together.
	getNormalizedMaps(blob, 0.5 / params.RegionThreshold, 0.5 / params.AffinityThreshold);
	bwRegionMap = ConvertToBWImage(regionMap.Ptr(), ThresholdByte(params.RegionThreshold), nullptr);
	bwAffinityMap = ConvertToBWImage(affinityMap.Ptr(), ThresholdByte(params.AffinityThreshold), nullptr);
	// A negative threshold selects the other way to build the text map: the two binary maps are
	// joined instead of thresholding the weighted sum.
	if (params.TextMapThreshold < 0) {
		textMap = CBWImageHelper::AddBWImages(bwRegionMap.Ptr(), bwAffinityMap.Ptr());
	} else {
		textMap = ConvertToBWImage(combinedMap.Ptr(), ThresholdByte(params.TextMapThreshold), nullptr);
	}
	const double quality = findWords(preprocessSumMap(textMap.Ptr()), words);
	if (!words.IsEmpty() && quality < params.QuadrangleQualityLimit) {
		quadrangles.SetBufferSize(words.Size());
		for (const LObj::CPtr<const IRegion>& word : words) {
			quadrangles.Add(getRotatedRect(word.Ptr()));
		}
	}
	isPreprocessed = true;
	return quality;
}

void CCRAFTPostProcessor::initializeFromBlobs(const KelpML::CDnnBlob* blob)
{
	outputDesc = blob->GetDesc();
	// The blob has the size of the score maps, so a 512 x 384 blob with a map scale of 2 stands
	// for a 1024 x 768 input.
	inputRect = LObj::CRect(0, 0, params.MapScale * blob->GetWidth(), params.MapScale * blob->GetHeight());
}

// Stretches each channel to its own range before making bytes, so the thresholds are relative to
// the lowest and highest score of this image, not absolute. With region scores from 0.1 to 0.9, a
// score of 0.5 becomes 0.5 and one of 0.3 becomes 0.25. A constant channel becomes zero
// everywhere.
void CCRAFTPostProcessor::getNormalizedMaps(const KelpML::CDnnBlob* blob, double regionWeight,
                                            double affinityWeight)
{
	LOBJ_CHECK(blob->GetBatchLength() == 1 && blob->GetChannelsCount() == 2 && blob->GetDepth() == 1);
	LOBJ_CHECK(blob->GetDataType() == KelpML::CT_Float);
	const int width = blob->GetWidth();
	const int height = blob->GetHeight();
	LOBJ_CHECK(width > 0 && height > 0);
	std::vector<float> scores(static_cast<size_t>(width) * height * 2);
	blob->CopyTo(scores.data(), static_cast<int>(scores.size()));

	// getMinMax: the bounds of each channel.
	float minimum[2] = {FLT_MAX, FLT_MAX};
	float maximum[2] = {-FLT_MAX, -FLT_MAX};
	for (size_t i = 0; i < scores.size(); i++) {
		// The channels are interleaved per pixel: even indices hold region scores and odd ones
		// affinity scores.
		minimum[i % 2] = std::min(minimum[i % 2], scores[i]);
		maximum[i % 2] = std::max(maximum[i % 2], scores[i]);
	}
	// The single-precision epsilon keeps a constant channel's division finite.
	const float regionRange = maximum[0] - minimum[0] + 1.1920929e-7f;
	const float affinityRange = maximum[1] - minimum[1] + 1.1920929e-7f;

	const LObj::CPtr<IImageServices> services = CreateImageServices();
	LObj::CPtr<IImage> maps[3];
	IGrayImageWriter* writers[3] = {};
	for (int k = 0; k < 3; k++) {
		maps[k] = services->CreateGrayImage(width, height, 0, 0);
		writers[k] = dynamic_cast<IGrayImageWriter*>(maps[k]->GetWriter());
		LOBJ_CHECK(writers[k] != nullptr);
	}
	const float* pixel = scores.data();
	for (int y = 0; y < height; y++) {
		uint8_t* region = writers[0]->GetLineBuffer(y);
		uint8_t* affinity = writers[1]->GetLineBuffer(y);
		uint8_t* combined = writers[2]->GetLineBuffer(y);
		for (int x = 0; x < width; x++, pixel += 2) {
			const float nr = (pixel[0] - minimum[0]) / regionRange;
			const float na = (pixel[1] - minimum[1]) / affinityRange;
			region[x] = ClampToByte(255.f * nr);
			affinity[x] = ClampToByte(255.f * na);
			// The weighted sum can pass 1: a full region score with weight 0.5/0.3 already gives
			// 425 before clamping.
			combined[x] = ClampToByte(255 * (nr * regionWeight + na * affinityWeight));
		}
		for (IGrayImageWriter* writer : writers) {
			writer->CommitLine(y);
		}
	}
	// Enlarging the maps here puts the regions found later, and all coordinates taken from them,
	// in network-input pixels.
	regionMap = StretchImage(maps[0].Ptr(), params.MapScale, SM_Default, nullptr);
	affinityMap = StretchImage(maps[1].Ptr(), params.MapScale, SM_Default, nullptr);
	combinedMap = StretchImage(maps[2].Ptr(), params.MapScale, SM_Default, nullptr);
}

const IImage* CCRAFTPostProcessor::preprocessSumMap(const IImage* map)
{
	LOBJ_CHECK(map != nullptr);
	// The map is passed through as it is; the pointer still belongs to the caller's textMap.
	return map;
}

double CCRAFTPostProcessor::findWords(const IImage* map, LObj::CArray<LObj::CPtr<const IRegion>>& found) const
{
	LOBJ_CHECK(map != nullptr && found.IsEmpty());
	LObj::CArray<LObj::CPtr<const IRegion>> components;
	// Diagonal contact is enough to join pixels into one word, unlike the four-connected split
	// used for characters.
	CBWImageHelper::ExtractConnectedAreas(map, components, CBWImageHelper::CT_EightConnected);
	double area = 0;
	double rectArea = 0;
	for (const LObj::CPtr<const IRegion>& component : components) {
		if (isWordReliable(component.Ptr())) {
			found.Add(component);
			CFPoint corners[4];
			GetRotatedRectCorners(component->GetMinAreaRect(), corners);
			area += static_cast<double>(component->GetArea());
			// Corners 1 and 3 are both neighbours of corner 0, so this is the product of two
			// adjacent sides. Areas are summed before dividing, which lets large words weigh more
			// than small ones.
			rectArea += PointDistance(corners[0], corners[3]) * PointDistance(corners[0], corners[1]);
		}
	}
	if (found.IsEmpty()) {
		return 0;
	}
	const double fill = rectArea > 0 ? area / rectArea : 0;
	// Few words raise the result: ten words with a fill of 0.8 give 0.8 * 5 = 4, while fifty or
	// more leave the fill unchanged.
	return fill * std::max(50.0 / found.Size(), 1.0);
}

// A word needs the minimum area and at least one pixel above the text score; the cheap area test
// comes first. The scores come from the current region map, which adjustTextMap replaces, so a
// word accepted in PreProcess can be judged differently during Process.
bool CCRAFTPostProcessor::isWordReliable(const IRegion* word) const
{
	LOBJ_CHECK(word != nullptr);
	if (word->GetArea() < params.MinWordArea) {
		return false;
	}
	const uint8_t minTextScore = ThresholdByte(params.MinTextScore);
	return FindPixel(regionMap.Ptr(), word, [minTextScore](uint8_t value) { return value > minTextScore; });
}

CFixedPolygon<4> CCRAFTPostProcessor::getRotatedRect(const IRegion* region) const
{
	LOBJ_CHECK(region != nullptr);
	CFPoint c[4];
	GetRotatedRectCorners(region->GetMinAreaRect(), c);
	const CFixedPolygon<4> quad =
	    CreateQuadrangle({RoundPoint(c[1]), RoundPoint(c[2]), RoundPoint(c[3]), RoundPoint(c[0])}, true);
	LObj::CPoint clamped[4];
	for (int i = 0; i < 4; i++) {
		// The right and bottom edges are exclusive, so x = 1024 in an input 1024 wide becomes
		// 1023. Clamping moves corners separately: the result may no longer be a rectangle, and
		// corners may coincide.
		clamped[i].x = std::max(std::min(quad[i].x, inputRect.right - 1), 0);
		clamped[i].y = std::max(std::min(quad[i].y, inputRect.bottom - 1), 0);
	}
	return CFixedPolygon<4>(CPolygon::ConstructFromPointsArray(clamped, 4));
}

} // namespace Image
