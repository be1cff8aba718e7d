// The preparation of a 4000 × 3000 photograph for logo feature points against the same steps on bare
// OpenCV: gray conversion, reduction to 960 pixels, Gaussian smoothing, and a border that repeats the
// nearest pixel, smoothed by a 5 × 5 mean.

#include "LogoFinderPrepareImage.h"

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
// Length of the longer side after the reduction; it has to agree with the LIPS_960 passed to the
// engine.
constexpr int Target = 960;

// A photograph-like scene: a lit gradient, noise and a few shapes.
const cv::Mat& photograph()
{
	static const cv::Mat bgr = [] {
		cv::Mat noise = TestImages::Noise(Width, Height, 5, 0, 40);
		cv::Mat scene(Height, Width, CV_8UC3);
		for (int y = 0; y < Height; y++) {
			for (int x = 0; x < Width; x++) {
				const int n = noise.at<uint8_t>(y, x);
				// With noise up to 40 the sums stay within a byte: x / 40 and y / 30 reach 99, so
				// the largest channel value is 90 + 40 + 99 = 229 and the casts do not wrap.
				scene.at<cv::Vec3b>(y, x) =
				    cv::Vec3b(static_cast<uint8_t>(60 + n + x / 40), static_cast<uint8_t>(90 + n + y / 30),
				              static_cast<uint8_t>(120 + n));
			}
		}
		cv::circle(scene, {1200, 900}, 400, cv::Scalar(20, 30, 200), cv::FILLED);
		cv::rectangle(scene, cv::Rect(2200, 1500, 1200, 700), cv::Scalar(240, 240, 240), cv::FILLED);
		cv::putText(scene, "LOGO", {2300, 2000}, cv::FONT_HERSHEY_SIMPLEX, 12, cv::Scalar(10, 10, 10), 30);
		return scene;
	}();
	return bgr;
}

// Made once from photograph(), so that both sides work on the same pixels and the conversion is
// not measured.
const LObj::CPtr<Image::IImage>& engineImage()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::ColorImage(photograph());
	return image;
}

LObj::CPtr<Image::IImage> ours()
{
	// A new converter for each call, so that no run starts from coordinates recorded by the one
	// before.
	const LObj::CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	return Image::PrepareImageWithLogoForFeaturesExtraction(engineImage().Ptr(), Image::LIPS_960,
	                                                        LObj::rational(0), converter.Ptr());
}

cv::Mat openCv()
{
	cv::Mat gray;
	cv::cvtColor(photograph(), gray, cv::COLOR_BGR2GRAY);
	// 960 / 4000 = 0.24, which makes the image 960 x 720.
	const double scale = static_cast<double>(Target) / std::max(Width, Height);
	cv::Mat scaled;
	cv::resize(gray, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
	cv::Mat smoothed;
	// The empty size lets OpenCV derive the kernel from the sigma of 1.
	cv::GaussianBlur(scaled, smoothed, cv::Size(), 1.0, 1.0, cv::BORDER_REPLICATE);
	// A tenth of the shorter side, but at least 50: for 960 x 720 it is 72, and the padded image
	// is 1104 x 864.
	const int border = std::max(50, std::min(scaled.cols, scaled.rows) / 10);
	cv::Mat padded;
	cv::copyMakeBorder(smoothed, padded, border, border, border, border, cv::BORDER_REPLICATE);
	cv::Mat margin;
	// The mean is taken over the whole padded image, which is simpler than over four strips. The
	// inner rectangle is then overwritten through a view that shares the pixels of margin.
	cv::blur(padded, margin, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
	// The copied pixels stay; only the border takes the mean.
	smoothed.copyTo(margin(cv::Rect(border, border, smoothed.cols, smoothed.rows)));
	return margin;
}

std::string agreement()
{
	const cv::Mat mine = TestImages::MatOf(ours().Ptr());
	const cv::Mat theirs = openCv();
	// The sizes are compared first because the subtraction below throws on images of different
	// sizes.
	if (mine.size() != theirs.size()) {
		return "sizes " + std::to_string(mine.cols) + " x " + std::to_string(mine.rows) + " and " +
		       std::to_string(theirs.cols) + " x " + std::to_string(theirs.rows);
	}
	double difference = 0;
	// OpenCV evaluates this expression as an absolute difference, so negative differences are not
	// cut to zero as they would be in a separate 8-bit subtraction.
	cv::minMaxLoc(cv::abs(mine - theirs), nullptr, &difference);
	// One gray level is allowed for differences in rounding.
	return difference <= 1 ? std::string() : "pixels differ by " + std::to_string(difference);
}

void prepareOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours());
	}
}

void prepareOpenCv(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(openCv());
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Builds the photograph as well, so neither side pays for it in its first iteration.
	engineImage();
	benchmark::RegisterBenchmark("PrepareLogoImage/Ours", prepareOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("PrepareLogoImage/OpenCV", prepareOpenCv)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"PrepareLogoImage/Ours", "PrepareLogoImage/OpenCV", agreement}},
	    "Logo image preparation relative to OpenCV (goal: <= 1.5)");
}
