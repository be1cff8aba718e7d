/*
 * These tests describe polygons with int, short and double vertices, and the variants with a fixed
 * vertex count: their bounding rects, storage sharing, equality, measures and point containment.
 * An integer polygon stands for pixels, so its rect reaches one past the largest coordinates,
 * while a float polygon's rect ends on them. Copies share their vertices until one is modified.
 * Containment is checked three ways: against a table of boundary points, against OpenCV on random
 * shapes, and against an exact integer ray cast on rows through vertices. Both random tests count
 * their comparisons so that they cannot pass by skipping nearly everything.
 */
#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Polygon.h>
#include <Cobalt.TwoDimensionalGeometry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <numbers>
#include <random>
#include <vector>

using namespace Cobalt::Geometry;
using LObj::CPoint;
using LObj::CRect;

namespace {

// Copying the vertices into a vector lets a test compare exact order and starting vertex, which
// IsEqual would not distinguish.
template <class TPolygon> std::vector<typename TPolygon::TVertex> vertices(const TPolygon& polygon)
{
	return {polygon.begin(), polygon.end()};
}

CPolygon polygonOf(std::initializer_list<CPoint> points)
{
	return CPolygon::ConstructFromPointsArray(points.begin(), static_cast<int>(points.size()));
}

CFPolygon floatPolygonOf(std::initializer_list<CFPoint> points)
{
	return CFPolygon::ConstructFromPointsArray(points.begin(), static_cast<int>(points.size()));
}

} // namespace

TEST(PolygonTests, RectOutlines)
{
	struct
	{
		// A 10 by 5 rect gives corners up to (9, 4). When the rect is one pixel wide or high,
		// corners would coincide, so the outline shrinks to two vertices, or to one for a single
		// pixel.
		CRect rect;
		std::vector<CPoint> expected;
	} const cases[] = {
	    {{0, 0, 10, 5}, {{0, 0}, {9, 0}, {9, 4}, {0, 4}}},
	    {{3, 3, 4, 4}, {{3, 3}}},
	    {{3, 3, 4, 8}, {{3, 3}, {3, 7}}},
	    {{3, 3, 9, 4}, {{3, 3}, {8, 3}}},
	};
	for (const auto& c : cases) {
		const CPolygon polygon(c.rect);
		EXPECT_EQ(vertices(polygon), c.expected) << c.rect.right;
		// GetRect undoes the conversion: the largest vertex coordinates (9, 4) plus one give back
		// the bounds 10 and 5.
		EXPECT_EQ(polygon.GetRect(), c.rect);
		CSPolygon shortPolygon(CSRect(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom));
		EXPECT_EQ(shortPolygon.CreatePolygon().IsEqual(polygon), true);
	}
	CPolygon outline(CRect(0, 0, 10, 5));
	// The area is that of the outline through the pixel corners, 9 * 4 = 36, not the pixel count
	// of 50.
	EXPECT_EQ(outline.Area(), 36);
	outline.Offset(1, 1);
	EXPECT_EQ(outline.GetRect(), CRect(1, 1, 11, 6));

	const CFPolygon floatOutline(CFRect(0, 0, 10, 5));
	EXPECT_EQ(floatOutline.Size(), 4);
	EXPECT_EQ(floatOutline.GetRect(), CFRect(0, 0, 10, 5));
	EXPECT_EQ(floatOutline.Area(), 50);
	// Converting to float keeps the vertices, not the rect: the corner stays at (9, 4) and the
	// float rect adds no extra unit.
	EXPECT_EQ(CFPolygon(CPolygon(CRect(0, 0, 10, 5))).GetRect(), CFRect(0, 0, 9, 4));
}

