/*
 * Turns the network's float blob into a list of text objects. The constructor copies the two
 * channels into gray maps, which are only read afterwards. Process cuts both maps into connected
 * regions, pairs kernels with text regions through a tree of centres, grows the resulting
 * quadrangles, converts them to the source image and drops the small ones. Coordinates are network
 * pixels up to the conversion and source pixels after it, so the steps cannot change places.
 */
#include "FASTPostprocessing.h"

#include "DetectedFASTTextObject.h"

#include <BWImageHelper.h>
#include <Cobalt.Geometry.h>
#include <ImageServicesFacades.h>
#include <KDTree.h>
#include <Quadrangle.h>

#include <LObj/BitSet.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Image {

using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CSegment;

namespace {

// The side helpers below rely on the corner order upper left, upper right, lower right, lower
// left: corners 0 and 1 make the upper side, 2 and 3 the lower one, 3 and 0 the left, 1 and 2 the
// right.
double segmentsDistance(const LObj::CPoint& a0, const LObj::CPoint& a1, const LObj::CPoint& b0,
                        const LObj::CPoint& b1)
{
	return Cobalt::Geometry::Distance(CSegment(a0, a1), CSegment(b0, b1)).GetMetric();
}

// Between the upper and the lower side.
double heightOf(const CFixedPolygon<4>& q)
{
	return segmentsDistance(q[0], q[1], q[2], q[3]);
}

// Between the left and the right side.
double widthOf(const CFixedPolygon<4>& q)
{
	return segmentsDistance(q[3], q[0], q[1], q[2]);
}

double smallerSideOf(const CFixedPolygon<4>& q)
{
	return std::min(heightOf(q), widthOf(q));
}

// The differences are taken in double, so distant coordinates cannot overflow int.
double lengthOf(const CSegment& s)
{
	return std::hypot(double(s.end.x) - s.start.x, double(s.end.y) - s.start.y);
}

// Both ends moved outwards by `shift` along the segment, coordinates truncated toward zero.
CSegment extendLineSegment(const CSegment& s, int shift)
{
	const double length = lengthOf(s);
	// A segment of zero length has no direction to grow in, and the division below would fail.
	if (length <= 0 || shift == 0) {
		return s;
	}
	// The offset points from the end to the start, so it is added to the start and subtracted from
	// the end. For (10, 0)-(10, 20) and a shift of 4, dy is -4 and the result is (10, -4)-(10,
	// 24).
	const double dx = (s.start.x - s.end.x) * double(shift) / length;
	const double dy = (s.start.y - s.end.y) * double(shift) / length;
	return CSegment(LObj::CPoint(static_cast<int>(s.start.x + dx), static_cast<int>(s.start.y + dy)),
	                LObj::CPoint(static_cast<int>(s.end.x - dx), static_cast<int>(s.end.y - dy)));
}

// Both segments grown so that the longer of them becomes its length / (1 - ratio).
std::pair<CSegment, CSegment> inflateSegments(const CSegment& a, const CSegment& b, double ratio)
{
	const double longer = std::max(lengthOf(a), lengthOf(b));
	// With a longer side of 20 and a ratio of 0.3, 20 / 0.7 rounds to 29, the extension is 9 and
	// each end moves by 4, so the side ends up 28 long. Both segments get the same shift, whatever
	// their own lengths. The formula needs a ratio below 1.
	const double grown = std::round(longer / (1 - ratio));
	const int extension = static_cast<int>(grown - longer);
	const int shift = static_cast<int>(std::floor(extension / 2.0));
	return {extendLineSegment(a, shift), extendLineSegment(b, shift)};
}

// The maps are stored inverted, probability 1 as 0 (black) and probability 0 as 255. A probability
// of 0.5 scales to 127.5, is cut to 127 and stored as 128. Capping at 255 before the cast keeps
// values above 1 inside a byte.
uint8_t mapLevel(float probability)
{
	const float scaled = 255.f * probability;
	// NaN and values not above 0 count as 0.
	const int level = scaled > 0 ? static_cast<int>(std::min(scaled, 255.f)) : 0;
	return static_cast<uint8_t>(255 - level);
}

} // namespace

CFASTDetectionResult::CFASTDetectionResult(const CFixedPolygon<4>& text, const CFixedPolygon<4>& kernel,
                                           double quality, bool isVertical)
    : TextQuadrangle(text), KernelQuadrangle(kernel), Quality(quality), IsVertical(isVertical)
{
}

