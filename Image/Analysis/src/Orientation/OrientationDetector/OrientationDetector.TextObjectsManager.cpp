/*
 * Turns detected text objects into two ranked lists of text-line boxes, horizontal and vertical,
 * and can cut a box out of the image as a straightened fragment. The constructor does all the list
 * work in a fixed order: unsuitable boxes are dropped, the rest are divided by direction, overlong
 * ones are split, and the boxes are then thickened and sorted. Splitting relies on the original
 * box thickness, so it precedes inflation, and sorting comes last because it ranks the final
 * shapes. Corners are taken in ring order, with sides 0-1 and 2-3 as the width and sides 3-0 and
 * 1-2 as the height.
 */
#include "OrientationDetector.TextObjectsManager.h"

#include <Cobalt.Geometry.h>
#include <ImageServicesFacades.h>
#include <Quadrangle.h>

#include <LObj/Errors.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Image {

// Returns null when the four corners do not give a usable perspective transformation, so callers
// have to test the result.
LObj::CPtr<IImage> CutTextFragment(const IImage* image, const Cobalt::Geometry::CFixedPolygon<4>& quadrangle)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IPerspectiveRemovalParams> params =
	    FacadesDetail::CreateByName<IPerspectiveRemovalParams>(L"Image.PerspectiveRemovalParams");
	params->SetReplicateBorder(true);
	params->SetKeepResolution(true);
	for (int i = 0; i < quadrangle.Size(); i++) {
		params->SetCorner(i, CFPoint(quadrangle[i].x, quadrangle[i].y));
	}
	if (!params->IsUsable()) {
		return nullptr;
	}
	return RemovePerspectiveDistortions(image, params.Ptr(), nullptr);
}

using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CFLine;
using Cobalt::Geometry::CFSegment;

namespace {

// Longer boxes are cut into pieces.
constexpr double maxWholeElongation = 15;
// Used when a list holds no box short enough to take a typical elongation from.
constexpr double defaultTargetElongation = 10;
// Consecutive pieces overlap by this share of a piece.
constexpr double pieceOverlap = 0.1;
// Cut lines stay this far inside a piece's ends.
constexpr double cutMargin = 0.1;
// Boxes grow across their line by this share of their cross sides at each end.
constexpr double inflation = 0.15;

double length(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return Cobalt::Geometry::Distance(a, b).GetMetric();
}

CFPoint toFloat(const LObj::CPoint& point)
{
	return CFPoint(point.x, point.y);
}

CFPoint middle(const CFPoint& a, const CFPoint& b)
{
	return CFPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
}

double distance(const CFSegment& a, const CFSegment& b)
{
	return Cobalt::Geometry::Distance(a, b).GetMetric();
}

int roundToInt(double value)
{
	return static_cast<int>(std::lround(value));
}

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(roundToInt(point.x), roundToInt(point.y));
}

// The ratio of the longer dimension to the shorter, whichever way the box lies: 200 x 10 and 10 x
// 200 both give 20. DBL_EPSILON avoids division by zero, so a box with one zero dimension gets a
// huge value.
double elongation(const CFixedPolygon<4>& quadrangle)
{
	const double width = CalcQuadrangleWidth(quadrangle);
	const double height = CalcQuadrangleHeight(quadrangle);
	return std::max(width / (height + DBL_EPSILON), height / (width + DBL_EPSILON));
}

// Both limits are exclusive: 30 x 10 passes, 20 x 10 fails with an elongation of exactly 2, and 40
// x 4 fails for being too thin.
bool isTextLine(const CFixedPolygon<4>& quadrangle)
{
	return elongation(quadrangle) > 2 &&
	       std::min(CalcQuadrangleWidth(quadrangle), CalcQuadrangleHeight(quadrangle)) > 4;
}

// The segment longer by 15 % of its length at each end (rounded to whole pixels), or as it is when
// that is less than half a pixel.
Cobalt::Geometry::CSegment extendSegment(const LObj::CPoint& start, const LObj::CPoint& end)
{
	const double size = length(start, end);
	// A side of 20 pixels gets a margin of 3, so (0, 0)-(0, 20) becomes (0, -3)-(0, 23). A side of
	// 3 gives 0.45, which rounds to 0 and leaves it unchanged.
	const int margin = roundToInt(inflation * size);
	if (margin == 0 || size <= 0) {
		return {start, end};
	}
	const double dx = (end.x - start.x) / size * margin;
	const double dy = (end.y - start.y) / size * margin;
	return {LObj::CPoint(roundToInt(start.x - dx), roundToInt(start.y - dy)),
	        LObj::CPoint(roundToInt(end.x + dx), roundToInt(end.y + dy))};
}

LObj::CPoint rectCentre(const LObj::CRect& rect)
{
	return LObj::CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

} // namespace

// The mean of two opposite sides, so a skewed box still gets one width. The corners must be in
// ring order, or diagonals would be measured.
double CalcQuadrangleWidth(const CFixedPolygon<4>& quadrangle)
{
	return (length(quadrangle[0], quadrangle[1]) + length(quadrangle[2], quadrangle[3])) / 2;
}

