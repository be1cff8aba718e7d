// Gray-level histogram statistics, the two-cluster split and the LBP histogram, against direct
// computations over the patch's pixels.

#include "PatchImages.h"

#include <LObj/Errors.h>

#include <opencv2/core.hpp>

#include <cmath>

namespace {

using namespace PatchFeaturesTests;
using Image::CPatchFeaturesCalculator;

// Recomputes the calculator's histogram features by slow loops over the matrix the image was built
// from and compares them by feature id. A patch's pixels become a list of integers, which is split
// at a gray level, and the whole list and both halves go through the same moment code. LBP codes
// take that path too, once their histogram is unrolled into a list. The last test instead compares
// two histogram routines with each other and with the reference.
constexpr CPatchFeaturesCalculator::CRHOGParameters Defaults{};

// The higher moments are stored as roots, so every field except the entropy is in gray levels. The
// zero defaults are the result for an empty list.
struct CStatistics
{
	double Mean = 0;
	double StandardDeviation = 0;
	double Third = 0;
	double Fourth = 0;
	double Entropy = 0;
};

// Moments and entropy of a list of values, each value one observation.
CStatistics statisticsOf(const std::vector<int>& values)
{
	CStatistics s;
	if (values.empty()) {
		return s;
	}
	const double n = static_cast<double>(values.size());
	std::map<int, int> counts;
	for (const int v : values) {
		s.Mean += v / n;
		counts[v]++;
	}
	double m2 = 0;
	double m3 = 0;
	double m4 = 0;
	for (const int v : values) {
		const double d = v - s.Mean;
		m2 += d * d / n;
		m3 += d * d * d / n;
		m4 += d * d * d * d / n;
	}
	for (const auto& [value, count] : counts) {
		// Natural logarithm. The map holds just the values that occur, so a count is at least 1
		// and log(0) cannot arise; n is a double, which keeps count / n from being an integer
		// division.
		s.Entropy -= count / n * std::log(count / n);
	}
	s.StandardDeviation = std::sqrt(m2);
	// The third moment can be negative, and cbrt keeps its sign, where pow with a fractional
	// exponent would give a not-a-number.
	s.Third = std::cbrt(m3);
	s.Fourth = std::pow(m4, 0.25);
	return s;
}

std::vector<int> pixelsOf(const cv::Mat& mat, const LObj::CRect& patch)
{
	std::vector<int> values;
	for (int y = patch.top; y < patch.bottom; y++) {
		for (int x = patch.left; x < patch.right; x++) {
			values.push_back(mat.at<uint8_t>(y, x));
		}
	}
	return values;
}

// An empty list gives 0.0 / 0, a not-a-number, so callers must make sure that there are values.
double meanOf(const std::vector<int>& values)
{
	double sum = 0;
	for (const int v : values) {
		sum += v;
	}
	return sum / values.size();
}

// The first gray level i (254 at most) where the mid-point of the two cluster means falls below i + 0.5.
int referenceSplit(const std::vector<int>& values)
{
	for (int i = 0; i < 254; i++) {
		std::vector<int> lower;
		std::vector<int> upper;
		for (const int v : values) {
			(v <= i ? lower : upper).push_back(v);
		}
		// The emptiness tests come first so that meanOf never gets an empty list. With levels 10
		// and 90 the mid-point is 50: i = 49 fails (49.5 < 50) and i = 50 is returned. With the
		// single level 30, lower is empty up to 29, and at 30 the empty upper cluster ends the
		// search.
		if (!lower.empty() && (upper.empty() || i + 0.5 >= (meanOf(lower) + meanOf(upper)) / 2)) {
			return i;
		}
	}
	return 254;
}

// The ids are consecutive in the order mean, deviation, third, fourth, entropy. Without the mean
// the deviation moves to firstId, so 2000 covers 2000 to 2003, while 2010 with the mean covers
// 2010 to 2014.
void expectStatistics(const std::map<int, double>& values, int firstId, const CStatistics& expected,
                      bool withMean)
{
	const double tolerance = 1e-9;
	int id = firstId;
	if (withMean) {
		EXPECT_NEAR(values.at(id++), expected.Mean, tolerance);
	}
	EXPECT_NEAR(values.at(id++), expected.StandardDeviation, tolerance);
	EXPECT_NEAR(values.at(id++), expected.Third, tolerance);
	EXPECT_NEAR(values.at(id++), expected.Fourth, tolerance);
	EXPECT_NEAR(values.at(id++), expected.Entropy, tolerance);
}

TEST(PatchHistogramFeatures, StatisticsMatchTheMomentsOfThePatchPixels)
{
	// Smooth, noisy and two-level patches.
	cv::Mat mat = TestImages::Noise(64, 64, 3);
	// The upper right quadrant becomes a ramp from 72 to 134, the lower right one a mix of 230 and
	// 20 to 23. The left half stays noise, and the last patch below overlaps all four quadrants.
	for (int y = 0; y < 32; y++) {
		for (int x = 32; x < 64; x++) {
			mat.at<uint8_t>(y, x) = static_cast<uint8_t>(40 + x + y);
			mat.at<uint8_t>(y + 32, x) = static_cast<uint8_t>((x * 7 + y * 3) % 5 == 0 ? 230 : 20 + y % 4);
		}
	}
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	for (const LObj::CRect& patch : {LObj::CRect(0, 0, 32, 32), LObj::CRect(32, 0, 64, 32),
	                                 LObj::CRect(32, 32, 64, 64), LObj::CRect(16, 8, 56, 48)}) {
		SCOPED_TRACE(testing::Message() << patch.left << "," << patch.top);
		LObj::CArray<int> ids = idRange(2000, 2003);
		ids.Add(idRange(2010, 2021));
		const std::map<int, double> values = featuresOf(calculator, patch, ids);
		const std::vector<int> pixels = pixelsOf(mat, patch);
		const CStatistics whole = statisticsOf(pixels);
		expectStatistics(values, 2000, whole, false);
		cv::Scalar mean;
		cv::Scalar deviation;
		// OpenCV also divides by the number of pixels, not by one less, so this checks the
		// deviation independently of statisticsOf. cv::Rect takes width and height where CRect
		// takes the right and bottom edges.
		cv::meanStdDev(mat(cv::Rect(patch.left, patch.top, patch.Width(), patch.Height())), mean, deviation);
		EXPECT_NEAR(values.at(2000), deviation[0], 1e-9);

		const int split = referenceSplit(pixels);
		std::vector<int> lower;
		std::vector<int> upper;
		for (const int v : pixels) {
			(v <= split ? lower : upper).push_back(v);
		}
		expectStatistics(values, 2010, statisticsOf(upper), true);
		expectStatistics(values, 2015, statisticsOf(lower), true);
		// Both clusters must hold pixels here, since meanOf and the ratio below divide by their
		// sizes; each patch has more than one gray level.
		EXPECT_NEAR(values.at(2020), meanOf(upper) - meanOf(lower), 1e-9);
		EXPECT_NEAR(values.at(2021), static_cast<double>(upper.size()) / lower.size(), 1e-12);
	}
}

TEST(PatchHistogramFeatures, ClusterSplitOfTwoLevelsAndOfOneLevel)
{
	const struct
	{
		const char* What;
		CPixels Pixels;
		double UpperMean, LowerMean, MeanDifference, WeightRatio;
	} cases[] = {
	    // The means stay 0 and 200, so the split is at 100: 100.5 >= (0 + 200) / 2.
	    {"half 0, half 200", [](int x, int) { return x < 16 ? 0 : 200; }, 200, 0, 200, 1},
	    {"three quarters 10, one 90", [](int x, int) { return x < 24 ? 10 : 90; }, 90, 10, 80, 1.0 / 3},
	    // All 255: the lower cluster stays empty up to 254, where the split stops.
	    {"all 255", [](int, int) { return 255; }, 255, 0, 0, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.What);
		const auto image = TestImages::GrayImage(32, 32, c.Pixels);
		CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, false);
		LObj::CArray<LObj::CArray<double>> values;
		// Results are read by position in this list, not by id, so the order must match the checks
		// below. 2011 is the upper cluster's deviation, which is 0 because that cluster has a
		// single level in each case.
		const LObj::CArray<int> ids{2010, 2015, 2020, 2021, 2011};
		calculator.CalcFeaturesNoRHOGPrecalculated(LObj::CArray<LObj::CRect>{LObj::CRect(0, 0, 32, 32)}, ids,
		                                           values);
		EXPECT_DOUBLE_EQ(values[0][0], c.UpperMean);
		EXPECT_DOUBLE_EQ(values[0][1], c.LowerMean);
		EXPECT_DOUBLE_EQ(values[0][2], c.MeanDifference);
		EXPECT_DOUBLE_EQ(values[0][3], c.WeightRatio);
		EXPECT_DOUBLE_EQ(values[0][4], 0);
	}
}

