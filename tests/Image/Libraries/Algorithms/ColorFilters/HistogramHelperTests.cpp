/*
 * Pins the arithmetic on 256-bin histograms: smoothing, normalisation, mean and deviation, and the
 * search for extremes and stopping points along a range. Expected counts are the truncated
 * integers, so a change in rounding or in the number of passes shows. The range functions take a
 * plain int array with a half-open range [from, to) and return an index, with a defined result for
 * empty and reversed ranges too. Several cases use counts near the limit of int, because sums,
 * products and differences must be formed in a wider type.
 */
#include <ImageHistogramHelper.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

namespace Image {

// Forwards to applyFilter so that one smoothing pass can be tested apart from the repeated passes
// of SmoothHistogram. It stands outside the unnamed namespace below, since a class in there would
// be a type of its own that no other source file could name.
class CImageHistogramHelperTestAccess
{
public:
	static void ApplyFilter(const CImageHistogramHelper::CHistogram& source,
	                        CImageHistogramHelper::CHistogram& target)
	{
		CImageHistogramHelper::applyFilter(source, target);
	}
};

} // namespace Image

namespace {

using Image::CImageHistogramHelper;
using CHistogram = CImageHistogramHelper::CHistogram;

// Bins not listed stay zero, as a new histogram starts out.
CHistogram histogramOf(const std::map<int, int>& bins)
{
	CHistogram histogram;
	for (const auto& [bin, count] : bins) {
		histogram[bin] = count;
	}
	return histogram;
}

// Comparing the resulting map also proves that the bins it leaves out are zero, and a failure
// prints only the bins in use.
std::map<int, int> nonZeroBins(const CHistogram& histogram)
{
	std::map<int, int> bins;
	for (int i = 0; i < 256; i++) {
		if (histogram[i] != 0) {
			bins[i] = histogram[i];
		}
	}
	return bins;
}

TEST(HistogramHelperTest, OneSmoothingPass)
{
	CHistogram smoothed;
	Image::CImageHistogramHelperTestAccess::ApplyFilter(histogramOf({{128, 3000}}), smoothed);
	// Inner bins weigh their neighbours 1, 2, 1 over 4, so 3000 splits into 750, 1500 and 750.
	EXPECT_EQ(nonZeroBins(smoothed), (std::map<int, int>{{127, 750}, {128, 1500}, {129, 750}}));
	// (2, 1) / 3 at both ends.
	Image::CImageHistogramHelperTestAccess::ApplyFilter(histogramOf({{0, 300}, {255, 1000}}), smoothed);
	// Bin 0 keeps 300 · 2 / 3 = 200 and bin 1 gets 300 / 4 = 75, so the total shrinks at the ends.
	// 1000 · 2 / 3 truncates to 666. Bins 127 to 129 of the previous result are gone because the
	// target is fully overwritten.
	EXPECT_EQ(nonZeroBins(smoothed), (std::map<int, int>{{0, 200}, {1, 75}, {254, 250}, {255, 666}}));
}

TEST(HistogramHelperTest, SmoothingTakesFivePasses)
{
	CHistogram histogram = histogramOf({{128, 3000}});
	CImageHistogramHelper::SmoothHistogram(histogram);
	// Each pass spreads the count by one bin, so five reach 123 and 133. Truncation in every pass
	// costs a little: the bins add up to 2988 of 3000.
	EXPECT_EQ(nonZeroBins(histogram), (std::map<int, int>{{123, 2},
	                                                      {124, 28},
	                                                      {125, 131},
	                                                      {126, 350},
	                                                      {127, 614},
	                                                      {128, 738},
	                                                      {129, 614},
	                                                      {130, 350},
	                                                      {131, 131},
	                                                      {132, 28},
	                                                      {133, 2}}));
	histogram = histogramOf({{0, 300}, {1, 7}, {255, 1000}});
	CImageHistogramHelper::SmoothHistogram(histogram);
	// The fifth pass could reach bin 250, but its share dies out on the way: 1000, 250, 62, 15, 3,
	// 0.
	EXPECT_EQ(nonZeroBins(histogram), (std::map<int, int>{{0, 108},
	                                                      {1, 82},
	                                                      {2, 43},
	                                                      {3, 15},
	                                                      {4, 3},
	                                                      {251, 9},
	                                                      {252, 49},
	                                                      {253, 143},
	                                                      {254, 272},
	                                                      {255, 358}}));
	// Counts whose doubles do not fit in 32 bits.
	histogram = histogramOf({{10, INT_MAX}});
	CImageHistogramHelper::SmoothHistogram(histogram);
	// The middle bin should keep about a quarter (738 of 3000 above). A doubled count that wrapped
	// in int would turn negative.
	EXPECT_GT(histogram[10], 0);
	EXPECT_LT(histogram[10], INT_MAX / 2);
}

TEST(HistogramHelperTest, NormalisationClearsSmallShares)
{
	// Bins holding less than 1/5120 of the total are cleared. The others are turned into a share
	// and back with truncation, so a count can lose one, as 15 does. An empty histogram has a
	// total of zero and must stay empty.
	const struct
	{
		std::map<int, int> Bins;
		std::map<int, int> Normalised;
	} cases[] = {
	    {{{0, 10000}, {1, 1}}, {{0, 10000}}},
	    // Exactly 1/5120 stays.
	    {{{0, 5119}, {7, 1}}, {{0, 5119}, {7, 1}}},
	    // 15 / 22 · 22 is just below 15 in doubles.
	    {{{3, 15}, {4, 7}}, {{3, 14}, {4, 7}}},
	    {{}, {}},
	};
	for (const auto& c : cases) {
		CHistogram histogram = histogramOf(c.Bins);
		CImageHistogramHelper::NormalizeHistogram(histogram);
		EXPECT_EQ(nonZeroBins(histogram), c.Normalised);
	}
	// A total beyond 32 bits.
	CHistogram large = histogramOf({{0, INT_MAX}, {1, INT_MAX}, {2, 100}});
	// The total is 4294967394, of which 100 is far too small a share to stay.
	CImageHistogramHelper::NormalizeHistogram(large);
	EXPECT_EQ(large[2], 0);
	// Allows for the one count that truncation may take.
	EXPECT_GE(large[0], INT_MAX - 1);
}

TEST(HistogramHelperTest, Statistics)
{
	const CHistogram pair = histogramOf({{10, 2}, {20, 2}});
	// The caller supplies the total count, here 4: (20 + 40) / 4 = 15.
	EXPECT_EQ(CImageHistogramHelper::Mean(pair, 4), 15);
	// (2 (100 - 225) + 2 (400 - 225)) / 3.
	EXPECT_FLOAT_EQ(CImageHistogramHelper::Sigma(pair, 15, 4), std::sqrt(100.0f / 3));
	// The divisor is the count minus one, which is zero for a single sample; the result is then
	// defined as 0.
	EXPECT_EQ(CImageHistogramHelper::Sigma(histogramOf({{10, 1}}), 10, 1), 0);
	EXPECT_THROW(CImageHistogramHelper::Mean(CHistogram(), 0), LObj::CInternalError);

	// Sums beyond 32 bits.
	EXPECT_EQ(CImageHistogramHelper::Mean(histogramOf({{255, 10'000'000}}), 10'000'000), 255);
	const CHistogram ends = histogramOf({{0, 10'000'000}, {255, 10'000'000}});
	// The exact mean is 127.5; the result is truncated.
	EXPECT_EQ(CImageHistogramHelper::Mean(ends, 20'000'000), 127);
	// Follows from the truncated mean passed in: 65025 / 2 - 127 · 127 = 16383.5, whose root is
	// 127.998. The exact mean would give 127.5.
	EXPECT_NEAR(CImageHistogramHelper::Sigma(ends, 127, 20'000'000), 128.0, 0.01);

	// For an empty histogram the first bin comes out after the last, which cannot happen once any
	// bin is filled.
	EXPECT_EQ(CImageHistogramHelper::FirstNonZeroBin(CHistogram()), 255);
	EXPECT_EQ(CImageHistogramHelper::LastNonZeroBin(CHistogram()), 0);
	EXPECT_EQ(CImageHistogramHelper::FirstNonZeroBin(histogramOf({{3, 1}, {250, 1}})), 3);
	EXPECT_EQ(CImageHistogramHelper::LastNonZeroBin(histogramOf({{3, 1}, {250, 1}})), 250);
}

using TRangeFunction = int (*)(const int*, int, int);

TEST(HistogramHelperTest, Extremes)
{
	//                   0  1  2  3  4  5  6  7
	const int values[] = {5, 1, 3, 1, 9, 9, 0, 4};
	// Among equal values Min and Max take the lowest index and the reverse forms the highest: the
	// 1s at 1 and 3, the 9s at 4 and 5. The end is excluded, so [0, 6) misses the 0 at index 6.
	// For the empty range [5, 5) the forward forms return from, 5, and the reverse ones to - 1, 4.
	const struct
	{
		TRangeFunction Function;
		const char* Name;
		int From;
		int To;
		int Expected;
	} cases[] = {
	    {CImageHistogramHelper::Min, "Min", 0, 6, 1},
	    {CImageHistogramHelper::Min, "Min", 0, 8, 6},
	    {CImageHistogramHelper::Min, "Min", 5, 5, 5},
	    {CImageHistogramHelper::Min, "Min", 4, 5, 4},
	    {CImageHistogramHelper::Max, "Max", 0, 8, 4},
	    {CImageHistogramHelper::Max, "Max", 6, 6, 6},
	    {CImageHistogramHelper::ReverseMin, "ReverseMin", 0, 6, 3},
	    {CImageHistogramHelper::ReverseMin, "ReverseMin", 5, 5, 4},
	    {CImageHistogramHelper::ReverseMin, "ReverseMin", 2, 3, 2},
	    {CImageHistogramHelper::ReverseMax, "ReverseMax", 0, 8, 5},
	    {CImageHistogramHelper::ReverseMax, "ReverseMax", 0, 4, 0},
	};
	for (const auto& c : cases) {
		// All cases share this check, so the message has to tell which one failed.
		EXPECT_EQ(c.Function(values, c.From, c.To), c.Expected)
		    << c.Name << " [" << c.From << ", " << c.To << ")";
	}
}

using TScanFunction = int (*)(const int*, int, int, int);

TEST(HistogramHelperTest, Scans)
{
	//                   0  1  2  3  4  5  6  7
	const int values[] = {2, 2, 2, 5, 9, 4, 4, 1};
	using H = CImageHistogramHelper;
	// A slope belongs to the higher of its two indices in both directions, so slope scans do not
	// test index from itself. Backward over [0, 8), ReverseScanWhileSlopeL with 1 passes -3, 0 and
	// -5 at 7, 6 and 5 and stops at 4, whose slope is 4. Sum scans stop at the index whose product
	// brings the sum up to the limit: 0 + 2 + 4 reaches 6 at index 2, and backward 7 + 24 reaches
	// 31 at index 6.
	const struct
	{
		TScanFunction Function;
		const char* Name;
		int From;
		int To;
		// Compared with the elements, the slopes or the running sum, depending on the function.
		int Argument;
		int Expected;
	} cases[] = {
	    // Forward: the first index where the comparison fails, else max(from, to).
	    {H::ScanWhileE, "ScanWhileE", 0, 8, 2, 3},
	    {H::ScanWhileNE, "ScanWhileNE", 3, 8, 4, 5},
	    {H::ScanWhileL, "ScanWhileL", 0, 8, 9, 4},
	    {H::ScanWhileG, "ScanWhileG", 3, 8, 1, 7},
	    {H::ScanWhileLE, "ScanWhileLE", 0, 8, 5, 4},
	    {H::ScanWhileGE, "ScanWhileGE", 0, 8, 2, 7},
	    {H::ScanWhileGE, "ScanWhileGE", 0, 6, 2, 6},
	    {H::ScanWhileE, "ScanWhileE", 6, 2, 2, 6},
	    // Backward: else min(from, to) - 1.
	    {H::ReverseScanWhileE, "ReverseScanWhileE", 0, 3, 2, -1},
	    {H::ReverseScanWhileNE, "ReverseScanWhileNE", 0, 8, 2, 2},
	    {H::ReverseScanWhileL, "ReverseScanWhileL", 0, 8, 5, 4},
	    {H::ReverseScanWhileG, "ReverseScanWhileG", 0, 7, 3, 2},
	    {H::ReverseScanWhileLE, "ReverseScanWhileLE", 0, 8, 4, 4},
	    {H::ReverseScanWhileGE, "ReverseScanWhileGE", 2, 7, 2, 1},
	    {H::ReverseScanWhileE, "ReverseScanWhileE", 6, 2, 2, 1},
	    // Forward slopes h[i] - h[i - 1]: 0 0 3 4 -5 0 -3; else max(to, from + 1).
	    {H::ScanWhileSlopeE, "ScanWhileSlopeE", 0, 8, 0, 3},
	    {H::ScanWhileSlopeNE, "ScanWhileSlopeNE", 2, 8, 0, 6},
	    {H::ScanWhileSlopeL, "ScanWhileSlopeL", 4, 8, 1, 8},
	    {H::ScanWhileSlopeG, "ScanWhileSlopeG", 2, 8, 0, 5},
	    {H::ScanWhileSlopeLE, "ScanWhileSlopeLE", 0, 8, 3, 4},
	    {H::ScanWhileSlopeGE, "ScanWhileSlopeGE", 0, 5, 0, 5},
	    {H::ScanWhileSlopeE, "ScanWhileSlopeE", 4, 4, 0, 5},
	    // Backward slopes: else min(from, to - 1).
	    {H::ReverseScanWhileSlopeE, "ReverseScanWhileSlopeE", 0, 8, 0, 7},
	    {H::ReverseScanWhileSlopeNE, "ReverseScanWhileSlopeNE", 0, 8, 0, 6},
	    {H::ReverseScanWhileSlopeL, "ReverseScanWhileSlopeL", 0, 8, 1, 4},
	    {H::ReverseScanWhileSlopeG, "ReverseScanWhileSlopeG", 0, 5, 2, 2},
	    {H::ReverseScanWhileSlopeLE, "ReverseScanWhileSlopeLE", 0, 8, 0, 4},
	    {H::ReverseScanWhileSlopeGE, "ReverseScanWhileSlopeGE", 0, 3, 0, 0},
	    {H::ReverseScanWhileSlopeE, "ReverseScanWhileSlopeE", 4, 4, 0, 3},
	    // Sums of i · h[i]: 0 2 4 15 36 20 24 7.
	    {H::ScanWhileSumL, "ScanWhileSumL", 0, 8, 6, 2},
	    {H::ScanWhileSumL, "ScanWhileSumL", 0, 8, 1000, 8},
	    {H::ScanWhileSumL, "ScanWhileSumL", 5, 3, 1000, 5},
	    {H::ReverseScanWhileSumL, "ReverseScanWhileSumL", 0, 8, 31, 6},
	    {H::ReverseScanWhileSumL, "ReverseScanWhileSumL", 2, 8, 1000, 1},
	    {H::ReverseScanWhileSumL, "ReverseScanWhileSumL", 5, 3, 1000, 2},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(c.Function(values, c.From, c.To, c.Argument), c.Expected)
		    << c.Name << " [" << c.From << ", " << c.To << ") " << c.Argument;
	}
}

TEST(HistogramHelperTest, SumScansSkipBinZeroAndDoNotOverflow)
{
	// Bin 0 weighs nothing however full it is.
	const CHistogram zero = histogramOf({{0, 1'000'000}, {3, 1}});
	// Bin 3 contributes 3 · 1, which reaches the limit of 1; the million in bin 0 contributes
	// nothing.
	EXPECT_EQ(CImageHistogramHelper::ScanWhileSumL(zero.GetPtr(), 0, 256, 1), 3);
	// Bins 2, 1 and 0 leave the sum at zero, so the scan runs out and returns one below the range.
	EXPECT_EQ(CImageHistogramHelper::ReverseScanWhileSumL(zero.GetPtr(), 0, 3, 1), -1);
	// 200 · 20000000 and 100 · 20000000 pass 2^31 together.
	const CHistogram large = histogramOf({{100, 20'000'000}, {200, 20'000'000}, {250, 1}});
	// Bin 100 brings the sum to 2000000000, still below INT_MAX, and bin 200 takes it past.
	// Backward, bin 250 adds only 250 and bin 200 passes the limit alone.
	EXPECT_EQ(CImageHistogramHelper::ScanWhileSumL(large.GetPtr(), 0, 256, INT_MAX), 200);
	EXPECT_EQ(CImageHistogramHelper::ReverseScanWhileSumL(large.GetPtr(), 0, 256, INT_MAX), 200);
	// Slopes between extreme counts.
	const int extremes[] = {INT_MIN, INT_MAX};
	// The slope is 2^32 - 1. Wrapped to an int it would be -1, and the scans would return 1 here
	// and 0 below.
	EXPECT_EQ(CImageHistogramHelper::ScanWhileSlopeG(extremes, 0, 2, 0), 2);
	EXPECT_EQ(CImageHistogramHelper::ReverseScanWhileSlopeL(extremes, 0, 2, 0), 1);
}

} // namespace
