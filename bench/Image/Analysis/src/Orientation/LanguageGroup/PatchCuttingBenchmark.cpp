// The 1159 patches of the finest scale of a 2560 x 3584 page: selected, cut and resampled to
// 256 x 256 by the language-group pre-processor, against cv::resize of the same regions (the visible
// part of a patch reaching past the page resized by the same factor onto a white canvas).

#include <LanguageGroup.Preprocessor.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Image::LanguageGroup::CPreprocessor;
using Image::LanguageGroup::CScaleContext;

// Has the pre-processor select and cut the patches of one scale, then rebuilds each of them with
// OpenCV from the rectangle the pre-processor reports. Since the peer takes its rectangles from
// ourPatches, the check compares pixels, not the choice of regions. The macros only register the
// benchmarks; they run from main, after checkSamePatches has passed and the page has been built.
const CPreprocessor preprocessor(LObj::CSize(256, 256));
const int finestScale = -1;

const cv::Mat& pageMat()
{
	static const cv::Mat mat = TestImages::Noise(2560, 3584, 7);
	return mat;
}

// The static pointer keeps the image alive, so the raw pointer returned stays valid between calls.
const Image::IImage* page()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(pageMat());
	return image.Ptr();
}

// Starts from a fresh context each time, so patches of one iteration do not carry over into the
// next.
CScaleContext ourPatches()
{
	CScaleContext context;
	context.SelectionRegion = nullptr;
	preprocessor.SelectPatchesForScale(finestScale, page(), context, false);
	return context;
}

cv::Mat peerPatch(const cv::Mat& mat, const LObj::CRect& rect)
{
	const cv::Rect whole(0, 0, mat.cols, mat.rows);
	const cv::Rect visible = cv::Rect(rect.left, rect.top, rect.Width(), rect.Height()) & whole;
	cv::Mat patch;
	if (visible.width == rect.Width() && visible.height == rect.Height()) {
		cv::resize(mat(visible), patch, cv::Size(256, 256), 0, 0, cv::INTER_LINEAR);
		return patch;
	}
	// One factor serves both directions, which suits square regions, and the part goes to the top
	// left corner, which suits regions reaching past the right or bottom edge. A 512-pixel square
	// starting at x = 2300 has 260 visible columns; at factor 0.5 they become 130, and the other
	// 126 stay white.
	const double factor = 256.0 / rect.Width();
	cv::Mat part;
	cv::resize(mat(visible), part, cv::Size(), factor, factor, cv::INTER_LINEAR);
	patch = cv::Mat(256, 256, CV_8U, cv::Scalar(255));
	part.copyTo(patch(cv::Rect(0, 0, part.cols, part.rows)));
	return patch;
}

void checkSamePatches()
{
	const CScaleContext context = ourPatches();
	// The peer's work depends on this count too, so a changed selection stops the program rather
	// than quietly changing what is measured.
	if (context.Patches.Size() != 1159) {
		std::fprintf(stderr, "%d patches, not 1159\n", context.Patches.Size());
		std::exit(1);
	}
	for (const Image::LanguageGroup::CClassifiedPatch& patch : context.Patches) {
		const cv::Mat ours = TestImages::MatOf(patch.PatchImage.Ptr());
		const cv::Mat peer = peerPatch(pageMat(), patch.Rect);
		cv::Mat difference;
		cv::absdiff(ours, peer, difference);
		double largest = 0;
		cv::minMaxLoc(difference, nullptr, &largest);
		// One grey level of difference is accepted, which leaves room for rounding in the
		// interpolation.
		if (largest > 1) {
			std::fprintf(stderr, "patch at (%d, %d) differs by %g\n", patch.Rect.left, patch.Rect.top,
			             largest);
			std::exit(1);
		}
	}
}

void preprocessorPatches(benchmark::State& state)
{
	for (auto _ : state) {
		const CScaleContext context = ourPatches();
		benchmark::DoNotOptimize(context.Patches.Size());
	}
}
BENCHMARK(preprocessorPatches)->Unit(benchmark::kMillisecond);

// The rectangles are collected before the loop, so the peer's time covers cutting and resizing
// only, while preprocessorPatches also pays for selecting the patches.
void openCvPatches(benchmark::State& state)
{
	const CScaleContext context = ourPatches();
	std::vector<LObj::CRect> rects;
	for (const Image::LanguageGroup::CClassifiedPatch& patch : context.Patches) {
		rects.push_back(patch.Rect);
	}
	for (auto _ : state) {
		std::vector<cv::Mat> patches;
		patches.reserve(rects.size());
		for (const LObj::CRect& rect : rects) {
			patches.push_back(peerPatch(pageMat(), rect));
		}
		benchmark::DoNotOptimize(patches.data());
	}
}
BENCHMARK(openCvPatches)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	checkSamePatches();
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"preprocessorPatches", "openCvPatches"}},
	                                          "Goal: ratio <= 1.5");
}
