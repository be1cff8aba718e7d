// Conversion between packed bitmaps and run-length rows, and the union of two pages row by row,
// against byte-mask OpenCV operations over the same page.

#include "PageFixture.h"

#include <RLELine.h>

#include <opencv2/core.hpp>

#include <benchmark/benchmark.h>

namespace {

using Image::CRleStroke;
using namespace RleBench;

void BMP2RLE(benchmark::State& state)
{
	const CPages& pages = Pages();
	std::vector<CRleStroke> lines(pages.LinesA.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    RLELine::BMP2RLE(pages.BitsA.data(), PageWidth, lines.data(), true, 4, PageHeight));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BMP2RLE)->Unit(benchmark::kMillisecond);

void RLE2BMP(benchmark::State& state)
{
	const CPages& pages = Pages();
	std::vector<uint8_t> bits(pages.BitsA.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    RLELine::RLE2BMP(pages.LinesA.data(), bits.data(), PageWidth, true, 4, PageHeight));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(RLE2BMP)->Unit(benchmark::kMillisecond);

void LineOr(benchmark::State& state)
{
	const CPages& pages = Pages();
	std::vector<CRleStroke> out(pages.LinesA.size());
	for (auto _ : state) {
		const CRleStroke* a = pages.LinesA.data();
		const CRleStroke* b = pages.LinesB.data();
		CRleStroke* dst = out.data();
		for (int y = 0; y < PageHeight; y++) {
			dst = RLELine::Or(a, b, dst);
			// Each row is found by its terminator.
			while (!(a++)->IsSentinel()) {
			}
			while (!(b++)->IsSentinel()) {
			}
		}
		benchmark::DoNotOptimize(dst);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(LineOr)->Unit(benchmark::kMillisecond);

void CvBitwiseOr(benchmark::State& state)
{
	const CPages& pages = Pages();
	cv::Mat out(PageHeight, PageWidth, CV_8UC1);
	for (auto _ : state) {
		cv::bitwise_or(pages.MaskA, pages.MaskB, out);
		benchmark::DoNotOptimize(out.data);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(CvBitwiseOr)->Unit(benchmark::kMillisecond);

void CvCountNonZero(benchmark::State& state)
{
	const CPages& pages = Pages();
	for (auto _ : state) {
		benchmark::DoNotOptimize(cv::countNonZero(pages.MaskA));
	}
}
BENCHMARK(CvCountNonZero)->Unit(benchmark::kMillisecond);

} // namespace
