// Colour filters on a 4000 × 3000 colour photograph-like image, single-threaded:
// - the lightness histogram of the whole image (our region walk, counting and smoothing) against
//   cv::calcHist of a ready lightness plane, and against cv::cvtColor(COLOR_BGR2HLS) followed by
//   cv::calcHist of its lightness channel (OpenCV's way from colour pixels to the same histogram);
// - the same restricted to the green hue set against cv::calcHist with the hue set as a mask;
// - the HSL conversion of every pixel against cv::cvtColor(COLOR_BGR2HLS).

#include <BenchmarkRatios.h>
#include <ImageHistogramHelper.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <Image/Region.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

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

// Our lightness of every pixel and the green hue set as a mask, for the counting peers.
const cv::Mat& lightnessPlane()
{
	static const cv::Mat plane = [] {
		cv::Mat m(Height, Width, CV_8UC1);
		for (int y = 0; y < Height; y++) {
			const auto* row = reinterpret_cast<const Image::CRGBColor*>(pixels().ptr(y));
			for (int x = 0; x < Width; x++) {
				m.at<uint8_t>(y, x) = static_cast<uint8_t>(Image::CColorConverter::CalcLum(row[x]));
			}
		}
		return m;
	}();
	return plane;
}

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

void ourHistogram(benchmark::State& state, Image::TColorToFilter filter)
{
	Image::CImageHistogramHelper::CHistogram histogram;
	for (auto _ : state) {
		Image::CImageHistogramHelper::CalculateBrightnessHistogram(image().Ptr(), hueImage().Ptr(),
		                                                           wholeImage().Ptr(), filter, histogram);
		benchmark::DoNotOptimize(histogram.GetPtr());
	}
}

void calcHistOf(const cv::Mat& plane, const cv::Mat& mask)
{
	const int channels[] = {0};
	const int sizes[] = {256};
	const float range[] = {0, 256};
	const float* ranges[] = {range};
	cv::Mat histogram;
	cv::calcHist(&plane, 1, channels, mask, histogram, 1, sizes, ranges);
	benchmark::DoNotOptimize(histogram.data);
}

void histogramOurs(benchmark::State& state)
{
	ourHistogram(state, Image::CTF_None);
}
BENCHMARK(histogramOurs)->Unit(benchmark::kMillisecond);

void histogramCalcHist(benchmark::State& state)
{
	for (auto _ : state) {
		calcHistOf(lightnessPlane(), cv::Mat());
	}
}
BENCHMARK(histogramCalcHist)->Unit(benchmark::kMillisecond);

void histogramCvtColorCalcHist(benchmark::State& state)
{
	cv::Mat hls;
	cv::Mat lightness;
	for (auto _ : state) {
		cv::cvtColor(pixels(), hls, cv::COLOR_BGR2HLS);
		cv::extractChannel(hls, lightness, 1);
		calcHistOf(lightness, cv::Mat());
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
		calcHistOf(lightnessPlane(), greenMask());
	}
}
BENCHMARK(greenHistogramCalcHist)->Unit(benchmark::kMillisecond);

void hueOurs(benchmark::State& state)
{
	cv::Mat hsl(Height, Width, CV_8UC3);
	for (auto _ : state) {
		for (int y = 0; y < Height; y++) {
			const auto* row = reinterpret_cast<const Image::CRGBColor*>(pixels().ptr(y));
			auto* out = reinterpret_cast<Image::CHSLColor*>(hsl.ptr(y));
			for (int x = 0; x < Width; x++) {
				Image::CColorConverter::FromRGBToHSL(row[x], out[x]);
			}
		}
		benchmark::DoNotOptimize(hsl.data);
	}
}
BENCHMARK(hueOurs)->Unit(benchmark::kMillisecond);

void hueCvtColor(benchmark::State& state)
{
	cv::Mat hls;
	for (auto _ : state) {
		cv::cvtColor(pixels(), hls, cv::COLOR_BGR2HLS);
		benchmark::DoNotOptimize(hls.data);
	}
}
BENCHMARK(hueCvtColor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	pixels();
	image();
	hueImage();
	wholeImage();
	lightnessPlane();
	greenMask();
	return BenchmarkRatios::RunAndPrintRatios(argc, argv,
	                                          {{"histogramOurs", "histogramCalcHist"},
	                                           {"histogramOurs", "histogramCvtColorCalcHist"},
	                                           {"greenHistogramOurs", "greenHistogramCalcHist"},
	                                           {"hueOurs", "hueCvtColor"}},
	                                          "Colour filters on a 4000 x 3000 image, ours over OpenCV");
}
