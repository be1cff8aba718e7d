// Word boxes: a quadrangle around every word whose long edges follow its base lines and whose short
// edges follow the slant of its letters at the word's two ends, found by a search over sheared
// projections of the letters' hulls; the box's lines, letter size, polarity and letters region.

#include "TextOnNaturalScenesFinder.h"

#include <RegionConvexHull.h>
#include <WordsBuilderHelpers.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Image {

using Cobalt::GeometryOld::CTwoDimensionalLine;

namespace {

constexpr double Largest = std::numeric_limits<double>::max();
constexpr double BoxMargin = CTextOnNaturalScenesFinder::WordBoxMargin;

int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}

double tangentOf(double degrees)
{
	return std::tan(degrees * std::numbers::pi / 180);
}

CFPoint halved(const LObj::CPoint& vertex)
{
	// The hulls are kept at twice the image scale. Dividing by 2.0 keeps the half pixels: (7, 4)
	// becomes (3.5, 2).
	return CFPoint(vertex.x / 2.0, vertex.y / 2.0);
}

// The frame along the line (first coordinate) and across it, centred at the point.
Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation frameAlong(CTwoDimensionalLine line,
                                                                      const CFPoint& origin)
{
	// A line ax + by + c = 0 runs along (b, -a), so after normalising, -a and b are the sine and
	// cosine of its angle. The line is taken by value because normalising changes it.
	line.Normalize(false);
	return Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation(-line.a, line.b, origin);
}

CFPoint meetingPoint(const CTwoDimensionalLine& first, const CTwoDimensionalLine& second)
{
	return Cobalt::GeometryOld::GetLinesIntersection(first, second).GetPt();
}

// The middle line of the word and the middle of its lower pair of lines.
void middleLines(const CTwoDimensionalLine& lower, const CTwoDimensionalLine& lowerSuppl,
                 const CTwoDimensionalLine& upper, const CTwoDimensionalLine& upperSuppl,
                 CTwoDimensionalLine& middle, CTwoDimensionalLine& lowerMiddle)
{
	lowerMiddle = Cobalt::GeometryOld::GetBisector(lower, lowerSuppl, true);
	const CTwoDimensionalLine upperMiddle = Cobalt::GeometryOld::GetBisector(upper, upperSuppl, true);
	middle = Cobalt::GeometryOld::GetBisector(lowerMiddle, upperMiddle, true);
}

} // namespace

void CTextOnNaturalScenesFinder::preprocessLetterBoundary(
    const CTextLetter* letter, const Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation& frame,
    CLetterBoundaryPreprocessed* boundary)
{
	LOBJ_CHECK(letter != nullptr && boundary != nullptr);
	boundary->ScaledAlong.DeleteAll();
	boundary->Across.DeleteAll();
	for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
		const CFPoint point = frame.Transform(halved(vertex));
		// The factor 1000 matches the shear, which is a tangent in thousandths, so that both can
		// be added as integers. Each vertex adds one entry to both arrays, which therefore share
		// their index.
		boundary->ScaledAlong.Add(rounded(point.x) * 1000);
		boundary->Across.Add(rounded(point.y));
	}
}

// The width of one letter along the word after shearing its hull. A stroke from (0, 0) to (10, 20)
// under shear -500 gives 0 and -500 * 20 + 10000 = 0, hence width 0: the shear that undoes the
// slant makes the letter narrowest.
double CTextOnNaturalScenesFinder::calcOneLetterProjection(const CLetterBoundaryPreprocessed* boundary,
                                                           int shear)
{
	if (boundary->ScaledAlong.IsEmpty()) {
		return 0.001;
	}
	int32_t low = std::numeric_limits<int32_t>::max();
	int32_t high = std::numeric_limits<int32_t>::min();
	for (int i = 0; i < boundary->ScaledAlong.Size(); i++) {
		// The sum is in thousandths of a pixel and has to fit 32 bits, which limits the sheared
		// coordinate to about 2.1 million pixels.
		const int32_t value = shear * boundary->Across[i] + boundary->ScaledAlong[i];
		low = std::min(low, value);
		high = std::max(high, value);
	}
	return (static_cast<double>(high) - low) / 1000;
}

