#pragma once
// Relations of rects, polygons and convex polygons with the other figures: contact tests, chords of
// lines, clipping by a rect, intersection and union of convex polygons, squared distances and the
// Jaccard index of convex polygons.
//
// A rect taking part is first turned into its polygon: integer and short rects into the pixel outline
// (left, top), (right - 1, top), (right - 1, bottom - 1), (left, bottom - 1), floating rects into
// their four corners; against convex polygons that outline serves as a convex polygon. Argument
// order never changes a result. Distances are squared, in the family's result type.

#include <Cobalt.Geometry.ConvexPolygon.h>
#include <Cobalt.Geometry.h>

#include <LObj/Array.h>

namespace Cobalt::Geometry {

// Contact: true when the figures touch or cross.
bool HasIntersection(const CLine& line, const LObj::CRect& rect);
bool HasIntersection(const CSLine& line, const CSRect& rect);
bool HasIntersection(const CFLine& line, const CFRect& rect);
bool HasIntersection(const CLine& line, const CPolygon& polygon);
bool HasIntersection(const CSLine& line, const CSPolygon& polygon);
bool HasIntersection(const CFLine& line, const CFPolygon& polygon);
bool HasIntersection(const LObj::CRect& rect, const CConvexPolygon& polygon);
bool HasIntersection(const CSRect& rect, const CSConvexPolygon& polygon);
bool HasIntersection(const CFRect& rect, const CFConvexPolygon& polygon);
bool HasIntersection(const CConvexPolygon& a, const CConvexPolygon& b);
bool HasIntersection(const CSConvexPolygon& a, const CSConvexPolygon& b);
bool HasIntersection(const CFConvexPolygon& a, const CFConvexPolygon& b);

// The chord of a line through a rect or a polygon: with one or two meeting points the first and the
// last found edge by edge (one point gives a zero-length chord), with more the extreme ones along the
// line.
bool TryIntersect(const CFLine& line, const CFRect& rect, CFSegment& chord);
bool TryIntersect(const CFLine& line, const CFPolygon& polygon, CFSegment& chord);
inline bool TryIntersect(const CFRect& rect, const CFLine& line, CFSegment& chord)
{
	return TryIntersect(line, rect, chord);
}
inline bool TryIntersect(const CFPolygon& polygon, const CFLine& line, CFSegment& chord)
{
	return TryIntersect(line, polygon, chord);
}
CFSegment Intersect(const CFLine& line, const CFRect& rect);
CFSegment Intersect(const CFLine& line, const CFPolygon& polygon);
inline CFSegment Intersect(const CFRect& rect, const CFLine& line)
{
	return Intersect(line, rect);
}
inline CFSegment Intersect(const CFPolygon& polygon, const CFLine& line)
{
	return Intersect(line, polygon);
}

// The polygon clipped by the rect (cut by its four edge lines in turn); an empty rect gives an empty
// polygon. TryIntersect is true when the clipped polygon has a vertex.
CFPolygon Intersect(const CFRect& rect, const CFPolygon& polygon);
inline CFPolygon Intersect(const CFPolygon& polygon, const CFRect& rect)
{
	return Intersect(rect, polygon);
}
bool TryIntersect(const CFRect& rect, const CFPolygon& polygon, CFPolygon& clipped);
inline bool TryIntersect(const CFPolygon& polygon, const CFRect& rect, CFPolygon& clipped)
{
	return TryIntersect(rect, polygon, clipped);
}

// See CFConvexPolygonOperations; out must be empty.
CFConvexPolygon Intersect(const CFConvexPolygon& a, const CFConvexPolygon& b);
void Union(const CFConvexPolygon& a, const CFConvexPolygon& b, LObj::CArray<CFPolygon>& out);

// Area of the intersection over the summed area of the union; 0 when the union has no area.
double JaccardIndex(const CFConvexPolygon& a, const CFConvexPolygon& b);

// Squared distances; an empty convex polygon is a contract violation.
CDistance Distance(const LObj::CPoint& point, const LObj::CRect& rect);
CSDistance Distance(const CSPoint& point, const CSRect& rect);
CFDistance Distance(const CFPoint& point, const CFRect& rect);
CDistance Distance(const LObj::CPoint& point, const CConvexPolygon& polygon);
CSDistance Distance(const CSPoint& point, const CSConvexPolygon& polygon);
CFDistance Distance(const CFPoint& point, const CFConvexPolygon& polygon);
CDistance Distance(const CSegment& segment, const LObj::CRect& rect);
CSDistance Distance(const CSSegment& segment, const CSRect& rect);
CFDistance Distance(const CFSegment& segment, const CFRect& rect);
CDistance Distance(const CSegment& segment, const CConvexPolygon& polygon);
CSDistance Distance(const CSSegment& segment, const CSConvexPolygon& polygon);
CFDistance Distance(const CFSegment& segment, const CFConvexPolygon& polygon);
CDistance Distance(const CLine& line, const LObj::CRect& rect);
CSDistance Distance(const CSLine& line, const CSRect& rect);
CFDistance Distance(const CFLine& line, const CFRect& rect);
CDistance Distance(const CLine& line, const CConvexPolygon& polygon);
CSDistance Distance(const CSLine& line, const CSConvexPolygon& polygon);
CFDistance Distance(const CFLine& line, const CFConvexPolygon& polygon);
CDistance Distance(const LObj::CRect& a, const LObj::CRect& b);
CSDistance Distance(const CSRect& a, const CSRect& b);
CFDistance Distance(const CFRect& a, const CFRect& b);
CDistance Distance(const CConvexPolygon& a, const CConvexPolygon& b);
CSDistance Distance(const CSConvexPolygon& a, const CSConvexPolygon& b);
CFDistance Distance(const CFConvexPolygon& a, const CFConvexPolygon& b);
CDistance Distance(const LObj::CRect& rect, const CConvexPolygon& polygon);
CSDistance Distance(const CSRect& rect, const CSConvexPolygon& polygon);
CFDistance Distance(const CFRect& rect, const CFConvexPolygon& polygon);

inline CDistance Distance(const LObj::CRect& rect, const LObj::CPoint& point)
{
	return Distance(point, rect);
}
inline CSDistance Distance(const CSRect& rect, const CSPoint& point)
{
	return Distance(point, rect);
}
inline CFDistance Distance(const CFRect& rect, const CFPoint& point)
{
	return Distance(point, rect);
}
inline CDistance Distance(const CConvexPolygon& polygon, const LObj::CPoint& point)
{
	return Distance(point, polygon);
}
inline CSDistance Distance(const CSConvexPolygon& polygon, const CSPoint& point)
{
	return Distance(point, polygon);
}
inline CFDistance Distance(const CFConvexPolygon& polygon, const CFPoint& point)
{
	return Distance(point, polygon);
}
inline CDistance Distance(const LObj::CRect& rect, const CSegment& segment)
{
	return Distance(segment, rect);
}
inline CSDistance Distance(const CSRect& rect, const CSSegment& segment)
{
	return Distance(segment, rect);
}
inline CFDistance Distance(const CFRect& rect, const CFSegment& segment)
{
	return Distance(segment, rect);
}
inline CDistance Distance(const CConvexPolygon& polygon, const CSegment& segment)
{
	return Distance(segment, polygon);
}
inline CSDistance Distance(const CSConvexPolygon& polygon, const CSSegment& segment)
{
	return Distance(segment, polygon);
}
inline CFDistance Distance(const CFConvexPolygon& polygon, const CFSegment& segment)
{
	return Distance(segment, polygon);
}
inline CDistance Distance(const LObj::CRect& rect, const CLine& line)
{
	return Distance(line, rect);
}
inline CSDistance Distance(const CSRect& rect, const CSLine& line)
{
	return Distance(line, rect);
}
inline CFDistance Distance(const CFRect& rect, const CFLine& line)
{
	return Distance(line, rect);
}
inline CDistance Distance(const CConvexPolygon& polygon, const CLine& line)
{
	return Distance(line, polygon);
}
inline CSDistance Distance(const CSConvexPolygon& polygon, const CSLine& line)
{
	return Distance(line, polygon);
}
inline CFDistance Distance(const CFConvexPolygon& polygon, const CFLine& line)
{
	return Distance(line, polygon);
}
inline CDistance Distance(const CConvexPolygon& polygon, const LObj::CRect& rect)
{
	return Distance(rect, polygon);
}
inline CSDistance Distance(const CSConvexPolygon& polygon, const CSRect& rect)
{
	return Distance(rect, polygon);
}
inline CFDistance Distance(const CFConvexPolygon& polygon, const CFRect& rect)
{
	return Distance(rect, polygon);
}

} // namespace Cobalt::Geometry
