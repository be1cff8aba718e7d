/*
 * Plans and runs one-dimensional transforms of power-of-two length on the library's FFT functions,
 * which take the length as an exponent. The constructor sets that exponent and then starts the
 * base class's initialize, which calls the planning methods. Both planning methods go through
 * initSpecification, because here the library itself stores the specification's address in the
 * holder.
 */
#include <FFTOneDimensionalViaIPP.h>

namespace Image {

namespace {

// The library writes the specification's address (the start of the memory it was given) into the
// holder; memory of a refused plan is freed here.
template <class Spec, class Init>
bool initSpecification(CIpps8uData& holder, int specSize, int initSize, Init init)
{
	// Allocated outside the holder, since init writes the holder's pointer directly. The holder
	// must be empty on entry: an older buffer would be overwritten without being freed.
	Ipp8u* memory = ippsMalloc_8u(specSize);
	CIpps8uData initBuffer(static_cast<unsigned long>(initSize));
	const IppStatus status =
	    init(reinterpret_cast<Spec**>(holder.GetPtrData()), memory, initBuffer.GetData());
	// If the library stored the address before it failed, the holder already owns the memory and
	// frees it later; freeing it here too would be a double free.
	if (status != ippStsNoErr && holder.GetData() != memory) {
		ippsFree(memory);
	}
	return status == ippStsNoErr;
}

} // namespace

CFFTOneDimensionalViaIPP::CFFTOneDimensionalViaIPP(int n) : COneDimensionalViaIPP(n), order(0)
{
	LOBJ_CHECK(IsPositivePowerOfTwo(n));
	// Both planning methods read order, so it is set before initialize. A length of 1024 gives 10.
	order = IppDetail::Log2(n);
	// With false, a work size of 0 is accepted; the transforms then receive a null work pointer.
	initialize(false);
}

bool CFFTOneDimensionalViaIPP::initRealIpp(int& workSize)
{
	int specSize = 0;
	int initSize = 0;
	if (ippsFFTGetSize_R_32f(order, IppDetail::Normalisation, IppDetail::NoHint, &specSize, &initSize,
	                         &workSize) != ippStsNoErr) {
		return false;
	}
	return initSpecification<IppsFFTSpec_R_32f>(
	    realSpec, specSize, initSize, [this](IppsFFTSpec_R_32f** spec, Ipp8u* memory, Ipp8u* initBuffer) {
		    return ippsFFTInit_R_32f(spec, order, IppDetail::Normalisation, IppDetail::NoHint, memory,
		                             initBuffer);
	    });
}

bool CFFTOneDimensionalViaIPP::initComplexIpp(int& workSize)
{
	int specSize = 0;
	int initSize = 0;
	if (ippsFFTGetSize_C_32f(order, IppDetail::Normalisation, IppDetail::NoHint, &specSize, &initSize,
	                         &workSize) != ippStsNoErr) {
		return false;
	}
	return initSpecification<IppsFFTSpec_C_32fc>(
	    complexSpec, specSize, initSize, [this](IppsFFTSpec_C_32fc** spec, Ipp8u* memory, Ipp8u* initBuffer) {
		    return ippsFFTInit_C_32fc(spec, order, IppDetail::Normalisation, IppDetail::NoHint, memory,
		                              initBuffer);
	    });
}

IppStatus CFFTOneDimensionalViaIPP::forwardComplex(const Ipp32fc* src, Ipp32fc* dst)
{
	return ippsFFTFwd_CToC_32fc(src, dst, complex(), workBuffer.GetData());
}

IppStatus CFFTOneDimensionalViaIPP::inverseComplex(const Ipp32fc* src, Ipp32fc* dst)
{
	return ippsFFTInv_CToC_32fc(src, dst, complex(), workBuffer.GetData());
}

IppStatus CFFTOneDimensionalViaIPP::forwardReal(const Ipp32f* src, Ipp32f* dst)
{
	return ippsFFTFwd_RToCCS_32f(src, dst, real(), workBuffer.GetData());
}

IppStatus CFFTOneDimensionalViaIPP::inverseReal(const Ipp32f* src, Ipp32f* dst)
{
	return ippsFFTInv_CCSToR_32f(src, dst, real(), workBuffer.GetData());
}

} // namespace Image
