// The banded region built from many rectangles and from the rows of a page, against the same
// pixels painted into a byte mask with cv::bitwise_or.

#include "PageFixture.h"

#include <BenchmarkRatios.h>
#include <RegionN.h>

#include <opencv2/core.hpp>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace RleBench;

// Fixed so that both sides of the union pair paint the same 10000 rectangles in each iteration.
constexpr int RectCount = 10000;

// Built once on first use from a fixed seed, so both union benchmarks and sameUnion work on one
// identical set.
const LObj::CArray<LObj::CRect>& Rects()
{
	static const LObj::CArray<LObj::CRect> rects = [] {
		std::mt19937 random(1);
		// Corners stop 200 short of the far edges and sizes go up to 200, so the largest right
		// edge is 4760 + 200 = 4960, exactly PageWidth. The cv::Mat views taken from these
		// rectangles need this, as OpenCV rejects one that leaves the mask.
		std::uniform_int_distribution<int> x(0, PageWidth - 200);
		std::uniform_int_distribution<int> y(0, PageHeight - 200);
		std::uniform_int_distribution<int> size(4, 200);
		LObj::CArray<LObj::CRect> result;
		for (int i = 0; i < RectCount; i++) {
			const int left = x(random);
			const int top = y(random);
			result.Add({left, top, left + size(random), top + size(random)});
		}
		return result;
	}();
	return rects;
}

void RegionUnionOfRects(benchmark::State& state)
{
	const LObj::CArray<LObj::CRect>& rects = Rects();
	for (auto _ : state) {
		const Rgn::CRegion region(rects);
		benchmark::DoNotOptimize(region.SurroundingRect());
	}
}
BENCHMARK(RegionUnionOfRects)->Unit(benchmark::kMillisecond);

void CvUnionOfRects(benchmark::State& state)
{
	const LObj::CArray<LObj::CRect>& rects = Rects();
	cv::Mat mask(PageHeight, PageWidth, CV_8UC1);
	for (auto _ : state) {
		// Clearing belongs to the timed work: each pass starts from an empty mask, just as the
		// region is built anew each time.
		mask.setTo(0);
		for (const LObj::CRect& rect : rects) {
			// A view onto the mask's own pixels, not a copy, so the OR below writes straight into
			// the mask.
			cv::Mat part = mask(cv::Rect(rect.left, rect.top, rect.Width(), rect.Height()));
			cv::bitwise_or(part, cv::Scalar(255), part);
		}
		benchmark::DoNotOptimize(mask.data);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(CvUnionOfRects)->Unit(benchmark::kMillisecond);

// The page's rows as host lines, each closed by the terminator.
struct CPageLines
{
	std::vector<Image::CRleStroke> Lines;
	// Index into Lines of each row's first run; a blank row's index points at its terminator.
	// Indices stay valid while Lines grows, which pointers would not.
	std::vector<int> RowStarts;
	// Initialized before the constructor body runs, which scans it to fill Lines.
	cv::Mat Mask = MakePageMask(1);

	CPageLines()
	{
		for (int y = 0; y < PageHeight; y++) {
			RowStarts.push_back(static_cast<int>(Lines.size()));
			const uint8_t* row = Mask.ptr<uint8_t>(y);
			// No step in the loop header: a white pixel advances x by one, and a run leaves x just
			// past its last pixel.
			for (int x = 0; x < PageWidth;) {
				if (row[x] == 0) {
					x++;
					continue;
				}
				const int start = x;
				while (x < PageWidth && row[x] != 0) {
					x++;
				}
				// Runs are half-open: black pixels 300 to 307 become {300, 308}. PageWidth of 4960
				// fits in int16_t.
				Lines.push_back({static_cast<int16_t>(start), static_cast<int16_t>(x)});
			}
			Lines.push_back(Image::CRleStroke::Sentinel);
		}
	}
};

const CPageLines& PageLines()
{
	static const CPageLines lines;
	return lines;
}

void RegionPageByAddLine(benchmark::State& state)
{
	const CPageLines& page = PageLines();
	for (auto _ : state) {
		Rgn::CRegion region;
		// Each row is passed as a bare pointer with no length, so its end is known only from the
		// terminator stored in Lines.
		for (int y = 0; y < PageHeight; y++) {
			region.AddLine(page.Lines.data() + page.RowStarts[y], y, 1);
		}
		benchmark::DoNotOptimize(region.SurroundingRect());
	}
}
BENCHMARK(RegionPageByAddLine)->Unit(benchmark::kMillisecond);

void CvPageByRows(benchmark::State& state)
{
	const CPageLines& page = PageLines();
	cv::Mat mask(PageHeight, PageWidth, CV_8UC1);
	for (auto _ : state) {
		mask.setTo(0);
		for (int y = 0; y < PageHeight; y++) {
			cv::Mat target = mask.row(y);
			cv::bitwise_or(target, page.Mask.row(y), target);
		}
		benchmark::DoNotOptimize(mask.data);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(CvPageByRows)->Unit(benchmark::kMillisecond);

// The region's pixels in a page-sized byte mask.
cv::Mat maskOf(const Rgn::CRegion& region)
{
	cv::Mat mask(PageHeight, PageWidth, CV_8UC1, cv::Scalar(0));
	LObj::CArray<LObj::CRect> rects;
	region.GetRects(rects);
	for (const LObj::CRect& rect : rects) {
		// Overlapping or touching rectangles would paint the same result, so this shows which
		// pixels are covered, not how the region splits them.
		mask(cv::Rect(rect.left, rect.top, rect.Width(), rect.Height())).setTo(255);
	}
	return mask;
}

std::string sameUnion()
{
	cv::Mat peer(PageHeight, PageWidth, CV_8UC1, cv::Scalar(0));
	for (const LObj::CRect& rect : Rects()) {
		peer(cv::Rect(rect.left, rect.top, rect.Width(), rect.Height())).setTo(255);
	}
	// Passes on MaskDifference's answer: empty when the union covers the same pixels as the
	// painted rectangles.
	return MaskDifference(maskOf(Rgn::CRegion(Rects())), peer);
}

std::string samePage()
{
	const CPageLines& page = PageLines();
	Rgn::CRegion region;
	for (int y = 0; y < PageHeight; y++) {
		region.AddLine(page.Lines.data() + page.RowStarts[y], y, 1);
	}
	return MaskDifference(maskOf(region), page.Mask);
}

} // namespace

int main(int argc, char** argv)
{
	// Zero makes OpenCV run its functions sequentially, so the peers are timed without its worker
	// threads.
	cv::setNumThreads(0);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {
	        {"RegionUnionOfRects", "CvUnionOfRects", sameUnion},
	        {"RegionPageByAddLine", "CvPageByRows", samePage},
	    },
	    "Banded regions against a byte mask painted with cv::bitwise_or");
}