double CalcQuadrangleHeight(const CFixedPolygon<4>& quadrangle)
{
	return (length(quadrangle[3], quadrangle[0]) + length(quadrangle[1], quadrangle[2])) / 2;
}

CTextObjectsManager::CTextObjectsManager(const IDetectedObjects* objects, const IImage* image) : image(image)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(objects != nullptr);
	const LObj::CPtr<IDetectedObjects> filtered = filterObjects(objects);
	fillVertAndHorzObjects(filtered.Ptr());
	// Each list is split on its own, so the typical elongation of horizontal lines does not affect
	// vertical ones.
	horizontal = splitLongObjects(horizontal);
	vertical = splitLongObjects(vertical);
	inflateObjects();
	sortObjects();
	logObjects(L"Sorted objects");
}

LObj::CPtr<IDetectedObjects> CTextObjectsManager::filterObjects(const IDetectedObjects* objects) const
{
	const LObj::CPtr<IDetectedObjects> filtered = objects->Filter<IDetectedTextObject>();
	// Backwards, because deleting an entry shifts the ones after it, and those have already been
	// checked.
	for (int i = filtered->Count() - 1; i >= 0; i--) {
		// Normalising works on a duplicate, so the detected object keeps its own corners.
		CFixedPolygon<4> quadrangle(filtered->Item(i)->Quadrangle().Duplicate());
		if (!NormalizeQuadrangle(quadrangle) || !isTextLine(quadrangle)) {
			filtered->DeleteAt(i);
		}
	}
	return filtered;
}

void CTextObjectsManager::fillVertAndHorzObjects(const IDetectedObjects* objects)
{
	const LObj::CArray<LObj::CPtr<IDetectedObject>>& entries = objects->AsArray();
	for (const LObj::CPtr<IDetectedObject>& entry : entries) {
		const auto* text = dynamic_cast<const IDetectedTextObject*>(entry.Ptr());
		LOBJ_CHECK(text != nullptr);
		// An object that does not know its direction is treated as horizontal.
		const LObj::COptional<bool> isVertical = text->IsVerticalFragment();
		(isVertical.has_value() && *isVertical ? vertical : horizontal).Add(text->Quadrangle());
	}
}

// Keeps boxes of elongation up to 15 whole and cuts longer ones into pieces about as elongated as
// the typical whole box. Whole boxes come first in the result, but sortObjects later sets the
// final order.
CQuadrangles CTextObjectsManager::splitLongObjects(const CQuadrangles& list) const
{
	CQuadrangles result;
	CQuadrangles longOnes;
	std::vector<double> elongations;
	for (const CFixedPolygon<4>& quadrangle : list) {
		const double value = elongation(quadrangle);
		if (value > maxWholeElongation) {
			longOnes.Add(quadrangle);
		} else {
			result.Add(quadrangle);
			elongations.push_back(value);
		}
	}
	// The upper median.
	std::sort(elongations.begin(), elongations.end());
	// For sorted elongations 4, 6, 9, 12 the index is 2 and the target 9.
	const double target = elongations.empty() ? defaultTargetElongation : elongations[elongations.size() / 2];
	for (const CFixedPolygon<4>& quadrangle : longOnes) {
		for (const CFixedPolygon<4>& piece : splitLongObject(quadrangle, target)) {
			// The last piece may be a mere stub: at thickness 10 one that is 5 long has an
			// elongation of 2 and is dropped. A long box that yields no acceptable piece
			// disappears from the list.
			if (isTextLine(piece)) {
				result.Add(piece);
			}
		}
	}
	return result;
}

