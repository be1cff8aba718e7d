// Directed gradients and non-maximum suppression of a 4000 x 3000 gray image, against cv::Sobel
// with cv::magnitude and against cv::dilate with a comparison, on the same pixels.

#include "CvBridge.h"

#include <NonMaximumSuppression.h>
#include <OrientedGradientCalculator.h>

#include <BenchmarkRatios.h>

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace Image;
using namespace Image::EngineServices;

// Times two image operations on one blurred noise image, each beside an OpenCV equivalent. The
// pixels are generated once and shared; every benchmark prepares its inputs and reusable buffers
// before its loop, so conversion to the project's image type is not timed. Suppression is also
// checked for its result: its maxima must be among the pixels that OpenCV's dilation leaves
// unchanged.
constexpr int Width = 4000;
constexpr int Height = 3000;

// A smooth random texture: gradients of every strength and well separated local maxima.
const cv::Mat& Pixels()
{
	static const cv::Mat pixels = [] {
		cv::Mat noise(Height, Width, CV_8UC1);
		// Resets OpenCV's generator just before it is used, so the texture does not depend on
		// earlier random calls.
		cv::setRNGSeed(1);
		cv::randu(noise, 0, 256);
		cv::GaussianBlur(noise, noise, cv::Size(7, 7), 2.0);
		return noise;
	}();
	return pixels;
}

void DirectedGradients(benchmark::State& state)
{
	const LObj::CPtr<IImage> source = MatToImage(Pixels(), 300, 300);
	const cv::Mat blank(Height, Width, CV_8UC1, cv::Scalar(0));
	// The calculator is handed its three outputs, so they are made in the source's size before the
	// loop and overwritten by each iteration.
	LObj::CPtr<IImage> outputs[3] = {MatToImage(blank, 300, 300), MatToImage(blank, 300, 300),
	                                 MatToImage(blank, 300, 300)};
	COrientedGradientCalculator calculator;
	for (auto _ : state) {
		calculator.CalculateDirectedGradients(source.Ptr(), outputs[0].Ptr(), outputs[1].Ptr(),
		                                      outputs[2].Ptr());
		// Makes the compiler treat the written pixels as observed, so the stores cannot be
		// dropped.
		benchmark::ClobberMemory();
	}
}
BENCHMARK(DirectedGradients)->Unit(benchmark::kMillisecond);

void CvSobelMagnitude(benchmark::State& state)
{
	const cv::Mat& pixels = Pixels();
	cv::Mat dx, dy, magnitude;
	for (auto _ : state) {
		// Float output keeps the negative derivatives, which 8 bits would clip to zero, and
		// cv::magnitude accepts only floating-point input.
		cv::Sobel(pixels, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
		cv::Sobel(pixels, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
		cv::magnitude(dx, dy, magnitude);
		benchmark::DoNotOptimize(magnitude.data);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(CvSobelMagnitude)->Unit(benchmark::kMillisecond);

void NonMaximumSuppression(benchmark::State& state)
{
	const LObj::CPtr<IImage> source = MatToImage(Pixels(), 300, 300);
	CNonMaximumSuppressioner suppressioner(2, 2);
	for (auto _ : state) {
		LObj::CArray<CPointWithWeight> maxima;
		suppressioner.DoNonMaximumSupression(source.Ptr(), maxima);
		benchmark::DoNotOptimize(maxima.GetPtr());
	}
}
BENCHMARK(NonMaximumSuppression)->Unit(benchmark::kMillisecond);

void CvDilateCompare(benchmark::State& state)
{
	const cv::Mat& pixels = Pixels();
	// The peer of the suppressioner's (2, 2): two pixels to each side of the centre give 2 + 1 + 2
	// = 5.
	const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
	cv::Mat dilated, maxima;
	std::vector<cv::Point> points;
	for (auto _ : state) {
		cv::dilate(pixels, dilated, kernel);
		// Dilation takes the maximum of the 5 x 5 window, so a pixel equal to its dilation has no
		// larger neighbour there. On a flat patch this holds for many pixels at once.
		cv::compare(pixels, dilated, maxima, cv::CMP_EQ);
		cv::findNonZero(maxima, points);
		benchmark::DoNotOptimize(points.data());
	}
}
BENCHMARK(CvDilateCompare)->Unit(benchmark::kMillisecond);

// Each of our maxima is a pixel that its 5 x 5 dilation leaves unchanged (OpenCV's list also has the
// other pixels of plateaus and of blocks, which ours keeps one of).
std::string maximaAmongPeers()
{
	const LObj::CPtr<IImage> source = MatToImage(Pixels(), 300, 300);
	LObj::CArray<CPointWithWeight> maxima;
	CNonMaximumSuppressioner(2, 2).DoNonMaximumSupression(source.Ptr(), maxima);
	cv::Mat dilated;
	cv::dilate(Pixels(), dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
	int outside = 0;
	for (const CPointWithWeight& point : maxima) {
		// cv::Mat::at takes the row first, hence y before x.
		outside += Pixels().at<uint8_t>(point.y, point.x) != dilated.at<uint8_t>(point.y, point.x) ? 1 : 0;
	}
	std::printf("%d maxima, %d pixels equal to their dilation\n", maxima.Size(),
	            cv::countNonZero(Pixels() == dilated));
	// An empty list fails as well; otherwise finding nothing would pass, since no maximum would
	// then lie outside.
	return maxima.Size() > 0 && outside == 0 ? std::string()
	                                         : std::to_string(outside) + " of our maxima are not OpenCV's";
}

} // namespace

int main(int argc, char** argv)
{
	// Zero turns OpenCV's threading off, so its functions run sequentially. It has to be set
	// before the benchmarks start.
	cv::setNumThreads(0);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {
	        {"DirectedGradients", "CvSobelMagnitude"},
	        {"NonMaximumSuppression", "CvDilateCompare", maximaAmongPeers},
	    },
	    "Directed gradients and non-maximum suppression against OpenCV on a 4000 x 3000 image");
}
