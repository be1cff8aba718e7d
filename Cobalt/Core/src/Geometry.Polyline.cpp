/*
 * Edge access and length of an int polyline, with equality, contact, containment and merging
 * passed on to the shared polygon algorithms.
 */
#include "Geometry.PolygonAlgorithms.h"

#include <Cobalt.Geometry.Polyline.h>

namespace Cobalt::Geometry {

CSegment CPolyline::GetEdge(int index) const
{
	// The line is open, so 4 points have 3 edges and the last valid index is 2.
	LOBJ_CHECK(index < Size() - 1);
	return {(*this)[index], (*this)[index + 1]};
}

double CPolyline::Length() const
{
	double length = 0;
	// Comparing i + 1 makes empty and one-point polylines skip the loop and return 0.
	for (int i = 0; i + 1 < Size(); i++) {
		length += Distance((*this)[i], (*this)[i + 1]).GetMetric();
	}
	return length;
}

bool CPolyline::IsEqual(const CPolyline& other) const
{
	return ArePolylinesEqual(*this, other);
}

bool CPolyline::Contact(const CPolyline& other) const
{
	return ContactPolylines(*this, other);
}

bool CPolyline::Contains(const LObj::CPoint& point) const
{
	return IsPointOnPolyline(CFPoint(point), *this);
}

void CPolyline::Add(const LObj::CArray<LObj::CPoint>& points)
{
	for (const LObj::CPoint& point : points) {
		Add(point);
	}
}

void CPolyline::Union(const CPolyline& other)
{
	MergePolylines(*this, other);
}

} // namespace Cobalt::Geometry
