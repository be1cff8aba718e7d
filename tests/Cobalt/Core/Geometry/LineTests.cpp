/*
 * These tests pin down how a line A*x + B*y + C = 0 is built, compared, projected on and bisected,
 * in its double, long and short forms. The float form scales its normal (A, B) to unit length,
 * while the integer forms keep the raw coordinate differences. The signs of the coefficients carry
 * the direction (B, -A) and so decide which side is positive, which is why many cases put a
 * reversed line beside the original. Lines come from points, vectors or coefficients and are then
 * fed to builders such as Parallel and Bisector.
 */
#include <Cobalt.Geometry.Line.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Cobalt::Geometry;
using LObj::CPoint;

namespace {

// Signs are compared too, so a line through the same points but in the opposite direction fails
// here.
void expectLine(const CFLine& line, double a, double b, double c)
{
	EXPECT_NEAR(line.A, a, 1e-12);
	EXPECT_NEAR(line.B, b, 1e-12);
	EXPECT_NEAR(line.C, c, 1e-12);
}

} // namespace

TEST(LineTests, ConstructionOfTheThreeFamilies)
{
	const CFLine horizontal(CFPoint(0, 0), CFPoint(10, 0));
	expectLine(horizontal, 0, 1, 0);
	EXPECT_EQ(horizontal.GetDirectionVector(), CFVector(1, 0));
	EXPECT_EQ(horizontal.GetPointSide({5, 3}), Line::PS_Positive);
	// The float side test has a tolerance: 1e-9 below the line still counts as on it, 1e-7 below
	// does not.
	EXPECT_EQ(horizontal.GetPointSide({5, -1e-9}), Line::PS_OnLine);
	EXPECT_EQ(horizontal.GetPointSide({5, -1e-7}), Line::PS_Negative);
	expectLine(CFLine(0, 2, -4), 0, 1, -2);
	expectLine(CFLine(CFPoint(1, 1), CFVector(0, 3)), -1, 0, 1);
	expectLine(CFLine(CLine(CPoint(0, 0), CPoint(0, 5))), -1, 0, 0);

	const CLine integer(CPoint(0, 0), CPoint(10, 0));
	EXPECT_EQ(integer.A, 0);
	EXPECT_EQ(integer.B, 10);
	EXPECT_EQ(integer.C, 0);
	// Here A = B = -100000, so C = 100000 * 100000 = 10^10, which does not fit in 32 bits. At
	// (50000, 50001) the expression is -100000, hence the negative side.
	const CLine far(CPoint(100000, 0), CPoint(0, 100000));
	EXPECT_EQ(far.C, 10000000000LL);
	EXPECT_EQ(far.GetPointSide({50000, 50000}), Line::PS_OnLine);
	EXPECT_EQ(far.GetPointSide({50000, 50001}), Line::PS_Negative);
	// The vector gives (0, 4, -12) and the two points give (0, 1, -3): a positive factor of 4
	// leaves integer lines equal.
	const CLine byVector(CPoint(2, 3), CVector2D(4, 0));
	EXPECT_TRUE(byVector.IsEqual(CLine(CPoint(0, 3), CPoint(1, 3))));

	const CSLine vertical(CSPoint(0, 0), CSPoint(0, 5));
	EXPECT_EQ(vertical.A, -5);
	EXPECT_EQ(vertical.B, 0);
	EXPECT_EQ(vertical.C, 0);
	// Narrowing to the short form drops high bits instead of failing: 65537 becomes 1 in 16 bits,
	// and the 2^32 part of C is lost, leaving 7.
	const CSLine fromLong(CLine(65537, 3, (1LL << 32) + 7));
	EXPECT_EQ(fromLong.A, 1);
	EXPECT_EQ(fromLong.B, 3);
	EXPECT_EQ(fromLong.C, 7);
	EXPECT_EQ(CSLine(70000, 1, 0).A, 70000 - 65536);
}