double CTextOnNaturalScenesFinder::calcAllLettersProjection(const CLetterBoundaries& letters, double angle)
{
	const int shear = rounded(1000 * tangentOf(angle));
	double width = 0;
	for (const CLetterBoundaryPreprocessed* letter : letters) {
		width += calcOneLetterProjection(letter, shear);
	}
	return width;
}

double CTextOnNaturalScenesFinder::calcAllLettersProjection(const CLetterBoundaries& letters,
                                                            const LObj::CArray<double>& positions,
                                                            double minPosition, double maxPosition,
                                                            double angle, double tangentDelta)
{
	LOBJ_CHECK(letters.Size() == positions.Size());
	// Equal positions would divide by zero below; the caller tries a varying slant only when the
	// letter centres are spread out.
	LOBJ_CHECK(minPosition < maxPosition);
	const double tangent = tangentOf(angle);
	double width = 0;
	for (int i = 0; i < letters.Size(); i++) {
		// The slope runs from tangent - delta at the first letter centre to tangent + delta at the
		// last. With tangent 0.2, delta 0.1 and centres at 0, 50 and 100 the shears are 100, 200
		// and 300.
		const double slope = tangent - tangentDelta +
		                     (positions[i] - minPosition) * 2 * tangentDelta / (maxPosition - minPosition);
		width += calcOneLetterProjection(letters[i], rounded(1000 * slope));
	}
	return width;
}

int CTextOnNaturalScenesFinder::findSmallestProjectionIndex(const LObj::CArray<double>& values,
                                                            double tolerance, int preferredIndex)
{
	LOBJ_CHECK(!values.IsEmpty());
	int minimum = 0;
	for (int i = 1; i < values.Size(); i++) {
		// The strict comparison keeps the first of equal minima.
		if (values[i] < values[minimum]) {
			minimum = i;
		}
	}
	const double bound = values[minimum] + tolerance;
	int left = minimum;
	// The plateau has no gaps: a value within the bound but beyond a larger one is not reached.
	// For 9, 5, 4, 5, 9 and tolerance 1 it covers indices 1 to 3, so a preferred 1 is returned as
	// it is, while a preferred 0 gives the middle, 2.
	while (left > 0 && values[left - 1] <= bound) {
		left--;
	}
	int right = minimum;
	while (right + 1 < values.Size() && values[right + 1] <= bound) {
		right++;
	}
	LOBJ_CHECK(left <= right);
	return preferredIndex >= left && preferredIndex <= right ? preferredIndex : (left + right) / 2;
}

