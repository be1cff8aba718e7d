// Colour filters on a 4000 × 3000 colour photograph-like image, single-threaded. Both sides start
// from the colour pixels and compute the lightness of each:
// - the lightness histogram of the whole image (our region walk, counting and smoothing) against
//   OpenCV's channel maxima and minima, their truncated mean (cv::addWeighted) and cv::calcHist, then
//   the same smoothing: the same histogram; and against cv::cvtColor(COLOR_BGR2HLS_FULL) and
//   cv::calcHist of its lightness (OpenCV's own lightness, rounded, not truncated: bins may differ by
//   the odd sums);
// - the same restricted to the green hue set (given to both as the hues of every pixel) against
//   cv::calcHist with the hue set as a mask;
// - the HSL conversion of every pixel against cv::cvtColor(COLOR_BGR2HLS_FULL), hue in 256 steps.

#include <BenchmarkRatios.h>
#include <ImageHistogramHelper.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <Image/Region.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;

// Smooth colour shading with noise: neighbouring pixels are alike, as in a photograph.
const cv::Mat& pixels()
{
	static const cv::Mat mat = [] {
		cv::Mat m(Height, Width, CV_8UC3);
		cv::RNG random(11);
		for (int y = 0; y < Height; y++) {
			auto* row = m.ptr<cv::Vec3b>(y);
			for (int x = 0; x < Width; x++) {
				const double a = std::sin(x * 0.003) * std::cos(y * 0.002);
				const double b = std::cos(x * 0.0017 + y * 0.0011);
				row[x] = cv::Vec3b(cv::saturate_cast<uint8_t>(128 + 100 * a + random.gaussian(8)),
				                   cv::saturate_cast<uint8_t>(128 + 100 * b + random.gaussian(8)),
				                   cv::saturate_cast<uint8_t>(128 - 90 * a * b + random.gaussian(8)));
			}
		}
		return m;
	}();
	return mat;
}

const LObj::CPtr<Image::IImage>& image()
{
	static const LObj::CPtr<Image::IImage> result = TestImages::ColorImage(pixels());
	return result;
}

// Our hues in the red byte, as the histogram reads them.
const LObj::CPtr<Image::IImage>& hueImage()
{
	static const LObj::CPtr<Image::IImage> result = [] {
		cv::Mat hues(Height, Width, CV_8UC3, cv::Scalar(0, 0, 0));
		for (int y = 0; y < Height; y++) {
			const auto* row = reinterpret_cast<const Image::CRGBColor*>(pixels().ptr(y));
			auto* out = reinterpret_cast<Image::CRGBColor*>(hues.ptr(y));
			for (int x = 0; x < Width; x++) {
				Image::CHSLColor hsl;
				Image::CColorConverter::FromRGBToHSL(row[x], hsl);
				out[x].Red = hsl.Hue;
			}
		}
		return TestImages::ColorImage(hues);
	}();
	return result;
}

const LObj::CPtr<Image::IRegion>& wholeImage()
{
	static const LObj::CPtr<Image::IRegion> result = [] {
		auto region = LObj::CheckedCast<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
		region->SetRect(LObj::CRect(0, 0, Width, Height));
		return region;
	}();
	return result;
}

// The green hue set as a mask, for the counting peer.
const cv::Mat& greenMask()
{
	static const cv::Mat mask = [] {
		cv::Mat m(Height, Width, CV_8UC1);
		const auto* hues = dynamic_cast<const Image::IRGBImageReader*>(hueImage()->GetReader());
		for (int y = 0; y < Height; y++) {
			const Image::CRGBColor* row = hues->GetLine(y);
			for (int x = 0; x < Width; x++) {
				m.at<uint8_t>(y, x) = Image::HueIsToBeFiltered(row[x].Red, Image::CTF_Green) ? 255 : 0;
			}
			hues->ReleaseLine(y);
		}
		return m;
	}();
	return mask;
}

using CHistogram = Image::CImageHistogramHelper::CHistogram;

CHistogram ourHistogramOf(Image::TColorToFilter filter)
{
	CHistogram histogram;
	Image::CImageHistogramHelper::CalculateBrightnessHistogram(image().Ptr(), hueImage().Ptr(),
	                                                           wholeImage().Ptr(), filter, histogram);
	return histogram;
}

void ourHistogram(benchmark::State& state, Image::TColorToFilter filter)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourHistogramOf(filter).GetPtr());
	}
}

// (max + min) >> 1 of the three channels: the mean is k - 1/4 or k + 1/4 before OpenCV rounds it.
cv::Mat truncatedLightness(const cv::Mat& bgr)
{
	cv::Mat channels[3];
	cv::split(bgr, channels);
	cv::Mat high;
	cv::Mat low;
	cv::max(channels[0], channels[1], high);
	cv::max(high, channels[2], high);
	cv::min(channels[0], channels[1], low);
	cv::min(low, channels[2], low);
	cv::Mat lightness;
	cv::addWeighted(high, 0.5, low, 0.5, -0.25, lightness);
	return lightness;
}

cv::Mat roundedLightness(const cv::Mat& bgr)
{
	cv::Mat hls;
	cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS_FULL);
	cv::Mat lightness;
	cv::extractChannel(hls, lightness, 1);
	return lightness;
}

// The counts of the plane's values under the mask, smoothed as ours are.
CHistogram peerHistogramOf(const cv::Mat& plane, const cv::Mat& mask)
{
	const int channels[] = {0};
	const int sizes[] = {256};
	const float range[] = {0, 256};
	const float* ranges[] = {range};
	cv::Mat counts;
	cv::calcHist(&plane, 1, channels, mask, counts, 1, sizes, ranges);
	CHistogram histogram;
	for (int i = 0; i < 256; i++) {
		histogram[i] = cvRound(counts.at<float>(i));
	}
	Image::CImageHistogramHelper::SmoothHistogram(histogram);
	return histogram;
}

