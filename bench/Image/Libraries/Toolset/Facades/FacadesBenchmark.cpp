// Grey conversion and stretching of an A4 colour page at 600 dpi (4960 x 7016) through the
// image-service facades against bare OpenCV on the same pixels; prints the time ratios to OpenCV.

#include "CvBridge.h"

#include <BenchmarkRatios.h>
#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// Times gray conversion and halving of one random colour page, through the facades and in plain
// OpenCV. Both sides read the same pixels: the matrix is filled once, and the facade's image is
// made from it once and kept in a static. Each facade benchmark is paired in main with a check
// that repeats both computations and demands identical pixels.
const cv::Size PageSize(4960, 7016);
// Exactly half the page in each direction, so with INTER_AREA each output pixel averages a 2 x 2
// block.
const cv::Size StretchedSize(2480, 3508);

const cv::Mat& page()
{
	static const cv::Mat mat = [] {
		cv::Mat pixels(PageSize, CV_8UC3);
		// The upper bound is exclusive, so the bytes cover 0 to 255.
		cv::randu(pixels, 0, 256);
		return pixels;
	}();
	return mat;
}

const Image::IImage* pageImage()
{
	static const LObj::CPtr<Image::IImage> image = Image::EngineServices::MatToImage(page(), 600, 600);
	return image.Ptr();
}

void bareGray(benchmark::State& state)
{
	for (auto _ : state) {
		// Declared inside the loop, so each iteration allocates its output, as the facade does
		// when it returns a new image.
		cv::Mat gray;
		cv::cvtColor(page(), gray, cv::COLOR_BGR2GRAY);
		benchmark::DoNotOptimize(gray.data);
	}
}

void facadeGray(benchmark::State& state)
{
	for (auto _ : state) {
		const LObj::CPtr<Image::IImage> gray = Image::ConvertToGrayImage(pageImage(), nullptr);
		benchmark::DoNotOptimize(gray.Ptr());
	}
}

void bareStretch(benchmark::State& state)
{
	for (auto _ : state) {
		cv::Mat stretched;
		cv::resize(page(), stretched, StretchedSize, 0, 0, cv::INTER_AREA);
		benchmark::DoNotOptimize(stretched.data);
	}
}

void facadeStretch(benchmark::State& state)
{
	for (auto _ : state) {
		const LObj::CPtr<Image::IImage> stretched =
		    Image::StretchImage(pageImage(), LObj::CSize(StretchedSize.width, StretchedSize.height), 0, 0,
		                        Image::SM_Default, nullptr);
		benchmark::DoNotOptimize(stretched.Ptr());
	}
}

// The facade's pixels against OpenCV's: empty when they are the same.
std::string samePixels(const Image::IImage* ours, const cv::Mat& peer)
{
	const cv::Mat pixels = Image::EngineServices::ImageToMat(ours);
	// Tested first because cv::norm throws on matrices of different size or type.
	if (pixels.size() != peer.size() || pixels.type() != peer.type()) {
		return "the images differ in size or format";
	}
	// The largest absolute difference over all pixels and channels; zero therefore means that
	// every value is equal.
	const double largest = cv::norm(pixels, peer, cv::NORM_INF);
	return largest == 0 ? "" : "pixels differ by up to " + std::to_string(largest);
}

std::string sameGray()
{
	cv::Mat gray;
	cv::cvtColor(page(), gray, cv::COLOR_BGR2GRAY);
	return samePixels(Image::ConvertToGrayImage(pageImage(), nullptr).Ptr(), gray);
}

std::string sameStretch()
{
	cv::Mat stretched;
	cv::resize(page(), stretched, StretchedSize, 0, 0, cv::INTER_AREA);
	// The image returned is a temporary that lives until the comparison has finished, so the raw
	// pointer taken from it is valid there.
	return samePixels(Image::StretchImage(pageImage(), LObj::CSize(StretchedSize.width, StretchedSize.height),
	                                      0, 0, Image::SM_Default, nullptr)
	                      .Ptr(),
	                  stretched);
}

} // namespace

int main(int argc, char** argv)
{
	// These names are repeated in the table below, which finds the two sides of a ratio by them;
	// change both together.
	benchmark::RegisterBenchmark("OpenCV/ConvertToGrayImage", bareGray)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Facade/ConvertToGrayImage", facadeGray)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/StretchImage", bareStretch)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Facade/StretchImage", facadeStretch)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Facade/ConvertToGrayImage", "OpenCV/ConvertToGrayImage", sameGray},
	     {"Facade/StretchImage", "OpenCV/StretchImage", sameStretch}},
	    "Facades against bare OpenCV on the same pixels (goal: below 1.3)");
}
