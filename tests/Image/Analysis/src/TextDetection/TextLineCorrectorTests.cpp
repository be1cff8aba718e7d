/*
 * Tests finding vanishing points for a set of text lines, then using them to straighten the lines
 * or join words in place. The areas are built from exact coordinates, so expected points and
 * corners can be worked out by hand. FindVanishPoints fills an array that the caller owns and must
 * pass in empty; CorrectAngle and MergeObjectsToLines then read that array. The merging tests skip
 * the first step and supply hand-made points, so a failure there concerns merging alone.
 */
#include <TextLineCorrector.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Cobalt::Geometry::CHomogeneousPoint;
using Image::CClassifiedTextArea;
using Image::CTextLineCorrector;

// A straight line from start to end, `height` across, made of five segments.
CClassifiedTextArea line(CFPoint start, CFPoint end, double height = 10)
{
	// Start and end must differ, because the direction is divided by this length.
	const double length = std::hypot(end.x - start.x, end.y - start.y);
	const CFPoint along((end.x - start.x) / length, (end.y - start.y) / length);
	// Half the height, at a right angle to the line; y grows downward, so for a line running right
	// this points down. For (50, 50) to (350, 50) and height 10 it is (0, 5), which gives the
	// corners (50, 45), (350, 45), (350, 55), (50, 55).
	const CFPoint down(-along.y * height / 2, along.x * height / 2);
	CClassifiedTextArea area;
	area.Quadrangle = {CFPoint(start.x - down.x, start.y - down.y), CFPoint(end.x - down.x, end.y - down.y),
	                   CFPoint(end.x + down.x, end.y + down.y), CFPoint(start.x + down.x, start.y + down.y)};
	area.Width = length;
	area.Height = height;
	area.SegmentHeight = height;
	area.Angle = std::atan2(along.y, along.x);
	// The five segments share their end edges and tile the quadrangle exactly, each with its
	// corners in the same order as the area's. A line of length 100 gets segments of length 20.
	for (int i = 0; i < 5; i++) {
		Image::CSegmentPolygon segment;
		const CFPoint from(start.x + along.x * length * i / 5, start.y + along.y * length * i / 5);
		const CFPoint to(start.x + along.x * length * (i + 1) / 5, start.y + along.y * length * (i + 1) / 5);
		for (const CFPoint& corner :
		     {CFPoint(from.x - down.x, from.y - down.y), CFPoint(to.x - down.x, to.y - down.y),
		      CFPoint(to.x + down.x, to.y + down.y), CFPoint(from.x + down.x, from.y + down.y)}) {
			segment.Polygon.Add(corner);
		}
		segment.Center = CFPoint((from.x + to.x) / 2, (from.y + to.y) / 2);
		segment.Height = height;
		segment.Angle = area.Angle;
		area.Segments.Add(segment);
	}
	return area;
}

// The line from start toward the point, `length` along the x axis.
CClassifiedTextArea lineToward(CFPoint start, CFPoint point, double length)
{
	// The share of the way to the point that `length` covers in x, so the point must not lie
	// straight above or below start. From (50, 50) toward (900, 150) with length 300 it is 300 /
	// 850, about 0.353, and the line ends near (350, 85.3).
	const double t = length / (point.x - start.x);
	return line(start, CFPoint(start.x + length, start.y + (point.y - start.y) * t));
}

// Distance from p to the infinite line through a and b, as the cross product over the length of
// ab; a and b must differ.
double distanceToLine(const CFPoint& p, const CFPoint& a, const CFPoint& b)
{
	return std::abs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
}

// A tolerance of 0 demands untouched corners, which is how the tests show that an area was left
// alone.
void expectSameQuadrangle(const CClassifiedTextArea& actual, const CClassifiedTextArea& expected,
                          double tolerance)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(actual.Quadrangle[i].x, expected.Quadrangle[i].x, tolerance) << i;
		EXPECT_NEAR(actual.Quadrangle[i].y, expected.Quadrangle[i].y, tolerance) << i;
	}
}

