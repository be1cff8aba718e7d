// Two-dimensional real forward transforms: the generic family and the family over the performance
// primitives against bare FFTW (planned once) on the same images; prints the time ratios to FFTW.
#include <FFT.h>

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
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

// Keeps the time per iteration of every run for the ratios printed at the end.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
	// With repetitions, the median of each benchmark counts.
	void ReportRuns(const std::vector<Run>& runs) override
	{
		for (const Run& run : runs) {
			const std::string name = run.run_name.str();
			if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
				times[name] = run.GetAdjustedRealTime();
			} else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
				times[name] = run.GetAdjustedRealTime();
				medians.insert(name);
			}
		}
		ConsoleReporter::ReportRuns(runs);
	}

	void PrintRatios() const
	{
		std::printf("\nTime relative to bare FFTW (goal: Ipp <= 1.3, Generic <= 4 at powers of two)\n");
		std::printf("%-12s %10s %10s\n", "size", "Ipp", "Generic");
		for (const CSize& size : Sizes) {
			const std::string name = sizeName(size);
			const auto fftw = times.find("Fftw/" + name);
			const auto ipp = times.find("Ipp/" + name);
			const auto generic = times.find("Generic/" + name);
			if (fftw == times.end() || ipp == times.end() || generic == times.end()) {
				continue;
			}
			std::printf("%-12s %10.2f %10.2f\n", name.c_str(), ipp->second / fftw->second,
			            generic->second / fftw->second);
		}
	}

private:
	std::map<std::string, double> times;
	std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv)
{
	for (const CSize& size : Sizes) {
		const std::string name = sizeName(size);
		benchmark::RegisterBenchmark(("Fftw/" + name).c_str(), bareFftw, size);
		benchmark::RegisterBenchmark(("Ipp/" + name).c_str(), family, size, Image::FFT_UseIpp);
		benchmark::RegisterBenchmark(("Generic/" + name).c_str(), family, size, 0u);
	}
	benchmark::Initialize(&argc, argv);
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
