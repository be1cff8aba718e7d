#pragma once
// Algorithms shared by the polygon and polyline families.

#include <Cobalt.Geometry.h>

#include <LObj/Array.h>

#include <algorithm>

namespace Cobalt::Geometry {

inline CFPoint AsFloatPoint(const LObj::CPoint& p)
{
	return CFPoint(p);
}
inline CFPoint AsFloatPoint(const CSPoint& p)
{
	return {double(p.x), double(p.y)};
}
inline const CFPoint& AsFloatPoint(const CFPoint& p)
{
	return p;
}

// The pixel outline of a non-empty exclusive rect.
template <class TPolygon, class TRect> void AddRectOutline(TPolygon& polygon, const TRect& rect)
{
	using TPoint = typename TPolygon::TVertex;
	const auto lastColumn = rect.right - 1;
	const auto lastRow = rect.bottom - 1;
	const bool wide = rect.right - rect.left != 1;
	const bool high = rect.bottom - rect.top != 1;
	polygon.Add(TPoint(rect.left, rect.top));
	if (wide) {
		polygon.Add(TPoint(lastColumn, rect.top));
		if (high) {
			polygon.Add(TPoint(lastColumn, lastRow));
		}
	}
	if (high) {
		polygon.Add(TPoint(rect.left, lastRow));
	}
}

// The same vertex count and one list a rotation of the other in the same direction.
template <class TPolygon> bool ArePolygonsEqual(const TPolygon& a, const TPolygon& b)
{
	const int n = a.Size();
	if (n != b.Size()) {
		return false;
	}
	for (int shift = 0; shift < std::max(n, 1); shift++) {
		bool equal = true;
		for (int j = 0; j < n && equal; j++) {
			equal = AreCoinciding(a[j], b[(j + shift) % n]);
		}
		if (equal) {
			return true;
		}
	}
	return false;
}

// Crossings of the horizontal line through the point, counted on edges where the crossing lies at or
// to the right of the point. An edge crosses when one end lies above the line and the other on or
// below it: a vertex on the line counts once where the outline passes through it and not at all, or
// twice, where it only touches the line and turns back. So a point on a right-hand edge of an
// axis-aligned rectangle is inside and one on its left-hand edge is outside; edges along the line and
// edges of zero length add no crossing.
template <class TPolygon> bool IsPointInsidePolygon(const CFPoint& point, const TPolygon& polygon)
{
	const int n = polygon.Size();
	bool inside = false;
	for (int i = 0; i < n; i++) {
		const CFPoint start = AsFloatPoint(polygon[i]);
		const CFPoint end = AsFloatPoint(polygon[(i + 1) % n]);
		if ((start.y < point.y) == (end.y < point.y)) {
			continue;
		}
		const double crossingX = start.x + (point.y - start.y) * (end.x - start.x) / (end.y - start.y);
		if (point.x <= crossingX) {
			inside = !inside;
		}
	}
	return inside;
}

// Equal point by point, or walked backwards.
template <class TPolyline> bool ArePolylinesEqual(const TPolyline& a, const TPolyline& b)
{
	const int n = a.Size();
	if (n != b.Size()) {
		return false;
	}
	bool forward = true;
	for (int i = 0; i < n && forward; i++) {
		forward = AreCoinciding(a[i], b[i]);
	}
	if (forward) {
		return true;
	}
	for (int i = 0; i < n; i++) {
		if (!AreCoinciding(a[i], b[n - 1 - i])) {
			return false;
		}
	}
	return true;
}

// An end point of one coincides with an end point of the other.
template <class TPolyline> bool ContactPolylines(const TPolyline& a, const TPolyline& b)
{
	if (a.IsEmpty() || b.IsEmpty()) {
		return false;
	}
	const auto& aFirst = a[0];
	const auto& aLast = a[a.Size() - 1];
	const auto& bFirst = b[0];
	const auto& bLast = b[b.Size() - 1];
	return AreCoinciding(aFirst, bFirst) || AreCoinciding(aFirst, bLast) || AreCoinciding(aLast, bFirst) ||
	       AreCoinciding(aLast, bLast);
}

// The foot of the perpendicular from the point to some edge coincides with the point.
template <class TPolyline> bool IsPointOnPolyline(const CFPoint& point, const TPolyline& polyline)
{
	for (int i = 0; i + 1 < polyline.Size(); i++) {
		const CFSegment edge(AsFloatPoint(polyline[i]), AsFloatPoint(polyline[i + 1]));
		const CFLine perpendicular = CFLine::Penpendicular(CFLine(edge), point);
		CFPoint foot;
		if (TryIntersect(edge, perpendicular, foot) && AreCoinciding(foot, point)) {
			return true;
		}
	}
	return false;
}

// Joins b to a at a common end point; the common point is taken from b.
template <class TPolyline> void MergePolylines(TPolyline& a, const TPolyline& b)
{
	if (a.IsEmpty()) {
		a = b;
		return;
	}
	if (b.IsEmpty()) {
		return;
	}
	using TPoint = typename TPolyline::TVertex;
	LObj::CArray<TPoint> first;
	for (const TPoint& point : a) {
		first.Add(point);
	}
	LObj::CArray<TPoint> second;
	for (const TPoint& point : b) {
		second.Add(point);
	}
	const auto reverse = [](LObj::CArray<TPoint>& points) { std::reverse(points.begin(), points.end()); };
	if (AreCoinciding(first.First(), second.First())) {
		reverse(first);
	} else if (AreCoinciding(first.First(), second.Last())) {
		reverse(first);
		reverse(second);
	} else if (AreCoinciding(first.Last(), second.Last())) {
		reverse(second);
	} else {
		LOBJ_CHECK(AreCoinciding(first.Last(), second.First()));
	}
	first.DeleteLast();
	first.Add(second);
	a = TPolyline::ConstructFromPointsArray(first.GetPtr(), first.Size());
}

} // namespace Cobalt::Geometry
