// Real forward transforms, two-dimensional and one-dimensional: the generic family and the family over
// the performance primitives against bare FFTW on the same data, FFTW planned once outside the timed
// loop with FFTW_ESTIMATE and with FFTW_MEASURE (its best plan); the spectra are compared before
// anything is timed. Prints the time ratios to each FFTW plan.
#include <FFT.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

struct CSize
{
	int Width;
	// 1 for a one-dimensional transform of Width values.
	int Height;
};

const CSize Sizes[] = {{256, 256}, {300, 200}, {1024, 1024}, {4096, 1}};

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

// One of our transforms with its input and packed output: rows 0 .. Height / 2 of Width values (one
// row of Width / 2 + 1 values in one dimension).
class COurs
{
public:
	COurs(const CSize& size, unsigned flags) : size(size), image(randomImage(size))
	{
		if (size.Height == 1) {
			oneDim = Image::GetOneDimensionalFloatFFT(size.Width, flags);
			spectrum.resize(static_cast<size_t>(size.Width / 2 + 1));
		} else {
			twoDim = Image::GetTwoDimensionalFloatFFT(size.Width, size.Height, flags);
			spectrum.resize(static_cast<size_t>(size.Width) * (size.Height / 2 + 1));
		}
	}

	void Run()
	{
		if (oneDim != nullptr) {
			oneDim->FFTFwdRToCPack(image.data(), spectrum.data());
		} else {
			twoDim->FFTFwdRToCPack(image.data(), size.Width * static_cast<int>(sizeof(float)),
			                       spectrum.data(),
			                       size.Width * static_cast<int>(sizeof(Image::CComplex<float>)));
		}
	}

	std::complex<float> At(int row, int column) const
	{
		const Image::CComplex<float>& value = spectrum[static_cast<size_t>(row) * size.Width + column];
		return {value.Re, value.Im};
	}

private:
	CSize size;
	std::vector<float> image;
	LObj::CPtr<Image::IFFTOneDim<float>> oneDim;
	LObj::CPtr<Image::IFFTTwoDim<float>> twoDim;
	std::vector<Image::CComplex<float>> spectrum;
};

// FFTW's real-to-complex transform planned once: Height rows of Width / 2 + 1 values.
class CFftw
{
public:
	CFftw(const CSize& size, unsigned flags)
	    : size(size), in(fftwf_alloc_real(static_cast<size_t>(size.Width) * size.Height)),
	      out(fftwf_alloc_complex(static_cast<size_t>(size.Width / 2 + 1) * size.Height))
	{
		// Measuring plans overwrite the input: it is filled afterwards.
		plan = size.Height == 1 ? fftwf_plan_dft_r2c_1d(size.Width, in, out, flags)
		                        : fftwf_plan_dft_r2c_2d(size.Height, size.Width, in, out, flags);
		const std::vector<float> image = randomImage(size);
		std::copy(image.begin(), image.end(), in);
	}
	~CFftw()
	{
		fftwf_destroy_plan(plan);
		fftwf_free(in);
		fftwf_free(out);
	}
	CFftw(const CFftw&) = delete;
	CFftw& operator=(const CFftw&) = delete;

	void Run() { fftwf_execute(plan); }

	// Of the whole spectrum; the columns past Width / 2 by the symmetry of a real input's spectrum.
	std::complex<float> At(int row, int column) const
	{
		const int halfWidth = size.Width / 2 + 1;
		if (column < halfWidth) {
			const fftwf_complex& value = out[static_cast<size_t>(row) * halfWidth + column];
			return {value[0], value[1]};
		}
		const fftwf_complex& value =
		    out[static_cast<size_t>((size.Height - row) % size.Height) * halfWidth + size.Width - column];
		return {value[0], -value[1]};
	}

private:
	CSize size;
	float* in;
	fftwf_complex* out;
	fftwf_plan plan;
};

void ours(benchmark::State& state, CSize size, unsigned flags)
{
	COurs transform(size, flags);
	for (auto _ : state) {
		transform.Run();
		benchmark::ClobberMemory();
	}
}

void fftw(benchmark::State& state, CSize size, unsigned flags)
{
	CFftw transform(size, flags);
	for (auto _ : state) {
		transform.Run();
		benchmark::ClobberMemory();
	}
}

// Both spectra within 1e-4 of the largest value (rounding grows with the size).
std::string sameSpectra(const CSize& size, unsigned flags)
{
	COurs mine(size, flags);
	CFftw theirs(size, FFTW_ESTIMATE);
	mine.Run();
	theirs.Run();
	const int rows = size.Height == 1 ? 1 : size.Height / 2 + 1;
	const int columns = size.Height == 1 ? size.Width / 2 + 1 : size.Width;
	double largest = 0;
	double difference = 0;
	for (int row = 0; row < rows; row++) {
		for (int column = 0; column < columns; column++) {
			largest = std::max<double>(largest, std::abs(theirs.At(row, column)));
			difference =
			    std::max<double>(difference, std::abs(mine.At(row, column) - theirs.At(row, column)));
		}
	}
	return difference <= 1e-4 * largest ? std::string()
	                                    : "largest spectrum difference " + std::to_string(difference) +
	                                          " of " + std::to_string(largest);
}

std::string sizeName(const CSize& size)
{
	return size.Height == 1 ? std::to_string(size.Width)
	                        : std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const CSize& size : Sizes) {
		const std::string name = sizeName(size);
		benchmark::RegisterBenchmark(("FftwMeasure/" + name).c_str(), fftw, size, FFTW_MEASURE);
		benchmark::RegisterBenchmark(("FftwEstimate/" + name).c_str(), fftw, size, FFTW_ESTIMATE);
		benchmark::RegisterBenchmark(("Ipp/" + name).c_str(), ours, size, Image::FFT_UseIpp);
		benchmark::RegisterBenchmark(("Generic/" + name).c_str(), ours, size, 0u);
		for (const char* peer : {"FftwMeasure/", "FftwEstimate/"}) {
			pairs.push_back(
			    {"Ipp/" + name, peer + name, [size] { return sameSpectra(size, Image::FFT_UseIpp); }});
			pairs.push_back({"Generic/" + name, peer + name, [size] { return sameSpectra(size, 0u); }});
		}
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs,
	    "Time relative to bare FFTW, each plan made outside the timed loop (goal against FFTW_MEASURE: Ipp "
	    "<= 1.3, Generic <= 4 at powers of two)");
}
