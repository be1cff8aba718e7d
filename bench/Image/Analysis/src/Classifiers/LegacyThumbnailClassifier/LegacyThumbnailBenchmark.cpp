// The legacy thumbnail of a 2480 x 3508 page (A4 at 300 dpi) against decoding the same run-length
// page into a bitmap and cv::resize with INTER_AREA to the same 100 x 100 (the side such a page
// gets); and the image difference of two 200 x 200 thumbnails against cv::norm(NORM_L1) of the same
// pixels.

#include "LegacyThumbnailImageClassifier.h"
#include "StretchedImageClassifier.h"

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace {

// Times two separate steps of thumbnail classification, making a thumbnail from a page and
// comparing two thumbnails, each against an OpenCV counterpart. The page and both thumbnails are
// made on first use and kept in static storage. The checks at the start of main request them all,
// so the timed loops find them ready. A failed check ends the program with status 1 before
// anything is registered.
const cv::Mat& pageMask()
{
	static const cv::Mat mask = TestImages::RandomMask(2480, 3508, 0.1, 3);
	return mask;
}

const LObj::CPtr<Image::IImage>& page()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::FromMask(pageMask());
	return image;
}

cv::Mat peerThumbnail()
{
	// Decoding is repeated on every call, so its cost counts towards the peer's time.
	cv::Mat decoded = TestImages::ToMask(page().Ptr());
	cv::Mat small;
	cv::resize(decoded, small, cv::Size(100, 100), 0, 0, cv::INTER_AREA);
	return small;
}

// The seed is also the index into a two-element array, so only 0 and 1 are valid. It lowers the
// exclusive upper bound of the random pixels too: 0 gives values up to 255, 1 gives values up to
// 254.
const LObj::CPtr<const Image::IImage>& thumbnail(int seed)
{
	static LObj::CPtr<const Image::IImage> made[2];
	if (made[seed] == nullptr) {
		cv::Mat pixels(200, 200, CV_8U);
		cv::randu(pixels, 0, 256 - seed);
		made[seed] = TestImages::GrayImage(pixels).Ptr();
	}
	return made[seed];
}

} // namespace

int main(int argc, char** argv)
{
	// Makes OpenCV run its functions sequentially, so the peers are timed without its parallel
	// threads.
	cv::setNumThreads(0);
	const LObj::CPtr<const Image::IImage> ours = Image::createThumbnailImage(page().Ptr());
	const cv::Mat first = TestImages::MatOf(thumbnail(0).Ptr());
	const cv::Mat second = TestImages::MatOf(thumbnail(1).Ptr());
	// The width check confirms that the peer's fixed side of 100 suits this page. The difference
	// must equal the L1 norm exactly; for 200 x 200 pixels it is at most 40,000 * 255 =
	// 10,200,000, which fits an int.
	if (ours == nullptr || ours->GetImageInfo()->GetWidth() != 100 ||
	    Image::CStretchedImageClassifier::CSimilarImageGroup::CalculateDifference(thumbnail(0).Ptr(),
	                                                                              thumbnail(1).Ptr()) !=
	        static_cast<int>(cv::norm(first, second, cv::NORM_L1))) {
		std::fprintf(stderr, "the thumbnail or the difference is not what the peer computes\n");
		return 1;
	}
	benchmark::RegisterBenchmark("moduleThumbnail", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(Image::createThumbnailImage(page().Ptr()));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvDecodeAndResize", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(peerThumbnail());
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("moduleImageDifference", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(
			    Image::CStretchedImageClassifier::CSimilarImageGroup::CalculateDifference(
			        thumbnail(0).Ptr(), thumbnail(1).Ptr()));
		}
	})->Unit(benchmark::kMicrosecond);
	// The lambda captures both matrices by reference, which holds because they live in main until
	// the benchmarks have run.
	benchmark::RegisterBenchmark("openCvNormL1", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(cv::norm(first, second, cv::NORM_L1));
		}
	})->Unit(benchmark::kMicrosecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"moduleThumbnail", "openCvDecodeAndResize"}, {"moduleImageDifference", "openCvNormL1"}},
	    "Legacy thumbnail of a 2480 x 3508 page against decoding and cv::resize INTER_AREA (goal <= 1), and "
	    "the "
	    "difference of two 200 x 200 thumbnails against cv::norm L1 (goal <= 1.5)");
}
