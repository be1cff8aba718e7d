/*
 * Cuts the bright blobs of a heat map into card-shaped pieces and fits quadrangles to them.
 * Initialize takes the picture and the map and makes the mask, Process proposes cutting lines for
 * each large enough blob and scores them with the classifier, and GetCropHypothesisForThreshold
 * may then be called for any number of thresholds. The link between the steps is a pair of
 * parallel lists: probabilities[i] belongs to lineRegions[i], the pixels that line removes from
 * the mask. All coordinates here are those of the prepared picture.
 */
#include "LanternIDCropPostprocess.h"

#include "LanternIDCropLineFeatures.h"

#include <BWImageHelper.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <RasterLineSegmentIterator.h>
#include <RegionSimplifier.h>

#include <Cobalt.Geometry.PolygonRelations.h>
#include <Image/DocumentCrop.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace Image {

namespace {

using Cobalt::Geometry::CFLine;
using Cobalt::Geometry::CFSegment;

constexpr uint8_t MaskThreshold = 127;
// Blobs and pieces need a fiftieth of the image's area.
constexpr int MinAreaDivisor = 50;
// Compared with the change in width relative to the mean of the two rows: from 100 to 110 pixels
// is 20 / 210 = 0.095 and no split, from 100 to 111 is 22 / 211 = 0.104 and a split.
constexpr double SplitRowChange = 0.1;
// A fraction of the shorter side of the blob's bounding box.
constexpr double LongEdgeFraction = 0.5;
constexpr int CentreLineOffset = 3;
// On the scale of 0 to 255 and well above MaskThreshold, so a piece whose pixels merely pass the
// mask is still dropped.
constexpr int MinMeanHeat = 165;
constexpr double MaxAspectRatio = 4.0;
// The index of the class in the classifier's probabilities whose value scores a line.
constexpr int CardEdgeClass = 1;

const IImageInfo& infoOf(const IImage* image)
{
	return *image->GetImageInfo();
}

// The box with right and bottom on its last pixels.
CFRect innerRect(const LObj::CRect& box)
{
	return CFRect(box.left, box.top, box.right - 1, box.bottom - 1);
}

void approximateOutline(const IRegion* region, LObj::CArray<LObj::CPoint>& points)
{
	CRegionSimplifier().CreatePolygonApproximation(region, 1.0, 45.0, 0.2, points);
}

} // namespace