// Looks for the shear under which the summed letter widths are smallest, in three passes: every 3
// degrees, then every degree around the result, then a tilt that lets the slant differ between the
// word's two ends. All of it works in a frame along the bisector of the base lines, centred on the
// word.
void CTextOnNaturalScenesFinder::findShortEdgesDirection(const CTextWordFragment* fragment,
                                                         CTwoDimensionalLine& firstEdge,
                                                         CTwoDimensionalLine& secondEdge)
{
	LOBJ_CHECK(fragment != nullptr);
	const Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation frame =
	    frameAlong(Cobalt::GeometryOld::GetBisector(fragment->LowerBaseLine, fragment->UpperBaseLine, true),
	               fragment->Center);
	LObj::CPointerArray<CLetterBoundaryPreprocessed> owned;
	CLetterBoundaries letters;
	LObj::CArray<double> positions;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		CLetterBoundaryPreprocessed* boundary = new CLetterBoundaryPreprocessed;
		// The pointer array owns the boundaries; the letters array only refers to them and must
		// not outlive it.
		owned.Add(boundary);
		preprocessLetterBoundary(letter.Ptr(), frame, boundary);
		letters.Add(boundary);
		positions.Add(frame.Transform(letter->Center).x);
	}
	LObj::CArray<double> widths;
	for (int step = 0; step < 31; step++) {
		widths.Add(calcAllLettersProjection(letters, -45 + 3 * step));
	}
	// Index 15 is 0 degrees, so upright letters win whenever they are within 3 pixels of the best
	// total width and on its plateau. Index 20 would mean 15 degrees.
	const int coarse = -45 + 3 * findSmallestProjectionIndex(widths, 3.0, 15);
	widths.DeleteAll();
	for (int angle = coarse - 3; angle <= coarse + 3; angle++) {
		widths.Add(calcAllLettersProjection(letters, angle));
	}
	// An index of -1 is never on the plateau, so this pass takes the plateau's middle. From coarse
	// 15 the angles are 12 to 18, and index 4 gives 16.
	const int slant = coarse - 3 + findSmallestProjectionIndex(widths, 3.0, -1);
	const double tangent = tangentOf(slant);
	double tilt = 0;
	const auto [lowest, highest] = std::minmax_element(positions.begin(), positions.end());
	// Without letters both iterators are the end, so emptiness has to be tested before they are
	// read. A single letter has no spread, and its tilt stays 0.
	if (!positions.IsEmpty() && *highest > *lowest) {
		// Half the change of the tangent between 10 degrees below and above the slant; for slant 0
		// this is about 0.176. The slant stays within 48 degrees, so neither angle reaches the
		// tangent's pole at 90.
		const double spread = std::abs(tangentOf(slant + 10) - tangentOf(slant - 10)) / 2;
		LObj::CArray<double> deltas;
		widths.DeleteAll();
		for (int j = 0; j <= 40; j++) {
			deltas.Add(-spread + j * (2 * spread / 40));
			widths.Add(calcAllLettersProjection(letters, positions, *lowest, *highest, slant, deltas.Last()));
		}
		// Index 20 is the middle of the 41 deltas, meaning no tilt, and is preferred so that
		// parallel short edges stay unless tilting gains more than a pixel.
		tilt = deltas[findSmallestProjectionIndex(widths, 1.0, 20)];
	}
	const double first = std::atan(tangent - tilt);
	const double second = std::atan(tangent + tilt);
	// Along the line cos * x + sin * y = 0 the sheared coordinate x + tan * y is constant, which
	// makes it the edge direction for that shear. With c = 0 it passes through the word's centre;
	// the caller still has to move it outwards.
	firstEdge = frame.InverseTransform(CTwoDimensionalLine(std::cos(first), std::sin(first), 0));
	secondEdge = frame.InverseTransform(CTwoDimensionalLine(std::cos(second), std::sin(second), 0));
}

// Keeps the directions of the two base lines and the two short edges and pushes each line out past
// the outermost hull vertex. The four meeting points are the box. The fragment's own base lines
// are not changed, as copies are moved.
void CTextOnNaturalScenesFinder::buildWordFragmentBoundingBox(CTextWordFragment* fragment) const
{
	LOBJ_CHECK(fragment != nullptr);
	LOBJ_CHECK(fragment->AreParametersCalculated && fragment->AreBaseLinesFound);
	CTwoDimensionalLine first;
	CTwoDimensionalLine second;
	findShortEdgesDirection(fragment, first, second);
	CTwoDimensionalLine lower = fragment->LowerBaseLine;
	CTwoDimensionalLine upper = fragment->UpperBaseLine;
	double maxLower = -Largest;
	double minUpper = Largest;
	double minFirst = Largest;
	double maxSecond = -Largest;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
			const CFPoint point = halved(vertex);
			maxLower = std::max(maxLower, Cobalt::GeometryOld::GetSignedDistanceToLine(point, lower));
			minUpper = std::min(minUpper, Cobalt::GeometryOld::GetSignedDistanceToLine(point, upper));
			minFirst = std::min(minFirst, Cobalt::GeometryOld::GetSignedDistanceToLine(point, first));
			maxSecond = std::max(maxSecond, Cobalt::GeometryOld::GetSignedDistanceToLine(point, second));
		}
	}
	// Lowering c by d lowers the signed distances by d when the line's normal has unit length. If
	// the farthest vertex is at 3, c drops by 8 and the vertex ends up at -5, the margin inside;
	// an upper minimum of -2 raises c by 7 and ends at 5.
	lower.c -= maxLower + BoxMargin;
	upper.c -= minUpper - BoxMargin;
	first.c -= minFirst - BoxMargin;
	second.c -= maxSecond + BoxMargin;
	// The corners go round the box from the lower end of the first short edge, so corners 0 and 1
	// bound that short edge, 1 and 2 the upper edge.
	fragment->BoundingQuadrangle =
	    Cobalt::GeometryOld::CQuadrangle(meetingPoint(lower, first), meetingPoint(upper, first),
	                                     meetingPoint(upper, second), meetingPoint(lower, second));
	fragment->IsBoundingBoxBuilt = true;
}

