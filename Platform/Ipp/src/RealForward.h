#pragma once
// The forward transform of a real W x H image straight into the RCPack2D layout.
//
// Each row is copied into the work buffer (which measures faster than transforming it where it lies)
// and transformed as real data into the half spectrum (H rows of W/2 + 1 values); the columns of the
// half spectrum are then transformed a strip of neighbouring columns at a time into a strip that stays
// in the cache, from which they go into the pack. The image is read once and the pack written once,
// whatever their steps and alignment, and every plan is made for the work buffer's own layout, so
// that the results never depend on where the caller's data lies.

#include "Specification.h"

#include <cstdint>

namespace Ipp {

struct CRealForwardLayout
{
	// Columns of the half spectrum whose values each strip writes into the pack: 32 floats of every
	// pack row. A strip transforms one column more, the first of the next strip, so that the floats it
	// writes (the imaginary part of its first column to the real part of the next strip's) fill whole
	// cache lines: no line of the pack is written by two strips.
	static constexpr int StripColumns = 16;
	// Complex values between the rows of a strip (StripColumns + 1 used), which keeps them aligned.
	static constexpr int StripStride = StripColumns + 2;

	int Width;
	int Height;
	// Complex values between rows of the half spectrum: W/2 + 1 rounded up to 8, so that every row
	// starts 64-byte aligned.
	int HalfStride;

	CRealForwardLayout(int width, int height);

	int HalfColumns() const { return Width / 2 + 1; }
	int Strips() const;
	// The columns that the last strip transforms (2 .. StripColumns + 1, or 1 for a single column).
	int LastStripColumns() const { return HalfColumns() - (Strips() - 1) * StripColumns; }
	// The work buffer's regions: one gathered row, the half spectrum and one strip of its columns.
	std::int64_t RowBytes() const { return static_cast<std::int64_t>(Width) * 4; }
	std::int64_t HalfBytes() const { return static_cast<std::int64_t>(Height) * HalfStride * 8; }
	std::int64_t StripBytes() const { return static_cast<std::int64_t>(Height) * StripStride * 8; }
	// All three, each 64-byte aligned within a buffer of any alignment.
	std::int64_t WorkBytes() const;
};

// Plans of the rows, of the strips of StripColumns + 1 columns and of a last strip of fewer columns
// (each null when there is none); all null when FFTW cannot plan one of them.
CRealForwardPlans MakeRealForwardPlans(const CRealForwardLayout& layout);
// Destroys the plans that there are and empties `plans`.
void DestroyRealForwardPlans(CRealForwardPlans& plans);

IppStatus ForwardRealToPackInStrips(const CSpecification& spec, const Ipp32f* src, int srcStep, Ipp32f* dst,
                                    int dstStep, Ipp8u* buffer);

} // namespace Ipp
