// The factories that choose a transform by size and flags.
#include <DFTOneDimensionalViaIPP.h>
#include <DFTTwoDimensionalViaIPP.h>
#include <FFTOneDimensionalViaIPP.h>
#include <FFTTwoDimensional.h>
#include <FFTTwoDimensionalViaIPP.h>

namespace Image {

LObj::CPtr<IFFTOneDim<float>> GetOneDimensionalFloatFFT(int n, unsigned int flags)
{
	if ((flags & FFT_UseIpp) != 0) {
		// This split must match the constructors' checks: CFFTOneDimensionalViaIPP accepts only
		// powers of two and CDFTOneDimensionalViaIPP refuses them. So 1024 goes to the first and
		// 1000 to the second.
		if (IsPositivePowerOfTwo(n)) {
			return LObj::CPtr<IFFTOneDim<float>>(new CFFTOneDimensionalViaIPP(n));
		}
		return LObj::CPtr<IFFTOneDim<float>>(new CDFTOneDimensionalViaIPP(n));
	}
	if (IsPositivePowerOfTwo(n)) {
		return LObj::CPtr<IFFTOneDim<float>>(new CFFTCooleyTukey<float>(n, false));
	}
	return LObj::CPtr<IFFTOneDim<float>>(new CFFTBluestein<float>(n, false));
}

LObj::CPtr<IFFTTwoDim<float>> GetTwoDimensionalFloatFFT(int width, int height, unsigned int flags)
{
	if ((flags & FFT_UseIpp) != 0) {
		// Both sides must be powers of two for the fast plan; 512 x 300 goes to the discrete one.
		if (IsPositivePowerOfTwo(width) && IsPositivePowerOfTwo(height)) {
			return LObj::CPtr<IFFTTwoDim<float>>(new CFFTTwoDimensionalViaIPP(width, height));
		}
		return LObj::CPtr<IFFTTwoDim<float>>(new CDFTTwoDimensionalViaIPP(width, height));
	}
	// Without the flag one class takes both kinds of size.
	return LObj::CPtr<IFFTTwoDim<float>>(new CFFTTwoDimensional<float>(width, height));
}

} // namespace Image
