// The simplified outline of a 3000 x 2000 segmentation mask against OpenCV's findContours and
// approxPolyDP on the same pixels, with the same tolerance of one pixel.

#include <BenchmarkRatios.h>
#include <RegionSimplifier.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <random>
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

void regionSimplifier(benchmark::State& state)
{
	const auto region = TestImages::RegionOf(mask());
	const Image::CRegionSimplifier simplifier;
	LObj::CArray<LObj::CPoint> polygon;
	for (auto _ : state) {
		polygon.DeleteAll();
		simplifier.CreatePolygonApproximation(region.Ptr(), 1.0, 45.0, 0.2, polygon);
		benchmark::DoNotOptimize(polygon.GetPtr());
	}
	state.counters["vertices"] = polygon.Size();
}
BENCHMARK(regionSimplifier)->Unit(benchmark::kMillisecond);

// The outer contour of every pixel, then the Douglas-Peucker reduction of the largest one.
void openCvContourAndApproximation(benchmark::State& state)
{
	std::vector<std::vector<cv::Point>> contours;
	std::vector<cv::Point> polygon;
	size_t outline = 0;
	for (auto _ : state) {
		cv::findContours(mask(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
		size_t largest = 0;
		for (size_t i = 1; i < contours.size(); i++) {
			if (contours[i].size() > contours[largest].size()) {
				largest = i;
			}
		}
		outline = contours[largest].size();
		cv::approxPolyDP(contours[largest], polygon, 1.0, true);
		benchmark::DoNotOptimize(polygon.data());
	}
	state.counters["vertices"] = static_cast<double>(polygon.size());
	state.counters["outline"] = static_cast<double>(outline);
}
BENCHMARK(openCvContourAndApproximation)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"regionSimplifier", "openCvContourAndApproximation"}},
	                                          "Outline of a 3000 x 2000 mask: region simplifier against "
	                                          "cv::findContours + cv::approxPolyDP");
}
