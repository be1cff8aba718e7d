#include <BenchmarkRatios.h>

#include <opencv2/core.hpp>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {
	                                              {"BMP2RLE", "CvCountNonZero"},
	                                              {"RLE2BMP", "CvCountNonZero"},
	                                              {"LineOr", "CvBitwiseOr"},
	                                              {"ResizeHalf", "CvResizeAreaHalf"},
	                                              {"ResizeOneAndHalf", "CvResizeAreaOneAndHalf"},
	                                              {"Transpose", "CvTranspose"},
	                                              {"VerticalExpand", "CvDilateColumn"},
	                                              {"VerticalContract", "CvErodeColumn"},
	                                          },
	                                          "Run-length rows and images against OpenCV on the same pixels");
}
