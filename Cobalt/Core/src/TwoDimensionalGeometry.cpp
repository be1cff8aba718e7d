/*
 * Does plane geometry on lines stored as a*x + b*y + c = 0. Lines built from two points get a unit
 * normal (a, b), and the distance, projection and coordinate functions rely on that: they read a
 * line's value at a point as a signed distance without dividing by a length. Segment tests compare
 * the signs of the end points' values first and compute a crossing only if these allow one.
 * Crossings travel as homogeneous points, so parallel lines give a point at infinity instead of a
 * division by zero.
 */
#include <Cobalt.TwoDimensionalGeometry.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Cobalt::GeometryOld {

namespace {

CFPoint toFloat(const LObj::CPoint& p)
{
	return {double(p.x), double(p.y)};
}

double valueOf(const CFPoint& p, const CTwoDimensionalLine& line)
{
	return line.a * p.x + line.b * p.y + line.c;
}

// The normal divided by its length, and the constant with it.
CTwoDimensionalLine normalized(double a, double b, double c)
{
	CTwoDimensionalLine line(a, b, c);
	line.Normalize(false);
	return line;
}

} // namespace

// Dividing all three coefficients keeps the same line: (3, 4, 10) becomes (0.6, 0.8, 2). A zero
// normal describes no line and fails the check. With nonNegativeB, a negative b flips all signs:
// (3, -4, 10) ends as (-0.6, 0.8, -2).
void CTwoDimensionalLine::Normalize(bool nonNegativeB)
{
	const double length = std::sqrt(a * a + b * b);
	LOBJ_CHECK(length > 0);
	a /= length;
	b /= length;
	c /= length;
	if (nonNegativeB && b < 0) {
		a = -a;
		b = -b;
		c = -c;
	}
}

bool CTwoDimensionalLine::IsNormalized() const
{
	return std::abs(a * a + b * b - 1) <= Epsilon;
}

LObj::CArchive& operator<<(LObj::CArchive& archive, const CTwoDimensionalLine& line)
{
	return archive << line.a << line.b << line.c;
}

// Must read the coefficients in the order in which operator<< writes them.
LObj::CArchive& operator>>(LObj::CArchive& archive, CTwoDimensionalLine& line)
{
	return archive >> line.a >> line.b >> line.c;
}

// Negating all three numbers keeps the point, since only the ratios to w count: (-4, -6, -2)
// becomes (4, 6, 2), still the point (2, 3).
void CHomogeneousPoint::SetPoint(double newX, double newY, double newW, bool normalizeSign)
{
	const bool negate = normalizeSign && newW < 0;
	x = negate ? -newX : newX;
	y = negate ? -newY : newY;
	w = negate ? -newW : newW;
}

CFPoint CHomogeneousPoint::GetPt() const
{
	LOBJ_CHECK(!IsPointAtInfinity());
	return {x / w, y / w};
}

bool CHomogeneousPoint::IsPointAtInfinity() const
{
	return std::abs(w) <= Epsilon;
}

CTwoDimensionalRotationAndTranslation::CTwoDimensionalRotationAndTranslation(double s, double c,
                                                                             const CFSize& translation)
    : s(s), c(c), tx(translation.cx), ty(translation.cy)
{
	checkRotation();
}

CTwoDimensionalRotationAndTranslation::CTwoDimensionalRotationAndTranslation(double s, double c,
                                                                             const CFPoint& origin)
    : CTwoDimensionalRotationAndTranslation(s, c, origin, CFPoint(0, 0))
{
}

CTwoDimensionalRotationAndTranslation::CTwoDimensionalRotationAndTranslation(double s, double c,
                                                                             const CFPoint& origin,
                                                                             const CFPoint& target)
    : s(s), c(c)
{
	checkRotation();
	// A point maps to (c * x + s * y + tx, -s * x + c * y + ty), and this shift makes origin land
	// on target. With s = 1, c = 0, origin (2, 3) and target (10, 10) it is (7, 12).
	tx = -c * origin.x - s * origin.y + target.x;
	ty = s * origin.x - c * origin.y + target.y;
}

void CTwoDimensionalRotationAndTranslation::checkRotation() const
{
	LOBJ_CHECK(std::abs(s * s + c * c - 1) <= Epsilon);
}

