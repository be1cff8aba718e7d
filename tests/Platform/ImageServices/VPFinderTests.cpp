/*
 * Feeds the vanishing point finder synthetic segments and quadrangles whose vanishing point is
 * known, and checks the kind, position and value of the estimate. The helpers build lines that aim
 * at a chosen point, so the expected answer is an input of the test. Estimate takes segments,
 * quadrangles, the image rectangle and a last argument of 0 or 1; 1 asks for the vertical point,
 * and 2 is refused with the internal error.
 */
#include <Image/VPFinder.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace Image;
using Cobalt::Geometry::CFSegment;

class VPFinderTest : public ::testing::Test
{
protected:
	LObj::CPtr<IVPFinder> finder = LObj::CheckedCast<IVPFinder>(LObj::DoCreateObject(L"Image.VPFinder"));
	const LObj::CRect image{0, 0, 400, 300};

	// A segment of the given length on the line from `from` towards the point.
	static CFSegment towards(const CFPoint& from, const CFPoint& point, double length)
	{
		// The two points must differ, since the offset is divided by their distance. From (0, 0)
		// towards (3, 4) with length 10 the segment ends at (6, 8).
		const double dx = point.x - from.x;
		const double dy = point.y - from.y;
		const double norm = std::hypot(dx, dy);
		return CFSegment(from, CFPoint(from.x + dx / norm * length, from.y + dy / norm * length));
	}
	static Cobalt::Geometry::CFFixedPolygon<4> quadrangle(const CFPoint (&corners)[4])
	{
		Cobalt::Geometry::CFPolygon polygon;
		for (const CFPoint& corner : corners) {
			polygon.Add(corner);
		}
		return Cobalt::Geometry::CFFixedPolygon<4>(polygon);
	}
};

TEST_F(VPFinderTest, ConvergingLinesGiveTheirPointDespiteOutliers)
{
	ASSERT_NE(finder, nullptr);
	const CFPoint point(2000, 150);
	LObj::CArray<CFSegment> segments;
	for (int y = 20; y < 300; y += 30) {
		segments.Add(towards(CFPoint(30, y), point, 150));
	}
	std::mt19937 random(5);
	for (int i = 0; i < 3; i++) {
		const CFPoint from(random() % 400, random() % 300);
		// The three outliers fall by at least 30 over 80 pixels, far steeper than the ten true
		// segments, whose slopes stay below 0.08.
		segments.Add(CFSegment(from, CFPoint(from.x + 80, from.y + 30 + random() % 20)));
	}
	const CVanishPointEstimate estimate = finder->Estimate(segments, {}, image, 0);
	EXPECT_EQ(estimate.Kind, VPT_PointWithAngle);
	EXPECT_NEAR(estimate.Point.x, point.x, 20);
	EXPECT_NEAR(estimate.Point.y, point.y, 5);
	EXPECT_NEAR(estimate.Value, 0, 0.5) << "the point lies straight to the right of the centre";
}

TEST_F(VPFinderTest, QuadranglesParallelLinesAndNoEvidence)
{
	// Quadrangles whose left and right sides meet far above the image: the vertical point.
	const CFPoint point(200, -3000);
	LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>> quadrangles;
	for (int x = 40; x < 360; x += 80) {
		const CFSegment left = towards(CFPoint(x, 250), point, 100);
		const CFSegment right = towards(CFPoint(x + 50, 250), point, 100);
		// The sides run upwards from y 250, so their ends are the top corners; this order goes
		// round the outline without crossing.
		const CFPoint corners[4] = {left.end, right.end, right.start, left.start};
		quadrangles.Add(quadrangle(corners));
	}
	const CVanishPointEstimate vertical = finder->Estimate({}, quadrangles, image, 1);
	EXPECT_EQ(vertical.Kind, VPT_Point);
	EXPECT_NEAR(vertical.Point.x, point.x, 30);
	EXPECT_NEAR(vertical.Point.y, point.y, 150);
	EXPECT_NEAR(vertical.Value, 1, 1e-9);

	LObj::CArray<CFSegment> parallel;
	for (int y = 10; y < 300; y += 40) {
		parallel.Add(CFSegment(CFPoint(20, y), CFPoint(300, y)));
	}
	const CVanishPointEstimate direction = finder->Estimate(parallel, {}, image, 0);
	EXPECT_EQ(direction.Kind, VPT_Direction);
	// Parallel lines have no finite meeting point, so Point holds a unit direction here, and
	// either sign of it is right.
	EXPECT_NEAR(std::abs(direction.Point.x), 1, 1e-6);
	EXPECT_NEAR(direction.Point.y, 0, 1e-6);

	// Horizontal segments are no evidence for the vertical point.
	EXPECT_EQ(finder->Estimate(parallel, {}, image, 1).Kind, VPT_None);
	EXPECT_THROW(finder->Estimate(parallel, {}, image, 2), LObj::CInternalError);
}

} // namespace