// The fragments are held as const, so each box is built on a copy that takes the fragment's place
// in the array. The words of the vanishing points are then redirected to the same copies, so that
// a pointer taken from either place identifies the same word.
void CTextOnNaturalScenesFinder::buildWordFragmentsBoundingBoxes(CFragments& fragments)
{
	LObj::CMap<const CTextWordFragment*, const CTextWordFragment*> copies;
	for (LObj::CPtr<const CTextWordFragment>& fragment : fragments) {
		LOBJ_CHECK(fragment != nullptr);
		const LObj::CPtr<CTextWordFragment> copy(new CTextWordFragment(*fragment));
		buildWordFragmentBoundingBox(copy.Ptr());
		copies.Set(fragment.Ptr(), copy.Ptr());
		fragment = copy.Ptr();
	}
	for (CWordsAssignedToVanishingPoint& point : ReliableVanishingPoints) {
		for (LObj::CPtr<const CTextWordFragment>& word : point.Words) {
			const CTextWordFragment* const* copy = copies.Lookup(word.Ptr());
			// Every word assigned to a vanishing point has to be among the given fragments.
			LOBJ_CHECK(copy != nullptr);
			word = *copy;
		}
	}
}

// Expects fragments that have been through buildWordFragmentsBoundingBoxes, whose quadrangles it
// copies. The map holds bare pointers, so its entries are valid only while the fragments and the
// boxes are kept alive elsewhere.
void CTextOnNaturalScenesFinder::extractWordsBoundingBoxes(const CFragments& fragments, CBoxes& boxes,
                                                           CFragmentBoxes& fragmentBoxes) const
{
	boxes.DeleteAll();
	fragmentBoxes.DeleteAll();
	for (const LObj::CPtr<const CTextWordFragment>& fragment : fragments) {
		LOBJ_CHECK(fragment != nullptr);
		const LObj::CPtr<CTextWordBoundingBox> box(new CTextWordBoundingBox);
		box->Quadrangle = fragment->BoundingQuadrangle;
		box->UpperBaseLine = fragment->UpperBaseLine;
		box->UpperSupplBaseLine = fragment->UpperSupplBaseLine;
		box->LowerBaseLine = fragment->LowerBaseLine;
		box->LowerSupplBaseLine = fragment->LowerSupplBaseLine;
		box->MeanLetterWidth = fragment->MeanLetterWidth;
		box->MeanLetterHeight = fragment->MeanLetterHeight;
		box->IsInverted = !fragment->IsDark;
		box->LettersRegion = buildFilledLettersRegion(fragment.Ptr());
		boxes.Add(LObj::CPtr<const CTextWordBoundingBox>(box.Ptr()));
		fragmentBoxes.Set(fragment.Ptr(), box.Ptr());
	}
}

LObj::CPtr<IRegion> CTextOnNaturalScenesFinder::buildFilledLettersRegion(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr);
	const LObj::CPtr<IRegion> region = WordsBuilderHelpers::NewRegion();
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		LOBJ_CHECK(letter != nullptr && letter->Region != nullptr);
		// Taking the hull of each letter fills its holes and notches, while gaps between the hulls
		// of neighbouring letters stay open.
		region->Union(BuildRegionConvexHull(letter->Region.Ptr()).Ptr());
	}
	return region;
}

void CTextOnNaturalScenesFinder::buildBaseLinesFromBoundingBox(CTextWordBoundingBox* box)
{
	LOBJ_CHECK(box != nullptr);
	const Cobalt::GeometryOld::CQuadrangle& corners = box->Quadrangle;
	// The line through two corners moved by one unit toward the corner across.
	const auto edgeLine = [&](int from, int to, int towards) {
		CTwoDimensionalLine line = Cobalt::GeometryOld::GetLineThroughTwoPoints(corners[from], corners[to]);
		// The sign tells on which side the opposite corner lies. At distance 20, c drops by 1 and
		// leaves 19; at -20 it grows by 1 and leaves -19.
		line.c += Cobalt::GeometryOld::GetSignedDistanceToLine(corners[towards], line) > 0 ? -1 : 1;
		return line;
	};
	// Edge 0 to 1 is taken as the upper one and 2 to 3 as the lower, so the box must have its
	// corners in that order. Main and supplementary lines coincide.
	box->UpperBaseLine = box->UpperSupplBaseLine = edgeLine(0, 1, 2);
	box->LowerBaseLine = box->LowerSupplBaseLine = edgeLine(2, 3, 0);
}

