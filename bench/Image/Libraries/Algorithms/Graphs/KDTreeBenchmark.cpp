// Nearest-point and rectangle queries on 100,000 random points: the module's 2-d tree against an
// exact single KD-tree of cv::flann (the randomized KD-tree index misses points in radius searches
// even with unlimited checks). FLANN has no rectangle query, so its side answers one with a
// radius search over the rectangle's circumscribed circle and keeps the points inside the rectangle.
// Prints the time ratio of each kind of query.

#include <KDTree.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int PointCount = 100000;
constexpr int QueryCount = 1000;
constexpr int Range = 100000;
// Far more than a query rectangle's circumscribed circle holds at this density (about 150 at most).
constexpr int MaxRadiusResults = 4096;

struct CData
{
	LObj::CArray<LObj::CPoint> Points;
	cv::Mat Features;
	std::vector<LObj::CPoint> Queries;
	std::vector<LObj::CRect> Rects;
};

const CData& data()
{
	static const CData instance = [] {
		CData d;
		std::mt19937 random(17);
		std::uniform_int_distribution<int> coordinate(0, Range - 1);
		std::uniform_int_distribution<int> side(1, 2000);
		d.Features.create(PointCount, 2, CV_32F);
		for (int i = 0; i < PointCount; i++) {
			const LObj::CPoint p(coordinate(random), coordinate(random));
			d.Points.Add(p);
			d.Features.at<float>(i, 0) = static_cast<float>(p.x);
			d.Features.at<float>(i, 1) = static_cast<float>(p.y);
		}
		for (int i = 0; i < QueryCount; i++) {
			const LObj::CPoint q(coordinate(random), coordinate(random));
			d.Queries.push_back(q);
			d.Rects.emplace_back(q.x, q.y, q.x + side(random), q.y + side(random));
		}
		return d;
	}();
	return instance;
}

const Image::C2DTree<LObj::CPoint>& tree()
{
	static const Image::C2DTree<LObj::CPoint> instance = [] {
		Image::C2DTree<LObj::CPoint> t;
		t.Build(data().Points);
		return t;
	}();
	return instance;
}

cv::flann::Index& flannIndex()
{
	static cv::flann::Index instance = [] {
		cv::flann::IndexParams params;
		params.setAlgorithm(cvflann::FLANN_INDEX_KDTREE_SINGLE);
		params.setInt("leaf_max_size", 10);
		params.setBool("reorder", true);
		params.setInt("dim", -1);
		return cv::flann::Index(data().Features, params, cvflann::FLANN_DIST_L2);
	}();
	return instance;
}

// Exact search: every leaf that can hold a closer point is checked.
const cv::flann::SearchParams& exact()
{
	static const cv::flann::SearchParams params(cvflann::FLANN_CHECKS_UNLIMITED, 0, false);
	return params;
}

// The index of FLANN's nearest point.
int flannNearestIndex(const LObj::CPoint& q)
{
	static thread_local std::vector<float> query(2);
	static thread_local std::vector<int> indices(1);
	static thread_local std::vector<float> distances(1);
	query[0] = static_cast<float>(q.x);
	query[1] = static_cast<float>(q.y);
	flannIndex().knnSearch(query, indices, distances, 1, exact());
	return indices[0];
}

// FLANN's points in the rectangle: those of the radius search over its circumscribed circle.
int flannPointsInRect(const LObj::CRect& rect)
{
	static thread_local std::vector<float> query(2);
	static thread_local std::vector<int> indices(MaxRadiusResults);
	static thread_local std::vector<float> distances(MaxRadiusResults);
	const double halfWidth = rect.Width() / 2.0;
	const double halfHeight = rect.Height() / 2.0;
	query[0] = static_cast<float>(rect.left + halfWidth);
	query[1] = static_cast<float>(rect.top + halfHeight);
	// FLANN's L2 radius is squared.
	const double radius = halfWidth * halfWidth + halfHeight * halfHeight + 1;
	const int count = flannIndex().radiusSearch(query, indices, distances, radius, MaxRadiusResults, exact());
	int inside = 0;
	for (int i = 0; i < count; i++) {
		inside += rect.PtInRect(data().Points[indices[i]]) ? 1 : 0;
	}
	return inside;
}

int treePointsInRect(const LObj::CRect& rect)
{
	static thread_local LObj::CArray<LObj::CPoint> found;
	tree().FindPointsInRect(rect, found);
	return found.Size();
}

void treeNearest(benchmark::State& state)
{
	for (auto _ : state) {
		int64_t sum = 0;
		for (const LObj::CPoint& q : data().Queries) {
			sum += tree().FindNearestPoint(q).x;
		}
		benchmark::DoNotOptimize(sum);
	}
}
BENCHMARK(treeNearest)->Unit(benchmark::kMicrosecond);

void flannNearest(benchmark::State& state)
{
	for (auto _ : state) {
		int64_t sum = 0;
		for (const LObj::CPoint& q : data().Queries) {
			sum += flannNearestIndex(q);
		}
		benchmark::DoNotOptimize(sum);
	}
}
BENCHMARK(flannNearest)->Unit(benchmark::kMicrosecond);

void treeRect(benchmark::State& state)
{
	int64_t total = 0;
	for (auto _ : state) {
		total = 0;
		for (const LObj::CRect& rect : data().Rects) {
			total += treePointsInRect(rect);
		}
	}
	state.counters["found"] = static_cast<double>(total);
}
BENCHMARK(treeRect)->Unit(benchmark::kMicrosecond);

void flannRect(benchmark::State& state)
{
	int64_t total = 0;
	for (auto _ : state) {
		total = 0;
		for (const LObj::CRect& rect : data().Rects) {
			total += flannPointsInRect(rect);
		}
	}
	state.counters["found"] = static_cast<double>(total);
}
BENCHMARK(flannRect)->Unit(benchmark::kMicrosecond);

int64_t squaredDistance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	const int64_t dx = a.x - b.x;
	const int64_t dy = a.y - b.y;
	return dx * dx + dy * dy;
}

// Both find a nearest point (one of equally near ones) for every query.
std::string sameNearest()
{
	for (const LObj::CPoint& q : data().Queries) {
		if (squaredDistance(q, tree().FindNearestPoint(q)) !=
		    squaredDistance(q, data().Points[flannNearestIndex(q)])) {
			return "the nearest points of (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ") differ";
		}
	}
	return {};
}

std::string samePointsInRects()
{
	for (const LObj::CRect& rect : data().Rects) {
		const int ours = treePointsInRect(rect);
		const int peer = flannPointsInRect(rect);
		if (ours != peer) {
			return std::to_string(ours) + " points in a rectangle against " + std::to_string(peer);
		}
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Build both indices before timing.
	tree();
	flannIndex();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"treeNearest", "flannNearest", sameNearest}, {"treeRect", "flannRect", samePointsInRects}},
	    "The 2-d point tree against an exact k-d tree of FLANN");
}
