#pragma once
// Wide-string helpers of the portability layer.

#include <cstddef>

// Compares at most `count` characters of two texts without regard to case (simple Unicode case
// folding), stopping at a terminating zero: negative, 0 or positive.
int WcCompareNoCase(const wchar_t* first, const wchar_t* second, size_t count);
