// The two-page preview of a 4000 x 3000 passport photograph (pages of about 1400 x 1000) made by the
// result builder against two cv::getPerspectiveTransform + cv::warpPerspective into one canvas on the
// same pixels; prints the time ratio.

#include <IDReaderUtils.h>
#include <ResultBuilder.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using namespace Image;
using namespace Image::IDReader;

// Corners run from the top left clockwise. The peer copies them in this order, so both sides map
// the same corner to the same place on the canvas.
const Utils::CQuadrangle pages[2] = {{{500, 600}, {1900, 650}, {1880, 1660}, {480, 1620}},
                                     {{1950, 640}, {3350, 600}, {3370, 1610}, {1960, 1650}}};

const cv::Mat& photograph()
{
	static const cv::Mat pixels = [] {
		cv::Mat colour;
		// The noise has one channel, which is copied to three. The blur then evens out
		// neighbouring pixels; on raw noise a tiny shift in sampling position would already give
		// large differences in value.
		cv::cvtColor(TestImages::Noise(4000, 3000, 11), colour, cv::COLOR_GRAY2BGR);
		cv::GaussianBlur(colour, colour, cv::Size(5, 5), 0);
		return colour;
	}();
	return pixels;
}

// The reader's context of the photograph: its two pages by their corners.
const CContext& context()
{
	static const LObj::CPtr<CContext> pagesContext = [] {
		LObj::CPtr<CImageContext> imageContext(new CImageContext(TestImages::ColorImage(photograph()).Ptr()));
		// The order of adding matters: samePreview expects the first page in the upper half of the
		// canvas, where peerPreview puts it.
		for (const Utils::CQuadrangle& corners : pages) {
			imageContext->AddPageContext(
			    LObj::CPtr<CPageContext>(new CPageContext(corners, nullptr, nullptr, nullptr)).Ptr());
		}
		LObj::CPtr<CContext> made(new CContext);
		made->SetCurrentImageContext(imageContext.Ptr());
		return made;
	}();
	return *pagesContext;
}

LObj::CPtr<CResult> ourPreview()
{
	// A new builder for each call, so every measured iteration makes the preview afresh; only the
	// context is shared.
	return CResultBuilder(&context()).Build(L"Passport", IDRS_Ok);
}

// The page size the builder uses: the mean of the pages' sizes.
cv::Size pageSize()
{
	const LObj::CSize a = Utils::CalcCropDestinationSize(pages[0]);
	const LObj::CSize b = Utils::CalcCropDestinationSize(pages[1]);
	// Adding 1 before halving rounds a half up: widths of 1400 and 1411 give 1406.
	return cv::Size((a.cx + b.cx + 1) / 2, (a.cy + b.cy + 1) / 2);
}

void peerPreview(cv::Mat& canvas, const cv::Size& size)
{
	// The pages lie one below the other, so the canvas is one page wide and two pages high.
	canvas.create(2 * size.height, size.width, CV_8UC3);
	for (int page = 0; page < 2; page++) {
		cv::Point2f from[4];
		for (int i = 0; i < 4; i++) {
			from[i] = cv::Point2f(static_cast<float>(pages[page][i].x), static_cast<float>(pages[page][i].y));
		}
		// This is a view into the canvas, not a copy, so the warp writes straight into its half.
		// With pages 1000 high, the second page starts at row 1000.
		cv::Mat onCanvas = canvas(cv::Rect(0, page * size.height, size.width, size.height));
		TestImages::WarpQuadrangle(photograph(), from, size, onCanvas);
	}
}

std::string samePreview()
{
	cv::Mat peer;
	peerPreview(peer, pageSize());
	const cv::Mat ours = TestImages::MatOf(ourPreview()->GetUiImage());
	// Checked first because cv::absdiff throws when the sizes differ.
	if (ours.size() != peer.size()) {
		return "the canvases differ in size";
	}
	cv::Mat difference;
	cv::absdiff(ours, peer, difference);
	const int differing = cv::countNonZero(difference.reshape(1) > 2);
	// At most 1% of the channel values may be off by more than 2: a 1400 x 2000 canvas has
	// 8,400,000 of them, so 84,000 may differ.
	return differing * 100 > static_cast<int>(difference.total() * 3)
	           ? std::to_string(differing) + " channel values of the canvas differ by more than 2"
	           : std::string();
}

void peer(benchmark::State& state)
{
	const cv::Size size = pageSize();
	for (auto _ : state) {
		cv::Mat canvas;
		peerPreview(canvas, size);
		benchmark::DoNotOptimize(canvas.data);
	}
}

void ours(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourPreview().Ptr());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Builds the photograph and the context now, so that neither is made inside a measured
	// iteration.
	context();
	benchmark::RegisterBenchmark("OpenCV/TwoPagePreview", peer)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("ResultBuilder/TwoPagePreview", ours)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"ResultBuilder/TwoPagePreview", "OpenCV/TwoPagePreview", samePreview}},
	    "Two-page preview of a 4000 x 3000 passport photograph (goal: 1.3)");
}
