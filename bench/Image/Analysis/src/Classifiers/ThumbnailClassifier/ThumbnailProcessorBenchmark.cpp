// The thumbnail processor's numerical core against OpenCV on the same data: the forward 2-D real FFT
// at the thumbnail transform sizes against cv::dft, and the match of two 90 x 90 page thumbnails (with
// their spectra cached and without) against cv::phaseCorrelate of the same two images.
#include "ThumbnailImageProcessor.h"
#include "ThumbnailTestImages.h"

#include <BenchmarkRatios.h>
#include <FFT.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Correctness comes before timing here: main compares the spectra at each size and then the
// recovered shifts, and a mismatch ends the process with status 1 before any benchmark runs.
// Images are made from a fixed seed, so the check and both timings of a size work on the same
// pixels. The match benchmarks share one fixture type that owns a processor and two thumbnails,
// and differ in whether that processor's cached spectra survive between iterations. Benchmarks are
// registered by name, and the same names are collected in pairs from which the ratios are printed.
struct CFftSize
{
	int Width;
	int Height;
};

// The last size is not square, so an exchange of width and height would show in the spectrum
// check.
const CFftSize FftSizes[] = {{64, 64}, {128, 128}, {256, 128}};

// The generator is seeded anew on every call, so two calls with one size return equal images.
cv::Mat randomImage(const CFftSize& size)
{
	cv::Mat image(size.Height, size.Width, CV_32F);
	std::mt19937 generator(7);
	std::uniform_real_distribution<float> distribution(0.0f, 255.0f);
	for (int y = 0; y < image.rows; y++) {
		for (int x = 0; x < image.cols; x++) {
			image.at<float>(y, x) = distribution(generator);
		}
	}
	return image;
}

// Both strides are in bytes, while the output is addressed as complex values, Width to a row. The
// caller provides Height / 2 + 1 rows; for 64 x 64 that is 33 rows of 64, or 2112 values.
void forwardFft(Image::IFFTTwoDim<float>& fft, const cv::Mat& image, std::vector<Image::CComplex<float>>& out)
{
	fft.FFTFwdRToCPack(image.ptr<float>(), static_cast<int>(image.step), out.data(),
	                   image.cols * static_cast<int>(sizeof(Image::CComplex<float>)));
}

// Both transforms give the same packed rows 0 .. H / 2 of the spectrum.
void checkSameSpectrum(const CFftSize& size)
{
	const cv::Mat image = randomImage(size);
	const LObj::CPtr<Image::IFFTTwoDim<float>> fft =
	    Image::GetTwoDimensionalFloatFFT(size.Width, size.Height, Image::FFT_UseIpp);
	// The spectrum of a real image is conjugate symmetric, so the rows past Height / 2 follow from
	// these and need no storage.
	std::vector<Image::CComplex<float>> ours(static_cast<size_t>(size.Width) * (size.Height / 2 + 1));
	forwardFft(*fft, image, ours);
	cv::Mat peer;
	// The full complex output lets both spectra be indexed by the same (y, x); without the flag
	// cv::dft packs a real image's spectrum into a single-channel matrix.
	cv::dft(image, peer, cv::DFT_COMPLEX_OUTPUT);
	double worst = 0;
	for (int y = 0; y <= size.Height / 2; y++) {
		for (int x = 0; x < size.Width; x++) {
			const cv::Vec2f value = peer.at<cv::Vec2f>(y, x);
			const Image::CComplex<float>& mine = ours[static_cast<size_t>(y) * size.Width + x];
			worst =
			    std::max({worst, double(std::abs(mine.Re - value[0])), double(std::abs(mine.Im - value[1]))});
		}
	}
	// The tolerance grows with the pixel count, as the largest coefficient, the sum of all pixels,
	// does. At 64 x 64 it is 0.255 * 4096 / 100, about 10.4, where that sum is around 127.5 *
	// 4096, about 522000.
	if (worst > 1e-3 * 255 * size.Width * size.Height / 100) {
		std::fprintf(stderr, "spectra differ at %dx%d by %g\n", size.Width, size.Height, worst);
		std::exit(1);
	}
}

void oursFft(benchmark::State& state, CFftSize size)
{
	const cv::Mat image = randomImage(size);
	const LObj::CPtr<Image::IFFTTwoDim<float>> fft =
	    Image::GetTwoDimensionalFloatFFT(size.Width, size.Height, Image::FFT_UseIpp);
	// The transform object and the buffer are made outside the loop, so only the transform itself
	// is timed.
	std::vector<Image::CComplex<float>> spectrum(static_cast<size_t>(size.Width) * (size.Height / 2 + 1));
	for (auto _ : state) {
		forwardFft(*fft, image, spectrum);
		benchmark::DoNotOptimize(spectrum.data());
	}
}