TEST(LineTests, DegenerateLinesAreContractViolations)
{
	EXPECT_THROW(CFLine(1e-9, 0, 5), LObj::CInternalError);
	// Points closer than the tolerance give no direction, just as identical ones do.
	EXPECT_THROW(CFLine(CFPoint(1, 1), CFPoint(1, 1 + 1e-9)), LObj::CInternalError);
	EXPECT_THROW(CLine(CPoint(3, 4), CPoint(3, 4)), LObj::CInternalError);
	EXPECT_THROW(CLine(0, 0, 1), LObj::CInternalError);
	EXPECT_THROW(CLine(CPoint(3, 4), CVector2D(0, 0)), LObj::CInternalError);
	// The long line has a non-zero normal, but 65536 becomes 0 in 16 bits, so the degenerate check
	// has to hold after narrowing as well.
	EXPECT_THROW(CSLine(CLine(65536, 0, 0)), LObj::CInternalError);
	EXPECT_THROW(CSLine(CSPoint(1, 1), CSVector(0, 0)), LObj::CInternalError);
	EXPECT_THROW(CLine::Penpendicular(CLine(), CPoint(1, 1)), LObj::CInternalError);
	EXPECT_THROW(CSLine::Parallel(CSLine(), CSPoint(1, 1)), LObj::CInternalError);
	EXPECT_THROW(CFLine::Parallel(CFLine(), CFPoint(1, 1)), LObj::CInternalError);
	EXPECT_THROW(CFLine().PointByProjection(1), LObj::CInternalError);
	EXPECT_THROW(CFLine().SegmentByProjection({0, 1}), LObj::CInternalError);
	// A third coordinate of 0 marks a point at infinity, and two of these define no line. On the
	// next check, (2, 2, 2) divides down to (1, 1), the same finite point as (1, 1, 1).
	const CHomogeneousPoint infinite(1, 0, 0);
	EXPECT_THROW(CFLine(infinite, infinite), LObj::CInternalError);
	EXPECT_THROW(CFLine(CHomogeneousPoint(1, 1, 1), CHomogeneousPoint(2, 2, 2)), LObj::CInternalError);
}

TEST(LineTests, DirectionEqualityAndRelations)
{
	// The direction (B, -A) is (-1, 0) here, so all three signs flip to make it point to positive
	// x. The vertical line below already points to positive y and stays as it is.
	CLine line(0, -1, 3);
	line.NormalizeDirection();
	EXPECT_TRUE(line.A == 0 && line.B == 1 && line.C == -3);
	CLine vertical(-1, 0, 2);
	vertical.NormalizeDirection();
	EXPECT_TRUE(vertical.A == -1 && vertical.B == 0 && vertical.C == 2);
	CFLine floatLine(0, -1, 3);
	floatLine.NormalizeDirection();
	expectLine(floatLine, 0, 1, -3);

	const CLine a(CPoint(1, 2), CPoint(7, 5));
	// A negative factor reverses the direction, which IsEqual notices but IsEqualNoDirection and
	// operator== ignore; the positive factor 3 changes nothing for IsEqual.
	const CLine reversed(-a.A, -a.B, -a.C);
	const CLine scaled(3 * a.A, 3 * a.B, 3 * a.C);
	EXPECT_FALSE(a.IsEqual(reversed));
	EXPECT_TRUE(a.IsEqualNoDirection(reversed));
	EXPECT_TRUE(a == reversed);
	EXPECT_TRUE(a.IsEqual(scaled));
	EXPECT_TRUE(a != CLine::Parallel(a, CPoint(0, 0)));
	EXPECT_TRUE(a.IsParrallel(CLine::Parallel(a, CPoint(0, 0))));
	EXPECT_TRUE(a.IsPenpendicular(CLine::Penpendicular(a, CPoint(0, 0))));
	EXPECT_TRUE(CLine::Penpendicular(a, CPoint(4, 4)).Contains(CPoint(4, 4)));

	const CSLine s(CSPoint(1, 2), CSPoint(7, 5));
	EXPECT_FALSE(s.IsEqual(CSLine(-s.A, -s.B, -s.C)));
	EXPECT_TRUE(s == CSLine(-s.A, -s.B, -s.C));
	EXPECT_TRUE(s.IsPenpendicular(CSLine::Penpendicular(s, CSPoint(9, 9))));
	EXPECT_TRUE(CSLine::Parallel(s, CSPoint(9, 9)).Contains(CSPoint(9, 9)));

	const CFLine f(CFPoint(1, 2), CFPoint(7, 5));
	EXPECT_FALSE(f.IsEqual(CFLine(-f.A, -f.B, -f.C)));
	EXPECT_TRUE(f == CFLine(-f.A, -f.B, -f.C));
	// The line is proportional to -3x + 6y - 9 = 0. Both (13, 8) and (15, 9) satisfy it and run
	// the same way, so even the comparison with direction holds.
	EXPECT_TRUE(f.IsEqual(CFLine(CFPoint(13, 8), CFPoint(15, 9))));
	EXPECT_TRUE(f.Contains(CFSegment({-1, 1}, {3, 3})));
	// The other line points the opposite way, yet the cosine is 1 and not -1, because the acute
	// angle disregards orientation.
	EXPECT_NEAR(f.AcuteAngleCosine(CFLine(-f.A, -f.B, 0)), 1, 1e-15);
	EXPECT_TRUE(f.IsPenpendicular(CFLine::Penpendicular(f, {0, 0})));
	EXPECT_TRUE(f.IsParallel(CFLine::Parallel(f, {0, 0})));
}