TEST(PolygonTests, RectangleCacheFollowsChanges)
{
	CPolygon polygon(CRect(0, 0, 10, 5));
	polygon.DeleteAll();
	EXPECT_EQ(polygon.GetRect(), CRect());
	CSPolygon shortPolygon(CSRect(0, 0, 10, 5));
	shortPolygon.DeleteAll();
	EXPECT_EQ(shortPolygon.GetRect(), CSRect());
	CFPolygon floatPolygon(CFRect(0, 0, 10, 5));
	floatPolygon.DeleteAll();
	EXPECT_EQ(floatPolygon.GetRect(), CFRect());

	// The rect is read before each of the following changes or after it, so a stale stored rect
	// would be noticed. Inserting (-4, 9) moves the left bound to -4 and the bottom one to 9 + 1 =
	// 10.
	CPolygon grown = polygonOf({{2, 3}, {7, 1}});
	EXPECT_EQ(grown.GetRect(), CRect(2, 1, 8, 4));
	grown.InsertAt({-4, 9}, 1);
	EXPECT_EQ(grown.GetRect(), CRect(-4, 1, 8, 10));
	grown.DeleteAt(0);
	EXPECT_EQ(vertices(grown), (std::vector<CPoint>{{-4, 9}, {7, 1}}));
	// Transposing swaps x and y, giving (9, -4) and (1, 7), whose rect is 1 to 10 by -4 to 8.
	grown.Transpose();
	EXPECT_EQ(grown.GetRect(), CRect(1, -4, 10, 8));
	// The short rectangle's +1 wraps.
	EXPECT_EQ(CSPolygon(polygonOf({{0, 32767}})).GetRect(), CSRect(0, 32767, 1, -32768));
	CSPolygon moved(CSRect(0, 0, 2, 2));
	moved.Offset(CSSize(3, -1));
	EXPECT_EQ(moved.GetRect(), CSRect(3, -1, 5, 1));
}

TEST(PolygonTests, CopiesShareUntilWritten)
{
	const CPolygon original(CRect(0, 0, 10, 5));
	CPolygon copy = original;
	// Equal addresses prove that both polygons use the same storage, and that reading through the
	// non-const copy does not separate them.
	EXPECT_EQ(&original[0], &copy[0]);
	// The first write gives the copy its own vertices; the original must keep both its points and
	// its rect.
	copy.Offset(5, 0);
	EXPECT_NE(&original[0], &copy[0]);
	EXPECT_EQ(original[0], CPoint(0, 0));
	EXPECT_EQ(copy[0], CPoint(5, 0));
	EXPECT_EQ(original.GetRect(), CRect(0, 0, 10, 5));

	// Duplicate separates the storage at once, without waiting for a write.
	const CPolygon duplicate = original.Duplicate();
	EXPECT_NE(&original[0], &duplicate[0]);
	EXPECT_TRUE(duplicate.IsEqual(original));

	// Changing a copy leaves the source untouched whichever change it is.
	CFPolygon floatOriginal(CFRect(0, 0, 2, 2));
	CFPolygon floatCopy = floatOriginal;
	// Half a turn about the origin sends (2, 2) to (-2, -2), so the copy's left bound becomes
	// about -2 while the original still starts at 0.
	floatCopy.Rotate(std::numbers::pi, CFPoint(0, 0));
	floatCopy.Add({7, 7});
	EXPECT_EQ(floatOriginal.Size(), 4);
	EXPECT_EQ(floatOriginal.GetRect(), CFRect(0, 0, 2, 2));
	EXPECT_NEAR(floatCopy.GetRect().left, -2, 1e-12);
}

TEST(PolygonTests, IndicesAreChecked)
{
	CPolygon polygon(CRect(0, 0, 10, 5));
	EXPECT_THROW(polygon[4], LObj::CInternalError);
	EXPECT_THROW(polygon[-1], LObj::CInternalError);
	// InsertAt accepts an index equal to the size, which appends, so for four vertices 5 is the
	// first index refused; reading and deleting already fail at 4.
	EXPECT_THROW(polygon.InsertAt({1, 1}, 5), LObj::CInternalError);
	EXPECT_THROW(polygon.DeleteAt(4), LObj::CInternalError);
	EXPECT_THROW(CPolygon()[0], LObj::CInternalError);
	EXPECT_THROW(CPolygon::ConstructFromPointsArray(nullptr, -1), LObj::CInternalError);
	// That this insertion lands at index 4 also shows that the refused calls above left the
	// polygon with four vertices.
	polygon.InsertAt({1, 1}, 4);
	EXPECT_EQ(polygon[4], CPoint(1, 1));
}

