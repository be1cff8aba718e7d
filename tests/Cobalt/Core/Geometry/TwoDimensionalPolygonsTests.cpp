/*
 * Checks the planar geometry routines on small figures whose results can be worked out by hand:
 * rounding, cutting and clipping, containment, convexity, Minkowski differences, distances and gap
 * lines. Many tests share the integer square below and convert it to CFPolygon where a floating
 * overload is under test. Whole outlines are compared through vertices(), so the starting vertex
 * and the direction count as well as the shape. Several tests pass the same output objects to
 * successive calls, so their expectations depend on the order of the statements.
 */
#include <Cobalt.TwoDimensionalGeometry.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Cobalt::GeometryOld;
using LObj::CPoint;
using LObj::CRect;

namespace {

using FloatPoints = std::vector<CFPoint>;
using Points = std::vector<CPoint>;

// The element type comes from operator[] with const and reference stripped, so one helper serves
// both integer and floating polygons. The order is kept: a result that is the same figure but
// starts at another vertex compares unequal.
template <class TPolygon> auto vertices(const TPolygon& polygon)
{
	return std::vector<std::remove_cvref_t<decltype(polygon[0])>>(polygon.begin(), polygon.end());
}

// The order matters to the users below: the turn from (10, 0) to (0, 10) has the cross product 10
// * 10 - 0 * 0 = 100, the positive direction that IsConvexPolygon reports.
const CPolygon square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

} // namespace

