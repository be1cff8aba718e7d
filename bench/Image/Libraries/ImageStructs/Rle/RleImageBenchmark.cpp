// Resizing, transposition and vertical morphology of a run-length page against the same operations
// of OpenCV on the page as a byte mask.

#include "PageFixture.h"

#include <RLEImage.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace RleBench;

// Rows of the vertical structuring element: a row becomes the union (intersection) of itself and
// the MorphologyRows - 1 rows above (below) it.
constexpr int MorphologyRows = 9;

void ResizeHalf(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.Resize(PageWidth / 2, PageHeight / 2).Data());
	}
}
BENCHMARK(ResizeHalf)->Unit(benchmark::kMillisecond);

void ResizeOneAndHalf(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.Resize(PageWidth * 3 / 2, PageHeight * 3 / 2).Data());
	}
}
BENCHMARK(ResizeOneAndHalf)->Unit(benchmark::kMillisecond);

void Transpose(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.Transpose().Data());
	}
}
BENCHMARK(Transpose)->Unit(benchmark::kMillisecond);

void VerticalExpand(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.VerticalExpandStrokes(MorphologyRows - 1).Data());
	}
}
BENCHMARK(VerticalExpand)->Unit(benchmark::kMillisecond);

void VerticalContract(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	int top = 0;
	int left = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.VerticalContractStrokes(MorphologyRows - 1, top, left).Data());
	}
}
BENCHMARK(VerticalContract)->Unit(benchmark::kMillisecond);

void CvResizeAreaHalf(benchmark::State& state)
{
	const cv::Mat& page = Pages().MaskA;
	cv::Mat out;
	for (auto _ : state) {
		cv::resize(page, out, cv::Size(PageWidth / 2, PageHeight / 2), 0, 0, cv::INTER_AREA);
		cv::threshold(out, out, 127, 255, cv::THRESH_BINARY);
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(CvResizeAreaHalf)->Unit(benchmark::kMillisecond);

void CvResizeAreaOneAndHalf(benchmark::State& state)
{
	const cv::Mat& page = Pages().MaskA;
	cv::Mat out;
	for (auto _ : state) {
		cv::resize(page, out, cv::Size(PageWidth * 3 / 2, PageHeight * 3 / 2), 0, 0, cv::INTER_AREA);
		cv::threshold(out, out, 127, 255, cv::THRESH_BINARY);
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(CvResizeAreaOneAndHalf)->Unit(benchmark::kMillisecond);

void CvTranspose(benchmark::State& state)
{
	const cv::Mat& page = Pages().MaskA;
	cv::Mat out;
	for (auto _ : state) {
		cv::transpose(page, out);
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(CvTranspose)->Unit(benchmark::kMillisecond);

const cv::Mat& ColumnKernel()
{
	static const cv::Mat kernel = cv::Mat::ones(MorphologyRows, 1, CV_8UC1);
	return kernel;
}

void CvDilateColumn(benchmark::State& state)
{
	const cv::Mat& page = Pages().MaskA;
	cv::Mat out;
	for (auto _ : state) {
		cv::dilate(page, out, ColumnKernel(), cv::Point(0, MorphologyRows - 1));
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(CvDilateColumn)->Unit(benchmark::kMillisecond);

void CvErodeColumn(benchmark::State& state)
{
	const cv::Mat& page = Pages().MaskA;
	cv::Mat out;
	for (auto _ : state) {
		cv::erode(page, out, ColumnKernel(), cv::Point(0, 0));
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(CvErodeColumn)->Unit(benchmark::kMillisecond);

} // namespace