TEST(PolygonTests, EqualityIsCyclicNotReversed)
{
	const CPoint a(0, 0), b(4, 0), c(4, 4), d(0, 4);
	// The same cycle may start at another vertex, but walking it the other way makes a different
	// polygon.
	EXPECT_TRUE(polygonOf({a, b, c, d}).IsEqual(polygonOf({c, d, a, b})));
	EXPECT_FALSE(polygonOf({a, b, c, d}).IsEqual(polygonOf({d, c, b, a})));
	EXPECT_FALSE(polygonOf({a, b, c}).IsEqual(polygonOf({a, b, c, d})));
	EXPECT_TRUE(CPolygon().IsEqual(CPolygon()));
	EXPECT_TRUE(
	    floatPolygonOf({{0, 0}, {1, 0}, {1, 1}}).IsEqual(floatPolygonOf({{1, 5e-9}, {1, 1}, {0, 0}})));
	EXPECT_FALSE(
	    floatPolygonOf({{0, 0}, {1, 0}, {1, 1}}).IsEqual(floatPolygonOf({{1, 5e-8}, {1, 1}, {0, 0}})));
}

TEST(PolygonTests, ConversionsAndMeasures)
{
	// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
	EXPECT_EQ(floatPolygonOf({{2.5, -2.5}}).CreatePolygon()[0], CPoint(3, -3));
	// Narrowing to 16 bits wraps: 70000 - 65536 = 4464.
	EXPECT_EQ(CSPolygon(polygonOf({{70000, -1}}))[0], CSPoint(4464, -1));
	EXPECT_EQ(CSPolygon(polygonOf({{-3, 5}})).CreatePolygon()[0], CPoint(-3, 5));
	// The centre is the mean of the vertices, not of the area: the extra vertex (0, 5) pulls x to
	// (0 + 10 + 10 + 0 + 0) / 5 = 4. With no vertices the mean is not a number.
	const CFPoint centre = floatPolygonOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}).Center();
	EXPECT_EQ(centre, CFPoint(4, 5));
	EXPECT_TRUE(std::isnan(CFPolygon().Center().x));
	// Clockwise or not, and self-intersecting lists give the absolute signed area.
	EXPECT_EQ(polygonOf({{0, 0}, {0, 4}, {4, 4}, {4, 0}}).Area(), 16);
	// This outline crosses itself, and its two halves of opposite sign cancel out: 16 - 16 = 0.
	EXPECT_EQ(polygonOf({{0, 0}, {4, 0}, {0, 4}, {4, 4}}).Area(), 0);
	EXPECT_EQ(polygonOf({{0, 0}, {4, 0}}).Area(), 0);
	// Exact for coordinates whose products leave 32 bits.
	EXPECT_EQ(polygonOf({{0, 0}, {1000000, 0}, {1000000, 1000001}}).Area(), 500000500000.0);
}

TEST(PolygonTests, FixedPolygons)
{
	// A default fixed polygon already has all its vertices, placed at the origin, so its rect is
	// the single pixel there and not an empty rect.
	const CFixedPolygon<4> empty;
	EXPECT_EQ(empty.Size(), 4);
	EXPECT_EQ(empty[3], CPoint(0, 0));
	EXPECT_EQ(empty.GetRect(), CRect(0, 0, 1, 1));
	// The source must have exactly the fixed number of vertices; three for a quadrangle is
	// refused.
	EXPECT_THROW(CFixedPolygon<4>(polygonOf({{0, 0}, {1, 0}, {1, 1}})), LObj::CInternalError);

	const CPolygon source(CRect(0, 0, 10, 5));
	CFixedPolygon<4> quadrangle(source);
	// Building from a polygon shares its storage, and the Offset below then detaches the
	// quadrangle so that the source keeps (0, 0).
	EXPECT_EQ(&quadrangle[0], &source[0]);
	EXPECT_EQ(quadrangle.Area(), 36);
	EXPECT_TRUE(quadrangle.Contains({3, 3}));
	quadrangle.Offset(2, 2);
	EXPECT_EQ(source[0], CPoint(0, 0));
	EXPECT_EQ(quadrangle.GetRect(), CRect(2, 2, 12, 7));
	const CPolygon deep = quadrangle.Duplicate();
	EXPECT_NE(&deep[0], &quadrangle[0]);
	EXPECT_TRUE(deep.IsEqual(quadrangle));

	CFFixedPolygon<4> floatQuadrangle(CFPolygon(CFRect(0, 0, 2, 2)));
	// Swapping x and y moves vertex 1 from (2, 0) to (0, 2); the order of the vertices does not
	// change.
	floatQuadrangle.Transpose();
	EXPECT_EQ(floatQuadrangle[1], CFPoint(0, 2));
	EXPECT_EQ(floatQuadrangle.Center(), CFPoint(1, 1));
}

