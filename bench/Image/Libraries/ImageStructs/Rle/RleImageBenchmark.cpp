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
		// The temporary image lives until the end of the full expression, so the pointer from
		// Data() is still valid when it is handed over. Making and destroying the result are both
		// part of the timed work.
		benchmark::DoNotOptimize(page.Resize(PageWidth / 2, PageHeight / 2).Data());
	}
}
BENCHMARK(ResizeHalf)->Unit(benchmark::kMillisecond);

void ResizeOneAndHalf(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	for (auto _ : state) {
		// Multiplying before dividing keeps the factor exact: 4960 * 3 / 2 = 7440 and 7016 * 3 / 2
		// = 10524, whereas 3 / 2 alone would be 1 in integers.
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
		// The argument counts the rows added to each row, not the element's height: 8 for a 9-row
		// element.
		benchmark::DoNotOptimize(page.VerticalExpandStrokes(MorphologyRows - 1).Data());
	}
}
BENCHMARK(VerticalExpand)->Unit(benchmark::kMillisecond);

void VerticalContract(benchmark::State& state)
{
	const CRLEImage& page = Pages().ImageA;
	// Filled by the call with the result's place in the source page. Timing has no use for them,
	// but SameContraction needs them to line the result up.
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
		// Averaging leaves greys, and the threshold turns them back into 0 or 255. In a 2 × 2
		// block, one black pixel averages about 64 and becomes white, three average about 191 and
		// become black.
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
		// Enlarging yields greys too: at 1.5 the second target pixel spans source 0.67 to 1.33 and
		// so mixes two source pixels.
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

// One column wide, so the morphology acts only vertically. Shared by the timed peers and the
// checks, which keeps them on the same element.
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
		// The anchor is the element's bottom row, so target row y takes the maximum of rows y - 8
		// to y and black spreads downwards: a black pixel in row 100 blackens rows 100 to 108.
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
		// The anchor is the element's top row, so row y stays black only if rows y to y + 8 all
		// are. A column black in rows 100 to 115 keeps 100 to 107, and one only 8 rows tall
		// vanishes.
		cv::erode(page, out, ColumnKernel(), cv::Point(0, 0));
		benchmark::DoNotOptimize(out.data);
	}
}
BENCHMARK(CvErodeColumn)->Unit(benchmark::kMillisecond);

// Takes the size from the image itself, since transposition, expansion and contraction can all
// give a size other than the page's.
cv::Mat maskOf(const CRLEImage& image)
{
	return MaskOfLines(image.Lines(), image.Width(), image.Height());
}

// Area resizing thresholded at half against our coverage rule: they may part where a target pixel
// is covered by black exactly half, or nearly so.
std::string nearResize(int width, int height)
{
	cv::Mat peer;
	cv::resize(Pages().MaskA, peer, cv::Size(width, height), 0, 0, cv::INTER_AREA);
	cv::threshold(peer, peer, 127, 255, cv::THRESH_BINARY);
	const cv::Mat ours = maskOf(Pages().ImageA.Resize(width, height));
	cv::Mat differing;
	cv::compare(ours, peer, differing, cv::CMP_NE);
	const int differ = cv::countNonZero(differing);
	const int black = cv::countNonZero(peer);
	// Passes while at most one in a hundred of the peer's black pixel count differs: with
	// 2,000,000 black pixels, 20,000 differences pass and 20,001 fail. An all-white peer would
	// allow none.
	return differ * 100 <= black ? ""
	                             : std::to_string(differ) + " of " + std::to_string(black) + " pixels differ";
}

} // namespace

namespace RleBench {

std::string SameHalf()
{
	return nearResize(PageWidth / 2, PageHeight / 2);
}

std::string SameOneAndHalf()
{
	return nearResize(PageWidth * 3 / 2, PageHeight * 3 / 2);
}

std::string SameTranspose()
{
	cv::Mat peer;
	cv::transpose(Pages().MaskA, peer);
	// Both masks are PageHeight wide and PageWidth high here; a result that kept the page's shape
	// would be reported as a size difference.
	return MaskDifference(maskOf(Pages().ImageA.Transpose()), peer);
}

std::string SameExpansion()
{
	cv::Mat peer;
	cv::dilate(Pages().MaskA, peer, ColumnKernel(), cv::Point(0, MorphologyRows - 1));
	// Ours grows by the element's rows below the page; OpenCV keeps the page's size.
	const cv::Mat ours = maskOf(Pages().ImageA.VerticalExpandStrokes(MorphologyRows - 1));
	// The extra rows at the bottom are cut off before comparing, as MaskDifference refuses masks
	// of unequal size. The content of those rows is therefore not checked.
	return MaskDifference(ours.rowRange(0, PageHeight), peer);
}

std::string SameContraction()
{
	int top = 0;
	int left = 0;
	const CRLEImage ours = Pages().ImageA.VerticalContractStrokes(MorphologyRows - 1, top, left);
	cv::Mat peer;
	cv::erode(Pages().MaskA, peer, ColumnKernel(), cv::Point(0, 0));
	cv::Mat placed(PageHeight, PageWidth, CV_8UC1, cv::Scalar(0));
	// Puts the contracted image back at its offset on a white page. The target view has the same
	// size and type as the source, so copyTo writes into placed instead of allocating a new
	// matrix; whatever the result does not cover counts as white.
	maskOf(ours).copyTo(placed(cv::Rect(left, top, ours.Width(), ours.Height())));
	return MaskDifference(placed, peer);
}

} // namespace RleBench
