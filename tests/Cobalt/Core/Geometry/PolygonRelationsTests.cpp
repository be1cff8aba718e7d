/*
 * These tests cover how lines, segments, rects and polygons meet: whether they touch, what they
 * share and how far apart they are. Integer rects end at the pixel before their right and bottom
 * bounds, while float rects include those bounds, so the same numbers can give different answers
 * for the two. Distances are squared, held as a numerator and denominator for integers and as a
 * plain value for doubles. Hand-worked cases come first, then a randomized test checks the convex
 * distances against a search over all edge pairs.
 */
#include <Cobalt.Geometry.PolygonRelations.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Cobalt::Geometry;
using LObj::CPoint;
using LObj::CRect;

namespace {

using FloatPoints = std::vector<CFPoint>;

CFPolygon polygonOf(const FloatPoints& points)
{
	return CFPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
}

FloatPoints vertices(const CFPolygon& polygon)
{
	return FloatPoints(polygon.begin(), polygon.end());
}

// The result is the convex hull of the points, so the order in which they are listed need not
// follow an outline.
CConvexPolygon hullOf(const std::vector<CPoint>& points)
{
	return CConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
}

} // namespace

TEST(PolygonRelationsTests, LinesAgainstRectsAndPolygons)
{
	const CFPolygon triangle = polygonOf({{0, 0}, {4, 0}, {2, 3}});
	EXPECT_TRUE(HasIntersection(CFLine(CFPoint(-5, 3), CFPoint(5, 3)), triangle)); // through one vertex
	EXPECT_FALSE(HasIntersection(CFLine(CFPoint(-5, 4), CFPoint(5, 4)), triangle));
	EXPECT_TRUE(HasIntersection(CFLine(CFPoint(-5, 1), CFPoint(5, 1)), triangle));
	EXPECT_FALSE(HasIntersection(CFLine(0, 1, 0), CFPolygon()));
	// The integer rect's last column is x = 9, so the line x = 10 misses it, while the float rect
	// below still touches x = 10.
	EXPECT_TRUE(HasIntersection(CLine(CPoint(9, 0), CPoint(9, 1)), CRect(0, 0, 10, 10)));
	EXPECT_FALSE(HasIntersection(CLine(CPoint(10, 0), CPoint(10, 1)), CRect(0, 0, 10, 10)));
	EXPECT_TRUE(HasIntersection(CSLine(CSPoint(0, 9), CSPoint(1, 9)), CSRect(0, 0, 10, 10)));
	EXPECT_TRUE(HasIntersection(CFLine(CFPoint(10, 0), CFPoint(10, 1)), CFRect(0, 0, 10, 10)));
	// A 1 by 1 integer rect becomes a polygon with the single vertex (0, 0), which lies on this
	// line.
	EXPECT_TRUE(HasIntersection(CLine(CPoint(0, 0), CPoint(1, 1)), CPolygon(CRect(0, 0, 1, 1))));

	// The right edge of the rect polygon is met first, the left edge last.
	const CFSegment chord = Intersect(CFLine(CFPoint(0, 5), CFPoint(1, 5)), CFRect(0, 0, 10, 10));
	EXPECT_EQ(chord.start, CFPoint(10, 5));
	EXPECT_EQ(chord.end, CFPoint(0, 5));
	const CFSegment diagonal = Intersect(CFRect(0, 0, 10, 10), CFLine(CFPoint(0, 0), CFPoint(10, 10)));
	EXPECT_NEAR(diagonal.start.x, 0, 1e-12);
	EXPECT_NEAR(diagonal.end.x, 10, 1e-12);
	EXPECT_NEAR(diagonal.end.y, 10, 1e-12);
	// The line touches the apex (2, 3) alone, so the result is a segment whose two ends coincide,
	// and this still counts as success.
	CFSegment touch;
	EXPECT_TRUE(TryIntersect(CFLine(CFPoint(-5, 3), CFPoint(5, 3)), triangle, touch));
	EXPECT_NEAR(touch.start.x, 2, 1e-12);
	EXPECT_NEAR(touch.end.x, 2, 1e-12);
	// On failure the output argument must keep its earlier value, whereas Intersect throws for the
	// same line.
	CFSegment untouched({7, 7}, {7, 7});
	EXPECT_FALSE(TryIntersect(triangle, CFLine(CFPoint(-5, 4), CFPoint(5, 4)), untouched));
	EXPECT_EQ(untouched.start, CFPoint(7, 7));
	EXPECT_THROW(Intersect(CFLine(CFPoint(-5, 4), CFPoint(5, 4)), triangle), LObj::CInternalError);
	EXPECT_THROW(Intersect(CFLine(CFPoint(0, 20), CFPoint(1, 20)), CFRect(0, 0, 10, 10)),
	             LObj::CInternalError);
	// Two coinciding vertices on the line leave a zero-length edge that no line goes through.
	EXPECT_THROW(Intersect(CFLine(0, 1, 0), polygonOf({{0, 0}, {0, 0}, {3, 3}})), LObj::CInternalError);
}