CFASTDetectionResult::CFASTDetectionResult(const CFASTDetectionResult& other)
    : TextQuadrangle(other.TextQuadrangle.Duplicate()), KernelQuadrangle(other.KernelQuadrangle.Duplicate()),
      Quality(other.Quality), IsVertical(other.IsVertical)
{
}

// Each duplicate is complete before it replaces the member, so assigning a result to itself works
// too.
CFASTDetectionResult& CFASTDetectionResult::operator=(const CFASTDetectionResult& other)
{
	TextQuadrangle = CFixedPolygon<4>(other.TextQuadrangle.Duplicate());
	KernelQuadrangle = CFixedPolygon<4>(other.KernelQuadrangle.Duplicate());
	Quality = other.Quality;
	IsVertical = other.IsVertical;
	return *this;
}

CFASTPostproseccor::CFASTPostproseccor(const CFASTTextMataparms* metaparams,
                                       const LObj::CPtr<const KelpML::CDnnBlob>& output,
                                       const ICompoundCoordinatesConverter* converter)
    : metaparams(metaparams), converter(converter)
{
	LOBJ_CHECK(metaparams != nullptr && converter != nullptr);
	// Needs the converter member, whose transformed size the blob is checked against, and has to
	// run before mapRect is taken from the text map. The blob itself is not kept.
	getImagesFromBlob(output.Ptr());
	LOBJ_CHECK(textMap != nullptr);
	mapRect = LObj::CRect(0, 0, textMap->GetImageInfo()->GetWidth(), textMap->GetImageInfo()->GetHeight());
}

void CFASTPostproseccor::getImagesFromBlob(const KelpML::CDnnBlob* blob)
{
	LOBJ_CHECK(blob != nullptr && blob->GetDataType() == KelpML::CT_Float);
	const LObj::CSize inputSize = converter->GetTransformedSize();
	// Two floats per input pixel: an input of 640 x 640 needs 819200 values. The product is taken
	// in 64 bits so that it cannot overflow.
	LOBJ_CHECK(blob->GetChannelsCount() == 2 &&
	           int64_t{blob->GetDataSize()} == int64_t{2} * inputSize.cx * inputSize.cy);
	const int width = blob->GetWidth();
	const int height = blob->GetHeight();
	std::vector<float> values(static_cast<size_t>(blob->GetDataSize()));
	blob->CopyTo(values.data(), static_cast<int>(values.size()));
	const LObj::CPtr<IImagesCreator> creator = ImageCreator();
	LObj::CPtr<IImage> maps[2];
	for (int c = 0; c < 2; c++) {
		maps[c] = creator->CreateImage(width, height, 0, IF_Gray, 4);
		auto* writer = dynamic_cast<IGrayImageWriter*>(maps[c]->GetWriter());
		LOBJ_CHECK(writer != nullptr);
		for (int y = 0; y < height; y++) {
			uint8_t* line = writer->GetLineBuffer(y);
			// The channels are interleaved, so channel c of pixel (x, y) is at (y * width + x) * 2
			// + c. With a width of 4, the text value of pixel (2, 1) is number 13.
			const float* row = values.data() + static_cast<size_t>(y) * width * 2 + c;
			for (int x = 0; x < width; x++) {
				line[x] = mapLevel(row[static_cast<size_t>(x) * 2]);
			}
			writer->CommitLine(y);
		}
	}
	kernelMap = maps[0];
	textMap = maps[1];
}

LObj::CArray<LObj::CPtr<const IRegion>> CFASTPostproseccor::extractConnectedAreas(const IImage* map) const
{
	// The inverted map holds the probability as the level; levels above 127 become black.
	const LObj::CPtr<IImage> inverted = InvertImage(map, nullptr, nullptr);
	const LObj::CPtr<IImage> binary = ConvertToBWImage(inverted.Ptr(), 127, nullptr);
	LObj::CArray<LObj::CPtr<const IRegion>> areas;
	CBWImageHelper::ExtractConnectedAreas(binary.Ptr(), areas, CBWImageHelper::CT_EightConnected);
	return areas;
}