TEST(PolygonTests, ContainmentBoundaryRule)
{
	const CPolygon square = polygonOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
	// Points on the outline follow a fixed rule: the right edge belongs to the square and the left
	// one does not, and the bottom row belongs while the top one does not.
	struct
	{
		CPoint point;
		bool inside;
	} const cases[] = {
	    {{5, 5}, true},
	    {{10, 5}, true},
	    {{0, 5}, false},
	    {{11, 5}, false},
	    {{-1, 5}, false},
	    {{5, -1}, false},
	    // The top row is outside, the bottom row inside from the left edge (outside) to the right one.
	    {{0, 0}, false},
	    {{10, 0}, false},
	    {{5, 0}, false},
	    {{0, 10}, false},
	    {{4, 10}, true},
	    {{10, 10}, true},
	};
	// Each point goes through the int, short and double versions, so the boundary rule must be the
	// same for all three.
	for (const auto& c : cases) {
		EXPECT_EQ(square.Contains(c.point), c.inside) << c.point.x << "," << c.point.y;
		EXPECT_EQ(CSPolygon(square).Contains(CSPoint(c.point.x, c.point.y)), c.inside);
		EXPECT_EQ(CFPolygon(square).Contains(CFPoint(c.point)), c.inside);
	}
	// A repeated vertex on the point's row is no crossing of its own.
	const CPolygon repeated = polygonOf({{0, 0}, {10, 0}, {10, 5}, {10, 5}, {10, 10}, {0, 10}});
	EXPECT_TRUE(repeated.Contains({5, 5}));
	EXPECT_FALSE(repeated.Contains({11, 5}));
	// A single vertex encloses nothing, even when the point lies on its row.
	EXPECT_FALSE(polygonOf({{3, 5}}).Contains({1, 5}));
	EXPECT_FALSE(CPolygon().Contains({0, 0}));
}

TEST(PolygonTests, ContainmentAgreesWithOpenCV)
{
	std::mt19937 random(3);
	std::uniform_real_distribution<double> unit(0, 1);
	int inside = 0;
	for (int shape = 0; shape < 300; shape++) {
		// A star-shaped, hence simple, polygon around (50, 50), in either orientation.
		const int n = 3 + shape % 12;
		std::vector<double> angles(n);
		for (double& angle : angles) {
			angle = unit(random) * 2 * std::numbers::pi;
		}
		// Sorted angles around one centre keep the edges from crossing; reversing them for odd
		// shapes gives the other orientation.
		std::sort(angles.begin(), angles.end());
		if (shape % 2 == 1) {
			std::reverse(angles.begin(), angles.end());
		}
		CFPolygon polygon;
		CPolygon integerPolygon;
		std::vector<cv::Point2f> contour;
		std::vector<cv::Point> integerContour;
		for (const double angle : angles) {
			const double radius = 5 + 40 * unit(random);
			const CFPoint vertex(50 + radius * std::cos(angle), 50 + radius * std::sin(angle));
			polygon.Add(vertex);
			contour.emplace_back(float(vertex.x), float(vertex.y));
			// The radius stays below 45, so coordinates are positive and the cast truncates both
			// integer outlines in the same way.
			integerPolygon.Add(CPoint(int(vertex.x), int(vertex.y)));
			integerContour.emplace_back(int(vertex.x), int(vertex.y));
		}
		// Float vertices go through float for OpenCV: use those very values.
		CFPolygon asFloat;
		for (const cv::Point2f& p : contour) {
			asFloat.Add(CFPoint(p.x, p.y));
		}
		for (int k = 0; k < 100; k++) {
			const CFPoint point(float(100 * unit(random)), float(100 * unit(random)));
			const double reference =
			    cv::pointPolygonTest(contour, cv::Point2f(float(point.x), float(point.y)), true);
			// With its last argument true, pointPolygonTest returns a signed distance that is
			// positive inside. Points within 1e-3 of the outline are skipped, since there rounding
			// in float or the boundary rule could decide the answer.
			if (std::abs(reference) > 1e-3) {
				ASSERT_EQ(asFloat.Contains(point), reference > 0) << shape << " " << k;
			}
			// Half-integer coordinates keep the test point off every row and column that holds an
			// integer vertex. The polygon is converted to float because an integer point could not
			// hold them.
			const CFPoint rounded(std::round(point.x) + 0.5, std::round(point.y) + 0.5);
			const double integerReference =
			    cv::pointPolygonTest(integerContour, cv::Point2f(float(rounded.x), float(rounded.y)), true);
			if (std::abs(integerReference) > 1e-6) {
				inside += integerReference > 0;
				ASSERT_EQ(CFPolygon(integerPolygon).Contains(rounded), integerReference > 0)
				    << shape << " " << k;
			}
		}
	}
	// At least some thousands of the points must really be inside, or a Contains that returned
	// false each time could pass nearly unnoticed.
	EXPECT_GT(inside, 3000);
}

