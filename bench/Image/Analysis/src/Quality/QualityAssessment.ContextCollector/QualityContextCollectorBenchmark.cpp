// The quality context of a rendered 2480 x 3508 page (an A4 page at 300 dpi) in blocks of 32 pixels,
// against the variance of its Laplacian (cv::Laplacian + cv::meanStdDev), the usual one-pass
// sharpness measure, on the same pixels as a cost reference. Prints ours over the peer's time.

#include <BenchmarkRatios.h>
#include <QualityAssessmentContextCollector.h>
#include <RenderedPage.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace QualityBenchmarks;

double laplacianVariance()
{
	cv::Mat laplacian;
	cv::Laplacian(RenderedPage(), laplacian, CV_64F);
	cv::Scalar mean;
	cv::Scalar deviation;
	cv::meanStdDev(laplacian, mean, deviation);
	return deviation[0] * deviation[0];
}

void contextOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "text blocks", TextBlocksOfRenderedPage);
}
BENCHMARK(contextOurs)->Unit(benchmark::kMillisecond);

void laplacianVariancePeer(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "variance", laplacianVariance);
}
BENCHMARK(laplacianVariancePeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Both sides must see the page's text before they are timed: ours as text blocks of the
	// 77 x 109 grid, the peer as edges.
	const int textBlocks = TextBlocksOfRenderedPage();
	const double variance = laplacianVariance();
	std::printf("ours: %d text blocks of %d; Laplacian variance %.1f\n", textBlocks,
	            ((PageWidth - 2) / BlockSize) * ((PageHeight - 2) / BlockSize), variance);
	if (textBlocks < 1000 || variance <= 0) {
		std::fprintf(stderr, "the page's text was not seen\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"contextOurs", "laplacianVariancePeer"}},
	    "The quality context of a 2480 x 3508 page in blocks of 32, ours "
	    "over the variance of the Laplacian (goal <= 3)");
}