// The normal turns as a point does but without the shift. The constant loses the new normal's
// product with (tx, ty), so a moved point keeps its value on the moved line, up to the final
// division by the length.
CTwoDimensionalLine CTwoDimensionalRotationAndTranslation::Transform(const CTwoDimensionalLine& line) const
{
	return normalized(c * line.a + s * line.b, -s * line.a + c * line.b,
	                  line.c - line.a * (c * tx - s * ty) - line.b * (s * tx + c * ty));
}

// Turns the normal back with the transposed rotation and adds the shift's part again.
CTwoDimensionalLine
CTwoDimensionalRotationAndTranslation::InverseTransform(const CTwoDimensionalLine& line) const
{
	return normalized(c * line.a - s * line.b, s * line.a + c * line.b, line.c + line.a * tx + line.b * ty);
}

// The line runs in the direction (b, -a) from p1 to p2, so swapping the points swaps its positive
// side. From (0, 0) to (4, 0) the result is (0, 1, 0), positive where y > 0. Nearly coinciding
// points give no direction and fail the check.
CTwoDimensionalLine GetLineThroughTwoPoints(const CFPoint& p1, const CFPoint& p2)
{
	double a = p1.y - p2.y;
	double b = p2.x - p1.x;
	LOBJ_CHECK(std::abs(a) + std::abs(b) > Epsilon);
	const double length = std::sqrt(a * a + b * b);
	LOBJ_CHECK(length > 0);
	a /= length;
	b /= length;
	return {a, b, -a * p1.x - b * p1.y};
}

CTwoDimensionalLine GetLineThroughTwoPoints(const LObj::CPoint& p1, const LObj::CPoint& p2)
{
	return GetLineThroughTwoPoints(toFloat(p1), toFloat(p2));
}

CTwoDimensionalLine GetLineThroughTwoPoints(const CFLineSegment& segment)
{
	return GetLineThroughTwoPoints(segment.start, segment.end);
}

CTwoDimensionalLine GetLineThroughTwoPoints(const CLineSegment& segment)
{
	return GetLineThroughTwoPoints(toFloat(segment.start), toFloat(segment.end));
}

// The normal comes from the cross product of the homogeneous triples, so one point may be at
// infinity and supply just the direction. The constant then needs the finite one.
CTwoDimensionalLine GetLineThroughTwoPoints(const CHomogeneousPoint& p1, const CHomogeneousPoint& p2)
{
	LOBJ_CHECK(!p1.IsPointAtInfinity() || !p2.IsPointAtInfinity());
	double a = p1.y * p2.w - p2.y * p1.w;
	double b = p1.w * p2.x - p2.w * p1.x;
	LOBJ_CHECK(std::abs(a) + std::abs(b) > Epsilon);
	const double length = std::sqrt(a * a + b * b);
	a /= length;
	b /= length;
	const CHomogeneousPoint& finite = p1.IsPointAtInfinity() ? p2 : p1;
	return {a, b, -a * (finite.x / finite.w) - b * (finite.y / finite.w)};
}

CTwoDimensionalLine GetParallelLineThroughPoint(const CTwoDimensionalLine& line, const CFPoint& point)
{
	return {line.a, line.b, -(line.a * point.x + line.b * point.y)};
}

CTwoDimensionalLine GetParallelLineThroughPoint(const CTwoDimensionalLine& line, const LObj::CPoint& point)
{
	return GetParallelLineThroughPoint(line, toFloat(point));
}

// The new normal is the direction of line, so a point's value on the result is its coordinate
// along line minus that of the given point.
CTwoDimensionalLine GetOrthogonalLine(const CTwoDimensionalLine& line, const CFPoint& point)
{
	return {line.b, -line.a, -(line.b * point.x - line.a * point.y)};
}

// Needs unit normals. The cap at 1 keeps rounding from producing a cosine that acos can't take.
double GetAcuteAngleCosineBetweenLines(const CTwoDimensionalLine& l1, const CTwoDimensionalLine& l2)
{
	return std::min(std::abs(l1.a * l2.a + l1.b * l2.b), 1.0);
}

