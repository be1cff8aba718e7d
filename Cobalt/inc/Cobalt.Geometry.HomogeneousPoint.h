#pragma once
// A point of the projective plane: the finite point (x/w, y/w) when w > Precision, otherwise the
// point at infinity in the direction (x, y). w is never negative.

#include <Cobalt.Geometry.Vector.h>

namespace Cobalt::Geometry {

class CHomogeneousPoint
{
public:
	double x = 0;
	double y = 0;
	double w = 0;

	constexpr CHomogeneousPoint() = default;
	// A negative w negates all three values.
	constexpr CHomogeneousPoint(double x, double y, double w)
	    : x(w < 0 ? -x : x), y(w < 0 ? -y : y), w(w < 0 ? -w : w)
	{
	}

	constexpr bool IsAtInfinity() const { return w <= Precision; }
	// The unit direction of the point seen from the origin; (0, 0, w) gives not-a-number components.
	CFVector CreateVector() const
	{
		const double length = std::sqrt(x * x + y * y);
		return {x / length, y / length};
	}
	bool IsEqual(const CHomogeneousPoint& other) const
	{
		return std::abs(x * other.w - other.x * w) <= Precision &&
		       std::abs(y * other.w - other.y * w) <= Precision;
	}
	// The finite point; a point at infinity is a contract violation.
	CFPoint GetPoint() const
	{
		LOBJ_CHECK(!IsAtInfinity());
		return {x / w, y / w};
	}
};

} // namespace Cobalt::Geometry