TEST(PolygonRelationsTests, ClippingByARect)
{
	const CFRect rect(0, 0, 10, 10);
	struct
	{
		// Both vertex order and starting vertex are compared. Some expected lists hold extra
		// points halfway along an edge on the rect's border, such as (7.5, 10) between (10, 10)
		// and (5, 10); a change in how the clipping walks the outline shows up here.
		FloatPoints polygon, expected;
	} const cases[] = {
	    {{{2, 2}, {8, 2}, {5, 7}}, {{2, 2}, {8, 2}, {5, 7}}},
	    {{{20, 20}, {30, 20}, {25, 30}}, {}},
	    {{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
	     {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}},
	    {{{5, 0}, {15, 0}, {15, 10}, {5, 10}}, {{5, 0}, {10, 0}, {10, 10}, {7.5, 10}, {5, 10}}},
	    {{{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(vertices(Intersect(rect, polygonOf(c.polygon))), c.expected) << c.polygon[0].x;
		// The marker vertex (1, 1) shows that a failed TryIntersect does not clear the output,
		// while plain Intersect returns an empty polygon for the same input.
		CFPolygon clipped = polygonOf({{1, 1}});
		EXPECT_EQ(TryIntersect(polygonOf(c.polygon), rect, clipped), !c.expected.empty());
		EXPECT_EQ(vertices(clipped), (c.expected.empty() ? FloatPoints{{1, 1}} : c.expected));
	}
	// A rect that meets the triangle only at a corner keeps that point.
	const CFPolygon triangle = polygonOf({{0, 0}, {4, 0}, {0, 4}});
	EXPECT_EQ(vertices(Intersect(CFRect(0, 4, 2, 6), triangle)), (FloatPoints{{0, 4}}));
	CFPolygon corner;
	EXPECT_TRUE(TryIntersect(triangle, CFRect(0, 4, 2, 6), corner));
	EXPECT_EQ(vertices(corner), (FloatPoints{{0, 4}}));
	// A rect of zero width or with its right bound left of its left one yields nothing, even
	// though the polygon has a vertex at the rect's corner (5, 5).
	EXPECT_EQ(Intersect(CFRect(5, 5, 5, 9), polygonOf({{0, 0}, {10, 0}, {5, 5}})).Size(), 0);
	EXPECT_EQ(Intersect(polygonOf({{0, 0}, {10, 0}, {5, 5}}), CFRect(5, 5, 4, 9)).Size(), 0);
}

TEST(PolygonRelationsTests, RectsAndConvexPolygonsInContact)
{
	const CConvexPolygon triangle = hullOf({{10, 5}, {20, 0}, {20, 10}});
	EXPECT_FALSE(HasIntersection(CRect(0, 0, 10, 10), triangle)); // the pixel column x = 9 ends the rect
	EXPECT_TRUE(HasIntersection(CRect(0, 0, 11, 10), triangle));
	EXPECT_TRUE(HasIntersection(CFRect(0, 0, 10, 10), CFConvexPolygon(triangle)));
	EXPECT_TRUE(HasIntersection(CSRect(0, 0, 11, 10), CSConvexPolygon(triangle)));
	// Sharing the single point (20, 10) is enough for an intersection; in the next check the gap
	// of one unit from x = 20 to 21 is not.
	EXPECT_TRUE(HasIntersection(triangle, hullOf({{20, 10}, {30, 10}})));
	EXPECT_FALSE(HasIntersection(CSConvexPolygon(triangle), CSConvexPolygon(hullOf({{21, 10}, {30, 10}}))));
	EXPECT_FALSE(HasIntersection(CFConvexPolygon(triangle), CFConvexPolygon()));
}

TEST(PolygonRelationsTests, Distances)
{
	EXPECT_TRUE(Distance(CPoint(5, 5), CRect(0, 0, 10, 10)) == CDistance(0, 1));
	// The nearest edge is x = 9, with length 9 and a gap of 3. The fraction is stored unreduced:
	// (3 * 9)^2 = 729 over 9^2 = 81, which is the squared distance 9.
	const CDistance outside = Distance(CRect(0, 0, 10, 10), CPoint(12, 5));
	EXPECT_EQ(outside.numerator, 729u);
	EXPECT_EQ(outside.denominator, 81u);
	// The nearest pixel is the corner (9, 9), so the result is 3^2 + 3^2 = 18.
	EXPECT_TRUE(Distance(CPoint(12, 12), CRect(0, 0, 10, 10)) == CDistance(18, 1));
	EXPECT_TRUE(Distance(CSPoint(12, 5), CSRect(0, 0, 10, 10)) == CSDistance(9, 1));
	// The float rect reaches x = 10, so the gap is 2 and the square 4, against 9 for the same
	// numbers in integers.
	EXPECT_DOUBLE_EQ(Distance(CFPoint(12, 5), CFRect(0, 0, 10, 10)).value, 4);
	EXPECT_DOUBLE_EQ(Distance(CFPoint(5, 5), CFRect(0, 0, 10, 10)).value, 0);
	EXPECT_DOUBLE_EQ(Distance(CFConvexPolygon(hullOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}})),
	                          CFConvexPolygon(hullOf({{3, 0}, {4, 0}, {4, 1}, {3, 1}})))
	                     .value,
	                 4);
	EXPECT_TRUE(Distance(hullOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), hullOf({{3, 3}, {4, 3}, {4, 4}})) ==
	            CDistance(8, 1));
	// The first rect ends at pixel 1, so the gap to 5 is 4 and the square 16. With float rects,
	// two lines below, it ends at 2 and gives 9.
	EXPECT_TRUE(Distance(CRect(0, 0, 2, 2), CRect(5, 0, 7, 2)) == CDistance(16, 1));
	EXPECT_TRUE(Distance(CSRect(0, 0, 2, 2), CSRect(1, 1, 7, 2)) == CSDistance(0, 1));
	EXPECT_DOUBLE_EQ(Distance(CFRect(0, 0, 2, 2), CFRect(5, 0, 7, 2)).value, 9);
	EXPECT_TRUE(Distance(CRect(0, 0, 2, 2), hullOf({{4, 0}, {4, 1}})) == CDistance(9, 1));
	EXPECT_TRUE(Distance(hullOf({{4, 0}}), CRect(0, 0, 2, 2)) == CDistance(9, 1));

	EXPECT_TRUE(Distance(CSegment({12, 0}, {12, 20}), CRect(0, 0, 10, 10)) == CDistance(9, 1));
	// A segment wholly inside the rect is at distance 0, although it touches no edge.
	EXPECT_TRUE(Distance(CSegment({2, 2}, {3, 3}), CRect(0, 0, 10, 10)) == CDistance(0, 1));
	EXPECT_TRUE(Distance(hullOf({{0, 0}}), CSegment({3, 4}, {3, 9})) == CDistance(25, 1));
	EXPECT_DOUBLE_EQ(Distance(CFSegment({-3, 5}, {-1, 5}), CFRect(0, 0, 10, 10)).value, 1);
	EXPECT_TRUE(Distance(CLine(CPoint(0, 12), CPoint(1, 12)), CRect(0, 0, 10, 10)) == CDistance(9, 1));
	EXPECT_TRUE(Distance(CLine(CPoint(0, 5), CPoint(1, 5)), CRect(0, 0, 10, 10)) == CDistance(0, 1));
	EXPECT_DOUBLE_EQ(Distance(CFRect(0, 0, 10, 10), CFLine(0, 1, -12)).value, 4);
	EXPECT_TRUE(Distance(CSLine(CSPoint(0, 12), CSPoint(1, 12)), CSConvexPolygon(hullOf({{0, 0}, {9, 9}}))) ==
	            CSDistance(9, 1));

	// No distance to an empty polygon exists, so these calls throw, unlike HasIntersection, which
	// returns false.
	EXPECT_THROW(Distance(CPoint(0, 0), CConvexPolygon()), LObj::CInternalError);
	EXPECT_THROW(Distance(CSegment({0, 0}, {1, 1}), CConvexPolygon()), LObj::CInternalError);
	EXPECT_THROW(Distance(CLine(0, 1, 0), CConvexPolygon()), LObj::CInternalError);
	EXPECT_THROW(Distance(CConvexPolygon(), hullOf({{0, 0}, {1, 0}, {1, 1}})), LObj::CInternalError);
}

