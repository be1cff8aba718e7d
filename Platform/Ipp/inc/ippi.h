#pragma once
// Image functions: two-dimensional Fourier transforms of single-channel images.
//
// Images are row-major; every image argument comes with its row step in bytes. Complex transforms
// are of W x H values. Real transforms use the RCPack2D layout, a W x H array of floats:
// - columns 1 .. W-2 (W even) or 1 .. W-1 (W odd) hold, in every row v, the pairs (Re, Im) of
//   X[v][u] for u = 1 .. (W-1)/2;
// - column 0 holds column u = 0 of the spectrum packed in its rows: Re X[0][0], then the pairs
//   Re X[k][0], Im X[k][0] for k = 1 .. (H-1)/2, then Re X[H/2][0] when H is even;
// - for even W, column W-1 holds column u = W/2 the same way.
// The rest of the spectrum follows from X[v][u] = conj(X[(H-v) mod H][(W-u) mod W]).
// Forward transforms use exp(-2*pi*i*(u*x/W + v*y/H)).

#include <ippdefs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IppiFFTSpec_R_32f IppiFFTSpec_R_32f;
typedef struct IppiFFTSpec_C_32fc IppiFFTSpec_C_32fc;
typedef struct IppiDFTSpec_R_32f IppiDFTSpec_R_32f;
typedef struct IppiDFTSpec_C_32fc IppiDFTSpec_C_32fc;

// Fast transforms of 2^orderX x 2^orderY points (orders 0 .. 27, at most 2^27 points).
IppStatus ippiFFTGetSize_R_32f(int orderX, int orderY, int flag, IppHintAlgorithm hint, int* pSizeSpec,
                               int* pSizeInit, int* pSizeBuf);
IppStatus ippiFFTGetSize_C_32fc(int orderX, int orderY, int flag, IppHintAlgorithm hint, int* pSizeSpec,
                                int* pSizeInit, int* pSizeBuf);
IppStatus ippiFFTInit_R_32f(int orderX, int orderY, int flag, IppHintAlgorithm hint,
                            IppiFFTSpec_R_32f* pFFTSpec, Ipp8u* pMemInit);
IppStatus ippiFFTInit_C_32fc(int orderX, int orderY, int flag, IppHintAlgorithm hint,
                             IppiFFTSpec_C_32fc* pFFTSpec, Ipp8u* pMemInit);
IppStatus ippiFFTFwd_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiFFTSpec_C_32fc* pFFTSpec, Ipp8u* pBuffer);
IppStatus ippiFFTInv_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiFFTSpec_C_32fc* pFFTSpec, Ipp8u* pBuffer);
IppStatus ippiFFTFwd_RToPack_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiFFTSpec_R_32f* pFFTSpec, Ipp8u* pBuffer);
IppStatus ippiFFTInv_PackToR_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiFFTSpec_R_32f* pFFTSpec, Ipp8u* pBuffer);

// Discrete transforms of any size of at least 1 x 1 (at most 2^27 points).
IppStatus ippiDFTGetSize_R_32f(IppiSize roiSize, int flag, IppHintAlgorithm hint, int* pSizeSpec,
                               int* pSizeInit, int* pSizeBuf);
IppStatus ippiDFTGetSize_C_32fc(IppiSize roiSize, int flag, IppHintAlgorithm hint, int* pSizeSpec,
                                int* pSizeInit, int* pSizeBuf);
IppStatus ippiDFTInit_R_32f(IppiSize roiSize, int flag, IppHintAlgorithm hint, IppiDFTSpec_R_32f* pDFTSpec,
                            Ipp8u* pMemInit);
IppStatus ippiDFTInit_C_32fc(IppiSize roiSize, int flag, IppHintAlgorithm hint, IppiDFTSpec_C_32fc* pDFTSpec,
                             Ipp8u* pMemInit);
IppStatus ippiDFTFwd_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiDFTSpec_C_32fc* pDFTSpec, Ipp8u* pBuffer);
IppStatus ippiDFTInv_CToC_32fc_C1R(const Ipp32fc* pSrc, int srcStep, Ipp32fc* pDst, int dstStep,
                                   const IppiDFTSpec_C_32fc* pDFTSpec, Ipp8u* pBuffer);
IppStatus ippiDFTFwd_RToPack_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiDFTSpec_R_32f* pDFTSpec, Ipp8u* pBuffer);
IppStatus ippiDFTInv_PackToR_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                     const IppiDFTSpec_R_32f* pDFTSpec, Ipp8u* pBuffer);

// RCPack2D to the full W x H complex spectrum, and back (only the values the pack holds are read).
IppStatus ippiPackToCplxExtend_32f32fc_C1R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, Ipp32fc* pDst,
                                           int dstStep);
IppStatus ippiCplxExtendToPack_32fc32f_C1R(const Ipp32fc* pSrc, int srcStep, IppiSize srcSize, Ipp32f* pDst,
                                           int dstStep);

#ifdef __cplusplus
}
#endif
