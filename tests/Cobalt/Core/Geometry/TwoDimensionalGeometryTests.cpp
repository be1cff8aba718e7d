#include <Cobalt.TwoDimensionalGeometry.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Cobalt::GeometryOld;

namespace {

void expectLine(const CTwoDimensionalLine& line, double a, double b, double c)
{
	EXPECT_NEAR(line.a, a, 1e-12);
	EXPECT_NEAR(line.b, b, 1e-12);
	EXPECT_NEAR(line.c, c, 1e-12);
}

} // namespace

TEST(TwoDimensionalGeometryTests, LinesThroughPoints)
{
	expectLine(GetLineThroughTwoPoints(CFPoint(0, 0), CFPoint(10, 0)), 0, 1, 0);
	CTwoDimensionalLine back = GetLineThroughTwoPoints(LObj::CPoint(10, 0), LObj::CPoint(0, 0));
	expectLine(back, 0, -1, 0);
	back.Normalize(true);
	expectLine(back, 0, 1, 0);
	EXPECT_TRUE(back.IsNormalized());
	EXPECT_FALSE(CTwoDimensionalLine(1, 1, 0).IsNormalized());
	EXPECT_THROW(CTwoDimensionalLine().Normalize(false), LObj::CInternalError);
	EXPECT_THROW(GetLineThroughTwoPoints(CFPoint(1, 1), CFPoint(1, 1)), LObj::CInternalError);
	EXPECT_THROW(GetLineThroughTwoPoints(CLineSegment({3, 3}, {3, 3})), LObj::CInternalError);

	const CTwoDimensionalLine along =
	    GetLineThroughTwoPoints(CHomogeneousPoint(2, 3, 1, false), CHomogeneousPoint(1, 1, 0, false));
	expectLine(along, -1 / std::sqrt(2.0), 1 / std::sqrt(2.0), along.c);
	EXPECT_NEAR(GetSignedDistanceToLine(CFPoint(2, 3), along), 0, 1e-12);
	EXPECT_THROW(
	    GetLineThroughTwoPoints(CHomogeneousPoint(1, 0, 0, false), CHomogeneousPoint(0, 1, 0, false)),
	    LObj::CInternalError);

	const CTwoDimensionalLine horizontal(0, 1, -2);
	expectLine(GetParallelLineThroughPoint(horizontal, LObj::CPoint(4, 7)), 0, 1, -7);
	const CTwoDimensionalLine orthogonal = GetOrthogonalLine(horizontal, CFPoint(4, 7));
	EXPECT_NEAR(GetSignedDistanceToLine(CFPoint(4, 100), orthogonal), 0, 1e-12);
	EXPECT_NEAR(GetAcuteAngleCosineBetweenLines(horizontal, CTwoDimensionalLine(0, -1, 3)), 1, 1e-15);
	EXPECT_EQ(GetCoordinateAlongTheLine(LObj::CPoint(4, 7), horizontal), 4);
	const CFPoint foot = ProjectPtToLine(LObj::CPoint(4, 7), horizontal);
	EXPECT_NEAR(foot.x, 4, 1e-12);
	EXPECT_NEAR(foot.y, 2, 1e-12);
}

TEST(TwoDimensionalGeometryTests, CrossingsAndBisectors)
{
	const CTwoDimensionalLine xAxis(0, 1, 0);
	const CHomogeneousPoint same = GetLinesIntersection(xAxis, xAxis);
	EXPECT_TRUE(same.IsPointAtInfinity());
	EXPECT_EQ(same.x, -1);
	EXPECT_EQ(same.y, 0);
	const CHomogeneousPoint origin = GetLinesIntersection(xAxis, CTwoDimensionalLine(1, 0, 0));
	EXPECT_FALSE(origin.IsPointAtInfinity());
	EXPECT_GE(origin.w, 0);
	EXPECT_EQ(origin.GetPt(), CFPoint(0, 0));
	EXPECT_TRUE(GetLinesIntersection(xAxis, CTwoDimensionalLine(0, 1, -3)).IsPointAtInfinity());
	EXPECT_THROW(GetLinesIntersection(xAxis, CTwoDimensionalLine(0, 1, -3)).GetPt(), LObj::CInternalError);

	const CTwoDimensionalLine below(0, -1, -2);
	expectLine(GetBisector(xAxis, below, true), 0, 1, 1);
	expectLine(GetBisector(xAxis, below, false), 0, 1, 0);

	CHomogeneousPoint point(1, 2, -2, true);
	EXPECT_TRUE(point.x == -1 && point.y == -2 && point.w == 2);
	point.SetPoint(1, 2, -2, false);
	EXPECT_EQ(point.w, -2);
	EXPECT_EQ(CHomogeneousPoint().GetPt(), CFPoint(0, 0));
	EXPECT_EQ(CHomogeneousPoint(CFPoint(3, 4)).w, 1);
}