// Cross product of the coefficient triples. The lines x = 2 and y = 3, stored as (1, 0, -2) and
// (0, 1, -3), give (2, 3, 1). Parallel lines give w near 0.
CHomogeneousPoint GetLinesIntersection(const CTwoDimensionalLine& l1, const CTwoDimensionalLine& l2)
{
	const double x = l1.b * l2.c - l1.c * l2.b;
	const double y = l1.c * l2.a - l1.a * l2.c;
	const double w = l1.a * l2.b - l1.b * l2.a;
	// Coinciding lines make all three numbers vanish, so the direction of l1 is returned as a
	// point at infinity.
	if (std::abs(x) <= Epsilon && std::abs(y) <= Epsilon && std::abs(w) <= Epsilon) {
		return CHomogeneousPoint(-l1.b, l1.a, 0, false);
	}
	return CHomogeneousPoint(x, y, w, true);
}

// On the sum of two normalized lines the signed distances cancel, so its points are equally far
// from both. With acuteOnly, l2 is negated if the normals are more than a right angle apart.
CTwoDimensionalLine GetBisector(const CTwoDimensionalLine& l1, const CTwoDimensionalLine& l2, bool acuteOnly)
{
	const double sign = acuteOnly && l1.a * l2.a + l1.b * l2.b < 0 ? -1 : 1;
	CTwoDimensionalLine result(l1.a + sign * l2.a, l1.b + sign * l2.b, l1.c + sign * l2.c);
	// Opposite normals cancel and would leave nothing to normalize.
	if (std::abs(result.a) <= Epsilon && std::abs(result.b) <= Epsilon) {
		result = l1;
	}
	result.Normalize(false);
	return result;
}

double GetSignedDistanceToLine(const CFPoint& point, const CTwoDimensionalLine& line)
{
	return valueOf(point, line);
}

double GetSignedDistanceToLine(const LObj::CPoint& point, const CTwoDimensionalLine& line)
{
	return valueOf(toFloat(point), line);
}

double GetCoordinateAlongTheLine(const CFPoint& point, const CTwoDimensionalLine& line)
{
	return line.b * point.x - line.a * point.y;
}

double GetCoordinateAlongTheLine(const LObj::CPoint& point, const CTwoDimensionalLine& line)
{
	return GetCoordinateAlongTheLine(toFloat(point), line);
}

// Starts at the line's point nearest to (0, 0), which is (-a * c, -b * c), and goes t along the
// direction (b, -a). For (5, 7) and the line (0, 1, -3), t is 5 and the result (5, 3).
CFPoint ProjectPtToLine(const CFPoint& point, const CTwoDimensionalLine& line)
{
	const double t = GetCoordinateAlongTheLine(point, line);
	return {-line.a * line.c + t * line.b, -line.b * line.c - t * line.a};
}

CFPoint ProjectPtToLine(const LObj::CPoint& point, const CTwoDimensionalLine& line)
{
	return ProjectPtToLine(toFloat(point), line);
}

bool DoPointsCoincide(const CFPoint& p1, const CFPoint& p2)
{
	return std::abs(p1.x - p2.x) + std::abs(p1.y - p2.y) <= Epsilon;
}

