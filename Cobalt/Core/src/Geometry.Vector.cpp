/*
 * Cosine and signed angle between two int vectors, both requiring non-zero input.
 */
#include <Cobalt.Geometry.Vector.h>

namespace Cobalt::Geometry {

double CVector2D::AngleCosine(const CVector2D& a, const CVector2D& b)
{
	LOBJ_CHECK(!a.IsZero() && !b.IsZero());
	// Squared lengths as unsigned values: (-2^31)^2 + (-2^31)^2 still fits.
	return Detail::ClampedRatio(static_cast<double>(ScalarProduct(a, b)),
	                            static_cast<double>(SquaredLength(a)), static_cast<double>(SquaredLength(b)));
}

double CVector2D::AngleInRadians(const CVector2D& a, const CVector2D& b)
{
	const double angle = std::acos(AngleCosine(a, b));
	// acos cannot tell the turning direction, so the cross product supplies it; opposite vectors
	// have product 0 and give +pi.
	return VectorProduct(a, b) < 0 ? -angle : angle;
}

} // namespace Cobalt::Geometry
