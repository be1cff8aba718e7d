/*
 * Tests the steps of building a region's convex hull, first on hand-made cases and then on random
 * pixel sets. The steps run in order: the row ends of a region are collected into left and right
 * lists, joined into one closed boundary, and scanned for hull vertices. A second entry takes
 * points in any order. Random results are compared as vertex sets with a separate hull algorithm
 * and with OpenCV, and the finished hull region is checked for containment and equal bounds.
 */
#include <RegionConvexHull.h>

#include <LObj/Registry.h>

#include <InternalErrors.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <set>

using namespace Image;
using LObj::CArray;
using LObj::CPoint;

namespace {

using CPoints = std::vector<std::pair<int, int>>;

// Keeps the order of the vertices, so the comparisons in PartCases also fix the start and the
// direction.
CPoints asPairs(const Cobalt::GeometryOld::CPolygon& polygon)
{
	CPoints result;
	for (const CPoint& point : polygon) {
		result.push_back({point.x, point.y});
	}
	return result;
}

LObj::CPtr<IRegion> regionOf(const std::vector<CPoint>& pixels)
{
	LObj::CPtr<IRegion> region = LObj::CastOrFail<IRegion>(LObj::DoCreateObject(L"Image.Region"));
	for (const CPoint& pixel : pixels) {
		// Each pixel is a one-by-one rectangle with exclusive right and bottom. The random test
		// may list a pixel twice, which adds the same rectangle again.
		region->AddRect({pixel.x, pixel.y, pixel.x + 1, pixel.y + 1});
	}
	return region;
}

// The hull's vertex set by an independent method: Andrew's monotone chain, collinear points dropped.
std::set<std::pair<int, int>> referenceHull(std::vector<CPoint> points)
{
	std::sort(points.begin(), points.end(),
	          [](const CPoint& a, const CPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
	// unique removes only neighbouring duplicates, so the sort has to come first.
	points.erase(std::unique(points.begin(), points.end()), points.end());
	if (points.size() <= 2) {
		std::set<std::pair<int, int>> all;
		for (const CPoint& p : points) {
			all.insert({p.x, p.y});
		}
		return all;
	}
	const auto cross = [](const CPoint& o, const CPoint& a, const CPoint& b) {
		// The products are taken in 64 bits. The result is zero for points on one line, as for (0,
		// 0), (1, 1), (2, 2): 1 * 2 - 1 * 2. The chains pop on zero too, which drops collinear
		// points.
		return int64_t{a.x - o.x} * (b.y - o.y) - int64_t{a.y - o.y} * (b.x - o.x);
	};
	std::vector<CPoint> hull(2 * points.size());
	size_t k = 0;
	for (size_t i = 0; i < points.size(); i++) {
		while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
			k--;
		}
		hull[k++] = points[i];
	}
	// The way back starts at the point before the last, which already ends the first chain. The
	// limit t keeps that chain from being popped.
	for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
		while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
			k--;
		}
		hull[k++] = points[i];
	}
	std::set<std::pair<int, int>> result;
	// The last entry repeats the first point and is left out. For (0, 0), (1, 1), (2, 2) the
	// chains hold (0, 0), (2, 2), (0, 0), so two vertices remain.
	for (size_t i = 0; i + 1 < k; i++) {
		result.insert({hull[i].x, hull[i].y});
	}
	return result;
}

} // namespace

