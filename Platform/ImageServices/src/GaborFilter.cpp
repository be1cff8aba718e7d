#include "GaborFilter.h"

#include <fftw3.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <vector>

namespace Image::EngineServices {

namespace {

// cv::filter2D correlates float images with kernels of at least this area through a DFT.
constexpr int spectralKernelArea = 130;
// The kernel spectra kept, in bytes. The 36 large filters of a GIST bank take about 13 MiB at one
// image size.
constexpr size_t kernelSpectraBudget = size_t{64} << 20;

int kernelSide(const CGaborKernelSettings& settings)
{
	return 2 * static_cast<int>(std::ceil(3 * settings.Sigma)) + 1;
}

cv::Mat gaborKernel(const CGaborKernelSettings& settings)
{
	const int side = kernelSide(settings);
	return cv::getGaborKernel(cv::Size(side, side), settings.Sigma, settings.Orientation, settings.Wavelength,
	                          settings.AspectRatio, 0, CV_32F);
}

double magnitudeScale(const cv::Mat& kernel)
{
	const double absoluteSum = cv::norm(kernel, cv::NORM_L1);
	return absoluteSum > 0 ? 1 / absoluteSum : 0;
}

cv::Mat directMagnitude(const cv::Mat& gray, const CGaborKernelSettings& settings)
{
	const cv::Mat kernel = gaborKernel(settings);
	cv::Mat levels;
	gray.convertTo(levels, CV_32F);
	cv::Mat response;
	cv::filter2D(levels, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
	response = cv::abs(response);
	cv::Mat result;
	response.convertTo(result, CV_8U, magnitudeScale(kernel));
	return result;
}

// The smallest length of at least n with no prime factor above 7, which FFTW transforms fast.
int fastLength(int n)
{
	for (;; n++) {
		int rest = n;
		for (const int prime : {2, 3, 5, 7}) {
			while (rest % prime == 0) {
				rest /= prime;
			}
		}
		if (rest == 1) {
			return n;
		}
	}
}

// A real transform of Width × Height values to Height rows of Width / 2 + 1 complex bins and back,
// out of place: FFTW's in-place multi-dimensional real transforms take several times longer.
struct CTransformSize
{
	int Width = 0;
	int Height = 0;

	size_t Values() const { return static_cast<size_t>(Width) * Height; }
	size_t Bins() const { return static_cast<size_t>(Width / 2 + 1) * Height; }
	auto operator<=>(const CTransformSize&) const = default;
};

struct CFftwFree
{
	void operator()(void* values) const { fftw_free(values); }
};
using CRealBuffer = std::unique_ptr<double[], CFftwFree>;
using CBinsBuffer = std::unique_ptr<fftw_complex[], CFftwFree>;

CRealBuffer allocateReal(size_t count)
{
	double* values = fftw_alloc_real(count);
	if (values == nullptr) {
		throw std::bad_alloc();
	}
	return CRealBuffer(values);
}

CBinsBuffer allocateBins(size_t count)
{
	fftw_complex* bins = fftw_alloc_complex(count);
	if (bins == nullptr) {
		throw std::bad_alloc();
	}
	return CBinsBuffer(bins);
}

struct CPlans
{
	fftw_plan Forward = nullptr;
	fftw_plan Inverse = nullptr;
};

struct CKernelSpectrum
{
	// The spectrum of the kernel flipped about its centre and divided by the transform's size, so
	// that the inverse transform of a product is the correlation itself.
	std::vector<std::complex<float>> Bins;
	double MagnitudeScale = 0;
};

// Wavelength, sigma, orientation, aspect ratio, transform width and height.
using CKernelKey = std::tuple<double, double, double, double, int, int>;

// The memory of one correlation: the real values (the padded image, then the correlation), the
// image's spectrum (kept to serve the next filter of the same image), the product of spectra and
// the magnitudes.
struct CWorkspace
{
	CRealBuffer Real;
	CBinsBuffer Spectrum;
	CBinsBuffer Product;
	size_t RealCapacity = 0;
	size_t BinsCapacity = 0;
	// What Spectrum holds: the transform of Source padded by Radius at Size.
	cv::Mat Source;
	int Radius = -1;
	CTransformSize Size;
	cv::Mat Magnitude;

	bool Holds(const cv::Mat& gray, int radius, const CTransformSize& size) const
	{
		if (Radius != radius || Size != size || Source.size() != gray.size()) {
			return false;
		}
		for (int y = 0; y < gray.rows; y++) {
			if (std::memcmp(Source.ptr(y), gray.ptr(y), gray.cols) != 0) {
				return false;
			}
		}
		return true;
	}

	void Reserve(const CTransformSize& size)
	{
		if (RealCapacity < size.Values()) {
			Real = allocateReal(size.Values());
			RealCapacity = size.Values();
		}
		if (BinsCapacity < size.Bins()) {
			Spectrum = allocateBins(size.Bins());
			Product = allocateBins(size.Bins());
			BinsCapacity = size.Bins();
			Radius = -1;
		}
	}
};

// The gray image with its borders replicated by radius on every side, then zeros up to the size.
void fillPadded(const cv::Mat& gray, int radius, const CTransformSize& size, double* values)
{
	const int paddedWidth = gray.cols + 2 * radius;
	const int paddedHeight = gray.rows + 2 * radius;
	for (int y = 0; y < size.Height; y++) {
		double* row = values + static_cast<size_t>(y) * size.Width;
		int x = 0;
		if (y < paddedHeight) {
			const uint8_t* source = gray.ptr(std::clamp(y - radius, 0, gray.rows - 1));
			for (; x < radius; x++) {
				row[x] = source[0];
			}
			for (int i = 0; i < gray.cols; i++, x++) {
				row[x] = source[i];
			}
			for (; x < paddedWidth; x++) {
				row[x] = source[gray.cols - 1];
			}
		}
		std::fill(row + x, row + size.Width, 0.0);
	}
}

class CSpectralGaborFilter
{
public:
	static CSpectralGaborFilter& Instance()
	{
		static CSpectralGaborFilter instance;
		return instance;
	}

	CSpectralGaborFilter() = default;
	CSpectralGaborFilter(const CSpectralGaborFilter&) = delete;
	CSpectralGaborFilter& operator=(const CSpectralGaborFilter&) = delete;

	~CSpectralGaborFilter()
	{
		idle.clear();
		for (const auto& [size, pair] : plans) {
			fftw_destroy_plan(pair.Forward);
			fftw_destroy_plan(pair.Inverse);
		}
		// Nothing else in the process plans double-precision transforms: free the planner's memory
		// with our plans.
		fftw_cleanup();
	}

	cv::Mat Apply(const cv::Mat& gray, const CGaborKernelSettings& settings)
	{
		const int radius = kernelSide(settings) / 2;
		const CTransformSize size{fastLength(gray.cols + 2 * radius), fastLength(gray.rows + 2 * radius)};
		const CPlans transforms = plansFor(size);
		std::unique_ptr<CWorkspace> workspace = acquire(gray, radius, size);
		workspace->Reserve(size);
		if (!workspace->Holds(gray, radius, size)) {
			fillPadded(gray, radius, size, workspace->Real.get());
			fftw_execute_dft_r2c(transforms.Forward, workspace->Real.get(), workspace->Spectrum.get());
			gray.copyTo(workspace->Source);
			workspace->Radius = radius;
			workspace->Size = size;
		}
		const std::shared_ptr<const CKernelSpectrum> kernel =
		    kernelSpectrum(settings, size, transforms, *workspace);

		const fftw_complex* image = workspace->Spectrum.get();
		fftw_complex* product = workspace->Product.get();
		const std::complex<float>* filter = kernel->Bins.data();
		for (size_t i = 0; i < size.Bins(); i++) {
			const double re = filter[i].real();
			const double im = filter[i].imag();
			product[i][0] = image[i][0] * re - image[i][1] * im;
			product[i][1] = image[i][0] * im + image[i][1] * re;
		}
		double* correlation = workspace->Real.get();
		fftw_execute_dft_c2r(transforms.Inverse, product, correlation);

		// The response in floats, then the same saturating conversion as for a direct filter.
		workspace->Magnitude.create(gray.size(), CV_32F);
		for (int y = 0; y < gray.rows; y++) {
			const double* response = correlation + static_cast<size_t>(y + radius) * size.Width + radius;
			float* magnitude = workspace->Magnitude.ptr<float>(y);
			for (int x = 0; x < gray.cols; x++) {
				magnitude[x] = std::abs(static_cast<float>(response[x]));
			}
		}
		cv::Mat result;
		workspace->Magnitude.convertTo(result, CV_8U, kernel->MagnitudeScale);
		release(std::move(workspace));
		return result;
	}

private:
	std::mutex mutex;
	std::map<CTransformSize, CPlans> plans;
	// The kernel spectra, the one used last first.
	std::list<std::pair<CKernelKey, std::shared_ptr<const CKernelSpectrum>>> recentSpectra;
	std::map<CKernelKey, decltype(recentSpectra)::iterator> spectra;
	size_t spectraBytes = 0;
	std::vector<std::unique_ptr<CWorkspace>> idle;

	CPlans plansFor(const CTransformSize& size)
	{
		std::lock_guard<std::mutex> lock(mutex);
		CPlans& found = plans[size];
		if (found.Forward == nullptr) {
			// FFTW_ESTIMATE plans without touching the array, which only shows the alignment, and
			// picks the same algorithm every time: the results do not vary between runs.
			const CRealBuffer values = allocateReal(size.Values());
			const CBinsBuffer bins = allocateBins(size.Bins());
			found.Forward =
			    fftw_plan_dft_r2c_2d(size.Height, size.Width, values.get(), bins.get(), FFTW_ESTIMATE);
			found.Inverse =
			    fftw_plan_dft_c2r_2d(size.Height, size.Width, bins.get(), values.get(), FFTW_ESTIMATE);
			if (found.Forward == nullptr || found.Inverse == nullptr) {
				throw std::bad_alloc();
			}
		}
		return found;
	}

	// An idle workspace that holds the spectrum of this image if there is one, else any.
	std::unique_ptr<CWorkspace> acquire(const cv::Mat& gray, int radius, const CTransformSize& size)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (idle.empty()) {
			return std::make_unique<CWorkspace>();
		}
		auto chosen = std::prev(idle.end());
		for (auto it = idle.begin(); it != idle.end(); ++it) {
			if ((*it)->Holds(gray, radius, size)) {
				chosen = it;
				break;
			}
		}
		std::unique_ptr<CWorkspace> workspace = std::move(*chosen);
		idle.erase(chosen);
		return workspace;
	}

	void release(std::unique_ptr<CWorkspace> workspace)
	{
		std::lock_guard<std::mutex> lock(mutex);
		idle.push_back(std::move(workspace));
	}

	// The kernel's spectrum at the size; when not kept, made in the workspace's real values and
	// product.
	std::shared_ptr<const CKernelSpectrum> kernelSpectrum(const CGaborKernelSettings& settings,
	                                                      const CTransformSize& size,
	                                                      const CPlans& transforms, CWorkspace& workspace)
	{
		const CKernelKey key{settings.Wavelength,  settings.Sigma, settings.Orientation,
		                     settings.AspectRatio, size.Width,     size.Height};
		{
			std::lock_guard<std::mutex> lock(mutex);
			const auto found = spectra.find(key);
			if (found != spectra.end()) {
				recentSpectra.splice(recentSpectra.begin(), recentSpectra, found->second);
				return found->second->second;
			}
		}
		const cv::Mat kernel = gaborKernel(settings);
		const int radius = kernel.cols / 2;
		const double normalisation = 1.0 / (static_cast<double>(size.Width) * size.Height);
		double* wrapped = workspace.Real.get();
		std::fill(wrapped, wrapped + size.Values(), 0.0);
		for (int i = 0; i < kernel.rows; i++) {
			double* row =
			    wrapped + static_cast<size_t>((radius - i + size.Height) % size.Height) * size.Width;
			const float* values = kernel.ptr<float>(i);
			for (int j = 0; j < kernel.cols; j++) {
				row[(radius - j + size.Width) % size.Width] = values[j] * normalisation;
			}
		}
		fftw_complex* spectrum = workspace.Product.get();
		fftw_execute_dft_r2c(transforms.Forward, wrapped, spectrum);
		auto made = std::make_shared<CKernelSpectrum>();
		made->Bins.resize(size.Bins());
		for (size_t i = 0; i < size.Bins(); i++) {
			made->Bins[i] = {static_cast<float>(spectrum[i][0]), static_cast<float>(spectrum[i][1])};
		}
		made->MagnitudeScale = magnitudeScale(kernel);

		std::lock_guard<std::mutex> lock(mutex);
		if (spectra.count(key) == 0) {
			recentSpectra.emplace_front(key, made);
			spectra.emplace(key, recentSpectra.begin());
			spectraBytes += made->Bins.size() * sizeof(std::complex<float>);
			while (spectraBytes > kernelSpectraBudget && recentSpectra.size() > 1) {
				spectraBytes -= recentSpectra.back().second->Bins.size() * sizeof(std::complex<float>);
				spectra.erase(recentSpectra.back().first);
				recentSpectra.pop_back();
			}
		}
		return made;
	}
};

} // namespace

cv::Mat GaborMagnitude(const cv::Mat& gray, const CGaborKernelSettings& settings)
{
	CV_Assert(gray.type() == CV_8UC1);
	const int side = kernelSide(settings);
	if (gray.empty() || side * side < spectralKernelArea) {
		return directMagnitude(gray, settings);
	}
	return CSpectralGaborFilter::Instance().Apply(gray, settings);
}

} // namespace Image::EngineServices
