/*
 * Integer polygons: building from a rect, exact area, equality and containment, the latter two
 * through the shared templates.
 */
#include "Geometry.PolygonAlgorithms.h"

#include <Cobalt.Geometry.Polygon.h>

namespace Cobalt::Geometry {

// The rect excludes its right and bottom sides, so 0, 0, 4, 3 gives corners up to (3, 2) and an
// area of 6.
CPolygon::CPolygon(const LObj::CRect& rect)
{
	AddRectOutline(*this, rect);
	setRect(rect);
}

double CPolygon::Area() const
{
	// Exact: differences of int32 coordinates take 33 bits, their products and sums up to 128.
	__int128 sum = 0;
	for (int i = 2; i < Size(); i++) {
		const LObj::CPoint& origin = (*this)[0];
		const LObj::CPoint& a = (*this)[i - 1];
		const LObj::CPoint& b = (*this)[i];
		// Widened before subtracting, because the difference of two int32 values may not fit in 32
		// bits.
		const int64_t ax = int64_t{a.x} - origin.x;
		const int64_t ay = int64_t{a.y} - origin.y;
		const int64_t bx = int64_t{b.x} - origin.x;
		const int64_t by = int64_t{b.y} - origin.y;
		sum += static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx;
	}
	return static_cast<double>(sum < 0 ? -sum : sum) / 2;
}

bool CPolygon::IsEqual(const CPolygon& other) const
{
	return ArePolygonsEqual(*this, other);
}

bool CPolygon::Contains(const LObj::CPoint& point) const
{
	return IsPointInsidePolygon(CFPoint(point), *this);
}

} // namespace Cobalt::Geometry
