/*
 * Measures the angle between two vectors, unsigned through its cosine or signed.
 */
#include <Cobalt.Geometry.Vector.h>

namespace Cobalt::Geometry {

double CFVector::AngleCosine(const CFVector& a, const CFVector& b)
{
	return Detail::ClampedRatio(ScalarProduct(a, b), a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y);
}

double CFVector::AngleSin(const CFVector& a, const CFVector& b)
{
	return Detail::ClampedRatio(VectorProduct(a, b), a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y);
}

double CFVector::AngleInRadians(const CFVector& a, const CFVector& b)
{
	// The arc cosine gives 0 to Pi and the vector product adds the sign: from (1,0) to (0,-1) is
	// -Pi / 2.
	const double angle = std::acos(AngleCosine(a, b));
	return VectorProduct(a, b) < 0 ? -angle : angle;
}

} // namespace Cobalt::Geometry
