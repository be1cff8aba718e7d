#pragma once
// Types, status codes and flags of the signal library.

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Ipp8u;
typedef float Ipp32f;
typedef struct
{
	Ipp32f re;
	Ipp32f im;
} Ipp32fc;

typedef struct
{
	int width;
	int height;
} IppiSize;

// 0 is success, negative values are errors.
typedef int IppStatus;
enum
{
	ippStsNoErr = 0,
	ippStsBadArgErr = -5,
	ippStsSizeErr = -6,
	ippStsNullPtrErr = -8,
	ippStsMemAllocErr = -9,
	ippStsStepErr = -14,
	ippStsFftOrderErr = -15,
	ippStsFftFlagErr = -16,
	ippStsContextMatchErr = -17,
	// The start-up self-check found the transforms unusable.
	ippStsNotSupportedCpu = -9702,
};

// Normalisation flags of the Fourier transforms.
enum
{
	IPP_FFT_DIV_FWD_BY_N = 1,
	IPP_FFT_DIV_INV_BY_N = 2,
	IPP_FFT_DIV_BY_SQRTN = 4,
	IPP_FFT_NODIV_BY_ANY = 8,
};

typedef enum
{
	ippAlgHintNone = 0,
	ippAlgHintFast = 1,
	ippAlgHintAccurate = 2,
} IppHintAlgorithm;

// Starts the library; the status of the start-up self-check (computed once).
IppStatus ippInit(void);

#ifdef __cplusplus
}
#endif