CFixedPolygon<4> CFASTPostproseccor::regionToQuadrangle(const IRegion* region) const
{
	LOBJ_CHECK(region != nullptr);
	CFPoint corners[4];
	GetRotatedRectCorners(region->GetMinAreaRect(), corners);
	const CFixedPolygon<4> quadrangle =
	    CreateQuadrangle({LObj::CPoint(static_cast<int>(std::lround(corners[0].x)),
	                                   static_cast<int>(std::lround(corners[0].y))),
	                      LObj::CPoint(static_cast<int>(std::lround(corners[1].x)),
	                                   static_cast<int>(std::lround(corners[1].y))),
	                      LObj::CPoint(static_cast<int>(std::lround(corners[2].x)),
	                                   static_cast<int>(std::lround(corners[2].y))),
	                      LObj::CPoint(static_cast<int>(std::lround(corners[3].x)),
	                                   static_cast<int>(std::lround(corners[3].y)))},
	                     true);
	// The rotated rectangle of a region near the border can have corners outside the map. On a map
	// 640 wide, an x of 643 becomes 639 and an x of -2 becomes 0.
	LObj::CPoint clamped[4];
	for (int i = 0; i < 4; i++) {
		clamped[i].x = std::clamp(quadrangle[i].x, 0, mapRect.right - 1);
		clamped[i].y = std::clamp(quadrangle[i].y, 0, mapRect.bottom - 1);
	}
	return CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(clamped, 4));
}

// Text components are taken in the order of extraction, and a kernel goes to the first one that
// passes the tests below. A component left without kernels gives no word.
LObj::CArray<CFASTDetectionResult> CFASTPostproseccor::ectractWordsAreas() const
{
	const LObj::CArray<LObj::CPtr<const IRegion>> kernels = extractConnectedAreas(kernelMap.Ptr());
	const LObj::CArray<LObj::CPtr<const IRegion>> texts = extractConnectedAreas(textMap.Ptr());
	C2DTree<CPointWithIndex> centres;
	const auto addCentres = [&](const LObj::CArray<LObj::CPtr<const IRegion>>& regions, bool isKernel) {
		for (int i = 0; i < regions.Size(); i++) {
			const LObj::CRect rect = regions[i]->GetBoundingRect();
			centres.AddPoint({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, i, isKernel});
		}
	};
	addCentres(kernels, true);
	addCentres(texts, false);

	LObj::CDynamicBitSet<> claimed;
	LObj::CArray<CFASTDetectionResult> words;
	LObj::CArray<CPointWithIndex> found;
	for (const LObj::CPtr<const IRegion>& text : texts) {
		const CFixedPolygon<4> textQuadrangle = regionToQuadrangle(text.Ptr());
		// Measured before any growing or splitting, and shared by all words cut from this
		// component. A square one is not vertical.
		const bool vertical = widthOf(textQuadrangle) < heightOf(textQuadrangle);
		const LObj::CRect rect = text->GetBoundingRect();
		if (rect.IsRectEmpty()) {
			continue;
		}
		found.DeleteAll();
		centres.FindPointsInRect(rect, found);
		LObj::CArray<CFixedPolygon<4>> kernelQuadrangles;
		for (const CPointWithIndex& point : found) {
			// The tree holds the centres of text components as well, which are passed over here,
			// as are kernels that already belong to a word.
			if (!point.IsKernel || claimed.Has(point.Index)) {
				continue;
			}
			const IRegion* kernel = kernels[point.Index].Ptr();
			// The search used only the bounding rectangle, and a slanted component may leave much
			// of it uncovered, so the real overlap decides. A kernel of 100 pixels needs 50 shared
			// ones; with 49 it stays free for a later component.
			if (text->GetSharedArea(kernel) < 0.5 * kernel->GetArea()) {
				continue;
			}
			const CFixedPolygon<4> kernelQuadrangle = regionToQuadrangle(kernel);
			// Skipped without being claimed, since a kernel this thin has no usable area.
			if (smallerSideOf(kernelQuadrangle) < 2) {
				continue;
			}
			kernelQuadrangles.Add(kernelQuadrangle);
			claimed.Set(point.Index);
		}
		// With a single kernel the whole component is the word, and its quality comes from the
		// text map.
		if (kernelQuadrangles.Size() == 1) {
			words.Add(CFASTDetectionResult(textQuadrangle, kernelQuadrangles[0],
			                               estimateWordQuality(textMap.Ptr(), textQuadrangle), vertical));
			continue;
		}
		// Several kernels mean words that merged in the text map. Each gets the piece of the
		// component around its kernel, and its quality is measured on the kernel map, where the
		// words are still apart.
		for (const CFixedPolygon<4>& kernelQuadrangle : kernelQuadrangles) {
			words.Add(CFASTDetectionResult(splitWordByKernel(text.Ptr(), kernelQuadrangle), kernelQuadrangle,
			                               estimateWordQuality(kernelMap.Ptr(), kernelQuadrangle), vertical));
		}
	}
	return words;
}