// The LBP code of each interior pixel, read straight off the matrix.
LObj::CVector<int, 256> referenceLbpHistogram(const cv::Mat& mat, const LObj::CRect& patch)
{
	// Clockwise from the pixel above (y grows downwards), from the highest bit to the lowest. Ties
	// set the bit, so a flat area gives code 255.
	static const struct
	{
		int Dx, Dy, Bit;
	} neighbours[] = {{0, -1, 128}, {1, -1, 64}, {1, 0, 32}, {1, 1, 16},
	                  {0, 1, 8},    {-1, 1, 4},  {-1, 0, 2}, {-1, -1, 1}};
	LObj::CVector<int, 256> histogram;
	// Leaving out the patch's outermost pixels keeps all neighbours inside the patch. A patch
	// under 3 pixels wide or high has no interior and leaves the histogram untouched.
	for (int y = patch.top + 1; y < patch.bottom - 1; y++) {
		for (int x = patch.left + 1; x < patch.right - 1; x++) {
			int code = 0;
			for (const auto& n : neighbours) {
				if (mat.at<uint8_t>(y + n.Dy, x + n.Dx) >= mat.at<uint8_t>(y, x)) {
					code |= n.Bit;
				}
			}
			histogram[code]++;
		}
	}
	return histogram;
}

