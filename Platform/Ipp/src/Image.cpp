// Two-dimensional transforms of single-channel images, and the RCPack2D conversions.
#include <ippi.h>

#include "Execute.h"
#include "Pack.h"

#include <cstdint>

using Ipp::CSpecification;
using Ipp::TTransformKind;

namespace {

// Limits a transform to 2^27 points in total, which is 1 GiB of complex values.
constexpr int MaxOrder = 27;

// Turns orders into a size, for example 10 and 9 into 1024 x 512; size is left alone on an error.
// An order of 0 is valid and gives a length of 1.
IppStatus sizeOfOrders(int orderX, int orderY, IppiSize& size)
{
	// The bound applies to the sum, so 27 and 0 pass but 14 and 14 do not.
	if (orderX < 0 || orderY < 0 || orderX + orderY > MaxOrder) {
		return ippStsFftOrderErr;
	}
	size = {1 << orderX, 1 << orderY};
	return ippStsNoErr;
}

IppStatus checkSize(IppiSize size)
{
	// The product is formed in 64 bits because two valid ints can exceed 32: 65536 x 65536 is
	// 2^32. The sides need not be powers of two.
	if (size.width < 1 || size.height < 1 ||
	    static_cast<std::int64_t>(size.width) * size.height > (std::int64_t(1) << MaxOrder)) {
		return ippStsSizeErr;
	}
	return ippStsNoErr;
}

// Common end of the size queries, for orders and explicit sizes alike. The size is checked before
// GetSizes is called, so a rejected size leaves the three outputs unwritten.
IppStatus sizes(TTransformKind kind, IppiSize size, int flag, int* spec, int* init, int* buffer)
{
	if (const IppStatus status = checkSize(size); status != ippStsNoErr) {
		return status;
	}
	return Ipp::GetSizes(kind, 2, size.width, size.height, flag, spec, init, buffer);
}

// Counterpart of sizes: kind, size and flag should be the ones given to the size query, since the
// caller allocated the memory from its answer.
IppStatus init(TTransformKind kind, IppiSize size, int flag, void* memory)
{
	if (const IppStatus status = checkSize(size); status != ippStsNoErr) {
		return status;
	}
	return Ipp::InitSpecification(kind, 2, size.width, size.height, flag, memory);
}

// Reduces the order form to the size form, after which FFT and DFT queries follow the same path.
// The caller sees an order error for bad orders, not a size error.
IppStatus sizesOfOrders(TTransformKind kind, int orderX, int orderY, int flag, int* spec, int* init,
                        int* buffer)
{
	IppiSize size{};
	if (const IppStatus status = sizeOfOrders(orderX, orderY, size); status != ippStsNoErr) {
		return status;
	}
	return sizes(kind, size, flag, spec, init, buffer);
}

// Applies the same order limits as the size query, so orders refused there are refused here before
// memory is touched.
IppStatus initOfOrders(TTransformKind kind, int orderX, int orderY, int flag, void* memory)
{
	IppiSize size{};
	if (const IppStatus status = sizeOfOrders(orderX, orderY, size); status != ippStsNoErr) {
		return status;
	}
	return init(kind, size, flag, memory);
}

// Serves both the FFT and the DFT entry points, which is why the specification arrives as an
// untyped pointer. It is read into a local structure on each call, and the expected kind and
// dimension count go along with it. A failed read ends the call before any image pointer is looked
// at.
IppStatus complexTransform(const void* specMemory, const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep,
                           bool forward, Ipp8u* buffer)
{
	CSpecification spec;
	if (const IppStatus status = Ipp::ReadSpecification(specMemory, TTransformKind::Complex, 2, spec);
	    status != ippStsNoErr) {
		return status;
	}
	return Ipp::TransformComplex(spec, src, srcStep, dst, dstStep, forward, buffer);
}

// Real counterpart of complexTransform. The direction also decides what the arrays mean: forward
// reads an image and writes a pack, inverse reads a pack and writes an image, both W x H floats.
IppStatus realTransform(const void* specMemory, const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep,
                        bool forward, Ipp8u* buffer)
{
	CSpecification spec;
	if (const IppStatus status = Ipp::ReadSpecification(specMemory, TTransformKind::Real, 2, spec);
	    status != ippStsNoErr) {
		return status;
	}
	return forward ? Ipp::ForwardRealToPack(spec, src, srcStep, dst, dstStep, buffer)
	               : Ipp::InversePackToReal(spec, src, srcStep, dst, dstStep, buffer);
}

// Validates the layout conversions, which have no specification to take a size from. Pointers are
// tested first, then the size, then the steps, so the first failing group determines the status.
// The transform limit of 2^27 points does not apply here.
IppStatus checkConversion(const void* src, int srcStep, int srcElement, IppiSize size, const void* dst,
                          int dstStep, int dstElement)
{
	if (src == nullptr || dst == nullptr) {
		return ippStsNullPtrErr;
	}
	if (size.width < 1 || size.height < 1) {
		return ippStsSizeErr;
	}
	// Element sizes are in bytes and differ between the sides: with a width of 5, a pack row needs
	// 20 bytes and a complex row 40.
	if (srcStep < size.width * srcElement || dstStep < size.width * dstElement) {
		return ippStsStepErr;
	}
	return ippStsNoErr;
}

} // namespace

