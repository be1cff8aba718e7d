#pragma once
// Small helpers shared by the sources of the banded region for writing run lists.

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

} // namespace Rgn::RunWriting
