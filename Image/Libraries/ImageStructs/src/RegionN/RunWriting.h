#pragma once
// Small helpers shared by the sources of the banded region for walking and writing run lists.

#include <RegionN.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Rgn::RunWriting {

// The value held at the integer limits when it would leave them.
inline int Saturate(int64_t value)
{
	return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Appends a non-empty piece in increasing order, joining it to the last one when they overlap or
// touch.
inline void AppendJoined(CRegion::CIntRLEStroke* out, int& n, int start, int end)
{
	if (n > 0 && start <= out[n - 1].End) {
		out[n - 1].End = std::max(out[n - 1].End, end);
	} else {
		out[n++] = {start, end};
	}
}

// Calls overlap(start, end) for each non-empty overlap of a run of a with a run of b (two run
// lists closed by their terminators), in increasing order.
template <class Overlap>
inline void ForEachOverlap(const CRegion::CIntRLEStroke* a, const CRegion::CIntRLEStroke* b,
                           const Overlap& overlap)
{
	while (!a->IsSentinel() && !b->IsSentinel()) {
		const int start = std::max(a->Start, b->Start);
		const int end = std::min(a->End, b->End);
		if (start < end) {
			overlap(start, end);
		}
		if (a->End < b->End) {
			a++;
		} else if (b->End < a->End) {
			b++;
		} else {
			a++;
			b++;
		}
	}
}

} // namespace Rgn::RunWriting
