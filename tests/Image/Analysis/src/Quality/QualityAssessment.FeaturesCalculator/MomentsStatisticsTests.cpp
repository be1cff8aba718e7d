/*
 * Checks how CalcualteStatistics turns a histogram of integer counts into mean, variance, skewness
 * and kurtosis, for arrays of 101 and 65 bins. Small histograms are compared with moments worked
 * out by hand. Histograms whose fourth central sum does not fit in 32 bits are compared with a
 * second implementation that sums in 64 bits and cuts the sums down at the end. Both kinds start
 * as plain vectors and are copied into the array type under test just before the call.
 */
#include <MomentsStatistics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using Image::CalcualteStatistics;
using Image::CMomentsStatistics;

namespace {

// The moments by the formulas with 64-bit sums, each central sum truncated to 32 bits at the end:
// what 32-bit sums that wrap around give.
CMomentsStatistics<float> reference(const std::vector<int>& bins)
{
	CMomentsStatistics<float> result;
	int64_t count = 0;
	int64_t sum = 0;
	for (size_t i = 0; i < bins.size(); i++) {
		count += bins[i];
		sum += static_cast<int64_t>(i) * bins[i];
	}
	if (count == 0) {
		return result;
	}
	result.Mean = static_cast<float>(sum) / static_cast<float>(count);
	if (count == 1) {
		return result;
	}
	// Deviations are taken from the mean cut to an integer, while result.Mean keeps its fraction.
	// Entries 1, 1 and 3 have Mean 5 / 3, but the integer mean is 1 and the deviations are 0, 0
	// and 2.
	const int64_t mean = sum / count;
	int64_t central[3] = {};
	for (size_t i = 0; i < bins.size(); i++) {
		const int64_t deviation = static_cast<int64_t>(i) - mean;
		central[0] += deviation * deviation * bins[i];
		central[1] += deviation * deviation * deviation * bins[i];
		central[2] += deviation * deviation * deviation * deviation * bins[i];
	}
	// Cutting once at the end equals wrapping at each addition, because both agree modulo 2³².
	const auto wrapped = [](int64_t value) { return static_cast<float>(static_cast<int32_t>(value)); };
	// The variance is a divisor below, so a zero sum must leave here with only the mean set.
	if (wrapped(central[0]) == 0) {
		return result;
	}
	const float entries = static_cast<float>(count);
	result.Variance = wrapped(central[0]) / entries;
	result.Skewness = wrapped(central[1]) / std::pow(result.Variance, 1.5f) / entries;
	result.Kurtosis = wrapped(central[2]) / (result.Variance * result.Variance) / entries;
	return result;
}

template <class THistogram> THistogram histogramOf(const std::vector<int>& bins)
{
	THistogram histogram;
	histogram.SetSize(static_cast<int>(bins.size()));
	for (size_t i = 0; i < bins.size(); i++) {
		histogram[static_cast<int>(i)] = bins[i];
	}
	return histogram;
}

std::vector<int> binsOf(int size, std::initializer_list<std::pair<int, int>> entries)
{
	// Bins that are not listed stay 0, and a bin listed twice keeps its last count. Each bin must
	// be below size, as the index is not checked.
	std::vector<int> bins(size, 0);
	for (const auto& [bin, count] : entries) {
		bins[bin] = count;
	}
	return bins;
}

} // namespace

TEST(MomentsStatisticsTests, MomentsOfHistograms)
{
	const struct
	{
		const char* Name;
		std::vector<int> Bins;
		CMomentsStatistics<float> Expected;
	} cases[] = {
	    {"empty", binsOf(101, {}), {0, 0, 0, 0}},
	    {"one entry: the mean alone", binsOf(101, {{7, 1}}), {7, 0, 0, 0}},
	    {"one occupied bin: variance 0", binsOf(65, {{3, 5}}), {3, 0, 0, 0}},
	    // Mean 75, central sums 2500, 0 and 2 × 625²: variance 625, kurtosis 1 (not the excess).
	    {"two bins", binsOf(101, {{50, 2}, {100, 2}}), {75, 625, 0, 1}},
	    // Deviations -2 and 1 (twice) around the mean 2: central sums 6, -6 and 18, skewed to the left.
	    {"skewed", binsOf(65, {{0, 1}, {3, 2}}), {2, 2, -6 / std::pow(2.f, 1.5f) / 3, 18.f / 4 / 3}},
	};
	for (const auto& item : cases) {
		SCOPED_TRACE(item.Name);
		for (const bool wide : {true, false}) {
			CMomentsStatistics<float> moments;
			if (wide) {
				// The size of Bins picks the array type, so each case runs once. A case of a size
				// other than 101 or 65 would be skipped without a failure.
				if (item.Bins.size() != 101) {
					continue;
				}
				CalcualteStatistics(histogramOf<LObj::CFastArray<int, 101>>(item.Bins), moments);
			} else {
				if (item.Bins.size() != 65) {
					continue;
				}
				CalcualteStatistics(histogramOf<LObj::CFastArray<int, 65>>(item.Bins), moments);
			}
			EXPECT_FLOAT_EQ(moments.Mean, item.Expected.Mean);
			EXPECT_FLOAT_EQ(moments.Variance, item.Expected.Variance);
			EXPECT_FLOAT_EQ(moments.Skewness, item.Expected.Skewness);
			EXPECT_FLOAT_EQ(moments.Kurtosis, item.Expected.Kurtosis);
		}
	}
}

TEST(MomentsStatisticsTests, CentralSumsWrapAsThirtyTwoBitIntegers)
{
	// 1000 entries 50 below and 1000 entries 50 above the mean: the fourth-moment sum 1.25e10 wraps,
	// and so does that of a lopsided histogram.
	for (const std::vector<int>& bins :
	     {binsOf(101, {{0, 1000}, {100, 1000}}), binsOf(101, {{0, 3000}, {100, 200}, {60, 7}})}) {
		// In the lopsided histogram the integer mean is 20420 / 3207 = 6, and only the fourth sum
		// wraps: 15678388592 - 4 · 2³² = -1501480592.
		const CMomentsStatistics<float> expected = reference(bins);
		CMomentsStatistics<float> moments;
		CalcualteStatistics(histogramOf<LObj::CFastArray<int, 101>>(bins), moments);
		EXPECT_FLOAT_EQ(moments.Mean, expected.Mean);
		EXPECT_FLOAT_EQ(moments.Variance, expected.Variance);
		EXPECT_FLOAT_EQ(moments.Skewness, expected.Skewness);
		EXPECT_FLOAT_EQ(moments.Kurtosis, expected.Kurtosis);
	}
	// The wrapped fourth sum is negative: 12500000000 - 3 · 2³² = -384901888.
	CMomentsStatistics<float> moments;
	CalcualteStatistics(histogramOf<LObj::CFastArray<int, 101>>(binsOf(101, {{0, 1000}, {100, 1000}})),
	                    moments);
	EXPECT_FLOAT_EQ(moments.Kurtosis, -384901888.f / (2500.f * 2500.f) / 2000);
}
