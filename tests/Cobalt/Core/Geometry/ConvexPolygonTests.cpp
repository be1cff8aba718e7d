/*
 * Tests convex polygons in integer, short and floating-point form: hull construction, transposing,
 * merging, containment, cutting, Minkowski sums and overlap. Hand-made cases fix exact vertices,
 * and random ones are compared with OpenCV or with a simpler computation of the same result. Most
 * comparisons lean on the canonical form of a hull: it starts at its pivot, turns one way and has
 * no collinear vertices, so equal shapes have equal vertex lists. Random inputs are built as
 * integers and converted, which lets one expected result serve the other coordinate types.
 */
#include <Cobalt.Geometry.MinkowskiCalculator.h>
#include <Cobalt.Geometry.PolygonRelations.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>
#include <set>
#include <vector>

using namespace Cobalt::Geometry;
using LObj::CPoint;

namespace {

using Points = std::vector<CPoint>;

CConvexPolygon hullOf(const Points& points)
{
	return CConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
}

CFConvexPolygon floatHullOf(const std::vector<CFPoint>& points)
{
	return CFConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
}

// The result has the polygon's own point type and keeps the vertex order, so comparing two results
// also compares their start vertices.
template <class TPolygon> auto vertices(const TPolygon& polygon)
{
	return std::vector<typename TPolygon::TPoint>(polygon.begin(), polygon.end());
}

// Coordinates must fit in 16 bits to survive the conversion; larger ones wrap around, as HullCases
// shows.
CSConvexPolygon toShort(const CConvexPolygon& polygon)
{
	return CSConvexPolygon(polygon);
}

const CConvexPolygon square = hullOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});

// Both coordinates lie in -range to range inclusive. Repeated points are possible and, in small
// ranges, likely.
Points randomPoints(std::mt19937& random, int count, int range)
{
	std::uniform_int_distribution<int> coordinate(-range, range);
	Points points(count);
	for (CPoint& point : points) {
		point = CPoint(coordinate(random), coordinate(random));
	}
	return points;
}

} // namespace

