/*
 * Walks a histogram twice: the first pass yields the entry count and the mean, the second the sums
 * of powers of the deviations. The early returns depend on the reset at the start, since moments
 * not reached keep their zeros.
 */
#include "MomentsStatistics.h"

#include <cmath>
#include <cstdint>

namespace Image {

template <class THistogram, class TFloat>
void CalcualteStatistics(const THistogram& histogram, CMomentsStatistics<TFloat>& statistics)
{
	statistics = CMomentsStatistics<TFloat>();
	// Unsigned arithmetic wraps where the signed 32-bit sums of the trained models did, without
	// the undefined behaviour of a signed overflow; the sums are read back as signed.
	uint32_t count = 0;
	uint32_t sum = 0;
	for (int i = 0; i < histogram.Size(); i++) {
		count += static_cast<uint32_t>(histogram[i]);
		sum += static_cast<uint32_t>(i) * static_cast<uint32_t>(histogram[i]);
	}
	const auto entries = static_cast<int32_t>(count);
	const auto total = static_cast<int32_t>(sum);
	if (entries == 0) {
		return;
	}
	statistics.Mean = static_cast<TFloat>(total) / static_cast<TFloat>(entries);
	if (entries == 1) {
		return;
	}
	// The deviations use the mean cut to an integer, not the Mean just stored: one entry each in
	// bins 0 and 1 gives Mean 0.5 but mean 0, so the variance is 0.5, not 0.25.
	const int32_t mean = total / entries;
	uint32_t second = 0;
	uint32_t third = 0;
	uint32_t fourth = 0;
	for (int i = 0; i < histogram.Size(); i++) {
		// Below the mean this wraps: -1 becomes 4294967295, whose square is 1 again.
		const uint32_t deviation = static_cast<uint32_t>(i) - static_cast<uint32_t>(mean);
		const uint32_t entriesOfBin = static_cast<uint32_t>(histogram[i]);
		const uint32_t square = deviation * deviation;
		second += square * entriesOfBin;
		third += square * deviation * entriesOfBin;
		fourth += square * square * entriesOfBin;
	}
	if (second == 0) {
		return;
	}
	const TFloat variance = static_cast<TFloat>(static_cast<int32_t>(second)) / static_cast<TFloat>(entries);
	statistics.Variance = variance;
	if (variance != 0) {
		statistics.Skewness = static_cast<TFloat>(static_cast<int32_t>(third)) /
		                      std::pow(variance, static_cast<TFloat>(1.5)) / static_cast<TFloat>(entries);
		statistics.Kurtosis = static_cast<TFloat>(static_cast<int32_t>(fourth)) / (variance * variance) /
		                      static_cast<TFloat>(entries);
	}
}

// The template's body is visible only here, so a further histogram size needs its own line both
// here and in the header.
template void CalcualteStatistics(const LObj::CFastArray<int, 101>&, CMomentsStatistics<float>&);
template void CalcualteStatistics(const LObj::CFastArray<int, 65>&, CMomentsStatistics<float>&);

} // namespace Image