TEST(TwoDimensionalPolygonsTests, ConversionsAndQuadrangles)
{
	const CFPolygon rounded{{1.5, -1.5}, {2.49, -2.5}};
	// Halves round away from zero: 1.5 gives 2, -1.5 gives -2 and -2.5 gives -3, while 2.49 falls
	// to 2.
	EXPECT_EQ(vertices(rounded.CreatePolygon()), (Points{{2, -2}, {2, -3}}));
	EXPECT_EQ(vertices(CFPolygon(square)), (FloatPoints{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
	CQuadrangle quadrangle({0, 0}, {1, 0}, {1, 1}, {0, 1});
	const CQuadrangle copy = quadrangle;
	EXPECT_EQ(copy.Size(), 4);
	// Add itself accepts a fifth vertex. The count of four is enforced when a quadrangle is
	// copied, assigned or made from a polygon, so each of those throws here.
	quadrangle.Add({2, 2});
	EXPECT_THROW(CQuadrangle{quadrangle}, LObj::CInternalError);
	EXPECT_THROW(CQuadrangle(CFPolygon{{0, 0}}), LObj::CInternalError);
	CQuadrangle target;
	EXPECT_THROW(target = quadrangle, LObj::CInternalError);
	// A default quadrangle has four vertices already, and the refused assignment has not changed
	// that count.
	EXPECT_EQ(target.Size(), 4);
}

TEST(TwoDimensionalPolygonsTests, ChordsAndCuts)
{
	CFLineSegment chord;
	ASSERT_TRUE(FindIntersectionsWithRectangle(CTwoDimensionalLine(0, 1, -5), CRect(0, 0, 10, 10), chord));
	EXPECT_EQ(chord.start, CFPoint(9, 5));
	EXPECT_EQ(chord.end, CFPoint(0, 5));
	// A rectangle of zero width has no pixels, so there is no chord even though y = 5 lies within
	// its height.
	EXPECT_FALSE(FindIntersectionsWithRectangle(CTwoDimensionalLine(0, 1, -5), CRect(0, 0, 0, 10), chord));
	// Through one vertex only: that vertex, once per edge.
	const CFPolygon triangle{{0, 0}, {4, 0}, {2, 3}};
	ASSERT_TRUE(FindIntersectionsWithPolygon(CTwoDimensionalLine(0, 1, -3), triangle, chord));
	EXPECT_EQ(chord.start, CFPoint(2, 3));
	EXPECT_EQ(chord.end, CFPoint(2, 3));
	// Prefilled so that a miss can be seen to leave the output alone: y = 4 passes beyond the apex
	// at y = 3.
	CFLineSegment untouched({7, 7}, {7, 7});
	EXPECT_FALSE(FindIntersectionsWithPolygon(CTwoDimensionalLine(0, 1, -4), triangle, untouched));
	EXPECT_EQ(untouched.start, CFPoint(7, 7));
	// Through two corners of the square: the extremes along the line.
	const CTwoDimensionalLine diagonal = GetLineThroughTwoPoints(CFPoint(0, 0), CFPoint(10, 10));
	ASSERT_TRUE(FindIntersectionsWithPolygon(diagonal, square, chord));
	EXPECT_NEAR(chord.start.x, 0, 1e-12);
	EXPECT_NEAR(chord.end.x, 10, 1e-12);
	// A segment needs two points, so a single intersection is an internal error and not a segment
	// of length zero.
	EXPECT_THROW(getMaxSegment(LObj::CArray<CFPoint>{{1, 1}}, diagonal), LObj::CInternalError);

	CFPolygon positive;
	CFPolygon negative;
	// The line is x = 5, and x - 5 is positive to its right. The cut points (5, 0) and (5, 10) go
	// to both parts, so each part of the square has four vertices.
	EXPECT_TRUE(CutPolygon(CTwoDimensionalLine(1, 0, -5), square, positive, negative));
	EXPECT_EQ(vertices(positive), (FloatPoints{{5, 0}, {10, 0}, {10, 10}, {5, 10}}));
	EXPECT_EQ(vertices(negative), (FloatPoints{{0, 0}, {5, 0}, {5, 10}, {0, 10}}));
	// Outputs are appended to.
	EXPECT_FALSE(CutRectangle(CTwoDimensionalLine(1, 0, -50), CRect(0, 0, 10, 10), positive, negative));
	// The line x = 50 misses the rectangle, where x - 50 is negative throughout. Its four corners
	// therefore join the negative output, which grows from 4 to 8, and the positive one stays at
	// 4.
	EXPECT_EQ(positive.Size(), 4);
	EXPECT_EQ(negative.Size(), 8);
	EXPECT_FALSE(CutPolygon(CTwoDimensionalLine(1, 0, -5), CFPolygon(), positive, negative));
}

TEST(TwoDimensionalPolygonsTests, ClippingByRectangles)
{
	// The stray vertex shows that clipping replaces its output, unlike the cuts above, which
	// append.
	CFPolygon out{{99, 99}};
	ASSERT_TRUE(IntersectPolygonWithRectangle(CPolygon{{-5, -5}, {15, -5}, {15, 15}, {-5, 15}},
	                                          CFRect(0, 0, 10, 10), out));
	EXPECT_EQ(vertices(out), (FloatPoints{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
	EXPECT_FALSE(
	    IntersectPolygonWithRectangle(CFPolygon{{20, 20}, {30, 20}, {25, 30}}, CFRect(0, 0, 10, 10), out));
	// A miss also clears the output, so the outline of the previous call does not linger.
	EXPECT_EQ(out.Size(), 0);
	// An integer rectangle up to 11 clips at 10, so the triangle lies wholly inside and keeps its
	// vertices and their order.
	ASSERT_TRUE(IntersectPolygonWithRectangle(CFPolygon{{2, 2}, {8, 2}, {5, 7}}, CRect(0, 0, 11, 11), out));
	EXPECT_EQ(vertices(out), (FloatPoints{{2, 2}, {8, 2}, {5, 7}}));
	// The integer rect is inclusive of its last pixel: (0, 0, 10, 10) clips at 9.
	ASSERT_TRUE(IntersectPolygonWithRectangle(square, CRect(0, 0, 10, 10), out));
	EXPECT_EQ(GetSurroundingFRect(out), CFRect(0, 0, 9, 9));
	EXPECT_FALSE(IntersectPolygonWithRectangle(CFPolygon(), CFRect(0, 0, 10, 10), out));
}

TEST(TwoDimensionalPolygonsTests, PointsInPolygonsAndRects)
{
	// Points on the outline are split by side: x = 10 and y = 10 count as inside, x = 0 and y = 0
	// as outside. Squares laid side by side thus do not both claim a point of their common edge.
	struct
	{
		CPoint point;
		bool inside;
	} const cases[] = {{{5, 5}, true},  {{10, 5}, true}, {{5, 10}, true},
	                   {{0, 5}, false}, {{5, 0}, false}, {{11, 5}, false}};
	for (const auto& c : cases) {
		EXPECT_EQ(IsPtInPolygon(c.point, square), c.inside) << c.point.x << "," << c.point.y;
		EXPECT_EQ(IsPtInPolygon(CFPoint(c.point.x, c.point.y), CFPolygon(square)), c.inside);
	}
	EXPECT_FALSE(IsPtInPolygon(CFPoint(0, 0), CFPolygon()));
	// A concave outline agrees between the two overloads at every lattice point.
	const CPolygon notch{{0, 0}, {8, 0}, {8, 8}, {4, 3}, {0, 8}};
	// The range reaches one step beyond the 0 to 8 extent on each side, so outside points, edges,
	// corners and the inner corner at (4, 3) are all compared.
	for (int x = -1; x <= 9; x++) {
		for (int y = -1; y <= 9; y++) {
			ASSERT_EQ(IsPtInPolygon(CPoint(x, y), notch), IsPtInPolygon(CFPoint(x, y), CFPolygon(notch)))
			    << x << "," << y;
		}
	}
	EXPECT_EQ(GetMinDistanceToPolygon(CFPoint(15, 5), CFPolygon(square)), 5);
	// An empty polygon gives the largest double, which loses against any real distance in a
	// minimum. A single vertex has no edge to measure and throws instead.
	EXPECT_EQ(GetMinDistanceToPolygon(CFPoint(15, 5), CFPolygon()), std::numeric_limits<double>::max());
	EXPECT_THROW(GetMinDistanceToPolygon(CFPoint(15, 5), CFPolygon{{1, 1}}), LObj::CInternalError);

	// Integer vertices are pixels that the rectangle must contain, so its exclusive right and
	// bottom are 10 + 1 = 11. Floating vertices are plain coordinates, and the same square gives
	// 10.
	EXPECT_EQ(GetSurroundingRect(square), CRect(0, 0, 11, 11));
	EXPECT_EQ(GetSurroundingRect(CFPolygon(square)), CRect(0, 0, 10, 10));
	// Bounds are widened to whole numbers: 0.5 to 0.7 becomes 0 to 1. In the next case x is
	// exactly 2 at both ends, the width stays zero and the result is the empty rectangle.
	EXPECT_EQ(GetSurroundingRect(CFPolygon{{0.5, 0.5}, {0.7, 0.9}}), CRect(0, 0, 1, 1));
	EXPECT_EQ(GetSurroundingRect(CFPolygon{{2, 0.5}, {2, 0.9}}), CRect());
	EXPECT_EQ(GetSurroundingRect(CPolygon()), CRect());
	// For no vertices the floating rectangle is inverted, with right and bottom at -1, rather than
	// a rectangle of one point at the origin.
	EXPECT_EQ(GetSurroundingFRect(CFPolygon()), CFRect(0, 0, -1, -1));
}

TEST(TwoDimensionalPolygonsTests, QuadranglesInContact)
{
	const CQuadrangle unit({0, 0}, {2, 0}, {2, 2}, {0, 2});
	EXPECT_TRUE(DoQuadranglesIntersect(unit, CQuadrangle({1, 1}, {3, 1}, {3, 3}, {1, 3})));
	// Neither figure has a corner inside the other, so a test of corners alone would miss this
	// contact; the edges have to be crossed as well.
	EXPECT_TRUE(
	    DoQuadranglesIntersect(unit, CQuadrangle({-1, 1}, {3, 1}, {3, 1.5}, {-1, 1.5}))); // crossing bars
	EXPECT_FALSE(DoQuadranglesIntersect(unit, CQuadrangle({5, 0}, {7, 0}, {7, 2}, {5, 2})));
	// Edges on one line that lie apart do not meet.
	EXPECT_FALSE(DoQuadranglesIntersect(unit, CQuadrangle({3, 0}, {5, 0}, {5, -2}, {3, -2})));
}

TEST(TwoDimensionalPolygonsTests, ConvexityAndOrder)
{
	bool positive = false;
	EXPECT_TRUE(IsConvexPolygon(square, positive));
	EXPECT_TRUE(positive);
	const CPolygon reversed{{0, 10}, {10, 10}, {10, 0}, {0, 0}};
	EXPECT_TRUE(IsConvexPolygon(reversed, positive));
	EXPECT_FALSE(positive);
	// The turns differ in sign: at (10, 0) the cross product is 10 * 1 - 0 * -5 = 10, at (5, 1) it
	// is -5 * 9 - 1 * 5 = -50.
	EXPECT_FALSE(IsConvexPolygon(CPolygon{{0, 0}, {10, 0}, {5, 1}, {10, 10}, {0, 10}}));
	// The reversed square left the flag false. With all vertices on one line no turn has a sign,
	// and the outline still counts as convex.
	positive = true;
	EXPECT_TRUE(IsConvexPolygon(CPolygon{{0, 0}, {5, 0}, {10, 0}}, positive));
	EXPECT_TRUE(positive);
	EXPECT_TRUE(IsConvexPolygon(CPolygon{{0, 0}, {5, 5}}));
	// Vertices that all coincide give no direction at all, which is an error, unlike the two
	// distinct points above.
	EXPECT_THROW(IsConvexPolygon(CPolygon{{1, 1}, {1, 1}, {1, 1}}), LObj::CInternalError);

	CPolygon normalized;
	NormalizeConvexPolygon(reversed, normalized);
	EXPECT_EQ(vertices(normalized), (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
	CPolygon inPlace = reversed;
	// Source and result may be the same object, so the input must not be overwritten before it has
	// been read.
	NormalizeConvexPolygon(inPlace, inPlace);
	EXPECT_EQ(vertices(inPlace), vertices(normalized));
	EXPECT_THROW(NormalizeConvexPolygon(CPolygon{{0, 0}, {10, 0}, {5, 1}, {10, 10}, {0, 10}}, normalized),
	             LObj::CInternalError);
}

TEST(TwoDimensionalPolygonsTests, MinkowskiDifference)
{
	CPolygon difference;
	LObj::CArray<int> sources;
	GetMinkowskiDifference(CPolygon{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, CPolygon{{0, 0}, {1, 0}, {0, 1}},
	                       difference, sources);
	// One vertex per edge of either polygon, 4 + 3 = 7. Parallel edges are not merged: (2, -1),
	// (2, 0) and (2, 2) lie on one line.
	EXPECT_EQ(vertices(difference), (Points{{0, -1}, {2, -1}, {2, 0}, {2, 2}, {1, 2}, {-1, 2}, {-1, 0}}));
	// Entry i names the edge that leaves vertex i: 0 to 3 are edges of the first polygon, 4 and up
	// are edges of the second, negated. The step from (2, -1) to (2, 0) is the last triangle edge,
	// (0, -1) negated, hence 4 + 2 = 6.
	EXPECT_EQ(sources, (LObj::CArray<int>{0, 6, 1, 4, 2, 3, 5}));

	GetMinkowskiDifference(CPolygon{{3, 4}}, CPolygon{{0, 0}, {1, 0}}, difference, sources);
	EXPECT_EQ(vertices(difference), (Points{{3, 4}, {2, 4}}));
	// The first polygon has one vertex, so the edges of the second are numbered from 1.
	EXPECT_EQ(sources, (LObj::CArray<int>{1, 2}));
	GetMinkowskiDifference(CPolygon{{0, 0}, {1, 0}}, CPolygon{{3, 4}}, difference, sources);
	EXPECT_EQ(vertices(difference), (Points{{-3, -4}, {-2, -4}}));
	EXPECT_EQ(sources, (LObj::CArray<int>{0, 1}));
	GetMinkowskiDifference(CPolygon{{3, 4}}, CPolygon(), difference, sources);
	EXPECT_EQ(difference.Size(), 0);
	EXPECT_THROW(GetMinkowskiDifference(square, CPolygon(), difference, sources), LObj::CInternalError);

	// Against the hull of all pairwise differences: every difference lies inside or on the outline.
	std::mt19937 random(5);
	// With this range each vertex of p stays on its own side of a box reaching from -30 to 30,
	// away from the corners, so p is convex in every trial.
	std::uniform_int_distribution<int> coordinate(-20, 20);
	for (int trial = 0; trial < 200; trial++) {
		const CPolygon p{{coordinate(random), -30},
		                 {30, coordinate(random)},
		                 {coordinate(random), 30},
		                 {-30, coordinate(random)}};
		const CPolygon q{{0, -5}, {5, 0}, {0, 5}, {-5 + trial % 3, 0}};
		GetMinkowskiDifference(p, q, difference, sources);
		ASSERT_EQ(difference.Size(), 8);
		ASSERT_TRUE(IsConvexPolygon(difference));
		for (const CPoint& a : p) {
			for (const CPoint& b : q) {
				const CFPoint d(a.x - b.x, a.y - b.y);
				// Both tests are needed, since IsPtInPolygon rejects points on some sides of an
				// outline; those are accepted by their distance to it.
				ASSERT_TRUE(IsPtInPolygon(d, CFPolygon(difference)) ||
				            GetMinDistanceToPolygon(d, CFPolygon(difference)) < 1e-9)
				    << trial;
			}
		}
	}
}

TEST(TwoDimensionalPolygonsTests, ConvexDistancesAndGapLines)
{
	CTwoDimensionalLine gap;
	EXPECT_EQ(
	    GetDistanceBetweenTwoConvexPolygons(square, CPolygon{{20, 0}, {30, 0}, {30, 10}, {20, 10}}, gap), 10);
	// The line is x = 15, halfway between 10 and 20. At the square's edge -10 + 15 = 5 is
	// positive, so the normal points to the first polygon.
	EXPECT_TRUE(gap.a == -1 && gap.b == 0 && gap.c == 15);
	// Overlap is a negative distance: the figures share x from 8 to 10, giving -2, and the line
	// runs through the middle of that strip at x = 9.
	EXPECT_EQ(GetDistanceBetweenTwoConvexPolygons(square, CPolygon{{8, 0}, {18, 0}, {18, 10}, {8, 10}}, gap),
	          -2);
	EXPECT_TRUE(gap.a == -1 && gap.b == 0 && gap.c == 9);
	// Below: a horizontal gap line between the two, its normal towards the first.
	EXPECT_EQ(
	    GetDistanceBetweenTwoConvexPolygons(square, CPolygon{{0, 14}, {10, 14}, {10, 24}, {0, 24}}, gap), 4);
	EXPECT_NEAR(gap.a, 0, 1e-15);
	EXPECT_EQ(gap.b, -1);
	EXPECT_EQ(gap.c, 12);
	EXPECT_THROW(GetDistanceBetweenTwoConvexPolygons(square, CPolygon(), gap), LObj::CInternalError);

	// Touching counts to the right and below, not to the left or above.
	EXPECT_TRUE(DoConvexPolygonsIntersect(square, CPolygon{{10, 0}, {20, 0}, {20, 10}, {10, 10}}));
	EXPECT_TRUE(DoConvexPolygonsIntersect(square, CPolygon{{0, 10}, {10, 10}, {10, 20}, {0, 20}}));
	EXPECT_FALSE(DoConvexPolygonsIntersect(square, CPolygon{{-10, 0}, {0, 0}, {0, 10}, {-10, 10}}));
	EXPECT_FALSE(DoConvexPolygonsIntersect(square, CPolygon{{0, -10}, {10, -10}, {10, 0}, {0, 0}}));
	EXPECT_TRUE(DoConvexPolygonsIntersect(square, CPolygon{{2, 2}, {3, 2}, {3, 3}}));

	EXPECT_EQ(getMinDistanceToSegment(CFPoint(0, 0), CFLineSegment({3, 5}, {3, -5}), 1), 3);
	EXPECT_EQ(getMinDistanceToSegment(CFPoint(0, 0), CFLineSegment({3, 5}, {3, -5}), 10), 3);
	// Through the middle between the point and its nearest point of the segment: the foot, or an end.
	const CTwoDimensionalLine centre = getGapCenterLine(CPoint(0, 0), CLineSegment({4, -4}, {4, 8}), false);
	// The nearest point is (4, 0), so the line is x = 2. Its normal points from the point to the
	// segment, and the last argument negates all three coefficients.
	EXPECT_TRUE(centre.a == 1 && centre.b == 0 && centre.c == -2);
	const CTwoDimensionalLine flipped = getGapCenterLine(CPoint(0, 0), CLineSegment({4, -4}, {4, 8}), true);
	EXPECT_TRUE(flipped.a == -1 && flipped.b == 0 && flipped.c == 2);
	// The foot (4, 0) lies off this segment, so its end (4, 4) is nearest: the line passes through
	// (2, 2) with a diagonal normal.
	const CTwoDimensionalLine corner = getGapCenterLine(CPoint(0, 0), CLineSegment({4, 4}, {4, 8}), false);
	EXPECT_NEAR(GetSignedDistanceToLine(CFPoint(2, 2), corner), 0, 1e-12);
	EXPECT_NEAR(corner.a, corner.b, 1e-12);
}

TEST(TwoDimensionalPolygonsTests, SignedDistanceToLines)
{
	// The vertices give -20 and -10, and the one nearest to the line decides, sign included. A
	// line that crosses or touches the polygon gives 0, and so does an empty polygon.
	EXPECT_EQ(GetSignedDistanceFromPolygonToLine(square, CTwoDimensionalLine(1, 0, -20)), -10);
	EXPECT_EQ(GetSignedDistanceFromPolygonToLine(square, CTwoDimensionalLine(-1, 0, 20)), 10);
	EXPECT_EQ(GetSignedDistanceFromPolygonToLine(square, CTwoDimensionalLine(1, 0, -5)), 0);
	EXPECT_EQ(GetSignedDistanceFromPolygonToLine(CFPolygon(), CTwoDimensionalLine(1, 0, -5)), 0);
	EXPECT_EQ(GetSignedDistanceFromPolygonToLine(square, CTwoDimensionalLine(1, 0, 0)), 0);
}
