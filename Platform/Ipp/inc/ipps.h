#pragma once
// Signal functions: memory and one-dimensional Fourier transforms.
//
// Specifications live in memory that the caller allocates with the sizes that the GetSize functions
// report and frees with ippsFree; they hold nothing else to release. The reported init size is 0
// (planning needs no scratch, a null init buffer is accepted); every transform needs a work buffer
// of the reported work size. A specification may be used by several threads at once, each with its
// own work buffer; planning is serialised inside the library.
//
// The complex-to-complex transforms are of N values. The real transforms use the CCS layout: the
// N/2+1 first values of the spectrum (integer division) as complex pairs, N+2 floats for even N and
// N+1 for odd N, with zero imaginary parts at X[0] and, for even N, at X[N/2] (the inverse ignores
// those two imaginary parts). Forward transforms use exp(-2*pi*i*j*k/N); the flag scales them.
// Source and destination may be the same buffer; any alignment is accepted.

#include <ippdefs.h>

#ifdef __cplusplus
extern "C" {
#endif

// A buffer aligned to 64 bytes; null for a length below 1 or when memory is short.
Ipp8u* ippsMalloc_8u(int length);
// Frees a buffer of ippsMalloc_8u (null is accepted).
void ippsFree(void* pointer);

typedef struct IppsFFTSpec_R_32f IppsFFTSpec_R_32f;
typedef struct IppsFFTSpec_C_32fc IppsFFTSpec_C_32fc;
typedef struct IppsDFTSpec_R_32f IppsDFTSpec_R_32f;
typedef struct IppsDFTSpec_C_32fc IppsDFTSpec_C_32fc;

// Fast transforms of 2^order points (order 0 .. 27).
IppStatus ippsFFTGetSize_R_32f(int order, int flag, IppHintAlgorithm hint, int* pSpecSize,
                               int* pSpecBufferSize, int* pBufferSize);
IppStatus ippsFFTGetSize_C_32f(int order, int flag, IppHintAlgorithm hint, int* pSpecSize,
                               int* pSpecBufferSize, int* pBufferSize);
// Builds the specification in pSpec and stores its address in *ppFFTSpec.
IppStatus ippsFFTInit_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int flag, IppHintAlgorithm hint,
                            Ipp8u* pSpec, Ipp8u* pSpecBuffer);
IppStatus ippsFFTInit_C_32fc(IppsFFTSpec_C_32fc** ppFFTSpec, int order, int flag, IppHintAlgorithm hint,
                             Ipp8u* pSpec, Ipp8u* pSpecBuffer);
IppStatus ippsFFTFwd_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                               Ipp8u* pBuffer);
IppStatus ippsFFTInv_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsFFTSpec_C_32fc* pFFTSpec,
                               Ipp8u* pBuffer);
IppStatus ippsFFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec,
                                Ipp8u* pBuffer);
IppStatus ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec,
                                Ipp8u* pBuffer);

// Discrete transforms of any length of at least 1.
IppStatus ippsDFTGetSize_R_32f(int length, int flag, IppHintAlgorithm hint, int* pSizeSpec, int* pSizeInit,
                               int* pSizeBuf);
IppStatus ippsDFTGetSize_C_32f(int length, int flag, IppHintAlgorithm hint, int* pSizeSpec, int* pSizeInit,
                               int* pSizeBuf);
IppStatus ippsDFTInit_R_32f(int length, int flag, IppHintAlgorithm hint, IppsDFTSpec_R_32f* pDFTSpec,
                            Ipp8u* pMemInit);
IppStatus ippsDFTInit_C_32fc(int length, int flag, IppHintAlgorithm hint, IppsDFTSpec_C_32fc* pDFTSpec,
                             Ipp8u* pMemInit);
IppStatus ippsDFTFwd_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsDFTSpec_C_32fc* pDFTSpec,
                               Ipp8u* pBuffer);
IppStatus ippsDFTInv_CToC_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, const IppsDFTSpec_C_32fc* pDFTSpec,
                               Ipp8u* pBuffer);
IppStatus ippsDFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsDFTSpec_R_32f* pDFTSpec,
                                Ipp8u* pBuffer);
IppStatus ippsDFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsDFTSpec_R_32f* pDFTSpec,
                                Ipp8u* pBuffer);

#ifdef __cplusplus
}
#endif