TEST(PatchLbpFeatures, HistogramAndStatisticsMatchDirectCodes)
{
	// Few levels, so that equal neighbours (which set their bit) are common.
	cv::Mat mat = TestImages::Noise(80, 64, 5);
	// OpenCV rounds the quotient, which leaves the levels 0 to 4.
	mat /= 64;
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	for (const LObj::CRect& patch : {LObj::CRect(0, 0, 32, 32), LObj::CRect(24, 16, 80, 64)}) {
		const std::map<int, double> values = featuresOf(calculator, patch, idRange(3500, 3759));
		const LObj::CVector<int, 256> expected = referenceLbpHistogram(mat, patch);
		std::vector<int> codes;
		// The bins are not divided by the number of codes: a 32 × 32 patch has 30 × 30 = 900 codes
		// but the divisor is 31 × 31 = 961. The statistics below are taken over the 900 codes
		// themselves.
		const double divisor = (patch.Width() - 1.0) * (patch.Height() - 1.0);
		for (int code = 0; code < 256; code++) {
			EXPECT_DOUBLE_EQ(values.at(3500 + code), expected[code] / divisor) << code;
			// Each code is repeated as often as it was counted, so that statisticsOf can treat
			// codes like pixel values.
			codes.insert(codes.end(), expected[code], code);
		}
		const CStatistics statistics = statisticsOf(codes);
		EXPECT_NEAR(values.at(3756), statistics.StandardDeviation, 1e-9);
		EXPECT_NEAR(values.at(3757), statistics.Third, 1e-9);
		EXPECT_NEAR(values.at(3758), statistics.Fourth, 1e-9);
		EXPECT_NEAR(values.at(3759), statistics.Entropy, 1e-9);
		// The statistics come without the bins too.
		const std::map<int, double> alone = featuresOf(calculator, patch, {3758, 3756});
		EXPECT_EQ(alone.at(3756), values.at(3756));
		EXPECT_EQ(alone.at(3758), values.at(3758));
	}
}

TEST(PatchLbpFeatures, VectorisedHistogramEqualsScalarOnRandomPatches)
{
	cv::Mat mat = TestImages::Noise(200, 150, 9);
	// Flat areas and a band of two levels, where ties decide bits.
	mat(cv::Rect(20, 30, 60, 40)).setTo(77);
	for (int x = 100; x < 200; x++) {
		mat.col(x).rowRange(0, 150) = cv::Scalar(x % 3 == 0 ? 128 : 127);
	}
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, false);
	LObj::CXorShift64RandomGeneratorEngine generator(12345);
	for (int i = 0; i < 500; i++) {
		const int width = Image::RandomInRange(generator, 0, 120);
		const int height = Image::RandomInRange(generator, 0, 60);
		// The upper limits depend on the size just drawn, which keeps the patch inside the 200 ×
		// 150 image; the reference reads the matrix without bounds checks of its own.
		const int left = Image::RandomInRange(generator, 0, 200 - width);
		const int top = Image::RandomInRange(generator, 0, 150 - height);
		const LObj::CRect patch(left, top, left + width, top + height);
		LObj::CVector<int, 256> vectorised;
		LObj::CVector<int, 256> scalar;
		// A leftover count: the routine has to overwrite what the histogram held before, or bin 7
		// would be one too high.
		vectorised[7] = 1;
		calculator.FillLBPHistogramWithSSE(patch, vectorised);
		calculator.FillLBPHistogramWithoutSSE(patch, scalar);
		ASSERT_EQ(vectorised, scalar) << "patch " << i;
		ASSERT_EQ(scalar, referenceLbpHistogram(mat, patch)) << "patch " << i;
	}
}

} // namespace
