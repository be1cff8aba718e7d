// The banded region's 4-connected parts and least-area rotated rectangle against OpenCV's
// connectedComponents and minAreaRect on the same pixels.

#include <BenchmarkRatios.h>
#include <RegionConvexHull.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using LObj::CArray;
using LObj::CRect;

// A text-like page: many small blobs, 1,600 × 2,200 pixels.
const cv::Mat1b& page()
{
	// Corners stay below 1580 and 2180, and the centre is shifted by 8, so blobs lie in the page
	// or barely cross its top and left edges, where the drawing clips them. Blobs may overlap and
	// merge, so the number of parts isn't the 6000 drawn.
	static const cv::Mat1b mask = [] {
		cv::Mat1b result(2200, 1600, uchar{0});
		std::mt19937 random(3);
		for (int i = 0; i < 6000; i++) {
			const cv::Point corner(static_cast<int>(random() % 1580), static_cast<int>(random() % 2180));
			cv::ellipse(result, corner + cv::Point(8, 8), cv::Size(3 + random() % 6, 3 + random() % 8),
			            static_cast<double>(random() % 180), 0, 360, 1, cv::FILLED);
		}
		return result;
	}();
	return mask;
}

// Turns each maximal horizontal run of nonzero pixels into a rectangle one row high, with right
// and bottom exclusive: pixels 3 to 5 set in row 7 give {3, 7, 6, 8}. The rectangles are disjoint
// and come row by row, left to right.
Rgn::CRegion regionOf(const cv::Mat1b& mask)
{
	CArray<CRect> rects;
	for (int y = 0; y < mask.rows; y++) {
		const uchar* row = mask[y];
		// The header has no increment: a zero pixel advances x by one, a run advances it to the
		// first pixel past its end.
		for (int x = 0; x < mask.cols;) {
			if (row[x] == 0) {
				x++;
				continue;
			}
			const int start = x;
			while (x < mask.cols && row[x] != 0) {
				x++;
			}
			rects.Add({start, y, x, y + 1});
		}
	}
	return Rgn::CRegion(rects);
}

const Rgn::CRegion& pageRegion()
{
	static const Rgn::CRegion region = regionOf(page());
	return region;
}

// One tilted blob for the rotated rectangle.
const cv::Mat1b& blob()
{
	// The tilt of 27 degrees keeps the least-area rectangle from being the plain bounding box.
	// With half-axes of 250 and 90 around the centre, the ellipse stays inside the mask.
	static const cv::Mat1b mask = [] {
		cv::Mat1b result(600, 600, uchar{0});
		cv::ellipse(result, cv::Point(300, 300), cv::Size(250, 90), 27, 0, 360, 1, cv::FILLED);
		return result;
	}();
	return mask;
}

void regionParts(benchmark::State& state)
{
	CArray<Rgn::CRegion> parts;
	for (auto _ : state) {
		pageRegion().GetConnectedRegions(parts, 0);
		benchmark::DoNotOptimize(parts.Size());
	}
	state.counters["parts"] = parts.Size();
}
BENCHMARK(regionParts)->Unit(benchmark::kMillisecond);

void openCvComponents(benchmark::State& state)
{
	cv::Mat1i labels;
	int count = 0;
	for (auto _ : state) {
		count = cv::connectedComponents(page(), labels, 4, CV_32S);
		benchmark::DoNotOptimize(labels.data);
	}
	// The count includes label 0, the background, which isn't a part.
	state.counters["parts"] = count - 1;
}
BENCHMARK(openCvComponents)->Unit(benchmark::kMillisecond);

void regionRotatedRect(benchmark::State& state)
{
	const Rgn::CRegion region = regionOf(blob());
	for (auto _ : state) {
		// The copy is made inside the timed loop, so its cost is part of the measured time.
		Rgn::CRegion fresh = region; // the result is cached per content
		benchmark::DoNotOptimize(fresh.BuildMinimumAreaRotatedRect().Angle);
	}
}
BENCHMARK(regionRotatedRect)->Unit(benchmark::kMicrosecond);

// The end pixels of the blob's runs: what our hull is built from, and all minAreaRect needs.
std::vector<cv::Point> runEnds()
{
	CArray<CRect> runs;
	regionOf(blob()).GetRects(runs);
	std::vector<cv::Point> points;
	for (const CRect& run : runs) {
		points.emplace_back(run.left, run.top);
		// The right side is exclusive, so the last pixel is right - 1. A run one pixel wide adds
		// the same point twice, which doesn't change the hull.
		points.emplace_back(run.right - 1, run.top);
	}
	return points;
}

// OpenCV gets the runs' end pixels (found before timing), as minAreaRect takes points.
void openCvMinAreaRect(benchmark::State& state)
{
	const std::vector<cv::Point> points = runEnds();
	for (auto _ : state) {
		benchmark::DoNotOptimize(cv::minAreaRect(points).angle);
	}
}
BENCHMARK(openCvMinAreaRect)->Unit(benchmark::kMicrosecond);

// Compares only the number of parts, not their pixels. The text is empty when the counts agree and
// names both when they don't.
std::string sameParts()
{
	CArray<Rgn::CRegion> parts;
	pageRegion().GetConnectedRegions(parts, 0);
	cv::Mat1i labels;
	const int count = cv::connectedComponents(page(), labels, 4, CV_32S) - 1;
	return parts.Size() == count ? std::string()
	                             : std::to_string(parts.Size()) + " parts against " + std::to_string(count);
}

// The same rectangle within the rounding of our integer corners: areas within 2 %.
std::string sameRectangles()
{
	const Rgn::CRotatedRect ours = regionOf(blob()).BuildMinimumAreaRotatedRect();
	// Shoelace sum over the corners taken in order around the rectangle. Corners (0,0), (4,0),
	// (4,3), (0,3) add 0 + 12 + 12 + 0 = 24, so the area is 12. The sign depends on the direction
	// of travel, hence the absolute value below.
	double twiceArea = 0;
	for (int i = 0; i < 4; i++) {
		const LObj::CPoint& a = ours.Corners[i];
		const LObj::CPoint& b = ours.Corners[(i + 1) % 4];
		twiceArea += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
	}
	const double area = std::abs(twiceArea) / 2;
	const double theirs = cv::minAreaRect(runEnds()).size.area();
	// Only the areas are compared, so a differing angle or position would pass unnoticed here.
	return std::abs(area - theirs) <= 0.02 * theirs
	           ? std::string()
	           : "areas " + std::to_string(area) + " against " + std::to_string(theirs);
}

} // namespace

int main(int argc, char** argv)
{
	// Keeps OpenCV to one thread, since connectedComponents can split its work over several and
	// the ratio would then depend on the number of cores.
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"regionParts", "openCvComponents", sameParts},
	     {"regionRotatedRect", "openCvMinAreaRect", sameRectangles}},
	    "Banded region parts against OpenCV on the same pixels, rotated rectangle on the same run ends");
}