CQuadrangles CTextObjectsManager::splitLongObject(const CFixedPolygon<4>& quadrangle,
                                                  double targetElongation) const
{
	const CFPoint q[4] = {toFloat(quadrangle[0]), toFloat(quadrangle[1]), toFloat(quadrangle[2]),
	                      toFloat(quadrangle[3])};
	// The line runs along the longer pair of sides; the cross sides close it at its ends.
	const bool alongLeftAndRight = CalcQuadrangleHeight(quadrangle) > CalcQuadrangleWidth(quadrangle);
	// Chosen so that corner(0)-corner(1) is the cross side where the line starts: side 0-1 for a
	// box running along its left and right sides, side 3-0 otherwise. The rest of the method then
	// needs no case for direction.
	const int first = alongLeftAndRight ? 0 : 3;
	const auto corner = [&](int offset) { return q[(first + offset) % 4]; };
	// The start cross side, the far cross side and the two long sides.
	const CFSegment startSide(corner(0), corner(1));
	const CFSegment endSide(corner(2), corner(3));
	const CFSegment sideOne(corner(3), corner(0));
	const CFSegment sideTwo(corner(1), corner(2));
	const CFPoint start = middle(startSide.start, startSide.end);
	const CFPoint end = middle(endSide.start, endSide.end);
	const CFLine axis(start, end);
	const CFLine longOne(sideOne.start, sideOne.end);
	const CFLine longTwo(sideTwo.start, sideTwo.end);
	const double thickness = distance(sideOne, sideTwo);
	const double lineLength = distance(startSide, endSide);

	// With thickness 10 and target 10 a piece is 100 long and the step is 90, so a line of 250
	// gives ceil(2.78) = 3 pieces. Measured from the line's start, they run from 0.1 to 100, 90.1
	// to 190 and 180.1 to 249.9.
	const double pieceLength = targetElongation * thickness;
	const double step = (1 - pieceOverlap) * pieceLength;
	CQuadrangles pieces;
	// Zero thickness would make the count below a division by zero. The negated test also catches
	// NaN.
	if (!(step > 0)) {
		return pieces;
	}
	const int count = static_cast<int>(std::ceil(lineLength / step));
	const double endPosition = axis.ProjectionCoordinate(end);
	double position = axis.ProjectionCoordinate(start) + cutMargin;
	for (int i = 0; i < count; i++) {
		const CFLine cutOne = CFLine::Penpendicular(axis, axis.PointByProjection(position));
		// Both cuts are perpendicular to the middle axis, so pieces have square ends even if the
		// box's own ends are slanted. The minimum stops the last piece at the end of the line.
		const CFLine cutTwo = CFLine::Penpendicular(
		    axis, axis.PointByProjection(std::min(position + pieceLength, endPosition) - cutMargin));
		position += step;
		CFPoint corners[4];
		// A piece is added only if both cuts meet both long sides; otherwise it is skipped and the
		// next position is tried.
		if (Cobalt::Geometry::TryIntersect(cutOne, longOne, corners[0]) &&
		    Cobalt::Geometry::TryIntersect(cutTwo, longOne, corners[1]) &&
		    Cobalt::Geometry::TryIntersect(cutTwo, longTwo, corners[2]) &&
		    Cobalt::Geometry::TryIntersect(cutOne, longTwo, corners[3])) {
			// The corners go round the piece: along one long side, across the second cut and back
			// along the other.
			pieces.Add(CreateQuadrangle(
			    {rounded(corners[0]), rounded(corners[1]), rounded(corners[2]), rounded(corners[3])}, true));
		}
	}
	return pieces;
}

// Thickens boxes across the line and leaves their length roughly as it was: a cross side of 20
// becomes 26. Running this before the split would lower the elongations and lengthen the pieces.
void CTextObjectsManager::inflateObjects()
{
	// The cross sides of a vertical box are its upper and lower ones, of a horizontal box its left
	// and right ones.
	for (CFixedPolygon<4>& q : vertical) {
		const Cobalt::Geometry::CSegment top = extendSegment(q[0], q[1]);
		const Cobalt::Geometry::CSegment bottom = extendSegment(q[2], q[3]);
		q = CreateQuadrangle({top.start, top.end, bottom.start, bottom.end}, true);
	}
	for (CFixedPolygon<4>& q : horizontal) {
		const Cobalt::Geometry::CSegment left = extendSegment(q[3], q[0]);
		const Cobalt::Geometry::CSegment right = extendSegment(q[1], q[2]);
		q = CreateQuadrangle({left.start, right.start, right.end, left.end}, true);
	}
}

void CTextObjectsManager::sortObjects()
{
	LObj::CRect bounds;
	// Both lists share one bounding rectangle, so their boxes are ranked by distance to the same
	// centre, that of the detected text and not of the image.
	for (const CQuadrangles* list : {&horizontal, &vertical}) {
		for (const CFixedPolygon<4>& quadrangle : *list) {
			const LObj::CRect previous = bounds;
			bounds.UnionRect(previous, quadrangle.GetRect());
		}
	}
	const LObj::CPoint centre = rectCentre(bounds);
	const auto key = [&](const CFixedPolygon<4>& quadrangle) {
		const double distanceToCentre = length(centre, rectCentre(quadrangle.GetRect()));
		// Long, large boxes near the centre rank highest. With elongation 10 and area 1000, a
		// distance of 50 gives 200 and a distance of 100 gives 100. DBL_EPSILON covers a box
		// exactly at the centre, which gets a huge key, and the absolute value keeps a negative
		// area from reversing the ranking.
		return elongation(quadrangle) * std::abs(quadrangle.Area()) / (distanceToCentre + DBL_EPSILON);
	};
	struct CByKey
	{
		// A reference to the local lambda, which itself refers to the local centre, so the
		// comparer must not outlive this call.
		const decltype(key)& Key;
		bool Predicate(const CFixedPolygon<4>& first, const CFixedPolygon<4>& second) const
		{
			// Greater-than puts the highest key first. The key is computed anew for each
			// comparison, not stored with the box.
			return Key(first) > Key(second);
		}
		bool IsEqual(const CFixedPolygon<4>& first, const CFixedPolygon<4>& second) const
		{
			return Key(first) == Key(second);
		}
		void Swap(CFixedPolygon<4>& first, CFixedPolygon<4>& second) const { std::swap(first, second); }
	};
	const CByKey byKey{key};
	LObj::doQuickSort(horizontal.GetPtr(), horizontal.Size(), byKey);
	LObj::doQuickSort(vertical.GetPtr(), vertical.Size(), byKey);
}

} // namespace Image