TEST(LineTests, SignedDistancesAndProjections)
{
	const CFLine horizontal(CFPoint(0, 0), CFPoint(1, 0));
	struct
	{
		// The result is the signed value of the nearer endpoint, or 0 when the ends lie on
		// different sides or one touches the line: 2 and 3 give 2, -3 and -2 give -2.
		double y1, y2, expected;
	} const segments[] = {{2, -1, 0}, {2, 3, 2}, {-3, -2, -2}, {0, 5, 0}};
	for (const auto& c : segments) {
		EXPECT_EQ(horizontal.SignedDistance(CFSegment({0, c.y1}, {4, c.y2})), c.expected)
		    << c.y1 << " " << c.y2;
	}

	const CFLine diagonal(CFPoint(0, 0), CFPoint(1, 1));
	// The segment runs against the line, from (3, 3) to (1, 1), yet the interval comes out
	// ordered. Its lower end is (1 + 1) / sqrt(2) = sqrt(2).
	const CFInterval interval = diagonal.ProjectionInterval(CFSegment({3, 3}, {1, 1}));
	EXPECT_LT(interval.first, interval.second);
	EXPECT_NEAR(interval.first, std::sqrt(2.0), 1e-12);
	const CFPoint p(2, 2);
	const CFPoint back = diagonal.PointByProjection(diagonal.ProjectionCoordinate(p));
	EXPECT_NEAR(back.x, 2, 1e-12);
	EXPECT_NEAR(back.y, 2, 1e-12);
	const CFPoint foot = diagonal.Projection(CFPoint(0, 2));
	EXPECT_NEAR(foot.x, 1, 1e-12);
	EXPECT_NEAR(foot.y, 1, 1e-12);
	// Unlike an interval, a projected segment keeps its start and end: x stays 1 and 3 while both
	// y values drop to 0.
	const CFSegment feet = horizontal.Projection(CFSegment({1, 5}, {3, -2}));
	EXPECT_TRUE(std::abs(feet.start.x - 1) < 1e-12 && std::abs(feet.start.y) < 1e-12);
	EXPECT_TRUE(std::abs(feet.end.x - 3) < 1e-12 && std::abs(feet.end.y) < 1e-12);
	const CFSegment back2 = horizontal.SegmentByProjection({1, 3});
	EXPECT_EQ(back2.start, CFPoint(1, 0));
	EXPECT_EQ(back2.end, CFPoint(3, 0));
}

TEST(LineTests, HomogeneousLines)
{
	// Two finite points, a finite point and a direction, and a direction then a finite point.
	expectLine(CFLine(CHomogeneousPoint(0, 0, 2), CHomogeneousPoint(20, 0, 2)), 0, 1, 0);
	// (0, 1, 0) is the direction of positive y. Given second, it makes the line run upwards; given
	// first, the line arrives from there and runs downwards, so the signs flip.
	expectLine(CFLine(CHomogeneousPoint(1, 1, 1), CHomogeneousPoint(0, 1, 0)), -1, 0, 1);
	expectLine(CFLine(CHomogeneousPoint(0, 1, 0), CHomogeneousPoint(1, 1, 1)), 1, 0, -1);
}

TEST(LineTests, Bisectors)
{
	const CFLine xAxis(CFPoint(0, 0), CFPoint(1, 0));
	const CFLine yAxis(CFPoint(0, 0), CFPoint(0, 1));
	const CFLine bisector = CFLine::Bisector(xAxis, yAxis, false);
	EXPECT_NEAR(bisector.GetDirectionVector().x, 1 / std::sqrt(2.0), 1e-12);
	EXPECT_NEAR(bisector.GetDirectionVector().y, 1 / std::sqrt(2.0), 1e-12);
	EXPECT_NEAR(bisector.C, 0, 1e-12);

	// The two unit normals cancel out, leaving no direction to average, so the first line is
	// returned.
	const CFLine opposite(-xAxis.A, -xAxis.B, -xAxis.C);
	const CFLine copy = CFLine::Bisector(xAxis, opposite, false);
	expectLine(copy, xAxis.A, xAxis.B, xAxis.C);
	// Parallel lines give their mid-line with the same orientation, or when the acute one is asked.
	const CFLine below(CFPoint(0, 4), CFPoint(1, 4));
	expectLine(CFLine::Bisector(xAxis, below, false), 0, 1, -2);
	expectLine(CFLine::Bisector(xAxis, CFLine(-below.A, -below.B, -below.C), true), 0, 1, -2);
	// The acute bisector is the same whatever the orientations.
	const CFLine steep(CFPoint(0, 0), CFPoint(1, 3));
	const CFLine acute1 = CFLine::Bisector(xAxis, steep, true);
	const CFLine acute2 = CFLine::Bisector(xAxis, CFLine(-steep.A, -steep.B, -steep.C), true);
	EXPECT_TRUE(acute1 == acute2);
	// The steep line is at about 71.6 degrees, so the acute bisector is at about 35.8 and lies
	// nearer to the x axis than to the y axis.
	EXPECT_GT(acute1.AcuteAngleCosine(xAxis), acute1.AcuteAngleCosine(yAxis));
}
