/*
 * Floating-point lines in the form A * x + B * y + C = 0. The constructors scale the coefficients
 * so that (A, B) has length 1, which makes the left side a signed distance and lets tolerances be
 * compared directly. Projections use a coordinate t along the direction (B, -A).
 */
#include <Cobalt.Geometry.Line.h>

namespace Cobalt::Geometry {

CFLine::CFLine(double a, double b, double c) : A(a), B(b), C(c)
{
	LOBJ_CHECK(std::abs(A) + std::abs(B) > Precision);
	normalize();
}

CFLine::CFLine(const CFPoint& p1, const CFPoint& p2) : A(p1.y - p2.y), B(p2.x - p1.x)
{
	LOBJ_CHECK(std::abs(A) + std::abs(B) > Precision);
	C = -A * p1.x - B * p1.y;
	normalize();
}

// One of the points may be at infinity and then acts as a direction; C comes from a finite point
// because it divides by w. Points (1,2,1) and (1,0,0) give the line y = 2.
CFLine::CFLine(const CHomogeneousPoint& p1, const CHomogeneousPoint& p2)
{
	LOBJ_CHECK(!p1.IsAtInfinity() || !p2.IsAtInfinity());
	A = p1.y * p2.w - p1.w * p2.y;
	B = p2.x * p1.w - p1.x * p2.w;
	LOBJ_CHECK(std::abs(A) + std::abs(B) > Precision);
	const CHomogeneousPoint& finite = p1.IsAtInfinity() ? p2 : p1;
	C = -A * finite.x / finite.w - B * finite.y / finite.w;
	normalize();
}

void CFLine::normalize()
{
	const double length = std::sqrt(A * A + B * B);
	LOBJ_CHECK(length > 0);
	A /= length;
	B /= length;
	C /= length;
}

// Adding unit normals halves the angle between them. For acute, a negative dot product flips b
// first. Opposite normals can cancel out, and then a itself is returned.
CFLine CFLine::Bisector(const CFLine& a, const CFLine& b, bool acute)
{
	const bool takeDifference = acute && a.A * b.A + a.B * b.B < 0;
	const double sign = takeDifference ? -1 : 1;
	const double A = a.A + sign * b.A;
	const double B = a.B + sign * b.B;
	const double C = a.C + sign * b.C;
	if (std::abs(A) <= Precision && std::abs(B) <= Precision) {
		return a;
	}
	return CFLine(A, B, C);
}

void CFLine::NormalizeDirection()
{
	if (B < 0) {
		A = -A;
		B = -B;
		C = -C;
	}
}

// Cross products ignore a common sign: (0, 1, -2) and (0, -1, 2) give 1 * 2 - (-1) * (-2) = 0 and
// match here, while IsEqual tells them apart.
bool CFLine::IsEqualNoDirection(const CFLine& other) const
{
	if (!IsParallel(other)) {
		return false;
	}
	return std::abs(B) > Precision ? std::abs(B * other.C - other.B * C) <= Precision
	                               : std::abs(A * other.C - other.A * C) <= Precision;
}

bool CFLine::IsEqual(const CFLine& other) const
{
	return IsEqualNoDirection(other) && !Line::HaveOppositeSigns(A, other.A) &&
	       !Line::HaveOppositeSigns(B, other.B);
}

// Zero if the ends lie on opposite sides, else the distance of the nearer end with its sign.
double CFLine::SignedDistance(const CFSegment& s) const
{
	const double first = SignedDistance(s.start);
	const double second = SignedDistance(s.end);
	if (first * second < 0) {
		return 0;
	}
	return std::abs(second) < std::abs(first) ? second : first;
}

CFInterval CFLine::ProjectionInterval(const CFSegment& s) const
{
	const double first = ProjectionCoordinate(s.start);
	const double second = ProjectionCoordinate(s.end);
	return first <= second ? CFInterval(first, second) : CFInterval(second, first);
}

// Starts at the origin's foot (-C * A, -C * B) and goes t along (B, -A): on y = 2, t = 5 gives (5,
// 2).
CFPoint CFLine::PointByProjection(double t) const
{
	LOBJ_CHECK(A != 0 || B != 0);
	return {B * t - C * A, -C * B - A * t};
}

CFSegment CFLine::SegmentByProjection(CFInterval interval) const
{
	return {PointByProjection(interval.first), PointByProjection(interval.second)};
}

} // namespace Cobalt::Geometry