// Finds the rows where the blob's width jumps, as it does where one card ends beside or below
// another. It handles rows only; for columns the caller passes the transposed mask and blob and
// reads the results as x positions.
void getSplitCoordsFromMask(const IImage* mask, LObj::CArray<int>& splitRows, const IRegion* blob)
{
	LOBJ_CHECK(mask != nullptr && blob != nullptr);
	LOBJ_CHECK(splitRows.IsEmpty());
	if (blob->IsEmpty()) {
		return;
	}
	const IImageInfo& info = infoOf(mask);
	LOBJ_CHECK(info.GetHorizontalResolution() == info.GetVerticalResolution());
	const LObj::CSize size(info.GetWidth(), info.GetHeight());
	const LObj::CPtr<IImage> rendered =
	    CBWImageHelper::FromRegionToImage(blob, size, info.GetHorizontalResolution());
	// The product keeps mask pixels of this blob alone; other blobs sharing its rows would
	// otherwise add to the widths.
	const LObj::CPtr<IImage> product = CBWImageHelper::MultiplyBWImages(rendered.Ptr(), mask);
	const auto* reader = dynamic_cast<const IRLEImageReader*>(product->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const LObj::CRect box = blob->GetBoundingRect();
	int previous = 0;
	for (int y = box.top; y < box.bottom; y++) {
		int current = 0;
		for (const CRleStroke* run = reader->GetLine(y); !run->IsSentinel(); run++) {
			current += std::max(0, std::min<int>(run->End, box.right) - std::max<int>(run->Start, box.left));
		}
		reader->ReleaseLine(y);
		// Both widths must be nonzero, so the blob's first row, where previous is still 0, is
		// never a split, and the sum below cannot be zero.
		if (current != 0 && previous != 0 &&
		    2.0 * std::abs(current - previous) / (current + previous) > SplitRowChange) {
			splitRows.Add(y);
		}
		previous = current;
	}
}

void CLanternIDCropPostprocess::Initialize(const IImage* source, const IImage* heat)
{
	setImage(source);
	setMask(heat);
	// The two are read pixel for pixel.
	LOBJ_CHECK(infoOf(image.Ptr()).GetWidth() == infoOf(heatMap.Ptr()).GetWidth() &&
	           infoOf(image.Ptr()).GetHeight() == infoOf(heatMap.Ptr()).GetHeight());
	// The lists and the transposed mask derive from the previous picture, so they are dropped
	// here; Process fills them again for the new one.
	lineClassifier = CImageAnalysisPatternsManager::GetObjectW()->GetLanternIDCropLinesClassifierModel();
	lineRegions.DeleteAll();
	probabilities.DeleteAll();
	transposedMask = nullptr;
	LOBJ_CHECK(lineClassifier != nullptr);
}

void CLanternIDCropPostprocess::setImage(const IImage* source)
{
	LOBJ_CHECK(source != nullptr);
	image = CreateImageServices()->CreateImage(source, 4);
}

void CLanternIDCropPostprocess::setMask(const IImage* heat)
{
	LOBJ_CHECK(heat != nullptr);
	LOBJ_CHECK(heat->GetFormat() == IF_Gray);
	// The pixels above the threshold become the mask's black foreground.
	mask = ConvertToBWImage(heat, MaskThreshold, nullptr);
	heatMap = CreateImageServices()->CreateImage(heat, 4);
}

int CLanternIDCropPostprocess::minArea() const
{
	const IImageInfo& info = infoOf(image.Ptr());
	// Integer division: a picture of 1000 x 800 asks for 16000 pixels.
	return std::abs(info.GetWidth() * info.GetHeight()) / MinAreaDivisor;
}

void CLanternIDCropPostprocess::Process()
{
	LObj::CArray<KelpML::CFloatVector> features;
	getLinesAndFeatures(features, lineRegions);
	// Scores are added in the order of the features, which getLinesAndFeatures keeps equal to the
	// order of the line regions.
	for (const KelpML::CFloatVector& vector : features) {
		probabilities.Add(calcProbability(vector));
	}
}

void CLanternIDCropPostprocess::getLinesAndFeatures(LObj::CArray<KelpML::CFloatVector>& features,
                                                    LObj::CArray<LObj::CPtr<const IRegion>>& regions)
{
	const LObj::CPtr<IRegion> maskRegion = CBWImageHelper::FromImageToRegion(mask.Ptr());
	LObj::CArray<LObj::CPtr<IRegion>> blobs;
	maskRegion->SplitToConnectedParts(RC_EightConnected, blobs);
	const IImageInfo& info = infoOf(image.Ptr());
	const CFRect imageRect(0, 0, info.GetWidth() - 1, info.GetHeight() - 1);
	const int least = minArea();
	// The gradient images are made once, for the first blob that needs them.
	std::unique_ptr<CLanternIDCropLineFeatures> lineFeatures;
	for (const LObj::CPtr<IRegion>& blob : blobs) {
		// Skipping small blobs before any line is proposed also spares the gradient computation
		// when no blob is large enough.
		if (blob->GetArea() < least) {
			continue;
		}
		if (lineFeatures == nullptr) {
			lineFeatures = std::make_unique<CLanternIDCropLineFeatures>(image.Ptr(), heatMap.Ptr());
		}
		LObj::CArray<CCuttingLineHypothesis> lines;
		getLineHypotheses(blob.Ptr(), lines);
		const CFRect blobRect = innerRect(blob->GetBoundingRect());
		for (const CCuttingLineHypothesis& hypothesis : lines) {
			CFSegment chord;
			// A central line beside a blob thinner than its offset misses the blob's box: no line.
			if (!Cobalt::Geometry::TryIntersect(hypothesis.Line, blobRect, chord)) {
				// Leaves before either list has grown, so features and regions stay index for
				// index.
				continue;
			}
			features.Add(lineFeatures->GetLineFeatures(hypothesis.Line, blob.Ptr()));
			// The line is drawn from border to border of the picture and clipped to the blob
			// afterwards. The omitted start pixel thus lies on the picture's border rather than on
			// the edge of the blob's box, where it could leave a bridge between two pieces.
			const CFSegment across = Cobalt::Geometry::Intersect(hypothesis.Line, imageRect);
			using Cobalt::Geometry::Detail::RoundHalfAwayFromZero;
			CRasterLineSegmentIterator walk(
			    LObj::CPoint(RoundHalfAwayFromZero(across.start.x), RoundHalfAwayFromZero(across.start.y)),
			    LObj::CPoint(RoundHalfAwayFromZero(across.end.x), RoundHalfAwayFromZero(across.end.y)));
			// The start point itself is not part of the line.
			LObj::CArray<LObj::CRect> pixels;
			while (!walk.IsAtTheEnd()) {
				const LObj::CPoint p = walk.Next();
				pixels.Add(LObj::CRect(p.x, p.y, p.x + 1, p.y + 1));
			}
			const LObj::CPtr<IRegion> lineRegion = CreateRegion();
			lineRegion->FromRects(pixels.GetPtr(), pixels.Size());
			// Clipping limits the cut to this blob: a line scored on one blob must not split
			// another that it happens to cross.
			lineRegion->Intersect(blob.Ptr());
			regions.Add(LObj::CPtr<const IRegion>(lineRegion.Ptr()));
		}
	}
}

void CLanternIDCropPostprocess::getLineHypotheses(const IRegion* blob,
                                                  LObj::CArray<CCuttingLineHypothesis>& lines)
{
	LObj::CArray<int> splitRows;
	getSplitCoordsFromMask(mask.Ptr(), splitRows, blob);
	// Made for the first blob and reused for the others, as it depends on the mask alone.
	if (transposedMask == nullptr) {
		transposedMask = TransposeBWImage(mask.Ptr(), nullptr);
	}
	// Transpose changes the region in place, and the caller still needs the blob as it is, so a
	// copy is turned.
	const LObj::CPtr<IRegion> transposedBlob = blob->Duplicate();
	transposedBlob->Transpose();
	LObj::CArray<int> splitColumns;
	getSplitCoordsFromMask(transposedMask.Ptr(), splitColumns, transposedBlob.Ptr());
	LObj::CArray<LObj::CPoint> points;
	approximateOutline(blob, points);
	const Cobalt::Geometry::CPolygon outline =
	    Cobalt::Geometry::CPolygon::ConstructFromPointsArray(points.GetPtr(), points.Size());
	generateLines(outline, blob, splitColumns, splitRows, lines);
}

void CLanternIDCropPostprocess::generateLines(const Cobalt::Geometry::CPolygon& outline, const IRegion* blob,
                                              const LObj::CArray<int>& splitColumns,
                                              const LObj::CArray<int>& splitRows,
                                              LObj::CArray<CCuttingLineHypothesis>& lines)
{
	LOBJ_CHECK(blob != nullptr);
	const LObj::CRect box = blob->GetBoundingRect();
	// For a box of 300 x 200, edges shorter than 100 pixels are passed over; short edges come from
	// corners and ragged outlines and give poor directions.
	const double half = LongEdgeFraction * std::min(box.right - box.left, box.bottom - box.top);
	const int count = outline.Size();
	for (int i = 0; i < count; i++) {
		// The modulo joins the last point to the first, so the closing edge is considered too.
		const Cobalt::Geometry::CSegment edge(outline[i], outline[(i + 1) % count]);
		const double dx = edge.end.x - edge.start.x;
		const double dy = edge.end.y - edge.start.y;
		if (std::sqrt(dx * dx + dy * dy) < half) {
			continue;
		}
		generateLinesForDirection(edge, box, splitColumns, splitRows, lines);
	}
}

// Proposes lines parallel to one outline edge, on the assumption that touching cards are separated
// along a direction their outline already shows. For a box with x from 100 to 300 and y from 50 to
// 250, a steep edge and a split column of 240 give a line through (240, 150) and central ones
// through x = 200, 203 and 197 at the same height.
void CLanternIDCropPostprocess::generateLinesForDirection(const Cobalt::Geometry::CSegment& edge,
                                                          const LObj::CRect& box,
                                                          const LObj::CArray<int>& splitColumns,
                                                          const LObj::CArray<int>& splitRows,
                                                          LObj::CArray<CCuttingLineHypothesis>& lines)
{
	const int dx = std::abs(edge.start.x - edge.end.x);
	const int dy = std::abs(edge.start.y - edge.end.y);
	const int cx = (box.left + box.right) / 2;
	const int cy = (box.top + box.bottom) / 2;
	const CFLine direction(CFPoint(edge.start.x, edge.start.y), CFPoint(edge.end.x, edge.end.y));
	const CFRect test = innerRect(box);
	// A steep line separates left from right and so belongs to split columns, a flat one to split
	// rows. An edge at exactly 45 degrees counts as steep.
	const bool steep = dx <= dy;
	const auto addIfMeets = [&](double x, double y) {
		const CFLine line = CFLine::Parallel(direction, CFPoint(x, y));
		CFSegment chord;
		if (Cobalt::Geometry::TryIntersect(line, test, chord)) {
			lines.Add(CCuttingLineHypothesis{line, false});
		}
	};
	if (steep) {
		for (int x : splitColumns) {
			addIfMeets(x, cy);
		}
	} else {
		for (int y : splitRows) {
			addIfMeets(cx, y);
		}
	}
	// The offset runs across the line: sideways for steep lines, up and down for flat ones.
	// Shifting along the line would give nearly the same line again.
	const int ox = steep ? CentreLineOffset : 0;
	const int oy = steep ? 0 : CentreLineOffset;
	for (const LObj::CPoint& centre :
	     {LObj::CPoint(cx, cy), LObj::CPoint(cx + ox, cy + oy), LObj::CPoint(cx - ox, cy - oy)}) {
		// Added without a test against the box; getLinesAndFeatures drops those that miss it.
		lines.Add(CCuttingLineHypothesis{CFLine::Parallel(direction, CFPoint(centre.x, centre.y)), true});
	}
}

double CLanternIDCropPostprocess::calcProbability(const KelpML::CFloatVector& features) const
{
	LOBJ_CHECK(features.Size() > 0);
	LOBJ_CHECK(lineClassifier != nullptr);
	KelpML::CClassificationResult result;
	result.PreferredClass = 0;
	// The classifier's own success flag is not consulted: its probabilities are.
	lineClassifier->Classify(features, result);
	// The index must exist before it is read; a model with a single class is refused here.
	LOBJ_CHECK(result.Probabilities.Size() > CardEdgeClass);
	return result.Probabilities[CardEdgeClass].GetValue();
}

void CLanternIDCropPostprocess::GetCropHypothesisForThreshold(double threshold,
                                                              LObj::CArray<CCropQuadrangle>& hypotheses) const
{
	LOBJ_CHECK(mask != nullptr);
	// Each call starts again from the whole mask, so cuts of one threshold do not carry over to
	// the next and thresholds may come in any order.
	const LObj::CPtr<IRegion> pieces = CBWImageHelper::FromImageToRegion(mask.Ptr());
	// Without candidate lines the mask goes on uncut.
	for (int i = 0; i < lineRegions.Size(); i++) {
		// Strictly greater: a line scored 0.6 cuts at 0.5 and at 0.2 but not at 0.6 or 0.95.
		if (probabilities[i] > threshold) {
			pieces->Subtract(lineRegions[i].Ptr());
		}
	}
	createCropHypothesisFromRegion(pieces.Ptr(), hypotheses);
}

// Estimates the mean from about a quarter of the piece's pixels: every second row, and every
// second pixel within those. An empty piece, or one without a sampled pixel, gives 0 and so fails
// the heat test.
int CLanternIDCropPostprocess::calcMeanHeat(const IRegion* piece, const IImage* heat)
{
	LOBJ_CHECK(piece != nullptr && heat != nullptr);
	if (piece->IsEmpty()) {
		return 0;
	}
	const auto* reader = dynamic_cast<const IGrayImageReader*>(heat->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const int height = infoOf(heat).GetHeight();
	int64_t sum = 0;
	int64_t count = 0;
	// Every second pixel in raster order: the parity carries over runs and rows.
	int parity = 0;
	for (int y = 0; y < height; y += 2) {
		const CRleStroke* run = piece->GetLine(y);
		if (run->IsSentinel()) {
			continue;
		}
		const uint8_t* row = reader->GetLine(y);
		for (; !run->IsSentinel(); run++) {
			for (int x = run->Start + parity; x < run->End; x += 2) {
				sum += row[x];
				count++;
			}
			// A run from 10 to 15 entered with parity 0 samples 10, 12 and 14; its odd length of 5
			// turns the parity to 1, so the next run skips its first pixel.
			parity = (parity + run->End - run->Start) % 2;
		}
		reader->ReleaseLine(y);
	}
	// The mean is truncated, so 164.9 becomes 164 and stays under MinMeanHeat.
	return count == 0 ? 0 : static_cast<int>(sum / count);
}

void CLanternIDCropPostprocess::createCropHypothesisFromRegion(
    const IRegion* region, LObj::CArray<CCropQuadrangle>& hypotheses) const
{
	LOBJ_CHECK(region != nullptr);
	LObj::CArray<LObj::CPtr<IRegion>> pieces;
	// Diagonal contact keeps two parts together, so a cut separates them only where it leaves no
	// diagonal step across the line.
	region->SplitToConnectedParts(RC_EightConnected, pieces);
	const int least = minArea();
	const IImageInfo& info = infoOf(image.Ptr());
	const LObj::CRect imageRect(0, 0, info.GetWidth(), info.GetHeight());
	for (const LObj::CPtr<IRegion>& piece : pieces) {
		// The tests run before the outline and the decomposition, so rejected pieces cost little.
		if (piece->GetArea() < least) {
			continue;
		}
		LOBJ_CHECK(heatMap != nullptr);
		if (calcMeanHeat(piece.Ptr(), heatMap.Ptr()) < MinMeanHeat) {
			continue;
		}
		const LObj::CRect box = piece->GetBoundingRect();
		const double ratio = static_cast<double>(box.bottom - box.top) / (box.right - box.left);
		// Both directions are tested, as the ratio is height over width: a piece 450 wide and 100
		// high has 0.22, whose inverse 4.5 is too long. Exactly 4 to 1 still passes.
		if (ratio > MaxAspectRatio || 1 / ratio > MaxAspectRatio) {
			continue;
		}
		LObj::CArray<LObj::CPoint> outline;
		approximateOutline(piece.Ptr(), outline);
		const LObj::CPtr<IPolygonDecomposer> decomposer =
		    FacadesDetail::CreateByName<IPolygonDecomposer>(L"Image.PolygonDecomposerClass");
		LObj::CArray<LObj::CArray<LObj::CPoint>> quadrangles;
		// One piece can yield several quadrangles. They are appended to the caller's list, which
		// is what lets CLanternIDCrop gather the results of successive thresholds.
		decomposer->Decompose(outline, piece.Ptr(), imageRect, quadrangles);
		for (const LObj::CArray<LObj::CPoint>& corners : quadrangles) {
			LOBJ_CHECK(corners.Size() == 4);
			hypotheses.Add(CCropQuadrangle{corners[0], corners[1], corners[2], corners[3]});
		}
	}
}

} // namespace Image
