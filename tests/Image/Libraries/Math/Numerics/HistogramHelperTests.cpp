#include <HistogramHelper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Image::CHistogramHelper;
using Image::CHistogramParams;
using Image::CHistogramProcessor;
using LObj::CInternalError;

namespace {

CHistogramProcessor histogramOf(std::initializer_list<double> bins)
{
	CHistogramProcessor histogram(static_cast<int>(bins.size()));
	int bin = 0;
	for (double weight : bins) {
		histogram.Add(bin++, weight);
	}
	return histogram;
}

} // namespace

TEST(HistogramHelperTests, FindPeak)
{
	const CHistogramProcessor histogram = histogramOf({1, 5, 1, 0, 4});
	// Scores 7, 7, 6, 5, 8 without wrapping and 10, 7, 6, 5, 5 with it.
	EXPECT_EQ(histogram.FindPeak(1, 1, 1, false), 4);
	EXPECT_EQ(histogram.FindPeak(1, 1, 1, true), 0);
	// Only the bin itself: the highest bin; only a neighbour: the bin next to it.
	EXPECT_EQ(histogram.FindPeak(0, 1, 0, false), 1);
	EXPECT_EQ(histogram.FindPeak(0, 0, 1, false), 0);
	EXPECT_EQ(histogram.FindPeak(1, 0, 0, true), 2);
	// Ties go to the lowest index.
	EXPECT_EQ(histogramOf({0, 0, 0}).FindPeak(1, 1, 1, false), 0);
	// No score above −DBL_MAX: no peak.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_EQ(histogramOf({1, 2}).FindPeak(nan, 1, 1, false), -1);
	EXPECT_EQ(histogramOf({-std::numeric_limits<double>::infinity()}).FindPeak(0, 1, 0, false), -1);

	CHistogramProcessor processor(3);
	EXPECT_THROW(processor.Add(3, 1), CInternalError);
	EXPECT_THROW(processor.Add(-1, 1), CInternalError);
	EXPECT_EQ(processor.GetHistogramParams().Total, 0);
}

TEST(HistogramHelperTests, Statistics)
{
	const CHistogramParams peak = histogramOf({0, 2, 0}).GetHistogramParams();
	EXPECT_EQ(peak.Total, 2);
	EXPECT_EQ(peak.Mean, 1);
	EXPECT_EQ(peak.StandardDeviation, 0);
	EXPECT_EQ(peak.Entropy, 0);
	EXPECT_EQ(peak.ThirdMomentRoot, 0);
	EXPECT_TRUE(std::signbit(peak.ThirdMomentRoot));
	EXPECT_EQ(peak.FourthMomentRoot, 0);

	const CHistogramParams flat = histogramOf({1, 1}).GetHistogramParams();
	EXPECT_EQ(flat.Mean, 0.5);
	EXPECT_EQ(flat.StandardDeviation, 0.5);
	EXPECT_DOUBLE_EQ(flat.Entropy, std::log(2.0));
	EXPECT_TRUE(std::signbit(flat.ThirdMomentRoot));
	EXPECT_DOUBLE_EQ(flat.FourthMomentRoot, 0.5);

	// Bins 0..3 with weights 3, 0, 0, 1: mean 0.75, m3 = 3/4·(−0.75)³ + 1/4·2.25³ = 2.53125 > 0.
	const LObj::CArray<double> skewed{3, 0, 0, 1};
	const CHistogramParams right = CHistogramHelper::GetHistogramPartParams(skewed, 0, 3);
	EXPECT_DOUBLE_EQ(right.Mean, 0.75);
	EXPECT_DOUBLE_EQ(right.StandardDeviation, std::sqrt(0.75 * 0.5625 + 0.25 * 5.0625));
	EXPECT_DOUBLE_EQ(right.ThirdMomentRoot, std::cbrt(2.53125));
	EXPECT_DOUBLE_EQ(right.FourthMomentRoot,
	                 std::pow(0.75 * std::pow(0.75, 4) + 0.25 * std::pow(2.25, 4), 0.25));
	// The mirrored histogram has the negated third statistic; a part range keeps absolute indices.
	const LObj::CArray<double> mirrored{-5, 1, 0, 0, 3};
	const CHistogramParams left = CHistogramHelper::GetHistogramPartParams(mirrored, 1, 4);
	EXPECT_DOUBLE_EQ(left.Mean, 3.25);
	EXPECT_DOUBLE_EQ(left.ThirdMomentRoot, -std::cbrt(2.53125));
	// A negative bin inside the range is an error; outside it is not read.
	EXPECT_THROW(CHistogramHelper::GetHistogramPartParams(mirrored, 0, 4), CInternalError);
}

TEST(HistogramHelperTests, TinyTotalsAndRanges)
{
	// The threshold is 1e-10 divided by the size of the whole histogram: a total of 8e-12 is below
	// it for 10 bins and above it for 1000.
	LObj::CArray<double> tiny{4e-12, 4e-12};
	tiny.Add(0.0, 8);
	const CHistogramParams params = CHistogramHelper::GetHistogramPartParams(tiny, 0, 1);
	EXPECT_EQ(params.Total, 8e-12);
	EXPECT_EQ(params.Mean, 0);
	EXPECT_EQ(params.Entropy, 0);
	tiny.Add(0.0, 990);
	EXPECT_EQ(CHistogramHelper::GetHistogramPartParams(tiny, 0, 1).Mean, 0.5);

	const LObj::CArray<double> bins{1, 2, 3};
	EXPECT_THROW(CHistogramHelper::GetHistogramPartParams(bins, -1, 1), CInternalError);
	EXPECT_THROW(CHistogramHelper::GetHistogramPartParams(bins, 2, 1), CInternalError);
	EXPECT_THROW(CHistogramHelper::GetHistogramPartParams(bins, 0, 3), CInternalError);
	EXPECT_THROW(CHistogramHelper::GetHistogramPartParams(LObj::CArray<double>(), 0, 0), CInternalError);
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_THROW(CHistogramHelper::GetHistogramPartParams(LObj::CArray<double>{nan}, 0, 0), CInternalError);
	EXPECT_EQ(histogramOf({1, 2, 3}).GetHistogramPartParams(1, 2).Mean, 1.6);
}
