// Line helpers on integer raster points.

#include <LinesGeometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Image {

namespace {

int32_t roundHalfAway(double value)
{
	return static_cast<int32_t>(value > 0 ? value + 0.5 : value - 0.5);
}

// Positive when the turn from u to v goes from the x axis towards the y axis, as (1, 0) and (0, 1)
// give 1; zero when they are parallel.
int64_t cross(int64_t ux, int64_t uy, int64_t vx, int64_t vy)
{
	return ux * vy - uy * vx;
}

// Whether the lines meet, and where (before rounding).
bool intersect(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1, const LObj::CPoint& b2,
               LObj::CPoint& result)
{
	const int64_t dxa = int64_t{a1.x} - a2.x;
	const int64_t dya = int64_t{a1.y} - a2.y;
	const int64_t dxb = int64_t{b1.x} - b2.x;
	const int64_t dyb = int64_t{b1.y} - b2.y;
	// Differences take 33 bits, so their products are formed in 128.
	const __int128 determinant = static_cast<__int128>(dxa) * dyb - static_cast<__int128>(dya) * dxb;
	// Parallel or coinciding lines, or a line given by two equal points, have no single crossing;
	// result is then left as it was.
	if (determinant == 0) {
		return false;
	}
	const __int128 ca = static_cast<__int128>(a1.x) * a2.y - static_cast<__int128>(a1.y) * a2.x;
	const __int128 cb = static_cast<__int128>(b1.x) * b2.y - static_cast<__int128>(b1.y) * b2.x;
	// Exact numerators: products of a 33-bit difference and a 64-bit cross product.
	const __int128 numeratorX = dxb * ca - dxa * cb;
	// For (0, 0)-(4, 4) and (0, 4)-(4, 0) the determinant is -32 and both numerators are -64,
	// which gives the point (2, 2).
	const __int128 numeratorY = dyb * ca - dya * cb;
	const double x = static_cast<double>(numeratorX) / static_cast<double>(determinant);
	const double y = static_cast<double>(numeratorY) / static_cast<double>(determinant);
	result = LObj::CPoint(roundHalfAway(x), roundHalfAway(y));
	return true;
}

} // namespace

bool CalculateLinesIntersection(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                                const LObj::CPoint& b2, LObj::CPoint& result)
{
	return intersect(a1, a2, b1, b2, result);
}

LObj::CPoint CalculateLinesIntersection(const LObj::CPoint& a1, const LObj::CPoint& a2,
                                        const LObj::CPoint& b1, const LObj::CPoint& b2)
{
	LObj::CPoint result;
	// Lines without a single crossing fail this check, where the overload above returns false.
	LOBJ_CHECK(intersect(a1, a2, b1, b2, result));
	return result;
}

// The result is in radians, from 0 to pi; the overload with four points gives degrees.
double GetAngle(const LObj::CPoint& vertex, const LObj::CPoint& p1, const LObj::CPoint& p2)
{
	if (p1 == vertex || p2 == vertex) {
		return 0;
	}
	const double ux = static_cast<double>(p1.x) - vertex.x;
	const double uy = static_cast<double>(p1.y) - vertex.y;
	const double vx = static_cast<double>(p2.x) - vertex.x;
	const double vy = static_cast<double>(p2.y) - vertex.y;
	const double k = (ux * vx + uy * vy) / (std::sqrt(vx * vx + vy * vy) * std::sqrt(ux * ux + uy * uy));
	// Rounding can push the cosine just past 1 or -1, where acos would give not a number.
	if (k >= 1) {
		return 0;
	}
	return k <= -1 ? std::numbers::pi : std::acos(k);
}

double GetDirectionAngle(int dx, int dy)
{
	if (dx == 0 && dy == 0) {
		return 0;
	}
	const double length = std::sqrt(static_cast<double>(int64_t{dx} * dx + int64_t{dy} * dy));
	const double alpha = std::acos(dx / length) * 180 / std::numbers::pi;
	// acos covers only 0 to 180, so the sign of dy selects the other half turn: (0, 1) gives 90
	// and (0, -1) gives 360 - 90 = 270.
	return dy < 0 ? 360 - alpha : alpha;
}

