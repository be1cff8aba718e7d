// The convex hull of 10^5 random points and the intersection of two 20-gons: ours against OpenCV's
// convexHull and intersectConvexConvex in the same run; prints the time ratios.

#include <BenchmarkRatios.h>
#include <Cobalt.Geometry.PolygonRelations.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Cobalt::Geometry;

namespace {

// The points are drawn once with a fixed seed, so both hull benchmarks and the comparison work on
// the same input; the benchmarks call this before their timed loop.
const std::vector<LObj::CPoint>& hullInput()
{
	static const std::vector<LObj::CPoint> points = [] {
		std::mt19937 random(1);
		std::uniform_int_distribution<int> coordinate(-1000000, 1000000);
		std::vector<LObj::CPoint> result(100000);
		for (LObj::CPoint& point : result) {
			point = LObj::CPoint(coordinate(random), coordinate(random));
		}
		return result;
	}();
	return points;
}

// A regular-ish 20-gon with jittered radii, turned and moved so that the two overlap in general position.
std::vector<CFPoint> twentyGon(double centreX, double turn, int seed)
{
	std::mt19937 random(seed);
	std::uniform_real_distribution<double> radius(90, 110);
	std::vector<CFPoint> result;
	for (int k = 0; k < 20; k++) {
		// The step is 18 degrees: with turn 0, k = 5 lies at 90 degrees, at a distance between 90
		// and 110.
		const double angle = turn + 2 * std::numbers::pi * k / 20;
		const double r = radius(random);
		result.emplace_back(float(centreX + r * std::cos(angle)), float(r * std::sin(angle)));
	}
	return result;
}

// Built on first use and shared by the benchmarks and the area check; which must be 0 or 1.
const CFConvexPolygon& polygon(int which)
{
	static const CFConvexPolygon polygons[2] = {
	    [] {
		    const auto points = twentyGon(0, 0, 2);
		    return CFConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
	    }(),
	    [] {
		    // The centres are 60 apart and the radii about 90 or more, so the polygons overlap;
		    // the turn of 0.1 radian, about 5.7 degrees against a step of 18, keeps the corners
		    // from lining up.
		    const auto points = twentyGon(60, 0.1, 3);
		    return CFConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size()));
	    }(),
	};
	return polygons[which];
}

// Taken from the built polygon, not from the raw points, so OpenCV gets the same corners as our
// intersection; intersectConvexConvex needs convex input.
std::vector<cv::Point2f> contour(int which)
{
	std::vector<cv::Point2f> result;
	for (const CFPoint& point : polygon(which)) {
		result.emplace_back(float(point.x), float(point.y));
	}
	return result;
}

void ourHull(benchmark::State& state)
{
	const std::vector<LObj::CPoint>& points = hullInput();
	for (auto _ : state) {
		// Using the size keeps the compiler from dropping the construction, which is timed
		// together with the destruction.
		benchmark::DoNotOptimize(
		    CConvexPolygon::ConstructFromPointsArray(points.data(), int(points.size())).Size());
	}
}
BENCHMARK(ourHull)->Unit(benchmark::kMillisecond);

void openCvHull(benchmark::State& state)
{
	// Converted before the loop, so the conversion is not timed.
	std::vector<cv::Point> points;
	for (const LObj::CPoint& point : hullInput()) {
		points.emplace_back(point.x, point.y);
	}
	std::vector<cv::Point> hull;
	for (auto _ : state) {
		cv::convexHull(points, hull);
		benchmark::DoNotOptimize(hull.size());
	}
}
BENCHMARK(openCvHull)->Unit(benchmark::kMillisecond);

void ourIntersection(benchmark::State& state)
{
	for (auto _ : state) {
		// The area is included because intersectConvexConvex computes and returns it as well.
		benchmark::DoNotOptimize(Intersect(polygon(0), polygon(1)).Area());
	}
}
BENCHMARK(ourIntersection);

void openCvIntersection(benchmark::State& state)
{
	const std::vector<cv::Point2f> first = contour(0);
	const std::vector<cv::Point2f> second = contour(1);
	std::vector<cv::Point2f> common;
	for (auto _ : state) {
		benchmark::DoNotOptimize(cv::intersectConvexConvex(first, second, common, true));
	}
}
BENCHMARK(openCvIntersection);

// The same hull corners, whatever the first one and the turning sense.
std::string sameHull()
{
	std::vector<cv::Point> points;
	for (const LObj::CPoint& point : hullInput()) {
		points.emplace_back(point.x, point.y);
	}
	std::vector<cv::Point> peer;
	cv::convexHull(points, peer);
	std::vector<std::pair<int, int>> theirs;
	for (const cv::Point& point : peer) {
		theirs.emplace_back(point.x, point.y);
	}
	std::vector<std::pair<int, int>> ours;
	for (const LObj::CPoint& point :
	     CConvexPolygon::ConstructFromPointsArray(hullInput().data(), int(hullInput().size()))) {
		ours.emplace_back(point.x, point.y);
	}
	// Sorted as coordinate pairs, the corners compare regardless of order: (1,1), (0,0), (1,0)
	// matches (0,0), (1,0), (1,1).
	std::sort(ours.begin(), ours.end());
	std::sort(theirs.begin(), theirs.end());
	// On a difference only the corner counts are given; they can be equal although the corners
	// differ.
	return ours == theirs
	           ? ""
	           : "hull corners: " + std::to_string(ours.size()) + " against " + std::to_string(theirs.size());
}

std::string sameIntersection()
{
	std::vector<cv::Point2f> common;
	const double peer = cv::intersectConvexConvex(contour(0), contour(1), common, true);
	const double ours = Intersect(polygon(0), polygon(1)).Area();
	// The tolerance is relative, since OpenCV computes in float: an area of 20000 may differ by 2.
	// A peer area of 0 fails, so two empty intersections do not pass as agreement.
	return peer > 0 && std::abs(ours - peer) <= 1e-4 * peer
	           ? ""
	           : "intersection areas " + std::to_string(ours) + " and " + std::to_string(peer);
}

} // namespace

int main(int argc, char** argv)
{
	// An item names our benchmark, OpenCV's and the check of their results; the names must equal
	// the functions registered with BENCHMARK above.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"ourHull", "openCvHull", sameHull}, {"ourIntersection", "openCvIntersection", sameIntersection}},
	    "Convex hull of 10^5 points and intersection of two 20-gons against OpenCV");
}