// One corner of the letter's bounding rect inside the polygon is enough. Only corners are tested,
// so an overlap that contains none of them does not count.
bool CTextOnNaturalScenesFinder::isLetterInPolygon(const CTextLetter* letter,
                                                   const Cobalt::GeometryOld::CPolygon& polygon) const
{
	LOBJ_CHECK(letter != nullptr && letter->Region != nullptr);
	const LObj::CRect rect = letter->Region->GetBoundingRect();
	for (const LObj::CPoint& corner :
	     {LObj::CPoint(rect.left, rect.top), LObj::CPoint(rect.right, rect.top),
	      LObj::CPoint(rect.left, rect.bottom), LObj::CPoint(rect.right, rect.bottom)}) {
		if (Cobalt::GeometryOld::IsPtInPolygon(corner, polygon)) {
			return true;
		}
	}
	return false;
}

CTextOnNaturalScenesFinder::CWordEndPoints
CTextOnNaturalScenesFinder::getWordEndPoints(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr && fragment->AreBaseLinesFound);
	CTwoDimensionalLine middle;
	CTwoDimensionalLine lowerMiddle;
	middleLines(fragment->LowerBaseLine, fragment->LowerSupplBaseLine, fragment->UpperBaseLine,
	            fragment->UpperSupplBaseLine, middle, lowerMiddle);
	CWordEndPoints result;
	const double ends[2] = {fragment->RectInFrame.left, fragment->RectInFrame.right};
	for (int i = 0; i < 2; i++) {
		// The ends of the word's extent are taken at height 0 of its frame, mapped back to the
		// image and dropped onto the middle line, which need not be parallel to the frame.
		result.Ends[i] = Cobalt::GeometryOld::ProjectPtToLine(
		    fragment->Frame.InverseTransform(CFPoint(ends[i], 0)), middle);
		// The height is the sum over both ends, not their mean: distances of 12 and 14 give 26.
		result.EndsHeight +=
		    std::abs(Cobalt::GeometryOld::GetSignedDistanceToLine(result.Ends[i], lowerMiddle));
	}
	return result;
}

// A box has no frame of its own, so its ends are the points where the middle line cuts the
// quadrangle, in the order of the corners.
CTextOnNaturalScenesFinder::CWordBoxEndPoints
CTextOnNaturalScenesFinder::getWordEndPoints(const CTextWordBoundingBox* box)
{
	LOBJ_CHECK(box != nullptr);
	CTwoDimensionalLine middle;
	CTwoDimensionalLine lowerMiddle;
	middleLines(box->LowerBaseLine, box->LowerSupplBaseLine, box->UpperBaseLine, box->UpperSupplBaseLine,
	            middle, lowerMiddle);
	CWordBoxEndPoints result;
	int crossings = 0;
	for (int i = 0; i < 4; i++) {
		const Cobalt::GeometryOld::CFLineSegment edge(box->Quadrangle[i], box->Quadrangle[(i + 1) % 4]);
		CFPoint crossing;
		// The edges that run alongside the middle line are not cut by it and are passed over.
		if (!Cobalt::GeometryOld::GetLineAndSegmentIntersection(middle, edge, crossing)) {
			continue;
		}
		LOBJ_CHECK(crossings < 2);
		result.Ends[crossings] = crossing;
		// Both edges run from the same side of the middle line to the other.
		result.CrossedEdges[crossings] =
		    crossings == 0 ? edge : Cobalt::GeometryOld::CFLineSegment(edge.end, edge.start);
		result.EndsHeight += std::abs(Cobalt::GeometryOld::GetSignedDistanceToLine(crossing, lowerMiddle));
		crossings++;
	}
	// Anything but two crossings leaves the end points undefined, for instance a middle line that
	// misses the quadrangle.
	LOBJ_CHECK(crossings == 2);
	return result;
}

} // namespace Image
