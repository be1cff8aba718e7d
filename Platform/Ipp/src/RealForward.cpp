/*
 * Transforms a real image forward into packed form with FFTW, rows first and then columns, one
 * narrow strip at a time. CRealForwardLayout fixes the strides and region sizes that planning and
 * execution both depend on. MakeRealForwardPlans plans on scratch arrays of that shape, and
 * ForwardRealToPackInStrips rebuilds the layout from the specification and runs the plans in the
 * caller's buffer. The plans must therefore be made first, for the same width and height, and the
 * buffer must hold WorkBytes bytes.
 */
#include "RealForward.h"

#include "Pack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Ipp {

namespace {

constexpr std::int64_t Alignment = 64;

std::int64_t alignUp(std::int64_t value)
{
	return (value + Alignment - 1) / Alignment * Alignment;
}

// The regions of a work buffer, in the order WorkBytes counts them.
struct CRegions
{
	float* Row;
	CValue* Half;
	CValue* Strip;
};

// Skips up to 63 bytes to reach an aligned address, which the extra Alignment in WorkBytes pays
// for. The padding here must match WorkBytes term by term, or the strip would run past the buffer.
CRegions regionsOf(const CRealForwardLayout& layout, Ipp8u* buffer)
{
	char* row = reinterpret_cast<char*>(alignUp(reinterpret_cast<std::intptr_t>(buffer)));
	char* half = row + alignUp(layout.RowBytes());
	char* strip = half + alignUp(layout.HalfBytes());
	return {reinterpret_cast<float*>(row), reinterpret_cast<CValue*>(half), reinterpret_cast<CValue*>(strip)};
}

fftwf_complex* asFftw(CValue* values)
{
	return reinterpret_cast<fftwf_complex*>(values);
}

// Forward transforms down `columns` neighbouring columns of the half spectrum into a strip (rows of
// StripStride values).
fftwf_plan planColumns(const CRealForwardLayout& layout, int columns, fftwf_complex* half,
                       fftwf_complex* strip)
{
	fftwf_iodim down{layout.Height, layout.HalfStride, CRealForwardLayout::StripStride};
	fftwf_iodim across{columns, 1, 1};
	// An out-of-place complex plan leaves its input intact by default in FFTW. That matters here,
	// because the last column of a full strip is read again as the first of the next.
	return fftwf_plan_guru_dft(1, &down, 1, &across, half, strip, FFTW_FORWARD, FFTW_ESTIMATE);
}

} // namespace

CRealForwardLayout::CRealForwardLayout(int width, int height)
    : Width(width), Height(height), HalfStride((width / 2 + 1 + 7) / 8 * 8)
{
}

void DestroyRealForwardPlans(CRealForwardPlans& plans)
{
	for (fftwf_plan plan : {plans.Rows, plans.Strips, plans.LastColumns}) {
		if (plan != nullptr) {
			fftwf_destroy_plan(plan);
		}
	}
	plans = {};
}

int CRealForwardLayout::Strips() const
{
	// Width 100 has 51 half columns: (50 + 15) / 16 = 4 strips, the last with 51 - 48 = 3 columns.
	// Width 1 has a single column, for which the division gives 0, hence the minimum of 1.
	return std::max(1, (HalfColumns() - 1 + StripColumns - 1) / StripColumns);
}

std::int64_t CRealForwardLayout::WorkBytes() const
{
	return alignUp(RowBytes()) + alignUp(HalfBytes()) + alignUp(StripBytes()) + Alignment;
}

CRealForwardPlans MakeRealForwardPlans(const CRealForwardLayout& layout)
{
	// FFTW_ESTIMATE neither reads nor writes the arrays: they only show size and alignment, which
	// the work buffer's regions repeat.
	float* row = fftwf_alloc_real(static_cast<std::size_t>(layout.Width));
	fftwf_complex* half = fftwf_alloc_complex(static_cast<std::size_t>(layout.HalfBytes() / 8));
	fftwf_complex* strip = fftwf_alloc_complex(static_cast<std::size_t>(layout.StripBytes() / 8));
	constexpr int FullColumns = CRealForwardLayout::StripColumns + 1;
	// Width 64 gives 33 columns in two strips of 17, so only Strips is planned; width 16 gives one
	// strip of 9, so only LastColumns; width 100 needs both.
	const bool fullStrips = layout.Strips() > 1 || layout.LastStripColumns() == FullColumns;
	const bool lastStrip = layout.LastStripColumns() != FullColumns;
	CRealForwardPlans plans{};
	if (row != nullptr && half != nullptr && strip != nullptr) {
		plans.Rows = fftwf_plan_dft_r2c_1d(layout.Width, row, half, FFTW_ESTIMATE);
		plans.Strips = fullStrips ? planColumns(layout, FullColumns, half, strip) : nullptr;
		plans.LastColumns = lastStrip ? planColumns(layout, layout.LastStripColumns(), half, strip) : nullptr;
	}
	if (plans.Rows == nullptr || (fullStrips && plans.Strips == nullptr) ||
	    (lastStrip && plans.LastColumns == nullptr)) {
		DestroyRealForwardPlans(plans);
	}
	fftwf_free(row);
	fftwf_free(half);
	fftwf_free(strip);
	return plans;
}

IppStatus ForwardRealToPackInStrips(const CSpecification& spec, const Ipp32f* src, int srcStep, Ipp32f* dst,
                                    int dstStep, Ipp8u* buffer)
{
	const CRealForwardLayout layout(spec.Width, spec.Height);
	const CRegions regions = regionsOf(layout, buffer);
	for (int y = 0; y < layout.Height; y++) {
		// srcStep counts bytes, not floats, so the row is addressed through a char pointer.
		std::memcpy(regions.Row,
		            reinterpret_cast<const char*>(src) + static_cast<std::ptrdiff_t>(y) * srcStep,
		            static_cast<std::size_t>(layout.RowBytes()));
		fftwf_execute_dft_r2c(spec.RealForward.Rows, regions.Row,
		                      asFftw(regions.Half + static_cast<std::ptrdiff_t>(y) * layout.HalfStride));
	}
	for (int strip = 0; strip < layout.Strips(); strip++) {
		const int column = strip * CRealForwardLayout::StripColumns;
		const bool last = strip == layout.Strips() - 1;
		const int columns = last ? layout.LastStripColumns() : CRealForwardLayout::StripColumns + 1;
		// `column` is a multiple of 16 values, or 128 bytes, so the start keeps the alignment that
		// the plan was made for.
		fftwf_execute_dft(columns == CRealForwardLayout::StripColumns + 1 ? spec.RealForward.Strips
		                                                                  : spec.RealForward.LastColumns,
		                  asFftw(regions.Half + column), asFftw(regions.Strip));
		// The next pass overwrites the strip region, so its values must reach the pack first.
		SpectrumStripToPack(regions.Strip, CRealForwardLayout::StripStride, column, columns, last,
		                    layout.Width, layout.Height, spec.ForwardScale, dst, dstStep);
	}
	return ippStsNoErr;
}

} // namespace Ipp
