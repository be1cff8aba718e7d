#pragma once
// FFTW plans shared by every specification of the same transform. FFTW's planner is not thread-safe,
// so planning is serialised here; executing one plan on different arrays from several threads is.

#include "Specification.h"

namespace Ipp {

// The plan of a transform of W x H points (H = 1 in one dimension), made on first use and kept for
// the process lifetime; null when FFTW cannot plan it. Plans are out of place, for arrays aligned
// as fftwf_malloc aligns them, on contiguous data (real inverse plans may overwrite their input).
fftwf_plan GetPlan(TTransformKind kind, int dimensions, int width, int height, bool forward);
// The plans of the forward real transform of a W x H image, made on first use and kept likewise.
CRealForwardPlans GetRealForwardPlans(int width, int height);

} // namespace Ipp
