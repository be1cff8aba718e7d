/*
 * Plans and runs two-dimensional transforms for sizes where at least one side is not a power of
 * two. The constructor's initialize leads to initializeIPP, which starts the library, plans the
 * real and then the complex transform and sizes one work buffer for both. The four transform
 * methods write to that buffer, so two of them must not run at once on one object.
 */
#include <DFTTwoDimensionalViaIPP.h>

#include <algorithm>

namespace Image {

CDFTTwoDimensionalViaIPP::CDFTTwoDimensionalViaIPP(int width, int height)
    : CTwoDimensionalViaIPP(width, height)
{
	// 512 x 300 passes, 512 x 512 does not: one side that is not a power of two is enough.
	LOBJ_CHECK(!(IsPositivePowerOfTwo(width) && IsPositivePowerOfTwo(height)));
	initialize();
}

bool CDFTTwoDimensionalViaIPP::initializeIPP()
{
	// Must come before the first plan. Only a negative status stops here; zero and positive values
	// go on.
	if (ippInit() < 0) {
		return false;
	}
	int realWork = 0;
	if (!initRealIpp(realWork)) {
		return false;
	}
	LOBJ_CHECK(!realSpec.isEmpty());
	int complexWork = 0;
	if (!initComplexIpp(complexWork)) {
		return false;
	}
	LOBJ_CHECK(!complexSpec.isEmpty());
	// The larger need wins: 4096 and 16384 bytes give 16384. The 0 keeps a negative size from
	// becoming a huge unsigned one in the cast.
	workBuffer.SetSize(static_cast<unsigned long>(std::max({realWork, complexWork, 0})));
	return true;
}

bool CDFTTwoDimensionalViaIPP::initRealIpp(int& workSize)
{
	int specSize = 0;
	int initSize = 0;
	if (ippiDFTGetSize_R_32f({width, height}, IppDetail::Normalisation, IppDetail::NoHint, &specSize,
	                         &initSize, &workSize) != ippStsNoErr) {
		return false;
	}
	realSpec.SetSize(static_cast<unsigned long>(specSize));
	// Needed only while the specification is being built, so it ends with this method.
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	return ippiDFTInit_R_32f({width, height}, IppDetail::Normalisation, IppDetail::NoHint,
	                         reinterpret_cast<IppiDFTSpec_R_32f*>(realSpec.GetData()),
	                         initBuffer.GetData()) == ippStsNoErr;
}

bool CDFTTwoDimensionalViaIPP::initComplexIpp(int& workSize)
{
	int specSize = 0;
	int initSize = 0;
	if (ippiDFTGetSize_C_32fc({width, height}, IppDetail::Normalisation, IppDetail::NoHint, &specSize,
	                          &initSize, &workSize) != ippStsNoErr) {
		return false;
	}
	complexSpec.SetSize(static_cast<unsigned long>(specSize));
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	return ippiDFTInit_C_32fc({width, height}, IppDetail::Normalisation, IppDetail::NoHint,
	                          reinterpret_cast<IppiDFTSpec_C_32fc*>(complexSpec.GetData()),
	                          initBuffer.GetData()) == ippStsNoErr;
}

IppStatus CDFTTwoDimensionalViaIPP::forwardComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep)
{
	return ippiDFTFwd_CToC_32fc_C1R(src, srcStep, dst, dstStep, complex(), workBuffer.GetData());
}

IppStatus CDFTTwoDimensionalViaIPP::inverseComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep)
{
	return ippiDFTInv_CToC_32fc_C1R(src, srcStep, dst, dstStep, complex(), workBuffer.GetData());
}

IppStatus CDFTTwoDimensionalViaIPP::forwardReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep)
{
	// The Pack form uses the conjugate symmetry of a real image's spectrum to fit it into width x
	// height floats. Both steps are in bytes.
	return ippiDFTFwd_RToPack_32f_C1R(src, srcStep, dst, dstStep, real(), workBuffer.GetData());
}

IppStatus CDFTTwoDimensionalViaIPP::inverseReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep)
{
	return ippiDFTInv_PackToR_32f_C1R(src, srcStep, dst, dstStep, real(), workBuffer.GetData());
}

} // namespace Image
