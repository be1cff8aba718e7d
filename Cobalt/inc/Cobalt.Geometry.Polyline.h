#pragma once
// Open polylines: edge i runs from point i to point i + 1, and the last point is not joined to the
// first. Values share their point body copy-on-write with a non-atomic count: a polyline and its
// copies are used by one thread at a time (see Cobalt.Geometry.VertexList.h).

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.VertexList.h>

#include <initializer_list>

namespace Cobalt::Geometry {

class CPolyline : public Detail::CVertexList<CPolyline, LObj::CPoint, LObj::CRect>
{
public:
	using CVertexList::Add;
	using CVertexList::ConstructFromPointsArray;
	static CPolyline ConstructFromPointsArray(std::initializer_list<LObj::CPoint> points)
	{
		return ConstructFromPointsArray(points.begin(), static_cast<int>(points.size()));
	}

	LObj::CRect GetRect() const { return cachedRect(); }
	// Edge i; past the last edge is a contract violation.
	CSegment GetEdge(int index) const;
	// The sum of the edge lengths.
	double Length() const;
	// The same points, forward or backward.
	bool IsEqual(const CPolyline& other) const;
	// An end point of one coincides with an end point of the other.
	bool Contact(const CPolyline& other) const;
	bool Contains(const LObj::CPoint& point) const;

	void Add(const LObj::CArray<LObj::CPoint>& points);
	// Joins other at a common end point, which appears once; polylines without one are a contract
	// violation. The result keeps this direction unless this polyline's first point is the join.
	void Union(const CPolyline& other);
};

// Short polyline: only a source of points for CFPolyline.
class CSPolyline : public Detail::CVertexList<CSPolyline, CSPoint, CSRect>
{
};

class CFPolyline : public Detail::CVertexList<CFPolyline, CFPoint, CFRect>
{
public:
	CFPolyline() = default;
	explicit CFPolyline(const CPolyline& polyline);
	explicit CFPolyline(const CSPolyline& polyline);

	using CVertexList::Add;
	using CVertexList::ConstructFromPointsArray;
	static CFPolyline ConstructFromPointsArray(std::initializer_list<CFPoint> points)
	{
		return ConstructFromPointsArray(points.begin(), static_cast<int>(points.size()));
	}

	// Each coordinate rounded half away from zero.
	CPolyline CreatePolyline() const;
	const CFRect& GetRect() const { return cachedRect(); }
	CFSegment GetEdge(int index) const;
	double Length() const;
	bool IsEqual(const CFPolyline& other) const;
	bool Contact(const CFPolyline& other) const;
	bool Contains(const CFPoint& point) const;

	void Add(const LObj::CArray<CFPoint>& points);
	void Union(const CFPolyline& other);
};

} // namespace Cobalt::Geometry
