// Two-dimensional real forward transforms: the generic family and the family over the performance
// primitives against bare FFTW (planned once) on the same images; prints the time ratios to FFTW.
#include <FFT.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct CSize
{
	int Width;
	int Height;
};

const CSize Sizes[] = {{256, 256}, {300, 200}, {1024, 1024}};

std::vector<float> randomImage(const CSize& size)
{
	std::mt19937 generator(7);
	std::uniform_real_distribution<float> distribution(0.0f, 1.0f);
	std::vector<float> image(static_cast<size_t>(size.Width) * size.Height);
	for (float& value : image) {
		value = distribution(generator);
	}
	return image;
}

void family(benchmark::State& state, CSize size, unsigned flags)
{
	const std::vector<float> image = randomImage(size);
	LObj::CPtr<Image::IFFTTwoDim<float>> fft =
	    Image::GetTwoDimensionalFloatFFT(size.Width, size.Height, flags);
	std::vector<Image::CComplex<float>> spectrum(static_cast<size_t>(size.Width) * (size.Height / 2 + 1));
	const int step = size.Width * static_cast<int>(sizeof(Image::CComplex<float>));
	for (auto _ : state) {
		fft->FFTFwdRToCPack(image.data(), size.Width * static_cast<int>(sizeof(float)), spectrum.data(),
		                    step);
		benchmark::DoNotOptimize(spectrum.data());
	}
}

void bareFftw(benchmark::State& state, CSize size)
{
	const std::vector<float> image = randomImage(size);
	float* in = fftwf_alloc_real(image.size());
	fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(size.Width / 2 + 1) * size.Height);
	fftwf_plan plan = fftwf_plan_dft_r2c_2d(size.Height, size.Width, in, out, FFTW_ESTIMATE);
	std::copy(image.begin(), image.end(), in);
	for (auto _ : state) {
		fftwf_execute(plan);
		benchmark::DoNotOptimize(out);
	}
	fftwf_destroy_plan(plan);
	fftwf_free(in);
	fftwf_free(out);
}

std::string sizeName(const CSize& size)
{
	return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const CSize& size : Sizes) {
		const std::string name = sizeName(size);
		benchmark::RegisterBenchmark(("Fftw/" + name).c_str(), bareFftw, size);
		benchmark::RegisterBenchmark(("Ipp/" + name).c_str(), family, size, Image::FFT_UseIpp);
		benchmark::RegisterBenchmark(("Generic/" + name).c_str(), family, size, 0u);
		pairs.push_back({"Ipp/" + name, "Fftw/" + name});
		pairs.push_back({"Generic/" + name, "Fftw/" + name});
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs, "Time relative to bare FFTW (goal: Ipp <= 1.3, Generic <= 4 at powers of two)");
}