void peerFft(benchmark::State& state, CFftSize size)
{
	const cv::Mat image = randomImage(size);
	cv::Mat spectrum;
	for (auto _ : state) {
		// No complex output is asked for, so OpenCV too writes only the non-redundant half of the
		// spectrum, in its packed real form.
		cv::dft(image, spectrum);
		benchmark::DoNotOptimize(spectrum.data);
	}
}

// Two thumbnails of one rendered page, the second's content 5 pixels right and 3 up, and the processor
// that compares them in mode 2.
struct CMatchFixture
{
	// Members are initialised in the order of declaration, and both thumbnails are made by
	// Processor, so it has to stay first.
	Image::CThumbnailImageProcessor Processor{Image::CThumbnailsCreateParams{}};
	LObj::CPtr<const Image::CThumbnailImage> First = Processor.CreateImageThumbnail(
	    ThumbnailTests::PageImage(ThumbnailTests::RenderedPage(900, 900)).Ptr());
	// The page side is ten times the thumbnail side, so the offset (50, -30) becomes (5, -3) in
	// the thumbnail.
	LObj::CPtr<const Image::CThumbnailImage> Second = Processor.CreateImageThumbnail(
	    ThumbnailTests::PageImage(ThumbnailTests::RenderedPage(900, 900, {50, -30})).Ptr());
	LObj::CPoint Shift;

	double Match()
	{
		double correlation = 0;
		double overlap = 0;
		return Processor.GetMatchConfidence(First.Ptr(), Second.Ptr(), 2, Shift, correlation, overlap);
	}
};

cv::Mat floatPixels(const Image::CThumbnailImage& thumbnail)
{
	cv::Mat pixels;
	ThumbnailTests::PixelsOf(thumbnail.GetImage()).convertTo(pixels, CV_32F);
	return pixels;
}

// Ours finds s with a(p + s) ~ b(p); the peer the shift d with b(p) ~ a(p - d).
void checkSameShift()
{
	CMatchFixture fixture;
	fixture.Match();
	const cv::Point2d peer = cv::phaseCorrelate(floatPixels(*fixture.First), floatPixels(*fixture.Second));
	// The two conventions have opposite signs: for content moved by (5, -3) the peer gives about
	// (5, -3) and ours must be (-5, 3). The peer's result is subpixel, hence the rounding.
	if (fixture.Shift.x != -std::lround(peer.x) || fixture.Shift.y != -std::lround(peer.y)) {
		std::fprintf(stderr, "shifts differ: (%d, %d) and (%g, %g)\n", fixture.Shift.x, fixture.Shift.y,
		             peer.x, peer.y);
		std::exit(1);
	}
}

void oursMatch(benchmark::State& state, bool warm)
{
	CMatchFixture fixture;
	// This untimed match fills the cache, so the warm loop finds both spectra ready from its first
	// iteration.
	fixture.Match();
	for (auto _ : state) {
		// In the cold case the clearing itself is inside the timed loop.
		if (!warm) {
			// The transforms stay; the two spectra are made again.
			fixture.Processor.ClearCacheForImage(fixture.First.Ptr());
			fixture.Processor.ClearCacheForImage(fixture.Second.Ptr());
		}
		benchmark::DoNotOptimize(fixture.Match());
	}
}

void peerMatch(benchmark::State& state)
{
	// The conversion to float is done before the loop. cv::phaseCorrelate keeps nothing between
	// calls and transforms both images each time, so its work is closest to the cold match.
	const CMatchFixture fixture;
	const cv::Mat first = floatPixels(*fixture.First);
	const cv::Mat second = floatPixels(*fixture.Second);
	for (auto _ : state) {
		benchmark::DoNotOptimize(cv::phaseCorrelate(first, second));
	}
}

std::string sizeName(const CFftSize& size)
{
	return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const CFftSize& size : FftSizes) {
		checkSameSpectrum(size);
		const std::string name = sizeName(size);
		benchmark::RegisterBenchmark(("Fft/" + name).c_str(), oursFft, size);
		benchmark::RegisterBenchmark(("CvDft/" + name).c_str(), peerFft, size);
		// These strings have to equal the names registered above, since the pairs refer to
		// benchmarks by name.
		pairs.push_back({"Fft/" + name, "CvDft/" + name});
	}
	checkSameShift();
	benchmark::RegisterBenchmark("MatchConfidence/warm", oursMatch, true);
	benchmark::RegisterBenchmark("MatchConfidence/cold", oursMatch, false);
	benchmark::RegisterBenchmark("PhaseCorrelate", peerMatch);
	pairs.push_back({"MatchConfidence/warm", "PhaseCorrelate"});
	pairs.push_back({"MatchConfidence/cold", "PhaseCorrelate"});
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, pairs,
	                                          "Time relative to OpenCV (goals: FFT <= 1.5, warm match <= 1, "
	                                          "cold match <= 2)");
}