extern "C" {

// The algorithm hint is unnamed and ignored, here and in the other size and init functions, so it
// cannot change the reported sizes.
IppStatus ippiFFTGetSize_R_32f(int orderX, int orderY, int flag, IppHintAlgorithm, int* pSizeSpec,
                               int* pSizeInit, int* pSizeBuf)
{
	return sizesOfOrders(TTransformKind::Real, orderX, orderY, flag, pSizeSpec, pSizeInit, pSizeBuf);
}

IppStatus ippiFFTGetSize_C_32fc(int orderX, int orderY, int flag, IppHintAlgorithm, int* pSizeSpec,
                                int* pSizeInit, int* pSizeBuf)
{
	return sizesOfOrders(TTransformKind::Complex, orderX, orderY, flag, pSizeSpec, pSizeInit, pSizeBuf);
}

// The trailing work buffer is unnamed and never used; only pFFTSpec is handed on to be filled.
IppStatus ippiFFTInit_R_32f(int orderX, int orderY, int flag, IppHintAlgorithm, IppiFFTSpec_R_32f* pFFTSpec,
                            Ipp8u*)
{
	return initOfOrders(TTransformKind::Real, orderX, orderY, flag, pFFTSpec);
}

IppStatus ippiFFTInit_C_32fc(int orderX, int orderY, int flag, IppHintAlgorithm, IppiFFTSpec_C_32fc* pFFTSpec,
                             Ipp8u*)
{
	return initOfOrders(TTransformKind::Complex, orderX, orderY, flag, pFFTSpec);
}

// Forward and inverse differ only in the flag passed on, which selects both the plan and the scale
// factor in TransformComplex.
IppStatus ippiFFTFwd_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiFFTSpec_C_32fc* pFFTSpec, Ipp8u* pBuffer)
{
	return complexTransform(pFFTSpec, pSrc, srcStep, pDst, dstStep, true, pBuffer);
}

IppStatus ippiFFTInv_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiFFTSpec_C_32fc* pFFTSpec, Ipp8u* pBuffer)
{
	return complexTransform(pFFTSpec, pSrc, srcStep, pDst, dstStep, false, pBuffer);
}

IppStatus ippiFFTFwd_RToPack_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiFFTSpec_R_32f* pFFTSpec, Ipp8u* pBuffer)
{
	return realTransform(pFFTSpec, pSrc, srcStep, pDst, dstStep, true, pBuffer);
}

IppStatus ippiFFTInv_PackToR_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiFFTSpec_R_32f* pFFTSpec, Ipp8u* pBuffer)
{
	return realTransform(pFFTSpec, pSrc, srcStep, pDst, dstStep, false, pBuffer);
}

