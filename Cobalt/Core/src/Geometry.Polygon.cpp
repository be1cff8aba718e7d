#include "Geometry.PolygonAlgorithms.h"

#include <Cobalt.Geometry.Polygon.h>

namespace Cobalt::Geometry {

CPolygon::CPolygon(const LObj::CRect& rect)
{
	AddRectOutline(*this, rect);
	setRect(rect);
}

double CPolygon::Area() const
{
	int64_t sum = 0;
	for (int i = 2; i < Size(); i++) {
		const LObj::CPoint& origin = (*this)[0];
		sum += CVector2D::VectorProduct(CVector2D(origin, (*this)[i - 1]), CVector2D(origin, (*this)[i]));
	}
	return static_cast<double>(sum < 0 ? 0 - static_cast<uint64_t>(sum) : static_cast<uint64_t>(sum)) / 2;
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