TEST(PolygonRelationsTests, ConvexDistancesAgreeWithBruteForce)
{
	// The fixed seed makes the trials repeat identically, so a reported trial number can be
	// reproduced.
	std::mt19937 random(43);
	std::uniform_int_distribution<int> coordinate(-30, 30);
	const auto randomHull = [&](int count, int dx) {
		std::vector<CPoint> points;
		for (int k = 0; k < count; k++) {
			points.emplace_back(coordinate(random) + dx, coordinate(random));
		}
		return hullOf(points);
	};
	for (int trial = 0; trial < 1500; trial++) {
		// Counts from 1 to 7 and 1 to 5 include hulls that are a single point or a segment, and
		// the shift from -50 to 49 mixes overlapping and separate pairs.
		const CConvexPolygon a = randomHull(1 + trial % 7, 0);
		const CConvexPolygon b = randomHull(1 + trial % 5, int(random() % 100) - 50);
		// Brute force: 0 when they overlap, else the least edge-to-edge distance.
		CDistance expected(0, 1);
		// Overlap needs its own test: when one hull lies inside the other, their edges are still
		// apart and the edge search would give a positive distance.
		if (!a.Overlaps(b)) {
			bool first = true;
			for (int i = 0; i < a.Size(); i++) {
				for (int j = 0; j < b.Size(); j++) {
					// The modulo closes the outline and turns a one-vertex hull into a zero-length
					// segment.
					const CDistance d = Distance(CSegment(a[i], a[(i + 1) % a.Size()]),
					                             CSegment(b[j], b[(j + 1) % b.Size()]));
					// The flag is needed because expected starts at 0, and no squared distance is
					// less than that.
					if (first || d < expected) {
						expected = d;
						first = false;
					}
				}
			}
		}
		ASSERT_TRUE(Distance(a, b) == expected) << trial;
		ASSERT_NEAR(Distance(CFConvexPolygon(a), CFConvexPolygon(b)).value,
		            double(expected.numerator) / double(expected.denominator), 1e-9)
		    << trial;
		const CPoint p(coordinate(random), coordinate(random));
		CDistance toPoint(0, 1);
		// As above, a point inside the hull is at distance 0 even though its edges are farther
		// away.
		if (!a.Contains(p)) {
			// The first edge seeds the minimum, so the loop starts at 1; the index 1 % Size()
			// falls back to vertex 0 for a one-vertex hull.
			toPoint = Distance(p, CSegment(a[0], a[1 % a.Size()]));
			for (int i = 1; i < a.Size(); i++) {
				const CDistance d = Distance(p, CSegment(a[i], a[(i + 1) % a.Size()]));
				if (d < toPoint) {
					toPoint = d;
				}
			}
		}
		ASSERT_TRUE(Distance(p, a) == toPoint) << trial;
		ASSERT_NEAR(Distance(CFPoint(p), CFConvexPolygon(a)).value,
		            double(toPoint.numerator) / double(toPoint.denominator), 1e-9);
	}
}
