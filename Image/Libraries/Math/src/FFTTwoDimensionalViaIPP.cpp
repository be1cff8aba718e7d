/*
 * Plans and runs two-dimensional transforms for images whose sides are both powers of two. The
 * constructor's initialize leads to initializeIPP, which starts the library, derives the two
 * exponents and plans the real and then the complex transform. Each plan keeps its own
 * specification and its own work buffer, and a transform must use the pair that belongs to its
 * kind.
 */
#include <FFTTwoDimensionalViaIPP.h>

namespace Image {

CFFTTwoDimensionalViaIPP::CFFTTwoDimensionalViaIPP(int width, int height)
    : CTwoDimensionalViaIPP(width, height), orderX(0), orderY(0)
{
	LOBJ_CHECK(IsPositivePowerOfTwo(width) && IsPositivePowerOfTwo(height));
	initialize();
}

bool CFFTTwoDimensionalViaIPP::initializeIPP()
{
	// The library has to be started before the first size query; a negative status means that it
	// cannot be used.
	if (ippInit() < 0) {
		return false;
	}
	// The plans take exponents, not lengths, so these are set before either is built: 1024 x 256
	// gives orderX 10 and orderY 8.
	orderX = IppDetail::Log2(width);
	orderY = IppDetail::Log2(height);
	if (!initRealIpp()) {
		return false;
	}
	// An accepted plan must have left memory in its holder, because the transforms pass that
	// pointer on without testing it.
	LOBJ_CHECK(!realSpec.isEmpty());
	if (!initComplexIpp()) {
		return false;
	}
	LOBJ_CHECK(!complexSpec.isEmpty());
	return true;
}

bool CFFTTwoDimensionalViaIPP::initRealIpp()
{
	int specSize = 0;
	int initSize = 0;
	int workSize = 0;
	if (ippiFFTGetSize_R_32f(orderX, orderY, IppDetail::Normalisation, IppDetail::NoHint, &specSize,
	                         &initSize, &workSize) != ippStsNoErr) {
		return false;
	}
	realSpec.SetSize(static_cast<unsigned long>(specSize));
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	if (ippiFFTInit_R_32f(orderX, orderY, IppDetail::Normalisation, IppDetail::NoHint,
	                      reinterpret_cast<IppiFFTSpec_R_32f*>(realSpec.GetData()),
	                      initBuffer.GetData()) != ippStsNoErr) {
		return false;
	}
	// Allocated only once the plan is accepted. It must outlive this method, unlike initBuffer, as
	// each real transform uses it as scratch space.
	realWork.SetSize(static_cast<unsigned long>(workSize));
	return true;
}

bool CFFTTwoDimensionalViaIPP::initComplexIpp()
{
	int specSize = 0;
	int initSize = 0;
	int workSize = 0;
	if (ippiFFTGetSize_C_32fc(orderX, orderY, IppDetail::Normalisation, IppDetail::NoHint, &specSize,
	                          &initSize, &workSize) != ippStsNoErr) {
		return false;
	}
	complexSpec.SetSize(static_cast<unsigned long>(specSize));
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	if (ippiFFTInit_C_32fc(orderX, orderY, IppDetail::Normalisation, IppDetail::NoHint,
	                       reinterpret_cast<IppiFFTSpec_C_32fc*>(complexSpec.GetData()),
	                       initBuffer.GetData()) != ippStsNoErr) {
		return false;
	}
	complexWork.SetSize(static_cast<unsigned long>(workSize));
	return true;
}

IppStatus CFFTTwoDimensionalViaIPP::forwardComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep)
{
	return ippiFFTFwd_CToC_32fc_C1R(src, srcStep, dst, dstStep, complex(), complexWork.GetData());
}

IppStatus CFFTTwoDimensionalViaIPP::inverseComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep)
{
	return ippiFFTInv_CToC_32fc_C1R(src, srcStep, dst, dstStep, complex(), complexWork.GetData());
}

IppStatus CFFTTwoDimensionalViaIPP::forwardReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep)
{
	// The packed spectrum takes as many floats as the image has pixels; srcStep and dstStep count
	// bytes.
	return ippiFFTFwd_RToPack_32f_C1R(src, srcStep, dst, dstStep, real(), realWork.GetData());
}

IppStatus CFFTTwoDimensionalViaIPP::inverseReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep)
{
	return ippiFFTInv_PackToR_32f_C1R(src, srcStep, dst, dstStep, real(), realWork.GetData());
}

} // namespace Image