struct CFindCase
{
	std::string Name;
	int Width;
	LObj::CArray<CClassifiedTextArea> Areas;
	// -1 for none, 0 for a direction, 1 for a finite point.
	int Expected;
};

// The slopes are 0.1 and -0.1 and the lines start 100 apart, so they meet 500 to the right of x =
// 20, outside an image 400 wide. The vertical pieces only raise the number of areas, and so lower
// the share that supports the point.
LObj::CArray<CClassifiedTextArea> convergingWithVerticals(int verticals)
{
	// Two lines meeting at (520, 150), and short vertical pieces on one line that never pair.
	LObj::CArray<CClassifiedTextArea> areas = {line({20, 100}, {120, 110}), line({20, 200}, {120, 190})};
	for (int t = 0; t < verticals; t++) {
		areas.Add(line({380, 10.0 + 20 * t}, {380, 20.0 + 20 * t}, 4));
	}
	return areas;
}

TEST(TextLineCorrector, FindsVanishingPoints)
{
	// The two "meeting" cases use the same lines, which cross at (300, 150): inside a width of
	// 400, outside a width of 250. In "crossed by an extension" the level line, carried on, hits
	// the upright one at (150, 100). The last two cases bracket the needed support: two areas of
	// six are enough, two of seven are not.
	const std::vector<CFindCase> cases = {
	    {"one area", 400, {line({50, 50}, {350, 50})}, -1},
	    {"parallel lines",
	     400,
	     {line({50, 50}, {350, 50}), line({50, 100}, {350, 100}), line({60, 150}, {300, 150})},
	     0},
	    {"meeting inside the image", 400, {line({50, 100}, {150, 120}), line({50, 200}, {150, 180})}, -1},
	    {"meeting outside the image", 250, {line({50, 100}, {150, 120}), line({50, 200}, {150, 180})}, 1},
	    {"crossed by an extension", 400, {line({0, 100}, {100, 100}), line({150, 50}, {150, 150})}, -1},
	    {"two of six confirm", 400, convergingWithVerticals(4), 1},
	    {"two of seven confirm", 400, convergingWithVerticals(5), -1},
	};
	for (const CFindCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		LObj::CArray<CHomogeneousPoint> points;
		CTextLineCorrector().FindVanishPoints(TestImages::WhiteImage(testCase.Width, 300).Ptr(),
		                                      testCase.Areas, points);
		if (testCase.Expected < 0) {
			EXPECT_TRUE(points.IsEmpty());
			continue;
		}
		ASSERT_GE(points.Size(), 1);
		EXPECT_EQ(points[0].IsAtInfinity(), testCase.Expected == 0);
		if (testCase.Expected == 0) {
			// The ratio is the slope of the direction, so a level direction passes whether its x
			// is positive or negative.
			EXPECT_NEAR(points[0].y / points[0].x, 0, 1e-9);
		}
	}
}