std::string histogramDifference(const CHistogram& ours, const CHistogram& peer, int tolerance)
{
	for (int i = 0; i < 256; i++) {
		if (std::abs(ours[i] - peer[i]) > tolerance) {
			return "bin " + std::to_string(i) + ": " + std::to_string(ours[i]) + " against " +
			       std::to_string(peer[i]);
		}
	}
	return {};
}

std::string sameHistogram()
{
	return histogramDifference(ourHistogramOf(Image::CTF_None),
	                           peerHistogramOf(truncatedLightness(pixels()), cv::Mat()), 0);
}

// Rounding moves the odd sums up a bin; after smoothing, neighbouring bins hold nearly alike counts.
std::string nearHistogram()
{
	const CHistogram peer = peerHistogramOf(roundedLightness(pixels()), cv::Mat());
	int largest = 0;
	for (int i = 0; i < 256; i++) {
		largest = std::max(largest, peer[i]);
	}
	return histogramDifference(ourHistogramOf(Image::CTF_None), peer, largest / 20);
}

std::string sameGreenHistogram()
{
	return histogramDifference(ourHistogramOf(Image::CTF_Green),
	                           peerHistogramOf(truncatedLightness(pixels()), greenMask()), 0);
}

void histogramOurs(benchmark::State& state)
{
	ourHistogram(state, Image::CTF_None);
}
BENCHMARK(histogramOurs)->Unit(benchmark::kMillisecond);

void histogramMaxMinCalcHist(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerHistogramOf(truncatedLightness(pixels()), cv::Mat()).GetPtr());
	}
}
BENCHMARK(histogramMaxMinCalcHist)->Unit(benchmark::kMillisecond);

void histogramCvtColorCalcHist(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerHistogramOf(roundedLightness(pixels()), cv::Mat()).GetPtr());
	}
}
BENCHMARK(histogramCvtColorCalcHist)->Unit(benchmark::kMillisecond);

void greenHistogramOurs(benchmark::State& state)
{
	ourHistogram(state, Image::CTF_Green);
}
BENCHMARK(greenHistogramOurs)->Unit(benchmark::kMillisecond);

void greenHistogramCalcHist(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerHistogramOf(truncatedLightness(pixels()), greenMask()).GetPtr());
	}
}
BENCHMARK(greenHistogramCalcHist)->Unit(benchmark::kMillisecond);

void ourHsl(cv::Mat& hsl)
{
	hsl.create(Height, Width, CV_8UC3);
	for (int y = 0; y < Height; y++) {
		const auto* row = reinterpret_cast<const Image::CRGBColor*>(pixels().ptr(y));
		auto* out = reinterpret_cast<Image::CHSLColor*>(hsl.ptr(y));
		for (int x = 0; x < Width; x++) {
			Image::CColorConverter::FromRGBToHSL(row[x], out[x]);
		}
	}
}

void hueOurs(benchmark::State& state)
{
	cv::Mat hsl;
	for (auto _ : state) {
		ourHsl(hsl);
		benchmark::DoNotOptimize(hsl.data);
	}
}
BENCHMARK(hueOurs)->Unit(benchmark::kMillisecond);

void hueCvtColor(benchmark::State& state)
{
	cv::Mat hls;
	for (auto _ : state) {
		cv::cvtColor(pixels(), hls, cv::COLOR_BGR2HLS_FULL);
		benchmark::DoNotOptimize(hls.data);
	}
}
BENCHMARK(hueCvtColor)->Unit(benchmark::kMillisecond);

// OpenCV rounds where ours truncates: lightness within one step, hue within two around the circle
// and saturation within two wherever the pixel has a hue, except next to the middle lightness, where
// ours switches between the halves of the range at a sum of 257 and OpenCV at 255.
std::string nearHsl()
{
	cv::Mat ours;
	ourHsl(ours);
	cv::Mat peer;
	cv::cvtColor(pixels(), peer, cv::COLOR_BGR2HLS_FULL);
	for (int y = 0; y < Height; y++) {
		const auto* our = ours.ptr<Image::CHSLColor>(y);
		const auto* their = peer.ptr<cv::Vec3b>(y);
		for (int x = 0; x < Width; x++) {
			const int hue = std::abs(our[x].Hue - their[x][0]);
			const bool nearMiddle = our[x].Lightness >= 127 && our[x].Lightness <= 129;
			if (std::abs(our[x].Lightness - their[x][1]) > 1 ||
			    (our[x].Saturation > 0 && (std::min(hue, 256 - hue) > 2 ||
			                               (!nearMiddle && std::abs(our[x].Saturation - their[x][2]) > 2)))) {
				return "HSL of pixel (" + std::to_string(x) + ", " + std::to_string(y) +
				       "): " + std::to_string(our[x].Hue) + " " + std::to_string(our[x].Saturation) + " " +
				       std::to_string(our[x].Lightness) + " against " + std::to_string(their[x][0]) + " " +
				       std::to_string(their[x][2]) + " " + std::to_string(their[x][1]);
			}
		}
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	pixels();
	image();
	hueImage();
	wholeImage();
	greenMask();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"histogramOurs", "histogramMaxMinCalcHist", sameHistogram},
	     {"histogramOurs", "histogramCvtColorCalcHist", nearHistogram},
	     {"greenHistogramOurs", "greenHistogramCalcHist", sameGreenHistogram},
	     {"hueOurs", "hueCvtColor", nearHsl}},
	    "Colour filters on a 4000 x 3000 image, ours over OpenCV, lightness computed on both sides");
}
