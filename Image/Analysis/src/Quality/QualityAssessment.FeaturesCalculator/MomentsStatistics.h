#pragma once
// The moments of a histogram whose bin index is the value: mean, variance, skewness and kurtosis
// (not the excess kurtosis). The central-moment sums are 32-bit integers that wrap around, as the
// trained models had them.

#include <LObj/Array.h>

namespace Image {

template <class TFloat> struct CMomentsStatistics
{
	TFloat Mean = 0;
	TFloat Variance = 0;
	TFloat Skewness = 0;
	TFloat Kurtosis = 0;
};

// Zero moments for an empty histogram, the mean alone for a single entry, and no more than the mean
// when every entry lies in one bin (variance 0).
template <class THistogram, class TFloat>
void CalcualteStatistics(const THistogram& histogram, CMomentsStatistics<TFloat>& statistics);

extern template void CalcualteStatistics(const LObj::CFastArray<int, 101>&, CMomentsStatistics<float>&);
extern template void CalcualteStatistics(const LObj::CFastArray<int, 65>&, CMomentsStatistics<float>&);

} // namespace Image