namespace {

// Exact ray casting on integer coordinates: 1 inside, -1 outside, 0 on the outline.
int exactSide(const std::vector<CPoint>& outline, const CPoint& p)
{
	bool inside = false;
	const size_t n = outline.size();
	for (size_t i = 0; i < n; i++) {
		const CPoint& a = outline[i];
		const CPoint& b = outline[(i + 1) % n];
		// The sign tells on which side of the directed edge a to b the point lies, and 0 means it
		// is on the edge's line. The products are taken in 64 bits so that they stay exact.
		const int64_t cross = int64_t(b.x - a.x) * (p.y - a.y) - int64_t(b.y - a.y) * (p.x - a.x);
		// Being on the edge's line is not enough: p must also lie within the box spanned by a and
		// b to be on the edge itself.
		if (cross == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
		    std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y)) {
			return 0;
		}
		// The edge crosses the ray to the right of p: sign of the crossing's x - p.x, exactly.
		if ((a.y > p.y) != (b.y > p.y) && (cross > 0) == (b.y > a.y)) {
			// A vertex on the row counts as not below it, so two edges meeting there are not both
			// counted by mistake. For (0, 10) in the diamond (0, 0), (10, 10), (0, 20), (-10, 10),
			// the edge from (10, 10) to (0, 20) is the one that flips the state: its cross is 100
			// and it goes up in y. The result is 1.
			inside = !inside;
		}
	}
	return inside ? 1 : -1;
}

} // namespace

