// The simplified outline of a 3000 x 2000 segmentation mask against OpenCV's findContours and
// approxPolyDP on the same pixels, with the same tolerance of one pixel: ours splits chords only (no
// angle threshold, no area to lose), as approxPolyDP does. The simplifier with an angle threshold of
// 45 degrees and a fifth of the area to lose, which gives a far coarser outline, is timed beside.

#include <BenchmarkRatios.h>
#include <RegionSimplifier.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Width = 3000;
constexpr int Height = 2000;

// A page-sized blob whose rim is ragged at several scales: long waves, short teeth and per-angle
// jitter, as a segmentation network's mask of a document would be.
const cv::Mat1b& mask()
{
	static const cv::Mat1b result = [] {
		constexpr int bins = 8192;
		std::vector<double> jitter(bins);
		std::mt19937 random(11);
		for (double& value : jitter) {
			value = static_cast<double>(random() % 9) - 4;
		}
		cv::Mat1b image(Height, Width, uchar{0});
		for (int y = 0; y < Height; y++) {
			for (int x = 0; x < Width; x++) {
				const double dx = (x - Width / 2.0) / 1.4;
				const double dy = y - Height / 2.0;
				const double angle = std::atan2(dy, dx);
				const int bin =
				    static_cast<int>((angle + std::numbers::pi) / (2 * std::numbers::pi) * (bins - 1));
				const double radius =
				    880 + 40 * std::sin(37 * angle) + 12 * std::sin(211 * angle) + jitter[bin];
				image(y, x) = std::hypot(dx, dy) <= radius ? 255 : 0;
			}
		}
		return image;
	}();
	return result;
}

void simplify(benchmark::State& state, double angleThreshold, double areaFraction)
{
	const auto region = TestImages::RegionOf(mask());
	const Image::CRegionSimplifier simplifier;
	LObj::CArray<LObj::CPoint> polygon;
	for (auto _ : state) {
		polygon.DeleteAll();
		simplifier.CreatePolygonApproximation(region.Ptr(), 1.0, angleThreshold, areaFraction, polygon);
		benchmark::DoNotOptimize(polygon.GetPtr());
	}
	state.counters["vertices"] = polygon.Size();
}
BENCHMARK_CAPTURE(simplify, chords, 0.0, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simplify, angleAndArea, 45.0, 0.2)->Unit(benchmark::kMillisecond);

// The largest outer contour of the mask.
const std::vector<cv::Point>& largestContour(std::vector<std::vector<cv::Point>>& contours)
{
	size_t largest = 0;
	for (size_t i = 1; i < contours.size(); i++) {
		if (contours[i].size() > contours[largest].size()) {
			largest = i;
		}
	}
	return contours[largest];
}

// The outer contour of every pixel, then the Douglas-Peucker reduction of the largest one.
void openCvContourAndApproximation(benchmark::State& state)
{
	std::vector<std::vector<cv::Point>> contours;
	std::vector<cv::Point> polygon;
	size_t outline = 0;
	for (auto _ : state) {
		cv::findContours(mask(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
		const std::vector<cv::Point>& outer = largestContour(contours);
		outline = outer.size();
		cv::approxPolyDP(outer, polygon, 1.0, true);
		benchmark::DoNotOptimize(polygon.data());
	}
	state.counters["vertices"] = static_cast<double>(polygon.size());
	state.counters["outline"] = static_cast<double>(outline);
}
BENCHMARK(openCvContourAndApproximation)->Unit(benchmark::kMillisecond);

// The share of the mask's pixels that the filled polygon gets wrong.
double missedShare(const std::vector<cv::Point>& polygon)
{
	cv::Mat1b filled(Height, Width, uchar{0});
	cv::fillPoly(filled, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
	cv::Mat1b wrong;
	cv::bitwise_xor(filled, mask(), wrong);
	return static_cast<double>(cv::countNonZero(wrong)) / cv::countNonZero(mask());
}

// Both outlines hold the mask within a hundredth of its pixels (a pixel's tolerance along a rim of
// some 7000 pixels, and the specks off the rim that neither outlines) with nearly as many vertices.
std::string sameOutline()
{
	LObj::CArray<LObj::CPoint> ours;
	Image::CRegionSimplifier().CreatePolygonApproximation(TestImages::RegionOf(mask()).Ptr(), 1.0, 0.0, 0.0,
	                                                      ours);
	std::vector<cv::Point> oursPolygon;
	for (const LObj::CPoint& point : ours) {
		oursPolygon.emplace_back(point.x, point.y);
	}
	std::vector<std::vector<cv::Point>> contours;
	cv::findContours(mask(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
	std::vector<cv::Point> peerPolygon;
	cv::approxPolyDP(largestContour(contours), peerPolygon, 1.0, true);
	const double oursMissed = missedShare(oursPolygon);
	const double peerMissed = missedShare(peerPolygon);
	const size_t fewer = std::min(oursPolygon.size(), peerPolygon.size());
	const size_t more = std::max(oursPolygon.size(), peerPolygon.size());
	if (oursMissed > 0.01 || peerMissed > 0.01 || more > fewer + fewer / 10) {
		return "the outlines of " + std::to_string(oursPolygon.size()) + " and " +
		       std::to_string(peerPolygon.size()) + " vertices miss " + std::to_string(oursMissed) + " and " +
		       std::to_string(peerMissed) + " of the mask";
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"simplify/chords", "openCvContourAndApproximation", sameOutline}},
	    "Outline of a 3000 x 2000 mask: region simplifier against "
	    "cv::findContours + cv::approxPolyDP");
}