TEST(TextLineCorrector, ConvergingLinesAreStraightenedTowardTheirPoint)
{
	// Lies to the right of the 400 by 300 image, since a crossing inside the image would not be
	// reported.
	const CFPoint target(900, 150);
	// Rectangles whose centre lines aim at the point, and one line 20 degrees off it.
	LObj::CArray<CClassifiedTextArea> areas = {lineToward({50, 50}, target, 300),
	                                           lineToward({50, 250}, target, 300),
	                                           lineToward({80, 200}, target, 250)};
	LObj::CArray<CHomogeneousPoint> points;
	const auto image = TestImages::WhiteImage(400, 300);
	CTextLineCorrector corrector;
	corrector.FindVanishPoints(image.Ptr(), areas, points);
	ASSERT_EQ(points.Size(), 1);
	ASSERT_FALSE(points[0].IsAtInfinity());
	EXPECT_NEAR(points[0].GetPoint().x, target.x, 1);
	EXPECT_NEAR(points[0].GetPoint().y, target.y, 1);

	const double tilt = 20 * std::numbers::pi / 180;
	// Both extra lines are added after the search, so they cannot influence the point that was
	// found. This one has index 3 and must stay as it is; the next has index 4 and must be
	// corrected.
	areas.Add(line({100, 120}, {100 + 100 * std::cos(tilt), 120 + 100 * std::sin(tilt)}));
	// A level line 4 degrees off the point, whose corners then lie at different places along it.
	areas.Add(line({100, 100}, {300, 100}));
	const LObj::CArray<CClassifiedTextArea> before = areas;
	corrector.CorrectAngle(image.Ptr(), areas, points);
	for (int i : {0, 1, 2, 4}) {
		SCOPED_TRACE(i);
		const LObj::CVector<CFPoint, 4>& q = areas[i].Quadrangle;
		const LObj::CVector<CFPoint, 4>& old = before[i].Quadrangle;
		const CFPoint p = points[0].GetPoint();
		// Upper and lower edges must both pass through the point, so a corrected box is in general
		// no longer a rectangle.
		EXPECT_LT(distanceToLine(p, q[0], q[1]), 1e-6);
		EXPECT_LT(distanceToLine(p, q[3], q[2]), 1e-6);
		EXPECT_EQ(areas[i].Width, before[i].Width);
		EXPECT_EQ(areas[i].Height, before[i].Height);
		EXPECT_EQ(areas[i].SegmentHeight, before[i].SegmentHeight);
		const CFPoint start((q[0].x + q[3].x) / 2, (q[0].y + q[3].y) / 2);
		const CFPoint end((q[1].x + q[2].x) / 2, (q[1].y + q[2].y) / 2);
		EXPECT_NEAR(areas[i].Angle, std::atan2(end.y - start.y, end.x - start.x), 1e-12);
		// Along the corrected line the box reaches back to both start corners and on to both end corners.
		const double length = std::hypot(end.x - start.x, end.y - start.y);
		// Position of c along the corrected centre line, measured from its start. For the level
		// line the old corners sit about 5 * sin(4 degrees), or 0.35, before and behind the ends
		// of the centre line, so keeping only the centre's extent would cut off some of the old
		// box.
		const auto along = [&](const CFPoint& c) {
			return ((c.x - start.x) * (end.x - start.x) + (c.y - start.y) * (end.y - start.y)) / length;
		};
		EXPECT_LE(0, std::min(along(old[0]), along(old[3])) + 1e-9);
		EXPECT_GE(length, std::max(along(old[1]), along(old[2])) - 1e-9);
	}
	expectSameQuadrangle(areas[3], before[3], 0);
}

TEST(TextLineCorrector, ParallelLinesStayAsTheyAre)
{
	LObj::CArray<CClassifiedTextArea> areas = {line({50, 50}, {350, 50}), line({50, 100}, {350, 100}),
	                                           line({60, 150}, {300, 150})};
	const LObj::CArray<CClassifiedTextArea> before = areas;
	const auto image = TestImages::WhiteImage(400, 300);
	LObj::CArray<CHomogeneousPoint> points;
	// Parallel level lines yield a direction instead of a finite point, and correcting toward it
	// must change nothing. Each call uses a new corrector, so the points array is all that links
	// the two steps.
	CTextLineCorrector().FindVanishPoints(image.Ptr(), areas, points);
	CTextLineCorrector().CorrectAngle(image.Ptr(), areas, points);
	for (int i = 0; i < areas.Size(); i++) {
		expectSameQuadrangle(areas[i], before[i], 1e-9);
		EXPECT_NEAR(areas[i].Angle, 0, 1e-12);
	}
}