TEST(TwoDimensionalGeometryTests, RigidTransforms)
{
	const CTwoDimensionalRotationAndTranslation shift(0, 1, CFPoint(5, 7));
	EXPECT_EQ(shift.Transform(CFPoint(5, 7)), CFPoint(0, 0));
	EXPECT_EQ(shift.InverseTransform(CFPoint(0, 0)), CFPoint(5, 7));
	EXPECT_NO_THROW(CTwoDimensionalRotationAndTranslation(0.6, 0.8, CFSize(1, 2)));
	EXPECT_THROW(CTwoDimensionalRotationAndTranslation(0.6, 0.81, CFSize(1, 2)), LObj::CInternalError);

	const CTwoDimensionalRotationAndTranslation turn(0.6, 0.8, CFPoint(1, 2), CFPoint(-3, 4));
	const CFPoint mapped = turn.Transform(CFPoint(1, 2));
	EXPECT_NEAR(mapped.x, -3, 1e-12);
	EXPECT_NEAR(mapped.y, 4, 1e-12);
	const CFPoint p(7, -2);
	const CFPoint there = turn.Transform(p);
	const CFPoint back = turn.InverseTransform(there);
	EXPECT_NEAR(back.x, p.x, 1e-12);
	EXPECT_NEAR(back.y, p.y, 1e-12);
	const CFPoint rotated = turn.InverseRotateOnly(turn.RotateOnly(p));
	EXPECT_NEAR(rotated.x, p.x, 1e-12);
	EXPECT_NEAR(rotated.y, p.y, 1e-12);

	// The image of a line holds the images of its points, and the inverse brings it back.
	const CTwoDimensionalLine line = GetLineThroughTwoPoints(CFPoint(1, 1), CFPoint(4, 3));
	const CTwoDimensionalLine image = turn.Transform(line);
	EXPECT_TRUE(image.IsNormalized());
	EXPECT_NEAR(GetSignedDistanceToLine(turn.Transform(CFPoint(1, 1)), image), 0, 1e-12);
	EXPECT_NEAR(GetSignedDistanceToLine(turn.Transform(CFPoint(4, 3)), image), 0, 1e-12);
	EXPECT_NEAR(GetSignedDistanceToLine(turn.Transform(CFPoint(0, 5)), image),
	            GetSignedDistanceToLine(CFPoint(0, 5), line), 1e-12);
	expectLine(turn.InverseTransform(image), line.a, line.b, line.c);
	// A transform built from a line's normal turns its direction into the x axis.
	const CTwoDimensionalRotationAndTranslation onto(-line.a, line.b, CFPoint(1, 1));
	const CFPoint alongX = onto.Transform(CFPoint(4, 3));
	EXPECT_NEAR(alongX.y, 0, 1e-12);
	EXPECT_GT(alongX.x, 0);
}