CFixedPolygon<4> CFASTPostproseccor::splitWordByKernel(const IRegion* word,
                                                       const CFixedPolygon<4>& kernel) const
{
	// Cropping changes the region, and the caller still needs the whole word for its other
	// kernels.
	const LObj::CPtr<IRegion> part = word->Duplicate();
	part->CropToRect(kernel.GetRect());
	return regionToQuadrangle(part.Ptr());
}

double CFASTPostproseccor::estimateWordQuality(const IImage* map, const CFixedPolygon<4>& quadrangle) const
{
	if (smallerSideOf(quadrangle) < 2) {
		return 0;
	}
	const auto* reader = dynamic_cast<const IGrayImageReader*>(map->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const LObj::CRect rect = quadrangle.GetRect();
	int64_t sum = 0;
	int64_t count = 0;
	for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, mapRect.bottom); y++) {
		const uint8_t* line = reader->GetLine(y);
		for (int x = std::max(rect.left, 0); x < std::min(rect.right, mapRect.right); x++) {
			if (quadrangle.Contains(LObj::CPoint(x, y))) {
				// Undoes the inversion of the maps: two pixels stored as 55 and 105 add 200 and
				// 150, which gives 350 / 510, about 0.69.
				sum += 255 - line[x];
				count++;
			}
		}
		reader->ReleaseLine(y);
	}
	// A narrow slanted quadrangle may contain no pixel at all; it gets 0 instead of a division by
	// zero.
	return count == 0 ? 0 : static_cast<double>(sum) / (255.0 * static_cast<double>(count));
}

bool CFASTPostproseccor::isTrashObject(const CFixedPolygon<4>& quadrangle, int minSide) const
{
	// A side of exactly minSide is kept.
	return smallerSideOf(quadrangle) < minSide;
}

CFixedPolygon<4> CFASTPostproseccor::inflateWordArea(const CFixedPolygon<4>& quadrangle, double ratio,
                                                     bool vertical) const
{
	return vertical ? inflateWidth(quadrangle, ratio) : inflateHeight(quadrangle, ratio);
}

CFixedPolygon<4> CFASTPostproseccor::inflateWidth(const CFixedPolygon<4>& q, double ratio) const
{
	const auto [upper, lower] = inflateSegments(CSegment(q[0], q[1]), CSegment(q[2], q[3]), ratio);
	return CreateQuadrangle({upper.start, upper.end, lower.start, lower.end}, true);
}

CFixedPolygon<4> CFASTPostproseccor::inflateHeight(const CFixedPolygon<4>& q, double ratio) const
{
	const auto [left, right] = inflateSegments(CSegment(q[3], q[0]), CSegment(q[1], q[2]), ratio);
	// The left segment runs upwards from corner 3 to corner 0, so its end is the new upper left
	// corner and its start the new lower left one. The right segment runs downwards, from corner 1
	// to corner 2.
	return CreateQuadrangle({left.end, right.start, right.end, left.start}, true);
}

void CFASTPostproseccor::transformWordsToOriginal(LObj::CArray<CFASTDetectionResult>& words) const
{
	const double ratio = metaparams->InflationRatio;
	for (CFASTDetectionResult& word : words) {
		// Grown while still in network pixels, the scale on which the kernels were shrunk; only
		// then converted.
		word.TextQuadrangle = ConvertToOriginal(inflateWordArea(word.TextQuadrangle, ratio, word.IsVertical),
		                                        converter.Ptr(), true, true);
		word.KernelQuadrangle = ConvertToOriginal(
		    inflateWordArea(word.KernelQuadrangle, ratio, word.IsVertical), converter.Ptr(), true, true);
	}
}

LObj::CPtr<IDetectedObjects>
CFASTPostproseccor::constructTextObjects(const LObj::CArray<CFASTDetectionResult>& words) const
{
	const LObj::CPtr<IDetectedObjects> objects = CreateDetectedObjects();
	for (const CFASTDetectionResult& word : words) {
		// One small quadrangle is enough to drop the word. On a page that was doubled for the
		// network, a side of 6 network pixels is 3 source pixels and fails a MinSide of 4. If
		// nothing is left, the list is empty, not null.
		if (isTrashObject(word.TextQuadrangle, metaparams->MinSide) ||
		    isTrashObject(word.KernelQuadrangle, metaparams->MinSide)) {
			continue;
		}
		objects->Add(CreateFASTTextObject(word.TextQuadrangle, word.KernelQuadrangle, word.Quality).Ptr());
	}
	return objects;
}

LObj::CPtr<IDetectedObjects> CFASTPostproseccor::Process()
{
	LObj::CArray<CFASTDetectionResult> words = ectractWordsAreas();
	transformWordsToOriginal(words);
	return constructTextObjects(words);
}

} // namespace Image