// Compares directions, not just lines: swapping b1 and b2 turns 30 degrees into 150.
double GetAngle(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                const LObj::CPoint& b2)
{
	const int64_t ux = int64_t{a2.x} - a1.x;
	const int64_t uy = int64_t{a2.y} - a1.y;
	const int64_t vx = int64_t{b2.x} - b1.x;
	const int64_t vy = int64_t{b2.y} - b1.y;
	const int64_t uu = ux * ux + uy * uy;
	const int64_t vv = vx * vx + vy * vy;
	if (uu == 0 || vv == 0) {
		return 0;
	}
	const double k = static_cast<double>(ux * vx + uy * vy) /
	                 (std::sqrt(static_cast<double>(uu)) * std::sqrt(static_cast<double>(vv)));
	if (k > 1) {
		return 0;
	}
	return k < -1 ? 180 : std::acos(k) * 180 / std::numbers::pi;
}

bool AreSegmentsIntersected(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                            const LObj::CPoint& b2)
{
	if (std::max(std::min(a1.x, a2.x), std::min(b1.x, b2.x)) >
	        std::min(std::max(a1.x, a2.x), std::max(b1.x, b2.x)) ||
	    std::max(std::min(a1.y, a2.y), std::min(b1.y, b2.y)) >
	        std::min(std::max(a1.y, a2.y), std::max(b1.y, b2.y))) {
		return false;
	}
	// The side of p against the line through the two points: positive or not.
	const auto isPositive = [](const LObj::CPoint& p, const LObj::CPoint& first, const LObj::CPoint& second) {
		return cross(int64_t{first.x} - p.x, int64_t{first.y} - p.y, int64_t{second.x} - p.x,
		             int64_t{second.y} - p.y) > 0;
	};
	// The ends of each segment must lie on different sides of the other's line. Zero counts as not
	// positive, so collinear segments give false even when they overlap.
	if (isPositive(b1, a1, a2) == isPositive(b2, a1, a2)) {
		return false;
	}
	return isPositive(a1, b1, b2) != isPositive(a2, b1, b2);
}

bool AreLinesParallel(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                      const LObj::CPoint& b2, double maxAngle)
{
	const int64_t ux = int64_t{a2.x} - a1.x;
	const int64_t uy = int64_t{a2.y} - a1.y;
	const int64_t vx = int64_t{b2.x} - b1.x;
	const int64_t vy = int64_t{b2.y} - b1.y;
	// The absolute value makes opposite directions count as parallel, so the angle lies between 0
	// and 90 degrees.
	const double k = std::abs(static_cast<double>(ux * vx + uy * vy)) /
	                 (std::sqrt(static_cast<double>(vx * vx + vy * vy)) *
	                  std::sqrt(static_cast<double>(ux * ux + uy * uy)));
	if (k > 1) {
		return true;
	}
	// A zero direction makes k not a number, and the comparison false.
	return maxAngle > std::acos(k) * 180 / std::numbers::pi;
}

double GetDistanceBetweenLines(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                               const LObj::CPoint& b2)
{
	const int64_t dx = int64_t{a2.x} - a1.x;
	const int64_t dy = int64_t{a2.y} - a1.y;
	const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
	const auto offset = [&](const LObj::CPoint& p) {
		return static_cast<double>(std::abs(cross(int64_t{p.x} - a1.x, int64_t{p.y} - a1.y, dx, dy)));
	};
	// Cross product over length is the distance of an end from line a, so the result is the mean
	// for the two ends of b: for (0, 0)-(10, 0) and (0, 2)-(10, 4) it is (20 / 10 + 40 / 10) / 2 =
	// 3.
	return (offset(b1) / length + offset(b2) / length) / 2;
}

double GetOrientedDistanceToLine(const LObj::CPoint& point, const LObj::CPoint& a, const LObj::CPoint& b)
{
	LOBJ_CHECK(a != b);
	const int64_t dx = int64_t{b.x} - a.x;
	const int64_t dy = int64_t{b.y} - a.y;
	// The sign tells the side: for a (0, 0), b (10, 0) and point (5, 3) the result is 30 / 10 = 3,
	// and swapping a and b gives -3.
	const int64_t numerator = cross(dx, dy, int64_t{point.x} - a.x, int64_t{point.y} - a.y);
	return static_cast<double>(numerator) / std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

} // namespace Image
