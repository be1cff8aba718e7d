/*
 * Construction, conversion, equality and containment for the polygon with short coordinates, the
 * last two through the shared polygon algorithms.
 */
#include "Geometry.PolygonAlgorithms.h"

#include <Cobalt.Geometry.Polygon.h>

namespace Cobalt::Geometry {

CSPolygon::CSPolygon(const CSRect& rect)
{
	AddRectOutline(*this, rect);
	setRect(rect);
}

CSPolygon::CSPolygon(const CPolygon& polygon)
{
	for (const LObj::CPoint& point : polygon) {
		// Coordinates are cut to 16 bits, so larger values do not come back from CreatePolygon.
		Add(CSPoint(Detail::Low16(point.x), Detail::Low16(point.y)));
	}
}

CPolygon CSPolygon::CreatePolygon() const
{
	CPolygon result;
	for (const CSPoint& point : *this) {
		result.Add(LObj::CPoint(point.x, point.y));
	}
	return result;
}

bool CSPolygon::IsEqual(const CSPolygon& other) const
{
	return ArePolygonsEqual(*this, other);
}

bool CSPolygon::Contains(const CSPoint& point) const
{
	return IsPointInsidePolygon(AsFloatPoint(point), *this);
}

} // namespace Cobalt::Geometry
