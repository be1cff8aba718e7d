#pragma once
// What a Fourier-transform specification holds, and the checks that every transform makes.
//
// A specification is written into memory that the caller owns and frees with ippsFree, so it holds
// nothing that needs releasing: its FFTW plans belong to the process-wide plan cache.

#include <ippdefs.h>

#include <fftw3.h>

#include <cstdint>
#include <cstring>

namespace Ipp {

enum class TTransformKind : std::uint32_t
{
	Real = 1,
	Complex = 2,
};

// The plans of the forward real two-dimensional transform, column strips then rows (RealForward.h).
struct CRealForwardPlans
{
	fftwf_plan Strips;
	fftwf_plan LastColumns;
	fftwf_plan Rows;
};

struct CSpecification
{
	static constexpr std::uint32_t InitialisedMark = 0x49505346; // "IPSF"

	std::uint32_t Mark;
	TTransformKind Kind;
	int Dimensions; // 1 (signal functions) or 2 (image functions)
	int Width;      // the length in one dimension
	int Height;     // 1 in one dimension
	float ForwardScale;
	float InverseScale;
	fftwf_plan Forward; // null for real data in two dimensions, which use RealForward
	fftwf_plan Inverse;
	CRealForwardPlans RealForward;

	int Points() const { return Width * Height; }
	// Complex values of the half spectrum that FFTW's real transforms use (H rows of W/2+1).
	int HalfPoints() const { return Height * (Width / 2 + 1); }
};

// The bytes that a specification, its init buffer and its work buffer need; a size whose buffers
// would not fit an int is ippStsSizeErr, a flag that is not one of IPP_FFT_* is ippStsFftFlagErr.
IppStatus GetSizes(TTransformKind kind, int dimensions, int width, int height, int flag, int* specSize,
                   int* initSize, int* bufferSize);
// Plans the transforms and writes the specification into `memory`.
IppStatus InitSpecification(TTransformKind kind, int dimensions, int width, int height, int flag,
                            void* memory);
// A copy of the specification at `memory` when it is one of this kind and dimension.
IppStatus ReadSpecification(const void* memory, TTransformKind kind, int dimensions, CSpecification& spec);

} // namespace Ipp
