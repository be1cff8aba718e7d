/*
 * Checks intersection, union and Jaccard index of convex polygons with floating-point coordinates.
 * Tables of small shapes fix the exact vertices, their order and, through AnsweredByWalk, whether
 * the boundary walk or the direct construction gave the answer. Points, segments and touching
 * shapes follow, with areas worked out by hand. Finally, random hulls are compared with two
 * independent references, a clipping routine in this file and OpenCV, and counters confirm that
 * the random data really covered crossing, overlapping and separate pairs.
 */
#include <Cobalt.Geometry.FloatConvexPolygonOperations.h>
#include <Cobalt.Geometry.PolygonRelations.h>

#include <InternalErrors.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

using namespace Cobalt::Geometry;

namespace {

using Points = std::vector<CFPoint>;

CFConvexPolygon hullOf(const Points& points)
{
	return CFConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
}

template <class TPolygon> Points vertices(const TPolygon& polygon)
{
	return Points(polygon.begin(), polygon.end());
}

// Union requires an empty output array, so a new one is made for each call. The vertices are
// copied in polygon order, which makes comparisons sensitive to the start vertex.
std::vector<Points> unionOf(const CFConvexPolygon& a, const CFConvexPolygon& b)
{
	LObj::CArray<CFPolygon> out;
	Union(a, b, out);
	std::vector<Points> result;
	for (const CFPolygon& polygon : out) {
		result.push_back(vertices(polygon));
	}
	return result;
}

// Brute force: the area of the polygon cut by every edge line of the convex clipper in turn.
double clippedArea(const CFConvexPolygon& polygon, const CFConvexPolygon& clipper)
{
	// Starts from the whole polygon and keeps, for one clipper edge after another, the part on the
	// inner side. It stops early once nothing is left.
	Points current(polygon.begin(), polygon.end());
	for (int i = 0; i < clipper.Size() && !current.empty(); i++) {
		const CFPoint& s = clipper[i];
		const CFPoint& e = clipper[(i + 1) % clipper.Size()];
		// Cross product of the edge s-e with s-p: positive on the inner side, zero on the line.
		// This relies on the clipper's vertices running in the direction of positive turns, as
		// hullOf delivers them.
		const auto inner = [&](const CFPoint& p) {
			return (e.x - s.x) * (p.y - s.y) - (e.y - s.y) * (p.x - s.x);
		};
		Points next;
		for (size_t k = 0; k < current.size(); k++) {
			const CFPoint& p = current[k];
			const CFPoint& q = current[(k + 1) % current.size()];
			if (inner(p) >= 0) {
				next.push_back(p);
			}
			// The edge p-q changes sides, so the crossing point is added. The signs differ, which
			// keeps the divisor below from being zero. With inner(p) = 3 and inner(q) = -1, t is 3
			// / 4, three quarters of the way from p to q.
			if ((inner(p) >= 0) != (inner(q) >= 0)) {
				const double t = inner(p) / (inner(p) - inner(q));
				next.emplace_back(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
			}
		}
		current = next;
	}
	return CFPolygon::ConstructFromPointsArray(current.data(), int(current.size())).Area();
}

// The corners are listed from (left, top) in the direction of positive turns.
CFConvexPolygon square(double left, double top, double size)
{
	return hullOf({{left, top}, {left + size, top}, {left + size, top + size}, {left, top + size}});
}

} // namespace

TEST(ConvexOperationsTests, WalkCases)
{
	struct
	{
		CFConvexPolygon first, second;
		// Vertices in the exact order returned. The first case starts at (2, 1) and not at the
		// pivot (1, 1), because a walk's outline begins where the walk does.
		Points intersection;
		std::vector<Points> united;
	} const cases[] = {
	    {square(0, 0, 2),
	     square(1, 1, 2),
	     {{2, 1}, {2, 2}, {1, 2}, {1, 1}},
	     {{{2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 0}, {2, 0}}}},
	    {square(0, 0, 2),
	     square(0, 0, 2),
	     {{2, 0}, {2, 2}, {0, 2}, {0, 0}},
	     {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}},
	    {square(0, 0, 4), square(1, 1, 2), vertices(square(1, 1, 2)), {vertices(square(0, 0, 4))}},
	    {square(1, 1, 2), square(0, 0, 4), vertices(square(1, 1, 2)), {vertices(square(0, 0, 4))}},
	    {square(0, 0, 1), square(5, 5, 1), {}, {vertices(square(0, 0, 1)), vertices(square(5, 5, 1))}},
	    {square(0, 0, 2),
	     hullOf({{1, 0}, {3, 0}, {3, 2}, {1, 2}}),
	     {{2, 0}, {2, 2}, {1, 2}, {1, 0}},
	     {{{3, 0}, {3, 2}, {0, 2}, {0, 0}}}},
	    {square(0, 0, 1), square(1, 0, 1), {{1, 0}, {1, 1}}, {{{2, 0}, {2, 1}, {0, 1}, {0, 0}}}},
	    {square(0, 0, 1), square(1, 1, 1), {{1, 1}}, {vertices(square(0, 0, 1)), vertices(square(1, 1, 1))}},
	    {square(0, 0, 1), CFConvexPolygon(), {}, {vertices(square(0, 0, 1))}},
	    {CFConvexPolygon(), square(0, 0, 1), {}, {vertices(square(0, 0, 1))}},
	    {CFConvexPolygon(), CFConvexPolygon(), {}, {}},
	};
	// Which answers are the walk's own outline (the others come from the direct construction).
	const bool walkedIntersections[] = {true,  true,  false, false, false, true,
	                                    false, false, false, false, false};
	// Entries follow the order of cases. Entry 6, two squares sharing an edge, differs between the
	// tables: the walk outlines their union, but their common segment comes from the direct
	// construction.
	const bool walkedUnions[] = {true, true, false, false, false, true, true, false, false, false, false};
	int index = 0;
	for (const auto& c : cases) {
		EXPECT_EQ(vertices(Intersect(c.first, c.second)), c.intersection) << index;
		CFConvexPolygonOperations operations(c.first, c.second);
		operations.Intersect();
		// AnsweredByWalk describes the latest operation, so it is read after Intersect and again
		// after Union on the same object.
		EXPECT_EQ(operations.AnsweredByWalk(), walkedIntersections[index]) << index;
		LObj::CArray<CFPolygon> out;
		operations.Union(out);
		EXPECT_EQ(operations.AnsweredByWalk(), walkedUnions[index]) << index;
		const std::vector<Points> united = unionOf(c.first, c.second);
		if (index == 1) {
			// The same square: one polygon with its four corners, from wherever the walk closed.
			ASSERT_EQ(united.size(), 1u);
			EXPECT_TRUE(CFPolygon::ConstructFromPointsArray(united[0].data(), 4)
			                .IsEqual(CFPolygon(CFRect(0, 0, 2, 2))));
		} else {
			EXPECT_EQ(united, c.united) << index;
		}
		index++;
	}
	// An output array that already holds a polygon is refused, even an empty polygon.
	LObj::CArray<CFPolygon> filled;
	filled.Add(CFPolygon());
	TestSupport::ExpectInternalError([&] { Union(square(0, 0, 1), square(0, 0, 1), filled); },
	                                 "out.IsEmpty()");
}

TEST(ConvexOperationsTests, DegeneratePositions)
{
	// A triangle touching the square's edge from outside at one point.
	const CFConvexPolygon triangle = hullOf({{1, 2}, {2, 3}, {0, 3}});
	EXPECT_EQ(vertices(Intersect(square(0, 0, 2), triangle)), (Points{{1, 2}}));
	EXPECT_EQ(unionOf(square(0, 0, 2), triangle),
	          (std::vector<Points>{vertices(square(0, 0, 2)), vertices(triangle)}));

	// A vertex on the other's edge line, where the advance rules pass the crossing.
	const CFConvexPolygon p = hullOf({{6, 0}, {6, 1}, {3, 2}});
	const CFConvexPolygon q = hullOf({{1, 0}, {3, 0}, {6, 2}, {4, 3}, {1, 2}});
	// The areas are 1.5 for p and 9.5 for q, with 0.5 in common. The union is therefore 1.5 + 9.5
	// - 0.5 = 10.5, and the Jaccard index 0.5 / 10.5, about 0.048.
	EXPECT_NEAR(Intersect(p, q).Area(), 0.5, 1e-12);
	const std::vector<Points> united = unionOf(p, q);
	ASSERT_EQ(united.size(), 1u);
	EXPECT_NEAR(CFPolygon::ConstructFromPointsArray(united[0].data(), int(united[0].size())).Area(),
	            p.Area() + q.Area() - 0.5, 1e-12);
	EXPECT_NEAR(JaccardIndex(p, q), 0.5 / (p.Area() + q.Area() - 0.5), 1e-12);

	struct
	{
		CFConvexPolygon first, second;
		Points intersection;
		// 1 when one operand covers the other or two collinear segments overlap, otherwise 2. A
		// segment that sticks out of the square counts as 2 although they meet, since no single
		// polygon outlines both.
		size_t unionCount;
	} const cases[] = {
	    {hullOf({{1, 1}}), square(0, 0, 2), {{1, 1}}, 1},
	    {hullOf({{2, 1}}), square(0, 0, 2), {{2, 1}}, 1},
	    {hullOf({{3, 1}}), square(0, 0, 2), {}, 2},
	    {hullOf({{-1, 1}, {3, 1}}), square(0, 0, 2), {{0, 1}, {2, 1}}, 2},
	    {hullOf({{1, 1}, {1, 5}}), square(0, 0, 2), {{1, 1}, {1, 2}}, 2},
	    {hullOf({{0.5, 0.5}, {1.5, 1}}), square(0, 0, 2), {{0.5, 0.5}, {1.5, 1}}, 1},
	    {hullOf({{0, 2}, {2, 2}}), square(0, 0, 2), {{0, 2}, {2, 2}}, 1},
	    {hullOf({{0, 0}, {4, 4}}), hullOf({{0, 4}, {4, 0}}), {{2, 2}}, 2},
	    {hullOf({{0, 0}, {4, 0}}), hullOf({{2, 0}, {6, 0}}), {{2, 0}, {4, 0}}, 1},
	    {hullOf({{0, 0}, {4, 0}}), hullOf({{5, 0}, {6, 0}}), {}, 2},
	    {hullOf({{1, 1}}), hullOf({{1, 1}}), {{1, 1}}, 1},
	    {hullOf({{1, 1}}), hullOf({{0, 0}, {2, 2}}), {{1, 1}}, 1},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(vertices(Intersect(c.first, c.second)), c.intersection)
		    << c.first[0].x << "," << c.first[0].y;
		// Swapping the operands must give the same vertices in the same order for these shapes.
		EXPECT_EQ(vertices(Intersect(c.second, c.first)), c.intersection);
		EXPECT_EQ(unionOf(c.first, c.second).size(), c.unionCount);
	}
	// Points and segments have no area, so the quotient would be 0 / 0; the index is defined as 0
	// here, even for identical points.
	EXPECT_EQ(JaccardIndex(hullOf({{1, 1}}), hullOf({{1, 1}})), 0);
	EXPECT_EQ(JaccardIndex(hullOf({{0, 0}, {1, 0}}), hullOf({{5, 0}, {6, 0}})), 0);
	EXPECT_EQ(JaccardIndex(square(0, 0, 2), square(0, 0, 2)), 1);
	EXPECT_EQ(JaccardIndex(square(0, 0, 1), square(1, 0, 1)), 0);

	// Operands that are not in canonical form: a walk result and a cut with a vertex on the line.
	const CFConvexPolygon walkOrder = Intersect(square(0, 0, 2), square(1, 1, 2));
	// walkOrder is the unit square starting at (2, 1), so its first vertex is not its pivot.
	EXPECT_NEAR(Intersect(walkOrder, square(0, 0, 4)).Area(), 1, 1e-12);
	CFConvexPolygon positive;
	CFConvexPolygon negative;
	square(0, 0, 4).Cut(CFLine(CFPoint(0, 0), CFPoint(4, 4)), positive, negative);
	// The diagonal runs through two corners and halves the area of 16.
	EXPECT_NEAR(Intersect(positive, square(0, 0, 4)).Area(), 8, 1e-12);
	EXPECT_NEAR(Intersect(negative, square(0, 0, 4)).Area(), 8, 1e-12);
}

TEST(ConvexOperationsTests, AgreesWithOpenCV)
{
	// The fixed seed repeats the same polygons in each run, so a reported trial number can be
	// reproduced.
	std::mt19937 random(41);
	// Unit-sized polygons: OpenCV computes in single precision.
	std::uniform_real_distribution<float> coordinate(0, 1);
	int overlapping = 0;
	int impossible = 0;
	int crossings = 0;
	int intersectionFallbacks = 0;
	int unionFallbacks = 0;
	for (int trial = 0; trial < 3000; trial++) {
		Points first;
		Points second;
		// Between -0.5 and 0.5. The second point set is half as large as the first, so the shift
		// moves it from inside the first to across its side or beyond it.
		const float shift = coordinate(random) - 0.5f;
		for (int k = 0; k < 3 + trial % 12; k++) {
			first.emplace_back(coordinate(random), coordinate(random));
		}
		for (int k = 0; k < 3 + trial % 9; k++) {
			second.emplace_back(float(coordinate(random) / 2 + shift), float(coordinate(random) / 2));
		}
		const CFConvexPolygon a = hullOf(first);
		const CFConvexPolygon b = hullOf(second);
		std::vector<cv::Point2f> contourA;
		std::vector<cv::Point2f> contourB;
		for (const CFPoint& p : a) {
			// The coordinates were drawn as floats, so narrowing them again loses nothing and both
			// libraries see the same polygons.
			contourA.emplace_back(float(p.x), float(p.y));
		}
		for (const CFPoint& p : b) {
			contourB.emplace_back(float(p.x), float(p.y));
		}
		std::vector<cv::Point2f> common;
		// A negative return value is counted as no overlap.
		const double reference = std::max(0.0f, cv::intersectConvexConvex(contourA, contourB, common, true));
		CFConvexPolygonOperations operations(a, b);
		const double area = operations.Intersect().Area();
		// Boundaries that cross: in general position the walk answers, not the direct construction.
		const bool crossing = area > 1e-9 && area < std::min(a.Area(), b.Area()) - 1e-9;
		// Pairs that are apart, that only touch, or where one holds the other are no crossings;
		// for those the direct construction is a legitimate answer and is not counted as a
		// fallback.
		crossings += crossing;
		intersectionFallbacks += crossing && !operations.AnsweredByWalk();
		// The double-precision clipping allows a far tighter tolerance than the comparison with
		// OpenCV below.
		ASSERT_NEAR(area, clippedArea(b, a), 1e-12) << trial;
		// OpenCV 4.6 now and then answers with the area of one operand although the other is smaller.
		if (reference > std::min(a.Area(), b.Area()) + 1e-6) {
			impossible++;
		} else {
			ASSERT_NEAR(area, reference, 1e-6) << trial;
		}
		ASSERT_NEAR(Intersect(b, a).Area(), area, 1e-9 * std::max(1.0, area)) << trial;
		overlapping += reference > 0;

		LObj::CArray<CFPolygon> united;
		operations.Union(united);
		unionFallbacks += crossing && !operations.AnsweredByWalk();
		double unionArea = 0;
		for (const CFPolygon& polygon : united) {
			unionArea += polygon.Area();
		}
		// Two overlapping convex shapes join into one outline without holes, so a single polygon
		// must carry the area of both less the common part.
		if (reference > 0) {
			ASSERT_EQ(united.Size(), 1) << trial;
			ASSERT_NEAR(unionArea, a.Area() + b.Area() - area, 1e-6 * unionArea) << trial;
		}
		const double jaccard = JaccardIndex(a, b);
		ASSERT_GE(jaccard, 0);
		ASSERT_LE(jaccard, 1 + 1e-12);
		ASSERT_NEAR(jaccard, area / (a.Area() + b.Area() - area), 1e-6) << trial;
	}
	// These bounds guard the test data itself: without enough crossings, the zero fallback counts
	// would prove little. Fewer than 2900 overlaps in 3000 trials means that more than 100 pairs
	// had no common area.
	EXPECT_GT(crossings, 1000);
	EXPECT_EQ(intersectionFallbacks, 0);
	EXPECT_EQ(unionFallbacks, 0);
	EXPECT_LT(impossible, 10);
	EXPECT_GT(overlapping, 1000);
	EXPECT_LT(overlapping, 2900);
}
