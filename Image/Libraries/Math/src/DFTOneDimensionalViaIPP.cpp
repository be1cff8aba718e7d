/*
 * Plans and runs one-dimensional transforms whose length is not a power of two on the library's
 * DFT functions. The constructor starts the base class's initialize, which calls back into the two
 * planning methods here. Each asks for the sizes first, then builds its specification, which the
 * transform methods pass on together with the shared work buffer.
 */
#include <DFTOneDimensionalViaIPP.h>

namespace Image {

CDFTOneDimensionalViaIPP::CDFTOneDimensionalViaIPP(int n) : COneDimensionalViaIPP(n)
{
	LOBJ_CHECK(!IsPositivePowerOfTwo(n));
	// Called here and not in the base constructor, where the pure virtual planning methods could
	// not yet reach this class.
	initialize(true);
}

bool CDFTOneDimensionalViaIPP::initRealIpp(int& workSize)
{
	int specSize = 0;
	int initSize = 0;
	if (ippsDFTGetSize_R_32f(n, IppDetail::Normalisation, IppDetail::NoHint, &specSize, &initSize,
	                         &workSize) != ippStsNoErr) {
		return false;
	}
	realSpec.SetSize(static_cast<unsigned long>(specSize));
	// Scratch memory for the initialisation call alone: it is freed on return, while the
	// specification stays in realSpec for the transforms.
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	return ippsDFTInit_R_32f(n, IppDetail::Normalisation, IppDetail::NoHint,
	                         reinterpret_cast<IppsDFTSpec_R_32f*>(realSpec.GetData()),
	                         initBuffer.GetData()) == ippStsNoErr;
}

bool CDFTOneDimensionalViaIPP::initComplexIpp(int& workSize)
{
	int specSize = 0;
	int initSize = 0;
	if (ippsDFTGetSize_C_32f(n, IppDetail::Normalisation, IppDetail::NoHint, &specSize, &initSize,
	                         &workSize) != ippStsNoErr) {
		return false;
	}
	complexSpec.SetSize(static_cast<unsigned long>(specSize));
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	return ippsDFTInit_C_32fc(n, IppDetail::Normalisation, IppDetail::NoHint,
	                          reinterpret_cast<IppsDFTSpec_C_32fc*>(complexSpec.GetData()),
	                          initBuffer.GetData()) == ippStsNoErr;
}

IppStatus CDFTOneDimensionalViaIPP::forwardComplex(const Ipp32fc* src, Ipp32fc* dst)
{
	return ippsDFTFwd_CToC_32fc(src, dst, complex(), workBuffer.GetData());
}

IppStatus CDFTOneDimensionalViaIPP::inverseComplex(const Ipp32fc* src, Ipp32fc* dst)
{
	return ippsDFTInv_CToC_32fc(src, dst, complex(), workBuffer.GetData());
}

IppStatus CDFTOneDimensionalViaIPP::forwardReal(const Ipp32f* src, Ipp32f* dst)
{
	// CCS output is n/2 + 1 complex values: for n = 5, dst receives 3 of them, that is 6 floats.
	return ippsDFTFwd_RToCCS_32f(src, dst, real(), workBuffer.GetData());
}

IppStatus CDFTOneDimensionalViaIPP::inverseReal(const Ipp32f* src, Ipp32f* dst)
{
	return ippsDFTInv_CCSToR_32f(src, dst, real(), workBuffer.GetData());
}

} // namespace Image
