/*
 * Floating-point polygons: conversion to and from integer vertices, measures, and the polygon
 * overloads of the line's distance and projection. The outline is implicitly closed, the last
 * vertex joining the first. Equality and containment come from the shared templates, while both
 * projections rest on one search for the extreme vertices.
 */
#include "Geometry.PolygonAlgorithms.h"

#include <Cobalt.Geometry.Polygon.h>

#include <limits>

namespace Cobalt::Geometry {

// Takes the corners at the rect's full extent, unlike the integer polygon, whose right and bottom
// sides are one less.
CFPolygon::CFPolygon(const CFRect& rect)
{
	Add({rect.left, rect.top});
	Add({rect.right, rect.top});
	Add({rect.right, rect.bottom});
	Add({rect.left, rect.bottom});
	setRect(rect);
}

CFPolygon::CFPolygon(const CPolygon& polygon)
{
	for (const LObj::CPoint& point : polygon) {
		Add(CFPoint(point));
	}
}

CPolygon CFPolygon::CreatePolygon() const
{
	CPolygon result;
	for (const CFPoint& point : *this) {
		result.Add(
		    LObj::CPoint(Detail::RoundHalfAwayFromZero(point.x), Detail::RoundHalfAwayFromZero(point.y)));
	}
	return result;
}

// Sums a fan of triangles from vertex 0; a 4 by 3 rectangle gives (12 + 12) / 2 = 12. The absolute
// value makes the direction of the outline irrelevant.
double CFPolygon::Area() const
{
	double sum = 0;
	for (int i = 2; i < Size(); i++) {
		const CFPoint& origin = (*this)[0];
		sum += CFVector::VectorProduct(CFVector(origin, (*this)[i - 1]), CFVector(origin, (*this)[i]));
	}
	return std::abs(sum) / 2;
}

// The mean of the vertices, not the centre of area; for a convex polygon it still lies inside.
// Needs at least one vertex.
CFPoint CFPolygon::Center() const
{
	double x = 0;
	double y = 0;
	for (const CFPoint& point : *this) {
		x += point.x;
		y += point.y;
	}
	return {x / Size(), y / Size()};
}

bool CFPolygon::IsEqual(const CFPolygon& other) const
{
	return ArePolygonsEqual(*this, other);
}

bool CFPolygon::Contains(const CFPoint& point) const
{
	return IsPointInsidePolygon(point, *this);
}

// The edge distance closest to zero, with its sign; 0 when an edge crosses the line. An empty
// polygon yields the largest double.
double CFLine::SignedDistance(const CFPolygon& polygon) const
{
	const int n = polygon.Size();
	double result = std::numeric_limits<double>::max();
	for (int i = 0; i < n; i++) {
		const double value = SignedDistance(CFSegment(polygon[i], polygon[(i + 1) % n]));
		if (std::abs(value) < std::abs(result)) {
			result = value;
		}
	}
	return result;
}

namespace {

// Indices of the vertices with the lowest and the highest coordinate along the line; earlier wins.
std::pair<int, int> extremeVertices(const CFLine& line, const CFPolygon& polygon)
{
	LOBJ_CHECK(polygon.Size() > 0);
	int lowest = 0;
	int highest = 0;
	for (int i = 1; i < polygon.Size(); i++) {
		const double coordinate = line.ProjectionCoordinate(polygon[i]);
		if (coordinate < line.ProjectionCoordinate(polygon[lowest])) {
			lowest = i;
		}
		if (coordinate > line.ProjectionCoordinate(polygon[highest])) {
			highest = i;
		}
	}
	return {lowest, highest};
}

} // namespace

CFInterval CFLine::ProjectionInterval(const CFPolygon& polygon) const
{
	const auto [lowest, highest] = extremeVertices(*this, polygon);
	return {ProjectionCoordinate(polygon[lowest]), ProjectionCoordinate(polygon[highest])};
}

// Returns the two extreme vertices themselves, not their feet on the line.
CFSegment CFLine::Projection(const CFPolygon& polygon) const
{
	const auto [lowest, highest] = extremeVertices(*this, polygon);
	return {polygon[lowest], polygon[highest]};
}

} // namespace Cobalt::Geometry
