#pragma once
// The Gabor filter of the image services: the magnitude of the correlation of a gray image with a
// real Gabor kernel (phase 0), on the fixed scale of the kernel's absolute sum.

#include <opencv2/core.hpp>

namespace Image::EngineServices {

struct CGaborKernelSettings
{
	double Sigma = 0;
	double Wavelength = 0;
	double Orientation = 0;
	double AspectRatio = 0;
};

// |gray ⋆ kernel| / Σ|kernel| rounded and saturated to bytes, borders replicated, of gray's size.
// The kernel is cv::getGaborKernel's of side 2⌈3σ⌉ + 1 in floats. Small kernels are applied
// directly; from 13 × 13 on (where cv::filter2D itself turns to a DFT) the correlation is a product
// of spectra: the kernels' spectra are kept for the image sizes met last, and the spectrum of an
// image is reused while the same pixels come again with kernels of the same side, as the filters of
// one scale of a bank do. Safe to call from several threads at once.
cv::Mat GaborMagnitude(const cv::Mat& gray, const CGaborKernelSettings& settings);

} // namespace Image::EngineServices