CFPoint GetMiddlePoint(const CFPoint& p1, const CFPoint& p2)
{
	return {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
}

CFPoint GetMiddlePoint(const CFLineSegment& segment)
{
	return GetMiddlePoint(segment.start, segment.end);
}

double GetSquaredDistanceBetweenPoints(const CFPoint& p1, const CFPoint& p2)
{
	const double dx = p1.x - p2.x;
	const double dy = p1.y - p2.y;
	return dx * dx + dy * dy;
}

double GetDistanceBetweenPoints(const CFPoint& p1, const CFPoint& p2)
{
	return std::sqrt(GetSquaredDistanceBetweenPoints(p1, p2));
}

double GetDistanceBetweenPoints(const LObj::CPoint& p1, const LObj::CPoint& p2)
{
	// Summed exactly; the result is exact while the sum stays below 2^53.
	const int64_t dx = int64_t{p1.x} - p2.x;
	const int64_t dy = int64_t{p1.y} - p2.y;
	return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

double GetSegmentLength(const CFLineSegment& segment)
{
	return GetDistanceBetweenPoints(segment.start, segment.end);
}

bool DoLineAndSegmentIntersect(const CTwoDimensionalLine& line, const CFLineSegment& segment)
{
	return valueOf(segment.end, line) * valueOf(segment.start, line) <= 0;
}

bool GetLineAndSegmentIntersection(const CTwoDimensionalLine& line, const CFLineSegment& segment,
                                   CFPoint& point)
{
	if (valueOf(segment.end, line) * valueOf(segment.start, line) > 0) {
		return false;
	}
	const CHomogeneousPoint crossing = GetLinesIntersection(GetLineThroughTwoPoints(segment), line);
	// A segment lying along the line passes the sign test but has no single crossing, so the
	// answer is false and point stays unchanged.
	if (crossing.IsPointAtInfinity()) {
		return false;
	}
	point = crossing.GetPt();
	return true;
}

namespace {

// The straddle tests of two segments, with the lines through them.
bool segmentsStraddle(const CFLineSegment& s1, const CFLineSegment& s2, CTwoDimensionalLine& l1,
                      CTwoDimensionalLine& l2)
{
	l1 = GetLineThroughTwoPoints(s1);
	const double start2 = valueOf(s2.start, l1);
	const double end2 = valueOf(s2.end, l1);
	if (start2 * end2 > 0) {
		return false;
	}
	l2 = GetLineThroughTwoPoints(s2);
	if (valueOf(s1.start, l2) * valueOf(s1.end, l2) > 0) {
		return false;
	}
	// Segments on one line pass both tests wherever they lie: they meet only when their stretches
	// along the line overlap or touch.
	const double scale =
	    1 + std::max({std::abs(s1.start.x), std::abs(s1.start.y), std::abs(s1.end.x), std::abs(s1.end.y),
	                  std::abs(s2.start.x), std::abs(s2.start.y), std::abs(s2.end.x), std::abs(s2.end.y)});
	const double tolerance = 1e-12 * scale;
	// An end clearly off l1 shows that the segments don't share a line, and then the sign tests
	// are enough.
	if (std::abs(start2) > tolerance || std::abs(end2) > tolerance) {
		return true;
	}
	const auto range = [&l1](const CFLineSegment& s) {
		const double first = GetCoordinateAlongTheLine(s.start, l1);
		const double second = GetCoordinateAlongTheLine(s.end, l1);
		return std::pair(std::min(first, second), std::max(first, second));
	};
	const auto [low1, high1] = range(s1);
	const auto [low2, high2] = range(s2);
	return std::max(low1, low2) <= std::min(high1, high2) + tolerance;
}

} // namespace

bool DoLineSegmentsIntersect(const CFLineSegment& s1, const CFLineSegment& s2)
{
	CTwoDimensionalLine l1;
	CTwoDimensionalLine l2;
	return segmentsStraddle(s1, s2, l1, l2);
}

bool GetLineSegmentsIntersection(const CFLineSegment& s1, const CFLineSegment& s2, CFPoint& point)
{
	CTwoDimensionalLine l1;
	CTwoDimensionalLine l2;
	if (!segmentsStraddle(s1, s2, l1, l2)) {
		return false;
	}
	const CHomogeneousPoint crossing = GetLinesIntersection(l1, l2);
	// Segments on one line that overlap or touch pass the straddle test but fail here, having no
	// single crossing by this method.
	LOBJ_CHECK(!crossing.IsPointAtInfinity());
	point = crossing.GetPt();
	return true;
}

double GetMinDistanceToSegment(const CFPoint& point, const CFLineSegment& segment)
{
	return getMinDistanceToSegment(point, segment, std::numeric_limits<double>::infinity());
}

// For the segment (0, 0) to (4, 0) and the point (7, 4), distance is 4, u1 is -7 and u2 is -3. The
// perpendicular misses the segment, so the result is sqrt(16 + 9) = 5.
double getMinDistanceToSegment(const CFPoint& point, const CFLineSegment& segment, double limit)
{
	const CTwoDimensionalLine line = GetLineThroughTwoPoints(segment);
	const double distance = valueOf(point, line);
	// The segment is at least as far away as its line, so this lower bound is enough for a caller
	// that discards values above limit.
	if (distance > limit) {
		return distance;
	}
	const double along = GetCoordinateAlongTheLine(point, line);
	const double u1 = GetCoordinateAlongTheLine(segment.start, line) - along;
	const double u2 = GetCoordinateAlongTheLine(segment.end, line) - along;
	if (u1 * u2 <= 0) {
		return std::abs(distance);
	}
	const double nearest = std::min(std::abs(u1), std::abs(u2));
	return std::sqrt(distance * distance + nearest * nearest);
}

} // namespace Cobalt::GeometryOld
