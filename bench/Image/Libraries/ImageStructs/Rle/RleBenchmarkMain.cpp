/*
 * Hands the shared ratio runner pairs of benchmark names, each with a function that compares the
 * two sides' results and returns an empty string on agreement. The two resize checks tolerate a
 * small difference; the others demand equality. OpenCV runs sequentially.
 */
#include "PageFixture.h"

#include <BenchmarkRatios.h>

#include <opencv2/core.hpp>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	using namespace RleBench;
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {
	        {"BMP2RLE", "PlainBitsToRuns", SameRuns},
	        {"RLE2BMP", "PlainRunsToBits", SameBits},
	        {"LineOr", "CvBitwiseOr", SameUnion},
	        {"ResizeHalf", "CvResizeAreaHalf", SameHalf},
	        {"ResizeOneAndHalf", "CvResizeAreaOneAndHalf", SameOneAndHalf},
	        {"Transpose", "CvTranspose", SameTranspose},
	        {"VerticalExpand", "CvDilateColumn", SameExpansion},
	        {"VerticalContract", "CvErodeColumn", SameContraction},
	    },
	    "Run-length rows and images against peers giving the same pixels");
}
