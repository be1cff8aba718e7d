#pragma once
// Convex polygons of the three coordinate families, always in one canonical vertex order:
// - vertex 0 is the pivot, the vertex with the smallest y and, among those, the smallest x;
// - the others follow in strictly increasing polar angle around it (clockwise on the image, starting
//   with the vertices on the pivot's row), so the interior is on the positive side of every edge;
// - no two vertices coincide and every turn is strictly convex;
// - 0 vertices (empty), 1 (a point), 2 (a segment) or more.
// Containment, the Minkowski sum and equality rely on that order. The 16-bit family needs the
// coordinates of one polygon to differ by less than 32768 in each axis.
//
// The classes add no data to their polygon class: copies share the vertex body copy-on-write with a
// non-atomic count, so a polygon and its copies are used by one thread at a time.

#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Array.h>

namespace Cobalt::Geometry {

class CConvexPolygon;
class CSConvexPolygon;
class CFConvexPolygon;
class CFConvexPolygonOperations;
template <class TPoint, class TSegment, class TVector, class TLine, class TConvexPolygon>
class CMinkowskiCalculator;

// The types of one coordinate family.
template <class TPoint> struct CGeometryFamily;

template <> struct CGeometryFamily<LObj::CPoint>
{
	using TSegment = CSegment;
	using TVector = CVector2D;
	using TLine = CLine;
	using TPolygon = CPolygon;
	using TConvexPolygon = CConvexPolygon;
	using TDistance = CDistance;
};

template <> struct CGeometryFamily<CSPoint>
{
	using TSegment = CSSegment;
	using TVector = CSVector;
	using TLine = CSLine;
	using TPolygon = CSPolygon;
	using TConvexPolygon = CSConvexPolygon;
	using TDistance = CSDistance;
};

template <> struct CGeometryFamily<CFPoint>
{
	using TSegment = CFSegment;
	using TVector = CFVector;
	using TLine = CFLine;
	using TPolygon = CFPolygon;
	using TConvexPolygon = CFConvexPolygon;
	using TDistance = CFDistance;
};

// The order of the hull around a pivot, for the object library's sort and binary search: a comes
// before b when its polar angle around the pivot is smaller, or on one ray when it is nearer.
// Nothing comes before the pivot.
template <class TPoint, class TLine> class CPointsComparer
{
public:
	explicit CPointsComparer(const TPoint& pivot) : pivot(pivot) {}

	const TPoint& Pivot() const { return pivot; }
	bool Predicate(const TPoint& a, const TPoint& b) const
	{
		if (AreCoinciding(b, pivot)) {
			return false;
		}
		switch (GetPointSide(pivot, b, a)) {
		case Line::PS_Negative:
			return true;
		case Line::PS_Positive:
			return false;
		default:
			return Distance(a, pivot) < Distance(b, pivot);
		}
	}
	bool IsEqual(const TPoint& a, const TPoint& b) const { return AreCoinciding(a, b); }
	void Swap(TPoint& a, TPoint& b) const { std::swap(a, b); }

private:
	TPoint pivot;
};

namespace Detail {

// What the three convex polygon classes share; TPolygon is the family's polygon class.
template <class TSelf, class TPolygon> class CConvexPolygonBase : public TPolygon
{
public:
	using TPoint = typename TPolygon::TVertex;
	using TSegment = typename CGeometryFamily<TPoint>::TSegment;
	using TLine = typename CGeometryFamily<TPoint>::TLine;

	// The convex hull of the points in canonical form.
	static TSelf ConstructFromPointsArray(const TPoint* points, int count);

	// Swaps x and y of every vertex and restores the canonical order.
	void Transpose();
	// Vertex i equals vertex i for every i (no cyclic shift is tried).
	bool IsEqual(const TSelf& other) const;
	// This becomes the convex hull of both polygons.
	void MergeWith(const TSelf& other);
	// Inside or on the boundary.
	bool Contains(const TPoint& point) const;
	bool Contains(const TSegment& segment) const;
	bool Contains(const TSelf& other) const;
	// The polygons share at least one point (touching counts).
	bool Overlaps(const TSelf& other) const;

protected:
	// Changes that would break the canonical form are not offered.
	using TPolygon::Add;
	using TPolygon::DeleteAt;
	using TPolygon::InsertAt;
	using TPolygon::Rotate;

	template <class, class, class, class, class> friend class Cobalt::Geometry::CMinkowskiCalculator;
	friend class Cobalt::Geometry::CFConvexPolygonOperations;

	// A polygon of vertices that are already in canonical form.
	static TSelf fromCanonicalVertices(const LObj::CArray<TPoint>& vertices);
	void copyVertices(LObj::CArray<TPoint>& vertices) const;
	LObj::CArray<TPoint>& vertices() { return this->modify(); }
};

} // namespace Detail

class CConvexPolygon : public Detail::CConvexPolygonBase<CConvexPolygon, CPolygon>
{
};

class CSConvexPolygon : public Detail::CConvexPolygonBase<CSConvexPolygon, CSPolygon>
{
public:
	CSConvexPolygon() = default;
	// Each coordinate keeps its low 16 bits; the order is kept as it is.
	explicit CSConvexPolygon(const CConvexPolygon& polygon) : CConvexPolygonBase() { assignFrom(polygon); }

	// Widened vertices, through the integer hull.
	CConvexPolygon CreateConvexPolygon() const;

private:
	void assignFrom(const CConvexPolygon& polygon);
};

class CFConvexPolygon : public Detail::CConvexPolygonBase<CFConvexPolygon, CFPolygon>
{
public:
	CFConvexPolygon() = default;
	// The same vertices as doubles, in the same order.
	explicit CFConvexPolygon(const CConvexPolygon& polygon);

	// Vertices rounded half away from zero, through the integer hull.
	CConvexPolygon CreateConvexPolygon() const;
	// Splits the polygon by the line into the vertices on its positive side and the others (a vertex on
	// the line goes to negative), with the crossing points in both; the parts keep the source order
	// and are not normalised. True when an edge crosses the line.
	bool Cut(const CFLine& line, CFConvexPolygon& positive, CFConvexPolygon& negative) const;
};

} // namespace Cobalt::Geometry