TEST(TwoDimensionalGeometryTests, SegmentsAndDistances)
{
	const CTwoDimensionalLine xAxis(0, 1, 0);
	CFPoint point(-1, -1);
	EXPECT_TRUE(GetLineAndSegmentIntersection(xAxis, CFLineSegment({3, 0}, {3, 5}), point));
	EXPECT_EQ(point, CFPoint(3, 0));
	EXPECT_FALSE(GetLineAndSegmentIntersection(xAxis, CFLineSegment({0, 0}, {5, 0}), point));
	EXPECT_FALSE(GetLineAndSegmentIntersection(xAxis, CFLineSegment({0, 1}, {5, 2}), point));
	EXPECT_TRUE(DoLineAndSegmentIntersect(xAxis, CFLineSegment({0, 1}, {5, -2})));
	EXPECT_FALSE(DoLineAndSegmentIntersect(xAxis, CFLineSegment({0, 1}, {5, 2})));

	struct
	{
		CFLineSegment a, b;
		bool meet;
	} const cases[] = {
	    {{{0, 0}, {1, 0}}, {{5, 0}, {6, 0}}, false}, // collinear apart
	    {{{0, 0}, {3, 1}}, {{6, 2}, {9, 3}}, false}, // collinear apart, slanted
	    {{{0, 0}, {2, 0}}, {{1, 0}, {6, 0}}, true},  // collinear overlapping
	    {{{0, 0}, {2, 0}}, {{2, 0}, {6, 0}}, true},  // collinear touching
	    {{{0, 0}, {4, 4}}, {{0, 4}, {4, 0}}, true},  {{{0, 0}, {4, 4}}, {{0, 4}, {1, 3}}, false},
	    {{{0, 0}, {4, 0}}, {{2, 0}, {2, 3}}, true},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(DoLineSegmentsIntersect(c.a, c.b), c.meet) << c.b.start.x;
		EXPECT_EQ(DoLineSegmentsIntersect(c.b, c.a), c.meet);
	}
	EXPECT_FALSE(
	    GetLineSegmentsIntersection(CFLineSegment({0, 0}, {1, 0}), CFLineSegment({5, 0}, {6, 0}), point));
	EXPECT_THROW(
	    GetLineSegmentsIntersection(CFLineSegment({0, 0}, {2, 0}), CFLineSegment({1, 0}, {6, 0}), point),
	    LObj::CInternalError);
	EXPECT_TRUE(
	    GetLineSegmentsIntersection(CFLineSegment({0, 0}, {4, 4}), CFLineSegment({0, 4}, {4, 0}), point));
	EXPECT_NEAR(point.x, 2, 1e-12);
	EXPECT_THROW(DoLineSegmentsIntersect(CFLineSegment({1, 1}, {1, 1}), CFLineSegment({0, 4}, {4, 0})),
	             LObj::CInternalError);

	EXPECT_EQ(GetMinDistanceToSegment(CFPoint(5, 5), CFLineSegment({0, 0}, {10, 0})), 5);
	EXPECT_EQ(GetMinDistanceToSegment(CFPoint(13, 4), CFLineSegment({0, 0}, {10, 0})), 5);
	EXPECT_EQ(GetMinDistanceToSegment(CFPoint(-3, -4), CFLineSegment({0, 0}, {10, 0})), 5);
	EXPECT_THROW(GetMinDistanceToSegment(CFPoint(0, 0), CFLineSegment({1, 1}, {1, 1})), LObj::CInternalError);
	EXPECT_EQ(GetDistanceBetweenPoints(LObj::CPoint(0, 0), LObj::CPoint(3, 4)), 5);
	EXPECT_EQ(GetDistanceBetweenPoints(CFPoint(0, 0), CFPoint(-3, 4)), 5);
	EXPECT_EQ(GetSquaredDistanceBetweenPoints(CFPoint(0, 0), CFPoint(-3, 4)), 25);
	EXPECT_EQ(GetSegmentLength(CFLineSegment({1, 1}, {4, 5})), 5);
	EXPECT_EQ(GetMiddlePoint(CFLineSegment({1, 1}, {4, 5})), CFPoint(2.5, 3));
	EXPECT_TRUE(DoPointsCoincide(CFPoint(1, 1), CFPoint(1 + 1e-16, 1)));
	EXPECT_FALSE(DoPointsCoincide(CFPoint(1, 1), CFPoint(1 + 1e-14, 1)));
}

TEST(TwoDimensionalGeometryTests, LineArchive)
{
	LObj::CMemoryFile file;
	{
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive << CTwoDimensionalLine(0.6, 0.8, -2);
		archive.Close();
	}
	ASSERT_EQ(file.GetBuffer().Size(), 24);
	double stored[3];
	std::memcpy(stored, file.GetBuffer().GetPtr(), sizeof(stored));
	EXPECT_EQ(stored[0], 0.6);
	EXPECT_EQ(stored[1], 0.8);
	EXPECT_EQ(stored[2], -2);

	file.Seek(0, LObj::CBaseFile::SP_Begin);
	CTwoDimensionalLine read;
	{
		LObj::CArchive archive(&file, LObj::CArchive::load);
		archive >> read;
	}
	EXPECT_TRUE(read.a == 0.6 && read.b == 0.8 && read.c == -2);

	LObj::CMemoryFile truncated(file.GetBuffer().GetPtr(), 16);
	LObj::CArchive archive(&truncated, LObj::CArchive::load);
	CTwoDimensionalLine partial;
	EXPECT_ANY_THROW(archive >> partial);
}
