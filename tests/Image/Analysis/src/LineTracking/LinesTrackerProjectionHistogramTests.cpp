/*
 * Checks how BuildDistributionHistogram shares a quadrangle's area among the strips between
 * isolines, each strip cut into four bands. The result is a flat vector in which band b of strip s
 * is entry 4 * s + b; n isolines give n + 1 strips, the first starting at y = 0 and the last
 * ending at the map height. One test compares upright rectangles with areas worked out by hand,
 * the other compares rotated ones with clippedArea, which finds the same areas independently by
 * clipping the polygon.
 */
#include <LinesTrackerProjectionHistogram.h>

#include <Cobalt.Geometry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace Image {
namespace {

using Cobalt::Geometry::CFFixedPolygon;
using Cobalt::Geometry::CFPolygon;
using TIsolines = LObj::CArray<LObj::CArray<LObj::CPoint>>;

CFFixedPolygon<4> rectangle(double left, double top, double right, double bottom)
{
	return CFFixedPolygon<4>(CFPolygon(CFRect(left, top, right, bottom)));
}

// Horizontal isolines at the given heights, a point every 2 pixels over 0..200.
TIsolines horizontalIsolines(const std::vector<int>& heights)
{
	TIsolines isolines;
	for (const int y : heights) {
		LObj::CArray<LObj::CPoint>& isoline = isolines.Append();
		for (int x = 0; x <= 200; x += 2) {
			isoline.Add(LObj::CPoint(x, y));
		}
	}
	return isolines;
}

std::vector<double> valuesOf(const CFixedSizeVector& vector)
{
	return std::vector<double>(vector.GetArray().begin(), vector.GetArray().end());
}

TEST(IsolineProjectionHistogramTests, AreasPerStripAndBand)
{
	const std::vector<int> tens = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
	struct CCase
	{
		std::string Name;
		CFFixedPolygon<4> Quadrangle;
		std::vector<int> Isolines;
		int MapHeight;
		// Strip -> its four bands; the other strips are zero.
		std::vector<std::pair<int, std::vector<double>>> Strips;
	};
	// Strip s lies between isolines s - 1 and s. In the first case strip 5 spans y = 40 to 50 in
	// bands 2.5 high, and 100 * 2.5 gives 250 for each. In the second, strip 0 spans 0 to 10 and
	// the rectangle covers only 2 to 2.5 of its first band, hence 100 * 0.5 = 50.
	const std::vector<CCase> cases = {
	    {"two strips, walks stop at empty strips",
	     rectangle(0, 40, 100, 60),
	     tens,
	     100,
	     {{5, {250, 250, 250, 250}}, {6, {250, 250, 250, 250}}}},
	    {"above the first isoline: the strip up to y = 0",
	     rectangle(0, 2, 100, 8),
	     {10, 20, 30},
	     40,
	     {{0, {50, 250, 250, 50}}}},
	    {"below the last isoline: the strip down to the map height",
	     rectangle(0, 31, 100, 37),
	     {10, 20, 30},
	     40,
	     {{3, {150, 250, 200, 0}}}},
	    {"no isolines: one strip from 0 to the map height",
	     rectangle(10, 10, 20, 30),
	     {},
	     40,
	     {{0, {0, 100, 100, 0}}}},
	    {"a 12-pixel strip in 3-pixel bands",
	     rectangle(0, 14, 100, 19),
	     {0, 12, 24, 36},
	     48,
	     {{2, {100, 300, 100, 0}}}},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		const int strips = static_cast<int>(testCase.Isolines.size()) + 1;
		std::vector<double> expected(static_cast<size_t>(4 * strips), 0.0);
		for (const auto& [strip, bands] : testCase.Strips) {
			// A row must hold four values: the copy takes its length from the row, and a fifth
			// would land in the next strip.
			std::copy(bands.begin(), bands.end(), expected.begin() + 4 * strip);
		}
		const std::vector<double> actual = valuesOf(IsolineProjectionBuilding::BuildDistributionHistogram(
		    testCase.Quadrangle, horizontalIsolines(testCase.Isolines), 4, testCase.MapHeight));
		ASSERT_EQ(actual.size(), expected.size());
		for (size_t i = 0; i < actual.size(); i++) {
			EXPECT_NEAR(actual[i], expected[i], 1e-9) << "entry " << i;
		}
	}
}

// The area of a convex polygon between two lines perpendicular to the unit axis, at offsets lo and
// hi from the origin: the polygon clipped by both half-planes (Sutherland-Hodgman), then the
// shoelace formula.
double clippedArea(std::vector<CFPoint> polygon, CFPoint origin, double ux, double uy, double lo, double hi)
{
	// Keeps the part of the polygon where side() is not negative: sign 1 keeps what lies beyond
	// the offset, sign -1 what lies before it. The captured polygon is replaced, so the second
	// call cuts the result of the first.
	const auto clip = [&](double offset, double sign) {
		std::vector<CFPoint> result;
		const auto side = [&](const CFPoint& p) {
			return sign * ((p.x - origin.x) * ux + (p.y - origin.y) * uy - offset);
		};
		for (size_t i = 0; i < polygon.size(); i++) {
			const CFPoint& a = polygon[i];
			const CFPoint& b = polygon[(i + 1) % polygon.size()];
			const double sa = side(a);
			const double sb = side(b);
			if (sa >= 0) {
				result.push_back(a);
			}
			if ((sa >= 0) != (sb >= 0)) {
				// The signs differ here, so sa - sb can't be zero. With sa = 3 and sb = -1, t is
				// 0.75, three quarters of the way from a to b.
				const double t = sa / (sa - sb);
				result.push_back(CFPoint(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
			}
		}
		polygon = result;
	};
	clip(lo, 1);
	clip(hi, -1);
	double area = 0;
	// A band that misses the polygon leaves no vertices; the loop is then skipped and the area is
	// 0.
	for (size_t i = 0; i < polygon.size(); i++) {
		const CFPoint& a = polygon[i];
		const CFPoint& b = polygon[(i + 1) % polygon.size()];
		area += a.x * b.y - b.x * a.y;
	}
	return std::abs(area) / 2;
}

TEST(IsolineProjectionHistogramTests, BandAreasOfRotatedRectanglesAreExact)
{
	std::mt19937 random(11);
	// With sides up to 40 a corner is at most about 28.3 from the centre, so the corners stay
	// between 31 and 169, well inside the map height of 400.
	std::uniform_real_distribution<double> coordinate(60, 140);
	std::uniform_real_distribution<double> side(4, 40);
	std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
	std::uniform_int_distribution<int> offset(-30, 30);
	for (int trial = 0; trial < 300; trial++) {
		SCOPED_TRACE(trial);
		const CFPoint centre(coordinate(random), coordinate(random));
		const double width = side(random);
		const double height = side(random);
		CFPolygon polygon(
		    CFRect(centre.x - width / 2, centre.y - height / 2, centre.x + width / 2, centre.y + height / 2));
		polygon.Rotate(angle(random), centre);
		const CFFixedPolygon<4> quadrangle(polygon);
		// One slanted isoline of two points above and below the centre; the walks meet them and the
		// outer strips.
		const LObj::CPoint start(static_cast<int>(centre.x) + offset(random),
		                         static_cast<int>(centre.y) - 25);
		const LObj::CPoint end(static_cast<int>(centre.x) + offset(random), static_cast<int>(centre.y) + 25);
		TIsolines isolines;
		isolines.Append().Add(start);
		isolines.Append().Add(end);
		const CFixedSizeVector histogram =
		    IsolineProjectionBuilding::BuildDistributionHistogram(quadrangle, isolines, 4, 400);
		ASSERT_EQ(histogram.Size(), 12);
		// The middle strip runs from the upper isoline's point to the lower one's.
		const double length = std::hypot(end.x - start.x, end.y - start.y);
		// Both y values come from the same truncated centre and are 50 apart, so length is at
		// least 50 and never zero.
		const double ux = (end.x - start.x) / length;
		const double uy = (end.y - start.y) / length;
		const std::vector<CFPoint> corners(polygon.begin(), polygon.end());
		// Only entries 4 to 7, the middle strip, are compared. For a length of 60, band 1 covers
		// the offsets 15 to 30.
		for (int band = 0; band < 4; band++) {
			EXPECT_NEAR(
			    histogram(4 + band),
			    clippedArea(corners, CFPoint(start), ux, uy, band * length / 4, (band + 1) * length / 4),
			    1e-6)
			    << "band " << band;
		}
	}
}

} // namespace
} // namespace Image