TEST(PolygonTests, ContainmentOnRowsThroughVertices)
{
	// The rows through the top and bottom vertices of a diamond only touch it.
	const CPolygon diamond = polygonOf({{0, 0}, {10, 10}, {0, 20}, {-10, 10}});
	// From (-20, 0) and (-20, 20) a ray along the row meets the diamond at one vertex. Counting
	// that touch as a single crossing would wrongly report the point as inside.
	for (const CPoint point :
	     {CPoint(-20, 0), CPoint(-20, 20), CPoint(-20, 10), CPoint(-1, 0), CPoint(1, 20)}) {
		EXPECT_FALSE(diamond.Contains(point)) << point.x << "," << point.y;
		EXPECT_FALSE(CSPolygon(diamond).Contains(CSPoint(point.x, point.y)));
		EXPECT_FALSE(CFPolygon(diamond).Contains(CFPoint(point)));
	}
	// The row y = 10 passes through both side vertices, and the centre must still be inside.
	EXPECT_TRUE(diamond.Contains({0, 10}));

	// Small star-shaped outlines on a coarse grid, so that many rows pass through vertices.
	std::mt19937 random(17);
	int compared = 0;
	for (int shape = 0; shape < 400; shape++) {
		const int n = 3 + shape % 10;
		std::vector<double> angles(n);
		for (double& angle : angles) {
			angle = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(random);
		}
		std::sort(angles.begin(), angles.end());
		std::vector<CPoint> outline;
		for (const double angle : angles) {
			const double radius = std::uniform_real_distribution<double>(1, 10)(random);
			// A radius of 1 to 10 around (10, 10), rounded, keeps the vertices on a grid from 0 to
			// 20, so the x loop from -1 to 21 reaches one step beyond each side.
			outline.emplace_back(int(std::lround(10 + radius * std::cos(angle))),
			                     int(std::lround(10 + radius * std::sin(angle))));
		}
		const CPolygon polygon = CPolygon::ConstructFromPointsArray(outline.data(), n);
		Cobalt::GeometryOld::CPolygon older;
		for (const CPoint& vertex : outline) {
			older.Add(vertex);
		}
		for (const CPoint& vertex : outline) {
			for (int x = -1; x <= 21; x++) {
				const CPoint point(x, vertex.y);
				const int side = exactSide(outline, point);
				// Outline points are left out because their answer depends on which edge they lie
				// on, a rule exactSide does not model.
				if (side == 0) {
					continue;
				}
				compared++;
				ASSERT_EQ(polygon.Contains(point), side > 0) << shape << ": " << x << "," << vertex.y;
				ASSERT_EQ(CSPolygon(polygon).Contains(CSPoint(x, vertex.y)), side > 0);
				ASSERT_EQ(CFPolygon(polygon).Contains(CFPoint(point)), side > 0);
				// The older implementation has to give the same answer as the three current vertex
				// types.
				ASSERT_EQ(Cobalt::GeometryOld::IsPtInPolygon(point, older), side > 0);
			}
		}
	}
	EXPECT_GT(compared, 10000);
}

TEST(PolygonTests, LineMeasuresOfPolygons)
{
	const CFPolygon square(CFRect(0, 0, 2, 2));
	// The line y = 1 has vertices of the square on both sides, so the distance is 0.
	const CFLine crossing(CFPoint(0, 1), CFPoint(5, 1));
	EXPECT_EQ(crossing.SignedDistance(square), 0);
	const CFLine above(CFPoint(0, -3), CFPoint(5, -3));
	EXPECT_NEAR(above.SignedDistance(square), 3, 1e-12);
	// This line runs towards negative x, which makes smaller y its positive side. The nearest
	// vertices, at y = 2, are therefore at +2.
	const CFLine below(CFPoint(5, 4), CFPoint(0, 4));
	EXPECT_NEAR(below.SignedDistance(square), 2, 1e-12);
	// With no vertices to lower the minimum, the result is the largest double, whereas the
	// projections at the end of this test throw for an empty polygon.
	EXPECT_EQ(above.SignedDistance(CFPolygon()), std::numeric_limits<double>::max());

	const CFLine diagonal(CFPoint(0, 0), CFPoint(1, 1));
	// Along the diagonal, (0, 0) lies at 0 and (2, 2) at (2 + 2) / sqrt(2); the other two corners
	// fall between them. Projection returns these extremes as points on the line.
	const CFInterval interval = diagonal.ProjectionInterval(square);
	EXPECT_NEAR(interval.first, 0, 1e-12);
	EXPECT_NEAR(interval.second, 4 / std::sqrt(2.0), 1e-12);
	const CFSegment extremes = diagonal.Projection(square);
	EXPECT_EQ(extremes.start, CFPoint(0, 0));
	EXPECT_EQ(extremes.end, CFPoint(2, 2));
	// Ties keep the earlier vertex.
	const CFSegment flat = CFLine(CFPoint(0, 0), CFPoint(1, 0)).Projection(square);
	EXPECT_EQ(flat.start, CFPoint(0, 0));
	EXPECT_EQ(flat.end, CFPoint(2, 0));
	EXPECT_THROW(diagonal.ProjectionInterval(CFPolygon()), LObj::CInternalError);
	EXPECT_THROW(diagonal.Projection(CFPolygon()), LObj::CInternalError);
}
