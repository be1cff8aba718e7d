// One-dimensional transforms: a fast transform of order k is the discrete one of 2^k points.
#include <ipps.h>

#include "Execute.h"

using Ipp::CSpecification;
using Ipp::TTransformKind;

namespace {

// Real data of order 27 needs 2^29 bytes plus 2^29 + 8, which still fits an int after padding;
// order 28 would pass 2^31. Complex data of order 27 already needs 2^31, and GetSizes turns it
// down with ippStsSizeErr.
constexpr int MaxOrder = 27;

// Order 0 gives one point and order 10 gives 1024. The range is checked before the shift, since
// shifting by a negative or too large count is undefined; `length` keeps its value on error.
IppStatus lengthOfOrder(int order, int& length)
{
	if (order < 0 || order > MaxOrder) {
		return ippStsFftOrderErr;
	}
	length = 1 << order;
	return ippStsNoErr;
}

// A bad order is reported ahead of a null output pointer, which GetSizes checks. The three sizes
// are written only on success.
IppStatus sizesOfOrder(TTransformKind kind, int order, int flag, int* spec, int* init, int* buffer)
{
	int length = 0;
	if (const IppStatus status = lengthOfOrder(order, length); status != ippStsNoErr) {
		return status;
	}
	return Ipp::GetSizes(kind, 1, length, 1, flag, spec, init, buffer);
}

// The memory holds a CSpecification whichever opaque type Spec is, so `kind` alone tells real from
// complex.
template <class Spec>
IppStatus initOfOrder(TTransformKind kind, Spec** specPointer, int order, int flag, Ipp8u* memory)
{
	if (specPointer == nullptr) {
		return ippStsNullPtrErr;
	}
	int length = 0;
	if (const IppStatus status = lengthOfOrder(order, length); status != ippStsNoErr) {
		return status;
	}
	const IppStatus status = Ipp::InitSpecification(kind, 1, length, 1, flag, memory);
	// The handle is the caller's memory itself, so that memory must outlive it. A failed
	// initialisation leaves the old handle in place.
	if (status == ippStsNoErr) {
		*specPointer = reinterpret_cast<Spec*>(memory);
	}
	return status;
}

// Takes a void pointer so that FFT and DFT specifications, which have the same content, share one
// path. A real or an image specification ends in ippStsContextMatchErr before the data is touched.
IppStatus complexTransform(const void* specMemory, const Ipp32fc* src, Ipp32fc* dst, bool forward,
                           Ipp8u* buffer)
{
	CSpecification spec;
	if (const IppStatus status = Ipp::ReadSpecification(specMemory, TTransformKind::Complex, 1, spec);
	    status != ippStsNoErr) {
		return status;
	}
	// The steps are 0 because a one-dimensional specification has Height 1, so there is no second
	// row to step to.
	return Ipp::TransformComplex(spec, src, 0, dst, 0, forward, buffer);
}

IppStatus realTransform(const void* specMemory, const Ipp32f* src, Ipp32f* dst, bool forward, Ipp8u* buffer)
{
	CSpecification spec;
	if (const IppStatus status = Ipp::ReadSpecification(specMemory, TTransformKind::Real, 1, spec);
	    status != ippStsNoErr) {
		return status;
	}
	// The CCS side holds W / 2 + 1 complex values as pairs of floats: 8 real points go with 5
	// complex values, or 10 floats.
	return forward ? Ipp::ForwardRealToCcs(spec, src, dst, buffer)
	               : Ipp::InverseCcsToReal(spec, src, dst, buffer);
}

} // namespace