TEST(TextLineCorrector, MergesCollinearWordsSharingAPoint)
{
	const auto image = TestImages::WhiteImage(400, 300);
	// The third coordinate is 0, so this is the point at infinity in the x direction, shared by
	// all level lines.
	const LObj::CArray<CHomogeneousPoint> horizontal = {CHomogeneousPoint(1, 0, 0)};
	CClassifiedTextArea first = line({50, 100}, {150, 100});
	first.ClassProbabilities = {0.3f, 0.7f};
	const CClassifiedTextArea below = line({50, 200}, {350, 200});

	// The words to join are not neighbours in the array: `below` stands between them. The gap from
	// 150 to 160 is one segment height.
	LObj::CArray<CClassifiedTextArea> areas = {first, below, line({160, 100}, {260, 100})};
	CTextLineCorrector().MergeObjectsToLines(image.Ptr(), areas, horizontal);
	ASSERT_EQ(areas.Size(), 2);
	// The joined line runs from 50 to 260 and takes the place of its first word, with five
	// segments from each part. It has no class probabilities, although the first word had them.
	EXPECT_NEAR(areas[0].Width, 210, 1e-9);
	EXPECT_EQ(areas[0].Segments.Size(), 10);
	EXPECT_TRUE(areas[0].ClassProbabilities.IsEmpty());
	expectSameQuadrangle(areas[1], below, 0);

	// A gap of 12 is 1.2 segment heights; without points nothing merges.
	for (const auto& [gap, points] :
	     {std::pair(12.0, horizontal), std::pair(10.0, LObj::CArray<CHomogeneousPoint>())}) {
		SCOPED_TRACE(gap);
		LObj::CArray<CClassifiedTextArea> apart = {first, below, line({150 + gap, 100}, {250 + gap, 100})};
		const LObj::CArray<CClassifiedTextArea> original = apart;
		CTextLineCorrector().MergeObjectsToLines(image.Ptr(), apart, points);
		ASSERT_EQ(apart.Size(), 3);
		for (int i = 0; i < 3; i++) {
			expectSameQuadrangle(apart[i], original[i], 0);
		}
	}
}

TEST(TextLineCorrector, SteepNeighbourIsNotMerged)
{
	// The steep line crosses the first line's extension at its own vanishing point, just past the
	// first line's end, but runs 80 degrees against it.
	const double angle = -80 * std::numbers::pi / 180;
	const CFPoint center(152, 110);
	const CFPoint half(10 * std::cos(angle), 10 * std::sin(angle));
	// Where the steep line reaches y = 100: x = 152 + 10 / tan(80 degrees), about 153.8. That is
	// less than 4 past the first line's end at 150, so distance alone would not keep the two
	// apart.
	const CFPoint point(center.x + (100 - center.y) / std::tan(angle), 100);
	LObj::CArray<CClassifiedTextArea> areas = {
	    line({50, 100}, {150, 100}),
	    line({center.x - half.x, center.y - half.y}, {center.x + half.x, center.y + half.y})};
	CTextLineCorrector().MergeObjectsToLines(TestImages::WhiteImage(400, 300).Ptr(), areas,
	                                         {CHomogeneousPoint(point.x, point.y, 1)});
	EXPECT_EQ(areas.Size(), 2);
}

TEST(TextLineCorrector, RejectsBadCallsBeforeChangingTheArrays)
{
	const auto image = TestImages::WhiteImage(400, 300);
	const LObj::CArray<CClassifiedTextArea> areas = {line({50, 50}, {350, 50})};
	LObj::CArray<CHomogeneousPoint> points;
	CTextLineCorrector corrector;
	TestSupport::ExpectInternalError([&] { corrector.FindVanishPoints(nullptr, areas, points); }, "image");
	TestSupport::ExpectInternalError([&] { corrector.FindVanishPoints(image.Ptr(), {}, points); }, "areas");
	// The array has to stay empty until here so that the two calls above fail for their own
	// argument. From now on it serves as the wrongly filled output, and then as valid input for
	// the other two methods.
	points.Add(CHomogeneousPoint(1, 0, 0));
	TestSupport::ExpectInternalError([&] { corrector.FindVanishPoints(image.Ptr(), areas, points); },
	                                 "points");
	EXPECT_EQ(points.Size(), 1);
	LObj::CArray<CClassifiedTextArea> changing = areas;
	TestSupport::ExpectInternalError([&] { corrector.CorrectAngle(nullptr, changing, points); }, "image");
	TestSupport::ExpectInternalError([&] { corrector.MergeObjectsToLines(nullptr, changing, points); },
	                                 "image");
	EXPECT_EQ(changing.Size(), 1);
}

} // namespace
