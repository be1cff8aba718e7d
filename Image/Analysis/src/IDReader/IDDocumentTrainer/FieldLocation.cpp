/*
 * Measures how far a hypothesis overlaps the marked areas of the fields and turns the result into
 * a training class. CFieldLocation keeps polygons, hulls and areas in parallel arrays that must
 * grow together. FindFieldOverlaps takes the IoU with each field of one page and keeps the two
 * best, from which LabelOf decides.
 */
#include "FieldLocation.h"

#include <Cobalt.Geometry.PolygonRelations.h>

#include <LObj/Errors.h>

namespace Image::IDReader {

using Cobalt::Geometry::CFConvexPolygon;

namespace {

// Hulls whose bounds do not meet share no area: most fields lie apart from most hypotheses, and the
// test saves the intersection's walk.
bool boundsMeet(const CFRect& a, const CFRect& b)
{
	// Bounds that only touch count as meeting. This costs an intersection of area 0 and does not
	// change the sum.
	return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The best overlap must exceed the second by this factor for the hypothesis to be the best field's.
constexpr double DominanceFactor = 100;

} // namespace

void CFieldLocation::Add(const Cobalt::Geometry::CFPolygon& polygon)
{
	const CFConvexPolygon hull = CFConvexPolygon::ConstructFromPointsArray(polygon.begin(), polygon.Size());
	polygons.Add(polygon);
	hulls.Add(hull);
	hullAreas.Add(hull.Area());
}

void CFieldLocation::Append(const CFieldLocation& other)
{
	for (int i = 0; i < other.polygons.Size(); i++) {
		polygons.Add(other.polygons[i]);
		hulls.Add(other.hulls[i]);
		hullAreas.Add(other.hullAreas[i]);
	}
}

double CFieldLocation::IoU(const LObj::CVector<LObj::CPoint, 4>& quadrangle) const
{
	const CFPoint corners[] = {quadrangle[0], quadrangle[1], quadrangle[2], quadrangle[3]};
	return IoU(CFConvexPolygon::ConstructFromPointsArray(corners, 4));
}

double CFieldLocation::IoU(const LObj::CVector<CFPoint, 4>& quadrangle) const
{
	const CFPoint corners[] = {quadrangle[0], quadrangle[1], quadrangle[2], quadrangle[3]};
	return IoU(CFConvexPolygon::ConstructFromPointsArray(corners, 4));
}

double CFieldLocation::IoU(const CFConvexPolygon& polygon) const
{
	const CFRect bounds = polygon.GetRect();
	double shared = 0;
	double hullsArea = 0;
	for (int i = 0; i < hulls.Size(); i++) {
		// Added even when the part is not touched: the parts of a field that a hypothesis misses
		// lower its score.
		hullsArea += hullAreas[i];
		if (!hulls[i].IsEmpty() && boundsMeet(bounds, hulls[i].GetRect())) {
			shared += Cobalt::Geometry::Intersect(polygon, hulls[i]).Area();
		}
	}
	// A hypothesis of area 10 that covers 5 of a single part of area 10 gives 5 / (10 + 10 - 5),
	// about 0.33. The small term keeps the divisor from being zero when all areas are 0.
	return shared / (polygon.Area() + hullsArea - shared + 1e-8);
}

CFieldOverlaps FindFieldOverlaps(const LObj::CPointerArray<CFieldLocation>& locations,
                                 const CDocumentModel& model, int page, const CFConvexPolygon& hull)
{
	LOBJ_CHECK(locations.Size() == model.GetClassesCount());
	CFieldOverlaps overlaps;
	for (int k = 2; k < model.GetClassesCount(); k++) {
		if (model.GetFieldByClass(k)->GetPageIndex() != page) {
			continue;
		}
		const double overlap = locations[k]->IoU(hull);
		// The comparison is strict, so an overlap of 0 leaves BestClass at -1, and a later field
		// that equals the best goes to Second instead.
		if (overlap > overlaps.Best) {
			overlaps.Second = overlaps.Best;
			overlaps.Best = overlap;
			overlaps.BestClass = k;
		} else if (overlap > overlaps.Second) {
			overlaps.Second = overlap;
		}
	}
	return overlaps;
}

int LabelOf(const CFieldOverlaps& overlaps)
{
	if (overlaps.BestClass == -1) {
		return 0;
	}
	// A best of 0.6 wins over a second of 0.005, as 0.6 > 0.5, but not over 0.01, which gives
	// class 1. When only one field overlaps, Second is 0 and that field wins however small its
	// overlap.
	return overlaps.Best > DominanceFactor * overlaps.Second ? overlaps.BestClass : 1;
}

} // namespace Image::IDReader