TEST(ConvexPolygonTests, HullCases)
{
	struct
	{
		// The expected list starts at the vertex with the lowest y and, among equals, the lowest
		// x: (5,0), (2,0), (3,4) gives (2,0) first. Duplicates, inner points and points along an
		// edge drop out, so collinear input leaves its two end points.
		Points input, expected;
	} const cases[] = {
	    {{}, {}},
	    {{{4, 7}}, {{4, 7}}},
	    {{{5, 5}, {5, 5}, {5, 5}}, {{5, 5}}},
	    {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 0}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
	    {{{3, 0}, {1, 0}, {2, 0}}, {{1, 0}, {3, 0}}},
	    {{{0, 5}, {0, 0}, {0, 2}}, {{0, 0}, {0, 5}}},
	    {{{5, 0}, {2, 0}, {3, 4}}, {{2, 0}, {5, 0}, {3, 4}}},
	    {{{0, 0}, {4, 0}, {0, 4}, {0, 2}, {2, 2}, {1, 1}}, {{0, 0}, {4, 0}, {0, 4}}},
	};
	for (const auto& c : cases) {
		const CConvexPolygon hull = hullOf(c.input);
		EXPECT_EQ(vertices(hull), c.expected) << c.input.size();
		std::vector<CSPoint> shortInput;
		for (const CPoint& p : c.input) {
			shortInput.emplace_back(p.x, p.y);
		}
		const CSConvexPolygon shortHull =
		    CSConvexPolygon::ConstructFromPointsArray(shortInput.data(), int(shortInput.size()));
		EXPECT_EQ(vertices(shortHull.CreateConvexPolygon()), c.expected);
	}
	EXPECT_EQ(vertices(floatHullOf({{0, 0}, {1e-9, 0}, {1, 0}, {0, 1}})),
	          (std::vector<CFPoint>{{0, 0}, {1, 0}, {0, 1}}));
	// The right and bottom sides of the rectangle are exclusive: a largest coordinate of 10 gives
	// 11.
	EXPECT_EQ(hullOf({{0, 0}, {10, 0}, {0, 10}}).GetRect(), LObj::CRect(0, 0, 11, 11));
	// Coordinates of 2^30 and more are sorted by the general comparison.
	EXPECT_EQ(vertices(hullOf({{1, 1}, {1500000000, 0}, {0, 1500000000}, {0, 0}, {700000000, 700000000}})),
	          (Points{{0, 0}, {1500000000, 0}, {0, 1500000000}}));
	// Conversion to integers rounds to the nearest value, with these halves going up: 0.5 becomes
	// 1, 2.5 becomes 3 and 2.4 becomes 2.
	EXPECT_EQ(vertices(floatHullOf({{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.4}}).CreateConvexPolygon()),
	          (Points{{1, 1}, {3, 1}, {3, 2}}));
	EXPECT_EQ(vertices(CFConvexPolygon(square)), (std::vector<CFPoint>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
	// Narrowing to 16 bits wraps: 70000 - 65536 = 4464.
	EXPECT_EQ(vertices(CSConvexPolygon(hullOf({{70000, 0}, {70001, 0}}))),
	          (std::vector<CSPoint>{{4464, 0}, {4465, 0}}));
}

TEST(ConvexPolygonTests, HullEqualsOpenCV)
{
	std::mt19937 random(17);
	for (int trial = 0; trial < 400; trial++) {
		// Small ranges give duplicates and collinear points; large ones general position.
		const Points points = randomPoints(random, 3 + trial % 60, trial % 2 == 0 ? 6 : 100000);
		const CConvexPolygon hull = hullOf(points);
		std::vector<cv::Point> input;
		for (const CPoint& p : points) {
			input.emplace_back(p.x, p.y);
		}
		std::vector<cv::Point> reference;
		cv::convexHull(input, reference);
		// Sets ignore the start vertex and the direction, in which the two libraries may differ.
		// The order of our own hull is checked separately below.
		std::set<std::pair<int, int>> expected;
		for (const cv::Point& p : reference) {
			expected.insert({p.x, p.y});
		}
		// OpenCV keeps both ends of a degenerate hull; a single point stays one.
		std::set<std::pair<int, int>> actual;
		for (const CPoint& p : hull) {
			actual.insert({p.x, p.y});
		}
		ASSERT_EQ(actual, expected) << trial;
		// Canonical: pivot first, strictly convex turns all one way.
		for (int i = 0; i < hull.Size(); i++) {
			ASSERT_FALSE(IsLowerPivot(hull[i], hull[0]));
			if (hull.Size() >= 3) {
				const CPoint& a = hull[i];
				const CPoint& b = hull[(i + 1) % hull.Size()];
				const CPoint& c = hull[(i + 2) % hull.Size()];
				// Strictly greater than zero: a product of 0 would mean a vertex left in the
				// middle of a straight edge.
				ASSERT_GT(CVector2D::VectorProduct(CVector2D(a, b), CVector2D(b, c)), 0);
			}
		}
	}
}

TEST(ConvexPolygonTests, TransposeAndShift)
{
	CConvexPolygon triangle = hullOf({{0, 0}, {4, 0}, {0, 2}});
	triangle.Transpose();
	// Swapping x and y mirrors the triangle and so reverses its direction. Swapping alone would
	// give (0,0), (0,4), (2,0); the last two must change places to restore positive turns.
	EXPECT_EQ(vertices(triangle), (Points{{0, 0}, {2, 0}, {0, 4}}));
	std::mt19937 random(2);
	for (int trial = 0; trial < 100; trial++) {
		const Points points = randomPoints(random, 3 + trial % 20, 50);
		CConvexPolygon hull = hullOf(points);
		hull.Transpose();
		Points swapped;
		for (const CPoint& p : points) {
			swapped.emplace_back(p.y, p.x);
		}
		// The pivot can change too, since the lowest y of the result was the lowest x before.
		// Comparing with a hull built from swapped points checks start and direction together.
		ASSERT_TRUE(hull.IsEqual(hullOf(swapped))) << trial;
	}

	LObj::CArray<int> array{0, 1, 2, 3, 4};
	// A shift beyond the length wraps around: 7 modulo 5 is 2, so the element at index 2 comes
	// first. Negative shifts and empty arrays are refused, the latter even for a shift of 0.
	Cobalt::ShiftArray(array, 7);
	EXPECT_EQ(array, (LObj::CArray<int>{2, 3, 4, 0, 1}));
	EXPECT_THROW(Cobalt::ShiftArray(array, -1), LObj::CInternalError);
	LObj::CArray<int> empty;
	EXPECT_THROW(Cobalt::ShiftArray(empty, 0), LObj::CInternalError);
}

TEST(ConvexPolygonTests, MergeEqualsHullOfUnion)
{
	CConvexPolygon merged = hullOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
	merged.MergeWith(hullOf({{1, 1}, {3, 1}, {3, 3}, {1, 3}}));
	// The inner corners (2,2) and (1,1) vanish, and the new edges (2,0)-(3,1) and (1,3)-(0,2)
	// bridge the gaps between the squares.
	EXPECT_EQ(vertices(merged), (Points{{0, 0}, {2, 0}, {3, 1}, {3, 3}, {1, 3}, {0, 2}}));
	CConvexPolygon empty;
	// An empty polygon is neutral on either side of a merge.
	empty.MergeWith(square);
	EXPECT_TRUE(empty.IsEqual(square));
	CConvexPolygon unchanged = square;
	unchanged.MergeWith(CConvexPolygon());
	EXPECT_TRUE(unchanged.IsEqual(square));

	std::mt19937 random(23);
	for (int trial = 0; trial < 2000; trial++) {
		// Every third trial uses the small range, where shared and collinear vertices are
		// frequent. The counts below start at 1, so single points and segments are merged as well.
		const int range = trial % 3 == 0 ? 5 : 1000;
		Points first = randomPoints(random, 1 + trial % 9, range);
		Points second = randomPoints(random, 1 + trial % 7, range);
		// Shift the second set about so that it lies apart, across or inside.
		const int dx = int(random() % 7) - 3;
		for (CPoint& p : second) {
			// With range 1000 the shift reaches 1500 either way, so coordinates stay within 2500
			// and fit the short polygons below.
			p.x += dx * range / 2;
		}
		CConvexPolygon a = hullOf(first);
		a.MergeWith(hullOf(second));
		Points all = first;
		all.insert(all.end(), second.begin(), second.end());
		// Merging two hulls must equal the hull of both point sets together, down to the start
		// vertex.
		ASSERT_EQ(vertices(a), vertices(hullOf(all))) << trial;
		CSConvexPolygon s = toShort(hullOf(first));
		s.MergeWith(toShort(hullOf(second)));
		ASSERT_EQ(vertices(s.CreateConvexPolygon()), vertices(hullOf(all))) << trial;
		std::vector<CFPoint> floats;
		for (const CPoint& p : all) {
			floats.emplace_back(p);
		}
		CFConvexPolygon f = CFConvexPolygon(hullOf(first));
		f.MergeWith(CFConvexPolygon(hullOf(second)));
		ASSERT_TRUE(f.IsEqual(floatHullOf(floats))) << trial;
	}
}

TEST(ConvexPolygonTests, Containment)
{
	struct
	{
		CPoint point;
		// The first flag counts the boundary as inside, the second does not. The point (10, 5)
		// lies on an edge, so it is inside but not strictly.
		bool inside, strictlyInside;
	} const cases[] = {
	    {{10, 5}, true, false},  {{5, 0}, true, false},   {{11, 5}, false, false}, {{5, -1}, false, false},
	    {{5, 5}, true, true},    {{0, 5}, true, false},   {{0, 0}, true, false},   {{0, 10}, true, false},
	    {{10, 10}, true, false}, {{-1, 5}, false, false}, {{0, 11}, false, false},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(square.Contains(c.point), c.inside) << c.point.x << "," << c.point.y;
		EXPECT_EQ(IsPointInsideConvexPolygon(c.point, square, true), c.strictlyInside)
		    << c.point.x << "," << c.point.y;
		EXPECT_EQ(toShort(square).Contains(CSPoint(c.point.x, c.point.y)), c.inside);
		EXPECT_EQ(IsPointInsideConvexPolygon(CFPoint(c.point), CFConvexPolygon(square), true),
		          c.strictlyInside);
	}
	// The closing edge of a triangle, from the last vertex back to the first, is boundary too.
	const CConvexPolygon triangle = hullOf({{0, 0}, {6, 0}, {0, 6}});
	// The last argument asks for strict containment, which the boundary point (0, 3) fails; with
	// false it passes.
	EXPECT_FALSE(IsPointInsideConvexPolygon(CPoint(0, 3), triangle, true));
	EXPECT_TRUE(IsPointInsideConvexPolygon(CPoint(0, 3), triangle, false));
	EXPECT_TRUE(IsPointInsideConvexPolygon(CPoint(1, 3), triangle, true));

	const CConvexPolygon segment = hullOf({{0, 0}, {4, 2}});
	EXPECT_TRUE(segment.Contains(CPoint(2, 1)));
	EXPECT_FALSE(segment.Contains(CPoint(2, 2)));
	// A segment has no interior, so even its midpoint is not strictly inside.
	EXPECT_FALSE(IsPointInsideConvexPolygon(CPoint(2, 1), segment, true));
	EXPECT_TRUE(hullOf({{3, 3}}).Contains(CPoint(3, 3)));
	EXPECT_FALSE(CConvexPolygon().Contains(CPoint(0, 0)));

	EXPECT_TRUE(square.Contains(CSegment({0, 0}, {10, 10})));
	EXPECT_FALSE(square.Contains(CSegment({0, 0}, {11, 10})));
	EXPECT_TRUE(square.Contains(square));
	// The empty polygon lies within any polygon, itself included, but contains no point and no
	// other shape.
	EXPECT_TRUE(square.Contains(CConvexPolygon()));
	EXPECT_TRUE(square.Contains(hullOf({{1, 1}, {10, 3}, {5, 10}})));
	EXPECT_FALSE(square.Contains(hullOf({{1, 1}, {11, 3}, {5, 10}})));
	EXPECT_FALSE(CConvexPolygon().Contains(square));
	EXPECT_TRUE(CConvexPolygon().Contains(CConvexPolygon()));

	// Equality is position by position: the same triangle from another start (as the intersection
	// walk returns it) differs.
	const CFConvexPolygon canonical = floatHullOf({{0, 0}, {1, 0}, {0, 1}});
	const CFConvexPolygon shifted = Intersect(canonical, canonical);
	ASSERT_EQ(vertices(shifted), (std::vector<CFPoint>{{1, 0}, {0, 1}, {0, 0}}));
	EXPECT_FALSE(canonical.IsEqual(shifted));
	EXPECT_FALSE(shifted.IsEqual(canonical));
	// Building the hull again from the same points in another order restores the canonical start,
	// so equality holds.
	EXPECT_TRUE(canonical.IsEqual(floatHullOf({{0, 1}, {1, 0}, {0, 0}})));
	EXPECT_FALSE(canonical.IsEqual(floatHullOf({{0, 0}, {1, 0}, {0, 2}})));
	EXPECT_FALSE(canonical.IsEqual(CFConvexPolygon::ConstructFromPointsArray(nullptr, 0)));
	EXPECT_TRUE(CFConvexPolygon().IsEqual(CFConvexPolygon()));
}

TEST(ConvexPolygonTests, ContainmentAgreesWithOpenCV)
{
	std::mt19937 random(29);
	// Reaches 10 further than the hull's points, so some test points fall outside whatever the
	// hull looks like.
	std::uniform_int_distribution<int> coordinate(-60, 60);
	for (int trial = 0; trial < 300; trial++) {
		const CConvexPolygon hull = hullOf(randomPoints(random, 3 + trial % 15, 50));
		std::vector<cv::Point> contour;
		for (const CPoint& p : hull) {
			contour.emplace_back(p.x, p.y);
		}
		for (int k = 0; k < 50; k++) {
			const CPoint point(coordinate(random), coordinate(random));
			// Without distance measurement OpenCV returns a positive value inside, zero on the
			// boundary and a negative one outside. Hence >= 0 matches Contains and > 0 matches the
			// strict test.
			const double reference = cv::pointPolygonTest(contour, cv::Point2f(point.x, point.y), false);
			ASSERT_EQ(hull.Contains(point), reference >= 0) << trial;
			ASSERT_EQ(IsPointInsideConvexPolygon(point, hull, true), reference > 0) << trial;
			ASSERT_EQ(IsPointInsideConvexPolygon(CFPoint(point), CFConvexPolygon(hull), true), reference > 0);
		}
	}
}

TEST(ConvexPolygonTests, CutByALine)
{
	const CFConvexPolygon floatSquare(square);
	CFConvexPolygon positive;
	// Starts out filled, so the test also shows that Cut replaces what its outputs held before.
	CFConvexPolygon negative = floatSquare;
	EXPECT_TRUE(floatSquare.Cut(CFLine(CFPoint(5, 0), CFPoint(5, 10)), positive, negative));
	// For a line from (5, 0) to (5, 10) the positive side is the one with the smaller x. Both
	// parts receive the two cut points.
	EXPECT_EQ(vertices(positive), (std::vector<CFPoint>{{0, 0}, {5, 0}, {5, 10}, {0, 10}}));
	EXPECT_EQ(vertices(negative), (std::vector<CFPoint>{{5, 0}, {10, 0}, {10, 10}, {5, 10}}));
	EXPECT_EQ(floatSquare.Size(), 4);
	// A line that misses the polygon returns false. The whole square goes to the side it lies on,
	// here the positive one, and the other output is emptied.
	EXPECT_FALSE(floatSquare.Cut(CFLine(CFPoint(20, 0), CFPoint(20, 10)), positive, negative));
	EXPECT_EQ(positive.Size(), 4);
	EXPECT_EQ(negative.Size(), 0);
}

TEST(ConvexPolygonTests, MinkowskiSums)
{
	const CConvexPolygon unit = hullOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
	// Parallel edges of the operands join into one, so the sum of two unit squares has 4 vertices
	// and not 8.
	EXPECT_EQ(vertices(CIntegerMinkowskiCalculator::Sum(unit, unit)),
	          (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
	// The segment adds its direction once forwards and once backwards, which turns the square into
	// a hexagon.
	EXPECT_EQ(vertices(CIntegerMinkowskiCalculator::Sum(hullOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}}),
	                                                    hullOf({{0, 0}, {1, 1}}))),
	          (Points{{0, 0}, {2, 0}, {3, 1}, {3, 3}, {1, 3}, {0, 2}}));
	// Negation gives (0,0), (-4,0), (0,-2), and the result starts at the new pivot (0,-2).
	EXPECT_EQ(vertices(CIntegerMinkowskiCalculator::invert(hullOf({{0, 0}, {4, 0}, {0, 2}}))),
	          (Points{{0, -2}, {0, 0}, {-4, 0}}));
	// Sum needs at least two vertices in an operand, and invert does not accept an empty polygon.
	EXPECT_THROW(CIntegerMinkowskiCalculator::Sum(hullOf({{1, 1}}), unit), LObj::CInternalError);
	EXPECT_THROW(CIntegerMinkowskiCalculator::invert(CConvexPolygon()), LObj::CInternalError);

	std::mt19937 random(31);
	for (int trial = 0; trial < 1500; trial++) {
		const int range = trial % 2 == 0 ? 4 : 10000;
		const CConvexPolygon a = hullOf(randomPoints(random, 2 + trial % 8, range));
		const CConvexPolygon b = hullOf(randomPoints(random, 2 + trial % 11, range));
		// Random points can coincide, and a hull of one vertex is refused by Sum.
		if (a.Size() < 2 || b.Size() < 2) {
			continue;
		}
		Points sums;
		for (const CPoint& p : a) {
			for (const CPoint& q : b) {
				// The hull of the sums of all vertex pairs is the Minkowski sum by definition,
				// which gives a slow but simple reference.
				sums.emplace_back(p.x + q.x, p.y + q.y);
			}
		}
		ASSERT_EQ(vertices(CIntegerMinkowskiCalculator::Sum(a, b)), vertices(hullOf(sums))) << trial;
		if (range < 100) {
			ASSERT_EQ(vertices(CShortMinkowskiCalculator::Sum(toShort(a), toShort(b)).CreateConvexPolygon()),
			          vertices(hullOf(sums)));
		}
		std::vector<CFPoint> floatSums(sums.begin(), sums.end());
		ASSERT_TRUE(CFloatMinkowskiCalculator::Sum(CFConvexPolygon(a), CFConvexPolygon(b))
		                .IsEqual(floatHullOf(floatSums)));
		Points negated;
		for (const CPoint& p : a) {
			negated.emplace_back(-p.x, -p.y);
		}
		ASSERT_EQ(vertices(CIntegerMinkowskiCalculator::invert(a)), vertices(hullOf(negated)));
	}
}

TEST(ConvexPolygonTests, Overlaps)
{
	const CConvexPolygon unit = hullOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
	struct
	{
		Points other;
		// Shapes are closed, so touching in an edge or a corner is enough. The segment
		// (4,-1)-(-1,4) lies on x + y = 3 and misses the corner (1,1), where x + y = 2; the one on
		// x + y = 1 passes through (1,0) and (0,1).
		bool overlaps;
	} const cases[] = {
	    {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}, true},     // shared edge
	    {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}, true},     // shared corner
	    {{{2, 0}, {3, 0}, {3, 1}, {2, 1}}, false},    // apart
	    {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}, true}, // around
	    {{{4, -1}, {-1, 4}}, false},                  // a segment passing the corner
	    {{{2, -1}, {-1, 2}}, true},                   // a segment through two corners
	    {{{2, -1}, {-1, 2}, {-1, -1}}, true},
	    {{{1, 1}}, true},
	    {{{3, 3}}, false},
	    {{}, false},
	};
	for (const auto& c : cases) {
		const CConvexPolygon other = hullOf(c.other);
		EXPECT_EQ(unit.Overlaps(other), c.overlaps) << c.other.size();
		// The relation must be symmetric, so the operands are also tried in reverse.
		EXPECT_EQ(other.Overlaps(unit), c.overlaps);
		EXPECT_EQ(toShort(unit).Overlaps(toShort(other)), c.overlaps);
		EXPECT_EQ(CFConvexPolygon(unit).Overlaps(CFConvexPolygon(other)), c.overlaps);
	}
	EXPECT_TRUE(hullOf({{1, 1}}).Overlaps(hullOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}})));
	// An empty polygon overlaps nothing, not even another empty one.
	EXPECT_FALSE(CConvexPolygon().Overlaps(CConvexPolygon()));

	// Against a brute force: shared lattice points or crossing edges.
	std::mt19937 random(37);
	for (int trial = 0; trial < 1000; trial++) {
		const CConvexPolygon a = hullOf(randomPoints(random, 1 + trial % 6, 6));
		const CConvexPolygon b = hullOf(randomPoints(random, 1 + trial % 5, 6));
		bool expected = false;
		for (int i = 0; i < a.Size() && !expected; i++) {
			// Vertices inside the other polygon cover the cases where one shape holds the other
			// and no edges meet.
			expected = b.Contains(a[i]);
		}
		for (int i = 0; i < b.Size() && !expected; i++) {
			expected = a.Contains(b[i]);
		}
		for (int i = 0; i < a.Size() && !expected; i++) {
			for (int j = 0; j < b.Size() && !expected; j++) {
				// Edge crossings cover shapes that cross like a plus sign, with no vertex of
				// either inside the other. The modulo also serves small polygons: a single vertex
				// gives a segment of length zero, and two vertices give the same segment twice.
				expected = HasIntersection(CSegment(a[i], a[(i + 1) % a.Size()]),
				                           CSegment(b[j], b[(j + 1) % b.Size()]));
			}
		}
		ASSERT_EQ(a.Overlaps(b), expected) << trial;
	}
}
