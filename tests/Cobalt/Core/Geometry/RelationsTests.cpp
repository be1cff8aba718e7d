#include <Cobalt.Geometry.h>

#include <gtest/gtest.h>

#include <numbers>
#include <random>

using namespace Cobalt::Geometry;
using LObj::CPoint;
using LObj::CRect;

namespace {

using Int128 = __int128;

int sign(Int128 value)
{
	return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

Int128 cross(const CPoint& o, const CPoint& a, const CPoint& b)
{
	return Int128{a.x - o.x} * (b.y - o.y) - Int128{a.y - o.y} * (b.x - o.x);
}

// Whether point p lies on the closed segment a-b, from exact integer arithmetic.
bool onSegment(const CPoint& p, const CPoint& a, const CPoint& b)
{
	return cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
	       std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// Brute force: solve P + t·r = Q + u·s with exact fractions, handling points and collinear pieces.
bool referenceIntersects(const CSegment& first, const CSegment& second)
{
	const CPoint p = first.start;
	const CPoint q = second.start;
	const Int128 rx = first.end.x - p.x, ry = first.end.y - p.y;
	const Int128 sx = second.end.x - q.x, sy = second.end.y - q.y;
	if (rx == 0 && ry == 0) {
		return onSegment(p, second.start, second.end);
	}
	if (sx == 0 && sy == 0) {
		return onSegment(q, first.start, first.end);
	}
	const Int128 qpx = q.x - p.x, qpy = q.y - p.y;
	const Int128 denominator = rx * sy - ry * sx;
	if (denominator != 0) {
		// t = (q - p) × s / d and u = (q - p) × r / d must both lie in [0, 1].
		Int128 t = qpx * sy - qpy * sx;
		Int128 u = qpx * ry - qpy * rx;
		Int128 d = denominator;
		if (d < 0) {
			t = -t;
			u = -u;
			d = -d;
		}
		return 0 <= t && t <= d && 0 <= u && u <= d;
	}
	if (qpx * ry - qpy * rx != 0) {
		return false; // parallel, on different lines
	}
	// Collinear: the parameters of q and q + s along r, over r·r, against [0, 1].
	const Int128 rr = rx * rx + ry * ry;
	const Int128 t0 = qpx * rx + qpy * ry;
	const Int128 t1 = t0 + sx * rx + sy * ry;
	return std::max<Int128>(std::min(t0, t1), 0) <= std::min<Int128>(std::max(t0, t1), rr);
}

CSSegment toShort(const CSegment& s)
{
	return {CSPoint(int16_t(s.start.x), int16_t(s.start.y)), CSPoint(int16_t(s.end.x), int16_t(s.end.y))};
}

CFSegment toFloat(const CSegment& s)
{
	return {CFPoint(s.start), CFPoint(s.end)};
}

} // namespace

TEST(RelationsTests, SegmentContactCases)
{
	struct
	{
		CSegment a, b;
		bool expected;
	} const cases[] = {
	    {{{0, 0}, {3, 0}}, {{2, 0}, {5, 0}}, true},  // collinear overlap
	    {{{0, 0}, {1, 0}}, {{2, 0}, {5, 0}}, false}, // collinear apart
	    {{{0, 0}, {2, 0}}, {{2, 0}, {5, 0}}, true},  // collinear end to end
	    {{{5, 5}, {0, 0}}, {{5, 5}, {9, -3}}, true}, // shared start
	    {{{0, 0}, {5, 5}}, {{9, -3}, {5, 5}}, true}, // shared end
	    {{{0, 0}, {4, 4}}, {{0, 4}, {4, 0}}, true},  // crossing
	    {{{0, 0}, {4, 4}}, {{0, 1}, {3, 4}}, false}, // parallel
	    {{{0, 0}, {4, 0}}, {{2, 0}, {2, 5}}, true},  // touching at an inner point
	    {{{0, 0}, {4, 0}}, {{2, 1}, {2, 5}}, false}, // overlapping ranges, no contact
	    {{{1, 1}, {1, 1}}, {{0, 0}, {2, 2}}, true},  // a point on the segment
	};
	for (const auto& c : cases) {
		EXPECT_EQ(HasIntersection(c.a, c.b), c.expected) << c.a.start.x << "," << c.a.start.y;
		EXPECT_EQ(HasIntersection(c.b, c.a), c.expected);
		EXPECT_EQ(HasIntersection(toShort(c.a), toShort(c.b)), c.expected);
		EXPECT_EQ(HasIntersection(toFloat(c.a), toFloat(c.b)), c.expected);
	}
	// Floating ends closer than the tolerance are shared.
	EXPECT_TRUE(HasIntersection(CFSegment({0, 0}, {1, 1}), CFSegment({1 + 1e-9, 1 + 1e-9}, {3, 0})));
	EXPECT_TRUE(AreCoinciding(CFPoint(1, 1), CFPoint(1 + 5e-9, 1 - 5e-9)));
	EXPECT_FALSE(AreCoinciding(CFPoint(1, 1), CFPoint(1 + 6e-9, 1 - 5e-9)));
}

TEST(RelationsTests, SegmentsAgreeWithExactReference)
{
	std::mt19937 random(7);
	// Small coordinates make collinear, touching and parallel pairs frequent.
	std::uniform_int_distribution<int> coordinate(-4, 4);
	const auto point = [&] { return CPoint(coordinate(random), coordinate(random)); };
	int hits = 0;
	for (int i = 0; i < 20000; i++) {
		const CSegment a(point(), point());
		const CSegment b(point(), point());
		const bool expected = referenceIntersects(a, b);
		hits += expected;
		ASSERT_EQ(HasIntersection(a, b), expected);
		ASSERT_EQ(HasIntersection(toShort(a), toShort(b)), expected);
		ASSERT_EQ(HasIntersection(toFloat(a), toFloat(b)), expected);
		CFPoint meeting(1e6, 1e6);
		ASSERT_EQ(TryIntersect(toFloat(a), toFloat(b), meeting), expected);
		if (expected) {
			ASSERT_LT(Distance(meeting, toFloat(a)).value, 1e-18);
			ASSERT_LT(Distance(meeting, toFloat(b)).value, 1e-18);
		} else {
			ASSERT_EQ(meeting, CFPoint(1e6, 1e6));
			ASSERT_THROW(Intersect(toFloat(a), toFloat(b)), LObj::CInternalError);
		}
	}
	EXPECT_GT(hits, 2000);
	EXPECT_LT(hits, 18000);
}

TEST(RelationsTests, PointSidesAgreeWithExactCrossProducts)
{
	std::mt19937 random(11);
	std::uniform_int_distribution<int> coordinate(-1000000, 1000000);
	std::uniform_int_distribution<int> step(-3, 3);
	for (int i = 0; i < 100000; i++) {
		const CPoint p1(coordinate(random), coordinate(random));
		CPoint p2(coordinate(random), coordinate(random));
		if (p1 == p2) {
			p2.x++;
		}
		// Every other point is put on the line or right beside it.
		CPoint p(coordinate(random), coordinate(random));
		if (i % 2 == 1) {
			const int k = step(random);
			p = CPoint(p1.x + k * (p2.x - p1.x), p1.y + k * (p2.y - p1.y) + (i % 4 == 1 ? 0 : step(random)));
		}
		const CLine line(p1, p2);
		ASSERT_EQ(line.GetPointSide(p), sign(cross(p1, p2, p))) << i;
		ASSERT_EQ(line.Contains(p), cross(p1, p2, p) == 0);
	}
}

TEST(RelationsTests, DistancesOrderAsExactFractions)
{
	std::mt19937 random(5);
	std::uniform_int_distribution<int> coordinate(-1000000, 1000000);
	std::uniform_int_distribution<int> shortStep(-500, 500);
	// Exact squared distance from p to the line through a and a + d as the fraction cross² / |d|².
	struct CExact
	{
		Int128 numerator, denominator;
	};
	const auto exactToLine = [](const CPoint& p, const CPoint& a, const CPoint& b) {
		const Int128 c = cross(a, b, p);
		const Int128 dx = b.x - a.x, dy = b.y - a.y;
		return CExact{c * c, dx * dx + dy * dy};
	};
	for (int i = 0; i < 50000; i++) {
		const CPoint a(coordinate(random), coordinate(random));
		CPoint b(a.x + shortStep(random), a.y + shortStep(random));
		if (a == b) {
			b.y++;
		}
		const CPoint p(coordinate(random), coordinate(random));
		const CPoint q(coordinate(random), coordinate(random));
		const CDistance toLine = Distance(p, CLine(a, b));
		const CExact exactLine = exactToLine(p, a, b);
		ASSERT_EQ(Int128{toLine.numerator} * exactLine.denominator, exactLine.numerator * toLine.denominator);
		const CDistance toPoint = Distance(p, q);
		const Int128 exactPoint = Int128{p.x - q.x} * (p.x - q.x) + Int128{p.y - q.y} * (p.y - q.y);
		ASSERT_EQ(Int128{toPoint.numerator}, exactPoint);
		// Compare numerator² / d with n / 1 exactly, in 256 bits split as two 128-bit halves is not
		// needed: both sides stay below 2^127 here.
		const bool lineCloser = exactLine.numerator < exactPoint * exactLine.denominator;
		const bool pointCloser = exactPoint * exactLine.denominator < exactLine.numerator;
		ASSERT_EQ(toLine < toPoint, lineCloser);
		ASSERT_EQ(toPoint < toLine, pointCloser);
		ASSERT_EQ(toLine == toPoint, !lineCloser && !pointCloser);
	}
	// Fractions whose cross products leave 64 bits are still ordered exactly.
	const CDistance big(1ULL << 62, 5);
	const CDistance bigger((1ULL << 62) + 1, 5);
	EXPECT_TRUE(big < bigger);
	EXPECT_FALSE(bigger < big);
	EXPECT_TRUE(CDistance(2500, 100) == CDistance(25, 1));
	EXPECT_FALSE(CDistance(2500, 100) < CDistance(25, 1));
	EXPECT_TRUE(CSDistance((1ULL << 40) + 1, 1u << 31) > CSDistance(1ULL << 40, 1u << 31));
	EXPECT_THROW(CDistance(1, 0), LObj::CInternalError);
	EXPECT_THROW(CSDistance(1, 0), LObj::CInternalError);
}

TEST(RelationsTests, SegmentAndLineContact)
{
	const CFLine horizontal(CFPoint(0, 0), CFPoint(1, 0));
	struct
	{
		double y1, y2;
		bool expected;
	} const cases[] = {{5e-9, 3, true}, {1e-8, 3, false}, {1e-8, -3, true}, {2, -1, true}, {2, 1, false}};
	for (const auto& c : cases) {
		EXPECT_EQ(HasIntersection(CFSegment({0, c.y1}, {1, c.y2}), horizontal), c.expected)
		    << c.y1 << " " << c.y2;
	}
	const CLine line(CPoint(0, 0), CPoint(1, 0));
	EXPECT_TRUE(HasIntersection(CSegment({0, 0}, {3, 3}), line));
	EXPECT_TRUE(HasIntersection(CSegment({0, -1}, {3, 3}), line));
	EXPECT_FALSE(HasIntersection(CSegment({0, 1}, {3, 3}), line));
	EXPECT_FALSE(HasIntersection(CSSegment({0, -1}, {3, -3}), CSLine(CSPoint(0, 0), CSPoint(1, 0))));

	// Parallel lines never meet, not even the same line.
	EXPECT_FALSE(HasIntersection(line, CLine(0, 5, 0)));
	EXPECT_FALSE(HasIntersection(line, CLine(0, 5, 7)));
	EXPECT_TRUE(HasIntersection(line, CLine(1, 5, 7)));
	EXPECT_FALSE(HasIntersection(CSLine(0, 1, 0), CSLine(0, 2, 3)));
	EXPECT_FALSE(HasIntersection(horizontal, CFLine(0, -1, 4)));
}

TEST(RelationsTests, MeetingPoints)
{
	const CFLine horizontal(CFPoint(0, 0), CFPoint(1, 0));
	CFPoint point(-7, -7);
	EXPECT_FALSE(TryIntersect(horizontal, CFLine(0, -1, 0), point));
	EXPECT_EQ(point, CFPoint(-7, -7));
	EXPECT_TRUE(TryIntersect(horizontal, CFLine(CFPoint(3, 1), CFPoint(4, 2)), point));
	EXPECT_NEAR(point.x, 2, 1e-12);
	EXPECT_NEAR(point.y, 0, 1e-12);
	const CHomogeneousPoint atInfinity = Intersect(horizontal, CFLine(0, 1, -3));
	EXPECT_TRUE(atInfinity.IsAtInfinity());
	const CHomogeneousPoint same = Intersect(horizontal, horizontal);
	EXPECT_TRUE(same.IsAtInfinity());
	EXPECT_DOUBLE_EQ(same.x, -1);

	struct
	{
		CFSegment a, b;
		CFPoint expected;
	} const segments[] = {
	    {{{0, 0}, {4, 0}}, {{2, 0}, {6, 0}}, {3, 0}},
	    {{{0, 0}, {0, 0}}, {{-1, -1}, {1, 1}}, {0, 0}},
	    {{{0, 0}, {4, 4}}, {{0, 4}, {4, 0}}, {2, 2}},
	    {{{6, 0}, {2, 0}}, {{0, 0}, {4, 0}}, {3, 0}},
	};
	for (const auto& c : segments) {
		const CFPoint meeting = Intersect(c.a, c.b);
		EXPECT_NEAR(meeting.x, c.expected.x, 1e-12);
		EXPECT_NEAR(meeting.y, c.expected.y, 1e-12);
	}

	// A segment along the line meets it at its middle; one that stays on one side does not.
	EXPECT_EQ(Intersect(CFSegment({1, 0}, {5, 0}), horizontal), CFPoint(3, 0));
	EXPECT_EQ(Intersect(horizontal, CFSegment({1, -1}, {1, 3})), CFPoint(1, 0));
	EXPECT_THROW(Intersect(CFSegment({1, 1}, {5, 3}), horizontal), LObj::CInternalError);
	EXPECT_THROW(Intersect(CFSegment({1, 0}, {1, 0}), horizontal), LObj::CInternalError);
}

TEST(RelationsTests, IntegerDistances)
{
	struct
	{
		CPoint p;
		uint64_t numerator, denominator;
	} const toSegment[] = {
	    {{4, 5}, 2500, 100}, {{0, 5}, 25, 1}, {{-3, 4}, 25, 1}, {{13, 4}, 25, 1}, {{10, 0}, 0, 1}};
	const CSegment segment({0, 0}, {10, 0});
	for (const auto& c : toSegment) {
		const CDistance d = Distance(c.p, segment);
		EXPECT_EQ(d.numerator, c.numerator) << c.p.x;
		EXPECT_EQ(d.denominator, c.denominator) << c.p.x;
		const CSDistance s = Distance(CSPoint(int16_t(c.p.x), int16_t(c.p.y)), CSSegment({0, 0}, {10, 0}));
		EXPECT_EQ(s.numerator, c.numerator);
		EXPECT_EQ(s.denominator, c.denominator);
		EXPECT_DOUBLE_EQ(Distance(CFPoint(c.p), CFSegment({0, 0}, {10, 0})).value,
		                 double(c.numerator) / c.denominator);
	}
	EXPECT_EQ(Distance(CPoint(0, 0), CPoint(3, 4)).numerator, 25u);
	EXPECT_DOUBLE_EQ(Distance(CPoint(0, 0), CPoint(3, 4)).GetMetric(), 5);
	EXPECT_EQ(Distance(CSPoint(-32768, -32768), CSPoint(0, 0)).numerator, 1ULL << 31);
	EXPECT_EQ(Distance(CPoint(INT32_MIN / 2, 0), CPoint(INT32_MAX / 2, 0)).numerator,
	          uint64_t{INT32_MAX} * INT32_MAX);
	EXPECT_EQ(Distance(CSegment({3, 3}, {3, 3}), CPoint(0, -1)).numerator, 25u);

	// Crossing segments are 0 apart; otherwise the nearest end to the other segment.
	EXPECT_EQ(Distance(CSegment({0, 0}, {4, 4}), CSegment({0, 4}, {4, 0})).numerator, 0u);
	const CDistance apart = Distance(CSegment({0, 0}, {4, 0}), CSegment({2, 3}, {9, 8}));
	EXPECT_TRUE(apart == CDistance(9, 1));
	EXPECT_DOUBLE_EQ(Distance(CFSegment({0, 0}, {4, 0}), CFSegment({2, 3}, {9, 8})).value, 9);
	EXPECT_TRUE(Distance(CSSegment({0, 0}, {4, 0}), CSSegment({2, 3}, {9, 8})) == CSDistance(9, 1));

	// To a line: 0 when the ends are on different sides (one on it counts), else the nearer end.
	const CLine line(CPoint(0, 0), CPoint(2, 0));
	EXPECT_EQ(Distance(CSegment({0, 0}, {1, 5}), line).numerator, 0u);
	EXPECT_TRUE(Distance(line, CSegment({0, 3}, {1, 5})) == CDistance(9, 1));
	EXPECT_TRUE(Distance(line, CPoint(7, -2)) == CDistance(16, 4));
	EXPECT_TRUE(Distance(CSSegment({0, -3}, {1, -5}), CSLine(CSPoint(0, 0), CSPoint(2, 0))) ==
	            CSDistance(9, 1));
	EXPECT_DOUBLE_EQ(Distance(CFSegment({0, -3}, {1, -5}), CFLine(0, 1, 0)).value, 9);
	EXPECT_DOUBLE_EQ(Distance(CFSegment({0, -3}, {1, 5}), CFLine(0, 1, 0)).value, 0);
}

TEST(RelationsTests, JaccardIndexOfRects)
{
	EXPECT_DOUBLE_EQ(JaccardIndex(CRect(0, 0, 10, 10), CRect(5, 0, 15, 10)), 1.0 / 3);
	EXPECT_DOUBLE_EQ(JaccardIndex(CRect(0, 0, 10, 10), CRect(0, 0, 10, 10)), 1);
	EXPECT_EQ(JaccardIndex(CRect(0, 0, 10, 10), CRect(5, 5, 5, 5)), 0);
	EXPECT_EQ(JaccardIndex(CRect(5, 5, 5, 5), CRect(0, 0, 10, 10)), 0);
	EXPECT_EQ(JaccardIndex(CRect(0, 0, 10, 10), CRect(20, 0, 30, 10)), 0);
	EXPECT_THROW(JaccardIndex(CRect(5, 5, 5, 5), CRect(1, 1, 0, 0)), LObj::CInternalError);
	// Areas beyond 32 bits.
	EXPECT_DOUBLE_EQ(JaccardIndex(CRect(0, 0, 100000, 100000), CRect(0, 0, 100000, 50000)), 0.5);

	EXPECT_DOUBLE_EQ(JaccardIndex(CSRect(0, 0, 10, 10), CSRect(5, 0, 15, 10)), 1.0 / 3);
	EXPECT_EQ(JaccardIndex(CSRect(0, 0, 10, 10), CSRect(10, 0, 15, 10)), 0);
	EXPECT_THROW(JaccardIndex(CSRect(), CSRect()), LObj::CInternalError);
	EXPECT_DOUBLE_EQ(JaccardIndex(CFRect(0, 0, 10, 10), CFRect(5, 0, 15, 10)), 1.0 / 3);
	EXPECT_EQ(JaccardIndex(CFRect(0, 0, 10, 10), CFRect(-5, 10, 15, 20)), 0);
	EXPECT_THROW(JaccardIndex(CFRect(), CFRect()), LObj::CInternalError);
}

TEST(RelationsTests, Rotations)
{
	const double pi = std::numbers::pi;
	struct
	{
		CPoint p;
		double angle;
		CPoint centre, expected;
	} const cases[] = {
	    {{10, 0}, pi / 2, {0, 0}, {0, 10}},  {{10, 0}, pi, {0, 0}, {-10, 0}},
	    {{1, 0}, pi / 4, {0, 0}, {1, 1}},    {{3, 3}, 0, {1, 1}, {3, 3}},
	    {{-1, 0}, pi / 4, {0, 0}, {-1, -1}},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(RotatePoint(c.p, c.angle, c.centre), c.expected) << c.p.x << " " << c.angle;
		const auto toShort = [](const CPoint& p) { return CSPoint(int16_t(p.x), int16_t(p.y)); };
		EXPECT_EQ(RotatePoint(toShort(c.p), c.angle, toShort(c.centre)), toShort(c.expected));
	}
	const CFPoint turned = RotatePoint(CFPoint(2, 1), pi / 2, CFPoint(1, 1));
	EXPECT_NEAR(turned.x, 1, 1e-12);
	EXPECT_NEAR(turned.y, 2, 1e-12);
	// The short result keeps its low 16 bits.
	EXPECT_EQ(RotatePoint(CSPoint(32767, 0), pi, CSPoint(0, 0)), CSPoint(-32767, 0));
	EXPECT_EQ(RotatePoint(CSPoint(-32768, 0), pi, CSPoint(0, 0)), CSPoint(-32768, 0));
}
