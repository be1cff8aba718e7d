#include <RegionSimplifier.h>

#include <LinesGeometry.h>

#include <LObj/Registry.h>

#include <InternalErrors.h>
#include <TestImages.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace LObj {
// Readable failure messages.
void PrintTo(const CPoint& point, std::ostream* stream)
{
	*stream << "(" << point.x << ", " << point.y << ")";
}
} // namespace LObj

namespace {

using LObj::CPoint;
using TPoints = std::vector<CPoint>;
using TMask = TestImages::CMembership;

TPoints simplify(const Image::IRegion* region, double epsilon = 1.0, double angleThreshold = 45.0,
                 double areaFraction = 0.2)
{
	LObj::CArray<CPoint> polygon;
	Image::CRegionSimplifier().CreatePolygonApproximation(region, epsilon, angleThreshold, areaFraction,
	                                                      polygon);
	return TPoints(polygon.begin(), polygon.end());
}

// 31 x 21 pixels with the bottom-left corner cut off along a 45-degree line from (16, 20) to (0, 4):
// its outline is the pentagon (0, 0), (30, 0), (30, 20), (16, 20), (0, 4) of 515 pixels, with bends of
// 45 degrees at (16, 20) and (0, 4).
const TMask Pentagon = [](int x, int y) { return x <= 30 && y <= 20 && y - x <= 4; };
const TPoints PentagonCorners = {{0, 0}, {30, 0}, {30, 20}, {16, 20}, {0, 4}};
constexpr int PentagonArea = 515;

TEST(RegionSimplifierTests, OutlinesOfSmallShapes)
{
	struct CCase
	{
		const char* Name;
		int Width;
		int Height;
		TMask Mask;
		double Epsilon;
		TPoints Expected;
	};
	const std::vector<CCase> cases = {
	    // Sides of 9 and 5 are short, but their neighbours are anti-parallel: no corner is rebuilt.
	    {"rectangle", 10, 6, [](int, int) { return true; }, 1.0, {{0, 0}, {9, 0}, {9, 5}, {0, 5}}},
	    // The chamfer from (0, 3) to (3, 0) between perpendicular sides becomes the corner (0, 0); the
	    // start vertex (3, 0) goes with it.
	    {"chamfered square",
	     20,
	     20,
	     [](int x, int y) { return x + y >= 3; },
	     1.0,
	     {{19, 0}, {19, 19}, {0, 19}, {0, 0}}},
	    // Holes do not count; the outline keeps the region's own coordinates.
	    {"rectangle with a hole away from the origin",
	     120,
	     60,
	     [](int x, int y) {
		     return x >= 100 && x <= 109 && y >= 50 && y <= 55 &&
		            !(x >= 103 && x <= 105 && y >= 52 && y <= 53);
	     },
	     1.0,
	     {{100, 50}, {109, 50}, {109, 55}, {100, 55}}},
	    // The start pixel (5, 0) lies within epsilon of the side from (0, 1) to (20, 0) and is dropped.
	    {"notch at the top-left",
	     21,
	     11,
	     [](int x, int y) { return y >= 1 || x >= 5; },
	     1.0,
	     {{20, 0}, {20, 10}, {0, 10}, {0, 1}}},
	    // An isolated pixel ends the trace at once: the closed chain of that pixel.
	    {"isolated pixel", 10, 10, [](int x, int y) { return x == 4 && y == 7; }, 1.0, {{4, 7}, {4, 7}}},
	    // Only the part holding the top-left pixel is traced.
	    {"top-left pixel standing apart",
	     12,
	     12,
	     [](int x, int y) { return (x == 3 && y == 0) || (x >= 5 && y >= 4); },
	     1.0,
	     {{3, 0}, {3, 0}}},
	    // Trace (0, 0), (1, 0), (0, 0), (1, 0): the second pixel is not farther than epsilon...
	    {"two pixels, epsilon 1", 2, 1, [](int, int) { return true; }, 1.0, {{0, 0}}},
	    // ...but it is farther than 0.5.
	    {"two pixels, epsilon 0.5", 2, 1, [](int, int) { return true; }, 0.5, {{0, 0}, {1, 0}}},
	    {"empty region", 5, 5, [](int, int) { return false; }, 1.0, {}},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		const auto region = TestImages::RegionOf(test.Width, test.Height, test.Mask);
		EXPECT_EQ(simplify(region.Ptr(), test.Epsilon), test.Expected);
	}
}

TEST(RegionSimplifierTests, BendAtTheThresholdStays)
{
	const auto region = TestImages::RegionOf(31, 21, Pentagon);
	// The bends at (16, 20) and (0, 4), as the simplifier measures them.
	const double bendA = Image::GetAngle({30, 20}, {16, 20}, {16, 20}, {0, 4});
	const double bendB = Image::GetAngle({16, 20}, {0, 4}, {0, 4}, {0, 0});
	const double smaller = std::min(bendA, bendB);
	EXPECT_NEAR(smaller, 45, 1e-9);
	EXPECT_EQ(simplify(region.Ptr(), 1.0, smaller, 0), PentagonCorners);

	// Just above it the smaller bend goes (the earlier vertex on a tie); the bend left at the other
	// vertex then grows to about 62 degrees and stays.
	const double above = std::nextafter(std::max(bendA, bendB), std::numeric_limits<double>::infinity());
	const TPoints expected = bendB < bendA ? TPoints{{0, 0}, {30, 0}, {30, 20}, {16, 20}}
	                                       : TPoints{{0, 0}, {30, 0}, {30, 20}, {0, 4}};
	EXPECT_EQ(simplify(region.Ptr(), 1.0, above, 0), expected);
}

TEST(RegionSimplifierTests, AreaBudgetIsSpentAcrossDeletions)
{
	const auto region = TestImages::RegionOf(31, 21, Pentagon);
	// Triangles of the pentagon's vertices by their middle vertex: (0, 4) 32, (0, 0) 60, (16, 20) 112,
	// (30, 20) 140, (30, 0) 300. Bends are left alone (threshold 0).
	const auto withBudget = [&](int budget) {
		return simplify(region.Ptr(), 1.0, 0.0, static_cast<double>(budget) / PentagonArea);
	};
	// A triangle equal to the budget stays.
	EXPECT_EQ(withBudget(32), PentagonCorners);
	const TPoints withoutSmallest = {{0, 0}, {30, 0}, {30, 20}, {16, 20}};
	EXPECT_EQ(withBudget(33), withoutSmallest);
	// After (0, 4) the quadrangle's smallest triangle is 140: below the whole budget of 150, although
	// only 118 of it remain, so a second vertex goes and the polygon stops at three.
	const TPoints triangle = {{0, 0}, {30, 0}, {16, 20}};
	EXPECT_EQ(withBudget(150), triangle);
	EXPECT_EQ(withBudget(140), withoutSmallest);
	EXPECT_EQ(withBudget(173), triangle);
}

TEST(RegionSimplifierTests, AreaDeletionsStopWhenTheBudgetIsSpent)
{
	// 61 x 61 with all four corners chamfered along 45-degree lines: an octagon whose eight triangles
	// are about 224 each. With a budget of 300 two go (the second measured against the whole 300, not
	// the 76 that remain), and then nothing is left to spend although six vertices remain.
	const auto region = TestImages::RegionOf(61, 61, [](int x, int y) {
		return x + y >= 16 && (60 - x) + y >= 16 && x + (60 - y) >= 16 && (60 - x) + (60 - y) >= 16;
	});
	const double fraction = 300.0 / static_cast<double>(region->GetArea());
	EXPECT_EQ(simplify(region.Ptr(), 1.0, 0.0, 0),
	          TPoints({{16, 0}, {44, 0}, {60, 16}, {60, 44}, {44, 60}, {16, 60}, {0, 44}, {0, 16}}));
	EXPECT_EQ(simplify(region.Ptr(), 1.0, 0.0, fraction),
	          TPoints({{16, 0}, {60, 16}, {44, 60}, {16, 60}, {0, 44}, {0, 16}}));
}

TEST(RegionSimplifierTests, EqualTrianglesGoInOrderWithTheStartVertexLast)
{
	// 61 x 61 with both top corners chamfered along 45-degree lines: the hexagon (16, 0), (44, 0),
	// (60, 16), (60, 60), (0, 60), (0, 16) of 3,449 pixels. The triangles at (16, 0) and (44, 0) are
	// both 224, the smallest: the one at the start vertex comes last.
	const auto region =
	    TestImages::RegionOf(61, 61, [](int x, int y) { return x + y >= 16 && (60 - x) + y >= 16; });
	EXPECT_EQ(simplify(region.Ptr(), 1.0, 0.0, 224.0 / 3449),
	          TPoints({{16, 0}, {44, 0}, {60, 16}, {60, 60}, {0, 60}, {0, 16}}));
	EXPECT_EQ(simplify(region.Ptr(), 1.0, 0.0, 225.0 / 3449),
	          TPoints({{16, 0}, {60, 16}, {60, 60}, {0, 60}, {0, 16}}));
}

TEST(RegionSimplifierTests, ContractViolations)
{
	const auto region = TestImages::RegionOf(4, 4, [](int, int) { return true; });
	Image::CRegionSimplifier simplifier;
	LObj::CArray<CPoint> polygon;
	using TestSupport::ExpectInternalError;
	ExpectInternalError([&] { simplifier.CreatePolygonApproximation(nullptr, 1, 45, 0.2, polygon); },
	                    "region != nullptr");
	ExpectInternalError([&] { simplifier.CreatePolygonApproximation(region.Ptr(), 0, 45, 0.2, polygon); },
	                    "epsilon > 0");
	ExpectInternalError(
	    [&] { simplifier.CreatePolygonApproximation(region.Ptr(), std::nan(""), 45, 0.2, polygon); },
	    "epsilon > 0");
	ExpectInternalError([&] { simplifier.CreatePolygonApproximation(region.Ptr(), 1, -1, 0.2, polygon); },
	                    "angleThreshold >= 0");
	ExpectInternalError([&] { simplifier.CreatePolygonApproximation(region.Ptr(), 1, 45, -0.1, polygon); },
	                    "areaFraction >= 0");
	polygon.Add(CPoint(1, 1));
	ExpectInternalError([&] { simplifier.CreatePolygonApproximation(region.Ptr(), 1, 45, 0.2, polygon); },
	                    "polygon.IsEmpty()");
}

// Whether the pixel is on the region's outer boundary: in the region with a 4-neighbour outside.
bool isBoundaryPixel(const Image::IRegion* region, const CPoint& p)
{
	return region->ContainsPoint(p) &&
	       (!region->ContainsPoint({p.x - 1, p.y}) || !region->ContainsPoint({p.x + 1, p.y}) ||
	        !region->ContainsPoint({p.x, p.y - 1}) || !region->ContainsPoint({p.x, p.y + 1}));
}

bool isNearBoundary(const Image::IRegion* region, const CPoint& p, int distance)
{
	for (int dy = -distance; dy <= distance; dy++) {
		for (int dx = -distance; dx <= distance; dx++) {
			if (dx * dx + dy * dy <= distance * distance && isBoundaryPixel(region, {p.x + dx, p.y + dy})) {
				return true;
			}
		}
	}
	return false;
}

// Twice the signed area; positive for clockwise order on the screen.
int64_t doubledArea(const TPoints& polygon)
{
	int64_t sum = 0;
	for (size_t i = 0; i < polygon.size(); i++) {
		const CPoint& a = polygon[i];
		const CPoint& b = polygon[(i + 1) % polygon.size()];
		sum += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
	}
	return sum;
}

TEST(RegionSimplifierTests, RaggedBlobsGiveClockwiseOutlinesNearTheirBoundary)
{
	// Ellipses with ragged rims and holes near the rim: the trace ends, and the outline runs clockwise
	// through boundary pixels or, where a chamfer became a corner, near them.
	std::mt19937 random(7);
	for (int round = 0; round < 40; round++) {
		SCOPED_TRACE(round);
		const double cx = 30 + random() % 20;
		const double cy = 30 + random() % 20;
		const double rx = 10 + random() % 20;
		const double ry = 10 + random() % 20;
		std::vector<bool> noise(100 * 100);
		for (size_t i = 0; i < noise.size(); i++) {
			noise[i] = random() % 4 == 0;
		}
		const auto region = TestImages::RegionOf(100, 100, [&](int x, int y) {
			const double d = (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry);
			return d <= 1 && !(d > 0.8 && noise[y * 100 + x]);
		});
		const TPoints polygon = simplify(region.Ptr(), 1.0, 10.0, 0.0);
		ASSERT_GE(polygon.size(), 3u);
		for (const CPoint& vertex : polygon) {
			EXPECT_TRUE(isNearBoundary(region.Ptr(), vertex, 15)) << vertex.x << ", " << vertex.y;
		}
		EXPECT_GT(doubledArea(polygon), 0);
	}
}

// A 3000 x 2000 comb on a 100-row base: 1,000 one-pixel teeth, each one pixel taller than the one on
// its left. Each chord of the outline is split next to its end, about 2,000 times in a row.
bool comb(int x, int y)
{
	constexpr int base = 1900;
	if (y >= base) {
		return true;
	}
	return x < 2000 && x % 2 == 0 && y >= base - x / 2;
}

void* simplifyComb(void* result)
{
	const auto region = TestImages::RegionOf(3000, 2000, comb);
	try {
		// No bend or area deletions: the polygon is what the splitting keeps.
		*static_cast<TPoints*>(result) = simplify(region.Ptr(), 1.0, 0.0, 0.0);
	} catch (...) {
		static_cast<TPoints*>(result)->clear();
	}
	return nullptr;
}

TEST(RegionSimplifierTests, LongRaggedOutlineOnASmallStack)
{
	// Splitting by recursion as deep as the chain needs more than this stack.
	pthread_attr_t attributes;
	ASSERT_EQ(pthread_attr_init(&attributes), 0);
	ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
	TPoints polygon;
	pthread_t thread;
	ASSERT_EQ(pthread_create(&thread, &attributes, &simplifyComb, &polygon), 0);
	ASSERT_EQ(pthread_join(thread, nullptr), 0);
	pthread_attr_destroy(&attributes);

	// Every tooth tip and every gap between teeth is a corner of the outline; the base's corners too.
	ASSERT_GT(polygon.size(), 1900u);
	const auto region = TestImages::RegionOf(3000, 2000, comb);
	for (const CPoint& vertex : polygon) {
		ASSERT_TRUE(isBoundaryPixel(region.Ptr(), vertex)) << vertex.x << ", " << vertex.y;
	}
	EXPECT_GT(doubledArea(polygon), 0);
	for (const CPoint corner : {CPoint(2999, 1900), CPoint(2999, 1999), CPoint(0, 1999)}) {
		EXPECT_NE(std::find(polygon.begin(), polygon.end(), corner), polygon.end())
		    << corner.x << ", " << corner.y;
	}
}

} // namespace
