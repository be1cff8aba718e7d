/*
 * Runs the registered benchmarks with OpenCV kept sequential, then prints each operation's time
 * over its peer's. Names must match the registered ones exactly: the reporter skips a pair when
 * either time is absent.
 */
#include "RatioReporter.h"

#include <opencv2/core.hpp>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	benchmark::Initialize(&argc, argv);
	RleBench::CRatioReporter reporter({
	    {"BMP2RLE", "CvCountNonZero"},
	    {"RLE2BMP", "CvCountNonZero"},
	    {"LineOr", "CvBitwiseOr"},
	    {"ResizeHalf", "CvResizeAreaHalf"},
	    {"ResizeOneAndHalf", "CvResizeAreaOneAndHalf"},
	    {"Transpose", "CvTranspose"},
	    {"VerticalExpand", "CvDilateColumn"},
	    {"VerticalContract", "CvErodeColumn"},
	});
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