TEST(RegionConvexHullTests, PartCases)
{
	CArray<CPoint> left;
	CArray<CPoint> right;
	const auto square = regionOf({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}});
	GetRegionOrderedEndPoints(square.Ptr(), left, right);
	// A vertical run keeps only its first and last points, so (0, 1) is missing here and (2, 1)
	// below.
	EXPECT_EQ(left, (CArray<CPoint>{{0, 0}, {0, 2}}));
	EXPECT_EQ(right, (CArray<CPoint>{{2, 0}, {2, 2}}));
	CArray<CPoint> boundary;
	BuildEndPointsBoundary(left, right, boundary);
	// The boundary goes down the right side and then up the left one.
	EXPECT_EQ(boundary, (CArray<CPoint>{{2, 0}, {2, 2}, {0, 2}, {0, 0}}));
	Cobalt::GeometryOld::CPolygon hull;
	FindConvexHullVertices(boundary, hull);
	EXPECT_EQ(asPairs(hull), (CPoints{{2, 0}, {2, 2}, {0, 2}, {0, 0}}));

	// A diagonal gives a two-vertex hull; a repeated point and a straight continuation are popped.
	struct
	{
		CArray<CPoint> Boundary;
		CPoints Hull;
	} const scans[] = {
	    {{{0, 0}, {1, 1}, {2, 2}, {1, 1}}, {{0, 0}, {2, 2}}},
	    {{{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
	    {{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
	    {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
	};
	// In the last scan (1, 1) is a notch in the right side and is dropped when (2, 2) arrives.
	for (const auto& scan : scans) {
		FindConvexHullVertices(scan.Boundary, hull);
		EXPECT_EQ(asPairs(hull), scan.Hull);
	}

	// Negative x: the ends come back in the region's own coordinates; a gap breaks vertical runs.
	const auto shifted = regionOf({{-5, 0}, {-5, 1}, {-5, 3}, {-5, 4}, {-3, 4}});
	GetRegionOrderedEndPoints(shifted.Ptr(), left, right);
	EXPECT_EQ(left, (CArray<CPoint>{{-5, 0}, {-5, 1}, {-5, 3}, {-5, 4}}));
	// Only row 4 has two different ends, -5 and -3. Row 2 is empty, so rows 0 to 1 and 3 to 4 form
	// separate runs that each keep both ends.
	EXPECT_EQ(right, (CArray<CPoint>{{-5, 0}, {-5, 1}, {-5, 3}, {-3, 4}}));

	// The result starts at the leftmost point, and at the one with the greatest y among equals;
	// (0, 1) lies on the left side and is dropped.
	FindConvexHullUnorderedVertices({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}, hull);
	EXPECT_EQ(asPairs(hull), (CPoints{{0, 2}, {0, 0}, {2, 0}, {2, 2}}));
	FindConvexHullUnorderedVertices({{0, 0}, {2, 0}, {2, 0}, {0, 0}, {2, 2}, {0, 2}, {0, 1}, {0, 2}}, hull);
	EXPECT_EQ(asPairs(hull), (CPoints{{0, 2}, {0, 0}, {2, 0}, {2, 2}}));
	// One or two distinct points are returned as they are, without the three-vertex condition
	// tested below.
	FindConvexHullUnorderedVertices({{3, 3}, {3, 3}}, hull);
	EXPECT_EQ(asPairs(hull), (CPoints{{3, 3}}));
	FindConvexHullUnorderedVertices({{3, 3}, {1, 5}}, hull);
	EXPECT_EQ(asPairs(hull), (CPoints{{1, 5}, {3, 3}}));
	using TestSupport::ExpectInternalError;
	// Three or more points on one line leave fewer than three hull vertices.
	ExpectInternalError(
	    [&] {
		    FindConvexHullUnorderedVertices({{0, 0}, {1, 1}, {2, 2}}, hull);
	    },
	    "stack.Size() >= 3");
	ExpectInternalError([&] { FindConvexHullUnorderedVertices({}, hull); }, "!points.IsEmpty()");
	ExpectInternalError([&] { filterMiddlePoints({}, left); }, "!in.IsEmpty()");

	// One pixel high or wide: the region is its own hull.
	const auto row = regionOf({{0, 0}, {5, 0}});
	// The gap between pixels 0 and 5 stays unfilled.
	EXPECT_EQ(BuildRegionConvexHull(row.Ptr()), row);
	ExpectInternalError([&] { BuildRegionConvexHull(regionOf({}).Ptr()); }, "!region->IsEmpty()");
}

TEST(RegionConvexHullTests, HullsOfRandomPixelSetsEqualReferences)
{
	std::mt19937 random(17);
	for (int round = 0; round < 500; round++) {
		const int width = 2 + static_cast<int>(random() % 40);
		const int height = 2 + static_cast<int>(random() % 40);
		const int count = 2 + static_cast<int>(random() % 30);
		std::vector<CPoint> pixels;
		for (int i = 0; i < count; i++) {
			// The shift puts x between -20 and 20, so negative coordinates are covered as well.
			pixels.push_back({static_cast<int>(random() % width) - 20, static_cast<int>(random() % height)});
		}
		const LObj::CPtr<IRegion> region = regionOf(pixels);
		const LObj::CRect bounds = region->GetBoundingRect();
		// The hull region passes its own two checks (it holds the region, with the same bounds).
		const LObj::CPtr<IRegion> hullRegion = BuildRegionConvexHull(region.Ptr());
		ASSERT_EQ(hullRegion->GetBoundingRect(), bounds);
		ASSERT_TRUE(hullRegion->Contains(region.Ptr()));
		// Such regions come back as their own hull, so the vertex comparison is skipped for them.
		if (bounds.Width() == 1 || bounds.Height() == 1) {
			continue;
		}
		CArray<CPoint> left;
		CArray<CPoint> right;
		CArray<CPoint> boundary;
		GetRegionOrderedEndPoints(region.Ptr(), left, right);
		BuildEndPointsBoundary(left, right, boundary);
		Cobalt::GeometryOld::CPolygon hull;
		FindConvexHullVertices(boundary, hull);
		std::set<std::pair<int, int>> ours;
		for (const CPoint& vertex : hull) {
			ours.insert({vertex.x, vertex.y});
		}
		const auto expected = referenceHull(pixels);
		// Sets are compared because the algorithms may start at different vertices. Slanted lines
		// are included and must give their two ends.
		ASSERT_EQ(ours, expected) << round;
		// OpenCV on the pixel centres gives the same vertices.
		std::vector<cv::Point> cvPoints;
		for (const CPoint& pixel : pixels) {
			cvPoints.push_back({pixel.x, pixel.y});
		}
		std::vector<cv::Point> cvHull;
		cv::convexHull(cvPoints, cvHull);
		std::set<std::pair<int, int>> theirs;
		for (const cv::Point& p : cvHull) {
			theirs.insert({p.x, p.y});
		}
		if (expected.size() > 2) {
			EXPECT_EQ(ours, theirs) << round;
		}
		// The point-set hull agrees when the points are not all on one line.
		if (expected.size() > 2) {
			CArray<CPoint> points;
			for (const CPoint& pixel : pixels) {
				points.Add(pixel);
			}
			// Three or more points on one line would raise an internal error here, hence the
			// condition on the expected size.
			FindConvexHullUnorderedVertices(points, hull);
			std::set<std::pair<int, int>> unordered;
			for (const CPoint& vertex : hull) {
				unordered.insert({vertex.x, vertex.y});
			}
			EXPECT_EQ(unordered, expected) << round;
		}
	}
}
