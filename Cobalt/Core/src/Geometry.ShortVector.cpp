/*
 * Cosine and signed angle between two short vectors, both requiring non-zero input.
 */
#include <Cobalt.Geometry.Vector.h>

namespace Cobalt::Geometry {

double CSVector::AngleCosine(const CSVector& a, const CSVector& b)
{
	LOBJ_CHECK(!a.IsZero() && !b.IsZero());
	return Detail::ClampedRatio(static_cast<double>(ScalarProduct(a, b)),
	                            static_cast<double>(SquaredLength(a)), static_cast<double>(SquaredLength(b)));
}

double CSVector::AngleInRadians(const CSVector& a, const CSVector& b)
{
	const double angle = std::acos(AngleCosine(a, b));
	// acos gives 0 to pi; the cross product adds the sign, so swapping a and b negates the angle.
	return VectorProduct(a, b) < 0 ? -angle : angle;
}

} // namespace Cobalt::Geometry
