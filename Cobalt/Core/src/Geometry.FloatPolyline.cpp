/*
 * Floating-point polylines: conversion to and from integer points, edges and length. A polyline is
 * open, so no edge joins the last point to the first. Comparison, contact, containment and joining
 * are passed to the shared templates.
 */
#include "Geometry.PolygonAlgorithms.h"

#include <Cobalt.Geometry.Polyline.h>

namespace Cobalt::Geometry {

CFPolyline::CFPolyline(const CPolyline& polyline)
{
	for (const LObj::CPoint& point : polyline) {
		Add(CFPoint(point));
	}
}

CFPolyline::CFPolyline(const CSPolyline& polyline)
{
	for (const CSPoint& point : polyline) {
		Add(AsFloatPoint(point));
	}
}

CPolyline CFPolyline::CreatePolyline() const
{
	CPolyline result;
	for (const CFPoint& point : *this) {
		result.Add(
		    LObj::CPoint(Detail::RoundHalfAwayFromZero(point.x), Detail::RoundHalfAwayFromZero(point.y)));
	}
	return result;
}

// The index runs from 0 to Size() - 2, since four points have three edges.
CFSegment CFPolyline::GetEdge(int index) const
{
	LOBJ_CHECK(index < Size() - 1);
	return {(*this)[index], (*this)[index + 1]};
}

double CFPolyline::Length() const
{
	double length = 0;
	for (int i = 0; i + 1 < Size(); i++) {
		length += Distance((*this)[i], (*this)[i + 1]).GetMetric();
	}
	return length;
}

bool CFPolyline::IsEqual(const CFPolyline& other) const
{
	return ArePolylinesEqual(*this, other);
}

// Compares end points alone; polylines that cross midway are not in contact.
bool CFPolyline::Contact(const CFPolyline& other) const
{
	return ContactPolylines(*this, other);
}

bool CFPolyline::Contains(const CFPoint& point) const
{
	return IsPointOnPolyline(point, *this);
}

void CFPolyline::Add(const LObj::CArray<CFPoint>& points)
{
	for (const CFPoint& point : points) {
		Add(point);
	}
}

// Unless one is empty, the two must share an end point. Either may be reversed to fit, so this
// polyline's direction can change.
void CFPolyline::Union(const CFPolyline& other)
{
	MergePolylines(*this, other);
}

} // namespace Cobalt::Geometry