extern "C" {

// The algorithm hint is ignored, and the init buffer size comes back as 0.
IppStatus ippsFFTGetSize_R_32f(int order, int flag, IppHintAlgorithm, int* pSpecSize, int* pSpecBufferSize,
                               int* pBufferSize)
{
	return sizesOfOrder(TTransformKind::Real, order, flag, pSpecSize, pSpecBufferSize, pBufferSize);
}

IppStatus ippsFFTGetSize_C_32f(int order, int flag, IppHintAlgorithm, int* pSpecSize, int* pSpecBufferSize,
                               int* pBufferSize)
{
	return sizesOfOrder(TTransformKind::Complex, order, flag, pSpecSize, pSpecBufferSize, pBufferSize);
}

// The unnamed last pointer is the init buffer. It is not used, in keeping with the size 0 reported
// for it, so it may be null.
IppStatus ippsFFTInit_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int flag, IppHintAlgorithm,
                            Ipp8u* pSpec, Ipp8u*)
{
	return initOfOrder(TTransformKind::Real, ppFFTSpec, order, flag, pSpec);
}

IppStatus ippsFFTInit_C_32fc(IppsFFTSpec_C_32fc** ppFFTSpec, int order, int flag, IppHintAlgorithm,
                             Ipp8u* pSpec, Ipp8u*)
{
	return initOfOrder(TTransformKind::Complex, ppFFTSpec, order, flag, pSpec);
}

IppStatus ippsFFTFwd_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                               Ipp8u* pBuffer)
{
	return complexTransform(pFFTSpec, pSrc, pDst, true, pBuffer);
}

IppStatus ippsFFTInv_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                               Ipp8u* pBuffer)
{
	return complexTransform(pFFTSpec, pSrc, pDst, false, pBuffer);
}

IppStatus ippsFFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec,
                                Ipp8u* pBuffer)
{
	return realTransform(pFFTSpec, pSrc, pDst, true, pBuffer);
}

IppStatus ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec,
                                Ipp8u* pBuffer)
{
	return realTransform(pFFTSpec, pSrc, pDst, false, pBuffer);
}

// Lengths need not be powers of two; one below 1, or one whose work buffer would not fit an int,
// gives ippStsSizeErr.
IppStatus ippsDFTGetSize_R_32f(int length, int flag, IppHintAlgorithm, int* pSizeSpec, int* pSizeInit,
                               int* pSizeBuf)
{
	return Ipp::GetSizes(TTransformKind::Real, 1, length, 1, flag, pSizeSpec, pSizeInit, pSizeBuf);
}

IppStatus ippsDFTGetSize_C_32f(int length, int flag, IppHintAlgorithm, int* pSizeSpec, int* pSizeInit,
                               int* pSizeBuf)
{
	return Ipp::GetSizes(TTransformKind::Complex, 1, length, 1, flag, pSizeSpec, pSizeInit, pSizeBuf);
}

// No handle is returned: pDFTSpec is itself the memory written to. A null one is reported only
// after the length and flag have passed.
IppStatus ippsDFTInit_R_32f(int length, int flag, IppHintAlgorithm, IppsDFTSpec_R_32f* pDFTSpec, Ipp8u*)
{
	return Ipp::InitSpecification(TTransformKind::Real, 1, length, 1, flag, pDFTSpec);
}

IppStatus ippsDFTInit_C_32fc(int length, int flag, IppHintAlgorithm, IppsDFTSpec_C_32fc* pDFTSpec, Ipp8u*)
{
	return Ipp::InitSpecification(TTransformKind::Complex, 1, length, 1, flag, pDFTSpec);
}

IppStatus ippsDFTFwd_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsDFTSpec_C_32fc* pDFTSpec,
                               Ipp8u* pBuffer)
{
	return complexTransform(pDFTSpec, pSrc, pDst, true, pBuffer);
}

IppStatus ippsDFTInv_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsDFTSpec_C_32fc* pDFTSpec,
                               Ipp8u* pBuffer)
{
	return complexTransform(pDFTSpec, pSrc, pDst, false, pBuffer);
}

IppStatus ippsDFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsDFTSpec_R_32f* pDFTSpec,
                                Ipp8u* pBuffer)
{
	return realTransform(pDFTSpec, pSrc, pDst, true, pBuffer);
}

// The specification that served the forward call works here too, since initialisation fetches the
// plans of both directions.
IppStatus ippsDFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsDFTSpec_R_32f* pDFTSpec,
                                Ipp8u* pBuffer)
{
	return realTransform(pDFTSpec, pSrc, pDst, false, pBuffer);
}

} // extern "C"
