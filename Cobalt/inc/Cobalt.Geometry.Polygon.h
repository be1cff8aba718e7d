#pragma once
// General polygons of the three coordinate families. Vertex order is significant (equality is
// cyclic, not reversed); either orientation is valid, and repeated or collinear vertices are
// allowed. The closing edge runs from the last vertex back to the first.
//
// Values share their vertex body copy-on-write with a non-atomic count: a polygon and its copies
// are used by one thread at a time (see Cobalt.Geometry.VertexList.h).

#include <Cobalt.Geometry.VertexList.h>

namespace Cobalt::Geometry {

class CPolygon : public Detail::CVertexList<CPolygon, LObj::CPoint, LObj::CRect>
{
public:
	CPolygon() = default;
	// The pixel outline of a non-empty exclusive rect: (l, t), (r - 1, t), (r - 1, b - 1), (l, b - 1)
	// clockwise on the image, with the repeated corners of one-pixel-wide or -high rects left out.
	explicit CPolygon(const LObj::CRect& rect);

	// Exclusive: right and bottom are one past the greatest x and y.
	LObj::CRect GetRect() const { return cachedRect(); }
	// The absolute shoelace area, exact until the final division; 0 below three vertices.
	double Area() const;
	bool IsEqual(const CPolygon& other) const;
	// By crossings of the horizontal ray to the right; see IsPointInsidePolygon for the boundary.
	bool Contains(const LObj::CPoint& point) const;
};

class CSPolygon : public Detail::CVertexList<CSPolygon, CSPoint, CSRect>
{
public:
	CSPolygon() = default;
	explicit CSPolygon(const CSRect& rect);
	// Each coordinate keeps its low 16 bits.
	explicit CSPolygon(const CPolygon& polygon);

	// Sign-extended, exact.
	CPolygon CreatePolygon() const;
	// Exclusive; the +1 wraps in int16.
	CSRect GetRect() const { return cachedRect(); }
	bool IsEqual(const CSPolygon& other) const;
	bool Contains(const CSPoint& point) const;
	using CVertexList::Offset;
	void Offset(const CSSize& size) { Offset(size.cx, size.cy); }
};

class CFPolygon : public Detail::CVertexList<CFPolygon, CFPoint, CFRect>
{
public:
	CFPolygon() = default;
	// The corners (left, top), (right, top), (right, bottom), (left, bottom).
	explicit CFPolygon(const CFRect& rect);
	explicit CFPolygon(const CPolygon& polygon);

	// Each coordinate rounded half away from zero.
	CPolygon CreatePolygon() const;
	// Inclusive: right and bottom are the greatest x and y.
	const CFRect& GetRect() const { return cachedRect(); }
	double Area() const;
	// The mean of the vertices (not the area centroid); not-a-number without vertices.
	CFPoint Center() const;
	bool IsEqual(const CFPolygon& other) const;
	bool Contains(const CFPoint& point) const;
};

} // namespace Cobalt::Geometry
