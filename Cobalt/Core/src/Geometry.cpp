/*
 * Basic relations of points, segments, lines and rects in int, short and floating-point
 * coordinates: intersection tests, crossing points, distances, overlap ratio of rects and
 * rotation. Integer code decides by the signs of products and returns squared distances as
 * fractions, while the floating-point line tests compare with Precision. Crossing points come from
 * one homogeneous cross product, where a point at infinity stands for parallel lines. Segment
 * distances build on the intersection test and then on point-to-segment distances.
 */
#include <Cobalt.Geometry.h>

namespace Cobalt::Geometry {

namespace {

// Closed ranges [min(a1, a2), max(a1, a2)] and [min(b1, b2), max(b1, b2)] share a point.
bool rangesTouch(double a1, double a2, double b1, double b2)
{
	// The larger lower bound must not exceed the smaller upper bound: for 0 to 3 and 3 to 5 this
	// is 3 <= 3, so a shared end counts.
	return std::max(std::min(a1, a2), std::min(b1, b2)) <= std::min(std::max(a1, a2), std::max(b1, b2));
}

template <class T> bool sameStrictSign(T a, T b)
{
	// Zero matches neither sign, so an end lying exactly on the other segment's line does not
	// separate the two.
	return (a < 0 && b < 0) || (a > 0 && b > 0);
}

// Shared ends first, then the bounding ranges, then the two straddle tests.
template <class TVector, class TSegment> bool hasSegmentsIntersection(const TSegment& a, const TSegment& b)
{
	if (AreCoinciding(a.start, b.start) || AreCoinciding(a.end, b.end) || AreCoinciding(a.start, b.end) ||
	    AreCoinciding(a.end, b.start)) {
		return true;
	}
	// The straddle tests cannot separate segments on one common line, because their products are
	// zero. (0,0)-(1,0) and (3,0)-(4,0) are told apart here, by 3 <= 1 being false.
	if (!rangesTouch(a.start.x, a.end.x, b.start.x, b.end.x) ||
	    !rangesTouch(a.start.y, a.end.y, b.start.y, b.end.y)) {
		return false;
	}
	const TVector first(a.start, a.end);
	// Both ends of b strictly on one side of the line through a rule out a meeting. The test below
	// repeats this with the roles swapped, and both are needed.
	if (sameStrictSign(TVector::VectorProduct(first, TVector(a.start, b.start)),
	                   TVector::VectorProduct(first, TVector(a.start, b.end)))) {
		return false;
	}
	const TVector second(b.start, b.end);
	return !sameStrictSign(TVector::VectorProduct(second, TVector(b.start, a.start)),
	                       TVector::VectorProduct(second, TVector(b.start, a.end)));
}

// The cross product of the coefficient triples; the point at infinity of a for identical lines.
CHomogeneousPoint crossLines(const CFLine& a, const CFLine& b)
{
	// The lines x = 2 and y = 3 have the triples (1, 0, -2) and (0, 1, -3); the result is x = 2, y
	// = 3, w = 1, the point (2,3). Parallel lines make w zero.
	const double x = a.B * b.C - a.C * b.B;
	const double y = a.C * b.A - a.A * b.C;
	const double w = a.A * b.B - a.B * b.A;
	// Identical lines cancel in the three terms, and a triple of zeros is no point, so the
	// direction of a is returned with w = 0.
	if (std::abs(x) <= Precision && std::abs(y) <= Precision && std::abs(w) <= Precision) {
		return CHomogeneousPoint(-a.B, a.A, 0);
	}
	return CHomogeneousPoint(x, y, w);
}

CFPoint midpoint(const CFSegment& s)
{
	return {(s.start.x + s.end.x) / 2, (s.start.y + s.end.y) / 2};
}

// The second candidate is taken unless the first is strictly smaller.
template <class TDistance> TDistance pairMin(const TDistance& first, const TDistance& second)
{
	return first < second ? first : second;
}

template <class TDistance, class TSegment> TDistance segmentsDistance(const TSegment& a, const TSegment& b)
{
	if (HasIntersection(a, b)) {
		return TDistance(0, 1);
	}
	// When two segments do not meet, the shortest connection starts at an end of one of them, so
	// four distances are enough.
	return pairMin(pairMin(Distance(b.start, a), Distance(b.end, a)),
	               pairMin(Distance(a.start, b), Distance(a.end, b)));
}

template <class TDistance, class TSegment, class TLine>
TDistance segmentLineDistance(const TSegment& segment, const TLine& line)
{
	// Differing sides include the case of one end on the line. If both ends are on it the sides
	// are equal, and the minimum below gives the zero.
	if (line.GetPointSide(segment.start) != line.GetPointSide(segment.end)) {
		return TDistance(0, 1);
	}
	return pairMin(Distance(segment.start, line), Distance(segment.end, line));
}

template <class TRect> bool isEmptyRect(const TRect& r)
{
	return r.right <= r.left || r.bottom <= r.top;
}

template <class TRect> double rectArea(const TRect& r)
{
	// Widening before the subtraction matters: from -2^31 to 2^31 - 1 the width does not fit in an
	// int.
	return static_cast<double>((int64_t{r.right} - r.left) * (int64_t{r.bottom} - r.top));
}

// I / (area(a) + area(b) - I) once emptiness is settled.
inline double jaccardQuotient(double areaA, double areaB, double intersection)
{
	// Two areas of 4 with an overlap of 2 give 2 / (4 + 4 - 2) = 1/3.
	return intersection / (areaA + areaB - intersection);
}

template <class TRect> bool jaccardOfEmpty(const TRect& a, const TRect& b, double& result)
{
	const bool emptyA = isEmptyRect(a);
	const bool emptyB = isEmptyRect(b);
	// Two empty rects would make the quotient 0/0, so that pair is refused. With one empty rect
	// the return value is true and the 0 in result is final.
	LOBJ_CHECK(!emptyA || !emptyB);
	result = 0;
	return emptyA || emptyB;
}

// Holds the sine and cosine of one angle, so they are computed once for both coordinates. X and Y
// take the offset from the centre; a quarter turn takes (1,0) to (0,1), up to rounding.
struct CRotation
{
	double cosine;
	double sine;
	CRotation(double angle) : cosine(std::cos(angle)), sine(std::sin(angle)) {}
	double X(double dx, double dy) const { return cosine * dx - sine * dy; }
	double Y(double dx, double dy) const { return sine * dx + cosine * dy; }
};

} // namespace

bool HasIntersection(const CSegment& a, const CSegment& b)
{
	return hasSegmentsIntersection<CVector2D>(a, b);
}
bool HasIntersection(const CSSegment& a, const CSSegment& b)
{
	return hasSegmentsIntersection<CSVector>(a, b);
}
bool HasIntersection(const CFSegment& a, const CFSegment& b)
{
	return hasSegmentsIntersection<CFVector>(a, b);
}

bool HasIntersection(const CSegment& segment, const CLine& line)
{
	// The product relies on opposite sides having opposite signs and on-line being zero, so
	// touching counts as intersecting.
	return line.GetPointSide(segment.start) * line.GetPointSide(segment.end) <= 0;
}

bool HasIntersection(const CSSegment& segment, const CSLine& line)
{
	return line.GetPointSide(segment.start) * line.GetPointSide(segment.end) <= 0;
}

bool HasIntersection(const CFSegment& segment, const CFLine& line)
{
	const double first = line.SignedDistance(segment.start);
	const double second = line.SignedDistance(segment.end);
	// An end closer than Precision counts as touching, even if both ends are on the same side.
	return std::abs(first) < Precision || std::abs(second) < Precision || first * second < 0;
}

CHomogeneousPoint Intersect(const CFLine& a, const CFLine& b)
{
	return crossLines(a, b);
}

bool TryIntersect(const CFLine& a, const CFLine& b, CFPoint& point)
{
	const CHomogeneousPoint crossing = crossLines(a, b);
	// Parallel and identical lines both end here, with point left as it was.
	if (crossing.IsAtInfinity()) {
		return false;
	}
	point = crossing.GetPoint();
	return true;
}

bool TryIntersect(const CFSegment& segment, const CFLine& line, CFPoint& point)
{
	const double first = line.SignedDistance(segment.start);
	const double second = line.SignedDistance(segment.end);
	// The exact opposite of the HasIntersection test for the same pair, so both give the same
	// answer.
	if (std::abs(first) >= Precision && std::abs(second) >= Precision && first * second >= 0) {
		return false;
	}
	const CHomogeneousPoint crossing = crossLines(CFLine(segment), line);
	// A segment along the line meets it everywhere: take its middle.
	point = crossing.IsAtInfinity() ? midpoint(segment) : crossing.GetPoint();
	return true;
}

bool TryIntersect(const CFSegment& a, const CFSegment& b, CFPoint& point)
{
	if (!HasIntersection(a, b)) {
		return false;
	}
	// A zero-length segment is just a point and gives no direction to build a line from, so it is
	// settled before the lines are made.
	if (AreCoinciding(a.start, a.end)) {
		point = midpoint(a);
		return true;
	}
	if (AreCoinciding(b.start, b.end)) {
		point = midpoint(b);
		return true;
	}
	const CFLine first(a);
	const CFLine second(b);
	const CHomogeneousPoint crossing = crossLines(first, second);
	if (!crossing.IsAtInfinity()) {
		point = crossing.GetPoint();
		return true;
	}
	// Collinear: the centre of the shared stretch.
	LOBJ_CHECK(first.IsEqualNoDirection(second));
	// Both segments are projected onto the first line so that their ranges share one scale. Ranges
	// 0 to 4 and 3 to 6 share 3 to 4, and the centre is at 3.5.
	const CFInterval firstRange = first.ProjectionInterval(a);
	const CFInterval secondRange = first.ProjectionInterval(b);
	const CFInterval shared(std::max(firstRange.first, secondRange.first),
	                        std::min(firstRange.second, secondRange.second));
	point = midpoint(first.SegmentByProjection(shared));
	return true;
}

CFPoint Intersect(const CFSegment& a, const CFSegment& b)
{
	CFPoint point;
	LOBJ_CHECK(TryIntersect(a, b, point));
	return point;
}

CFPoint Intersect(const CFSegment& segment, const CFLine& line)
{
	CFPoint point;
	LOBJ_CHECK(TryIntersect(segment, line, point));
	return point;
}

CFPoint CFLine::Projection(const CFPoint& p) const
{
	// The perpendicular through p is not parallel to this line, so the crossing is a finite point.
	return Intersect(Penpendicular(*this, p), *this).GetPoint();
}

CDistance Distance(const LObj::CPoint& point, const CSegment& segment)
{
	const CVector2D along(segment.start, segment.end);
	// The product tells where the point projects: at or before the start, at or past the end, or
	// in between. For (0,0)-(4,0) the squared length is 16; the point (6,3) gives 24 and is
	// measured to the end, (2,3) gives 8 and is measured to the line. A zero-length segment gives
	// 0 and returns at the start, before a line is built from it.
	const int64_t dot = CVector2D::ScalarProduct(CVector2D(segment.start, point), along);
	if (dot <= 0) {
		return Distance(point, segment.start);
	}
	// dot is positive here, so the cast keeps its value and the comparison is done in the unsigned
	// type of the squared length.
	if (static_cast<uint64_t>(dot) >= CVector2D::SquaredLength(along)) {
		return Distance(point, segment.end);
	}
	return Distance(point, CLine(segment));
}

CSDistance Distance(const CSPoint& point, const CSSegment& segment)
{
	const CSVector along(segment.start, segment.end);
	const int32_t dot = CSVector::ScalarProduct(CSVector(segment.start, point), along);
	if (dot <= 0) {
		return Distance(point, segment.start);
	}
	if (static_cast<uint32_t>(dot) >= CSVector::SquaredLength(along)) {
		return Distance(point, segment.end);
	}
	return Distance(point, CSLine(segment));
}

CFDistance Distance(const CFPoint& point, const CFSegment& segment)
{
	const CFVector along(segment.start, segment.end);
	const CFVector toPoint(segment.start, point);
	const double dot = CFVector::ScalarProduct(toPoint, along);
	if (dot <= 0) {
		return Distance(point, segment.start);
	}
	const double squaredLength = CFVector::ScalarProduct(along, along);
	// Past this test 0 < dot < squaredLength holds, so the division below has a positive divisor.
	if (dot >= squaredLength) {
		return Distance(point, segment.end);
	}
	// The squared distance to the segment's line, without normalising a possibly tiny direction.
	const double cross = CFVector::VectorProduct(along, toPoint);
	// The cross product is the distance times the segment's length. For (0,0)-(4,0) and (2,3) it
	// is 12, and 144 / 16 = 9 is the squared distance.
	return CFDistance(cross * cross / squaredLength);
}

CDistance Distance(const LObj::CPoint& point, const CLine& line)
{
	// The squared distance stays a fraction, value^2 over A^2 + B^2, with no rounding from a
	// division or root. A negative value may be cast because its unsigned square is the same
	// modulo 2^64. A value of 10 with A = 3 and B = 4 gives 100/25, a distance of 2.
	const uint64_t value = static_cast<uint64_t>(line.Value(point));
	// The squares are added as unsigned because two of 2^62 make 2^63, one more than int64 can
	// hold.
	const uint64_t denominator =
	    static_cast<uint64_t>(int64_t{line.A} * line.A) + static_cast<uint64_t>(int64_t{line.B} * line.B);
	return CDistance(value * value, denominator);
}

CSDistance Distance(const CSPoint& point, const CSLine& line)
{
	const uint64_t value = static_cast<uint64_t>(line.Value(point));
	// The same concern one size down: two squares of -32768 add up to 2^31, which fits uint32 but
	// not int32.
	const uint32_t denominator =
	    static_cast<uint32_t>(int32_t{line.A} * line.A) + static_cast<uint32_t>(int32_t{line.B} * line.B);
	return CSDistance(value * value, denominator);
}

CFDistance Distance(const CFPoint& point, const CFLine& line)
{
	const double value = line.SignedDistance(point);
	return CFDistance(value * value);
}

CDistance Distance(const CSegment& a, const CSegment& b)
{
	return segmentsDistance<CDistance>(a, b);
}
CSDistance Distance(const CSSegment& a, const CSSegment& b)
{
	return segmentsDistance<CSDistance>(a, b);
}

CFDistance Distance(const CFSegment& a, const CFSegment& b)
{
	// This repeats segmentsDistance because CFDistance takes one squared value and not the
	// fraction 0/1.
	if (HasIntersection(a, b)) {
		return CFDistance(0);
	}
	return pairMin(pairMin(Distance(b.start, a), Distance(b.end, a)),
	               pairMin(Distance(a.start, b), Distance(a.end, b)));
}

CDistance Distance(const CSegment& segment, const CLine& line)
{
	return segmentLineDistance<CDistance>(segment, line);
}
CSDistance Distance(const CSSegment& segment, const CSLine& line)
{
	return segmentLineDistance<CSDistance>(segment, line);
}

CFDistance Distance(const CFSegment& segment, const CFLine& line)
{
	const double value = line.SignedDistance(segment);
	return CFDistance(value * value);
}

double JaccardIndex(const LObj::CRect& a, const LObj::CRect& b)
{
	double result = 0;
	if (jaccardOfEmpty(a, b, result)) {
		return result;
	}
	LObj::CRect intersection;
	intersection.IntersectRect(a, b);
	return jaccardQuotient(rectArea(a), rectArea(b), rectArea(intersection));
}

double JaccardIndex(const CSRect& a, const CSRect& b)
{
	double result = 0;
	if (jaccardOfEmpty(a, b, result)) {
		return result;
	}
	const CSRect intersection(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
	                          std::min(a.bottom, b.bottom));
	// Rects apart in both directions give a negative width and height whose product is positive: 0
	// to 2 against 5 to 7 would yield (-3) * (-3) = 9. The emptiness test turns that into 0.
	return jaccardQuotient(rectArea(a), rectArea(b), isEmptyRect(intersection) ? 0 : rectArea(intersection));
}

double JaccardIndex(const CFRect& a, const CFRect& b)
{
	double result = 0;
	if (jaccardOfEmpty(a, b, result)) {
		return result;
	}
	const CFRect intersection(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
	                          std::min(a.bottom, b.bottom));
	// rectArea does not fit here, since its braces do not allow floating-point values to be
	// narrowed to int64.
	const auto area = [](const CFRect& r) { return (r.right - r.left) * (r.bottom - r.top); };
	return jaccardQuotient(area(a), area(b), isEmptyRect(intersection) ? 0 : area(intersection));
}

LObj::CPoint RotatePoint(const LObj::CPoint& p, double angle, const LObj::CPoint& centre)
{
	const CRotation rotation(angle);
	// The offset is taken with WrapSub, so coordinates far apart wrap around instead of
	// overflowing a signed int.
	const double dx = Detail::WrapSub(p.x, centre.x);
	const double dy = Detail::WrapSub(p.y, centre.y);
	// Rounding comes last, after the centre is added, so the result is rounded once.
	return {Detail::RoundHalfAwayFromZero(centre.x + rotation.X(dx, dy)),
	        Detail::RoundHalfAwayFromZero(centre.y + rotation.Y(dx, dy))};
}

CSPoint RotatePoint(const CSPoint& p, double angle, const CSPoint& centre)
{
	const CRotation rotation(angle);
	// Short operands are promoted to int, so this subtraction cannot overflow and needs no
	// wrapping.
	const double dx = p.x - centre.x;
	const double dy = p.y - centre.y;
	// Rotation can leave the short range: (32767,32767) turned by 45 degrees around (0,0) has y
	// near 46340, and Low16 keeps just its low 16 bits.
	return {Detail::Low16(Detail::RoundHalfAwayFromZero(centre.x + rotation.X(dx, dy))),
	        Detail::Low16(Detail::RoundHalfAwayFromZero(centre.y + rotation.Y(dx, dy)))};
}

CFPoint RotatePoint(const CFPoint& p, double angle, const CFPoint& centre)
{
	const CRotation rotation(angle);
	const double dx = p.x - centre.x;
	const double dy = p.y - centre.y;
	return {centre.x + rotation.X(dx, dy), centre.y + rotation.Y(dx, dy)};
}

} // namespace Cobalt::Geometry