// Takes the size directly, so lengths such as 100 x 75 are possible where the order form allows
// powers of two only.
IppStatus ippiDFTGetSize_R_32f(IppiSize roiSize, int flag, IppHintAlgorithm, int* pSizeSpec, int* pSizeInit,
                               int* pSizeBuf)
{
	return sizes(TTransformKind::Real, roiSize, flag, pSizeSpec, pSizeInit, pSizeBuf);
}

IppStatus ippiDFTGetSize_C_32fc(IppiSize roiSize, int flag, IppHintAlgorithm, int* pSizeSpec, int* pSizeInit,
                                int* pSizeBuf)
{
	return sizes(TTransformKind::Complex, roiSize, flag, pSizeSpec, pSizeInit, pSizeBuf);
}

IppStatus ippiDFTInit_R_32f(IppiSize roiSize, int flag, IppHintAlgorithm, IppiDFTSpec_R_32f* pDFTSpec, Ipp8u*)
{
	return init(TTransformKind::Real, roiSize, flag, pDFTSpec);
}

IppStatus ippiDFTInit_C_32fc(IppiSize roiSize, int flag, IppHintAlgorithm, IppiDFTSpec_C_32fc* pDFTSpec,
                             Ipp8u*)
{
	return init(TTransformKind::Complex, roiSize, flag, pDFTSpec);
}

// Runs the same code as the FFT variant; only the type of the specification pointer differs.
IppStatus ippiDFTFwd_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiDFTSpec_C_32fc* pDFTSpec, Ipp8u* pBuffer)
{
	return complexTransform(pDFTSpec, pSrc, srcStep, pDst, dstStep, true, pBuffer);
}

IppStatus ippiDFTInv_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiDFTSpec_C_32fc* pDFTSpec, Ipp8u* pBuffer)
{
	return complexTransform(pDFTSpec, pSrc, srcStep, pDst, dstStep, false, pBuffer);
}

IppStatus ippiDFTFwd_RToPack_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiDFTSpec_R_32f* pDFTSpec, Ipp8u* pBuffer)
{
	return realTransform(pDFTSpec, pSrc, srcStep, pDst, dstStep, true, pBuffer);
}

IppStatus ippiDFTInv_PackToR_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiDFTSpec_R_32f* pDFTSpec, Ipp8u* pBuffer)
{
	return realTransform(pDFTSpec, pSrc, srcStep, pDst, dstStep, false, pBuffer);
}

// Rebuilds all W columns from the pack. With W = 8, columns 1 to 3 are copied, columns 5 to 7 are
// conjugates taken from row (H - v) mod H, and columns 0 and 4 come from the packed columns. Later
// rows read earlier pack rows again (with H = 8, row 7 needs row 1), so source and destination
// must not overlap.
IppStatus ippiPackToCplxExtend_32f32fc_C1R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, Ipp32fc* pDst,
                                           int dstStep)
{
	if (const IppStatus status = checkConversion(pSrc, srcStep, 4, srcSize, pDst, dstStep, 8);
	    status != ippStsNoErr) {
		return status;
	}
	Ipp::PackToExtended(pSrc, srcStep, srcSize.width, srcSize.height, reinterpret_cast<Ipp::CValue*>(pDst),
	                    dstStep);
	return ippStsNoErr;
}

// Reads columns 0 to W/2 only; the others are implied by the symmetry of a real image's spectrum
// and are not checked against it. A source without that symmetry therefore loses information. Note
// that the step comes before the size here, unlike in the opposite conversion.
IppStatus ippiCplxExtendToPack_32fc32f_C1R(const Ipp32fc* pSrc, int srcStep, IppiSize srcSize, Ipp32f* pDst,
                                           int dstStep)
{
	if (const IppStatus status = checkConversion(pSrc, srcStep, 8, srcSize, pDst, dstStep, 4);
	    status != ippStsNoErr) {
		return status;
	}
	Ipp::ExtendedToPack(reinterpret_cast<const Ipp::CValue*>(pSrc), srcStep, srcSize.width, srcSize.height,
	                    pDst, dstStep);
	return ippStsNoErr;
}

} // extern "C"
