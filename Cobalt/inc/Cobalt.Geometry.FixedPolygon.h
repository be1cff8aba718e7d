#pragma once
// Polygons with a fixed vertex count N; the quadrangles CFixedPolygon<4> and CFFixedPolygon<4> are
// the shapes of words, text lines and cards. The count cannot change through these types: they give
// read access to their polygon and only the changes that keep the count.

#include <Cobalt.Geometry.Polygon.h>

namespace Cobalt::Geometry {

template <class TPolygon> class CFixedPolygonBase
{
public:
	using TPoint = typename TPolygon::TVertex;

	const TPolygon& Polygon() const { return polygon; }
	operator const TPolygon&() const { return polygon; }

	int Size() const { return polygon.Size(); }
	const TPoint& operator[](int index) const { return polygon[index]; }
	// A deep copy with a body of its own.
	TPolygon Duplicate() const { return polygon.Duplicate(); }

	auto GetRect() const { return polygon.GetRect(); }
	bool Contains(const TPoint& point) const { return polygon.Contains(point); }
	bool IsEqual(const CFixedPolygonBase& other) const { return polygon.IsEqual(other.polygon); }

	void Offset(typename TPolygon::TDelta dx, typename TPolygon::TDelta dy) { polygon.Offset(dx, dy); }
	void Rotate(double angle, const TPoint& centre) { polygon.Rotate(angle, centre); }
	void Transpose() { polygon.Transpose(); }

protected:
	TPolygon polygon;

	CFixedPolygonBase() = default;
	CFixedPolygonBase(const TPolygon& polygon, int count) : polygon(polygon)
	{
		LOBJ_CHECK(polygon.Size() == count);
	}
	void fill(int count)
	{
		for (int i = 0; i < count; i++) {
			polygon.Add(TPoint());
		}
	}
};

template <int N> class CFixedPolygon : public CFixedPolygonBase<CPolygon>
{
public:
	// N vertices (0, 0).
	CFixedPolygon() { fill(N); }
	// Shares the polygon's body; another vertex count is a contract violation.
	explicit CFixedPolygon(const CPolygon& polygon) : CFixedPolygonBase(polygon, N) {}

	double Area() const { return polygon.Area(); }
};

template <int N> class CFFixedPolygon : public CFixedPolygonBase<CFPolygon>
{
public:
	CFFixedPolygon() { fill(N); }
	explicit CFFixedPolygon(const CFPolygon& polygon) : CFixedPolygonBase(polygon, N) {}

	double Area() const { return polygon.Area(); }
	CFPoint Center() const { return polygon.Center(); }
};

} // namespace Cobalt::Geometry
