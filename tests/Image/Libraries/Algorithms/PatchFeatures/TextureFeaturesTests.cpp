// Haralick co-occurrence measures against counts of pixel pairs, and structure tensors against
// OpenCV's Sobel derivatives.

#include "PatchImages.h"

#include <LObj/Errors.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using namespace PatchFeaturesTests;
using Image::CPatchFeaturesCalculator;

// Checks two groups of texture features against references computed straight from the matrix. For
// the co-occurrence measures, pixel pairs are counted for each of four offsets, and the mean and
// the spread over those offsets are compared. For the structure tensors, products of Sobel
// derivatives are averaged inside each window, and the entries, their eigenvalues and the means of
// those over the windows are compared. The reference and the feature ids must number the windows
// in the same order.
constexpr CPatchFeaturesCalculator::CRHOGParameters Defaults{};
// Gray values are divided by 4 before counting, which maps 0 to 255 onto 0 to 63.
constexpr int Levels = 64;

struct CDistribution
{
	double Mean = 0;
	double Variance = 0;
	double Entropy = 0;
};

// Treats p[i] as the probability of the value i, so the entries must sum to 1. The variance needs
// the finished mean and therefore a second pass.
CDistribution distributionOf(const std::vector<double>& p)
{
	CDistribution d;
	for (size_t i = 0; i < p.size(); i++) {
		d.Mean += i * p[i];
		// log(0) is minus infinity and its product with 0 a not-a-number, so empty entries are
		// skipped.
		if (p[i] > 0) {
			d.Entropy -= p[i] * std::log(p[i]);
		}
	}
	for (size_t i = 0; i < p.size(); i++) {
		d.Variance += (i - d.Mean) * (i - d.Mean) * p[i];
	}
	return d;
}

// The thirteen measures of the symmetric, normalised co-occurrence of pixels (x, y) and (x + dx, y + dy).
std::vector<double> referenceMeasures(const cv::Mat& mat, const LObj::CRect& patch, int dx, int dy)
{
	std::vector<double> p(Levels * Levels, 0.0);
	double pairs = 0;
	for (int y = patch.top; y < patch.bottom; y++) {
		for (int x = patch.left; x < patch.right; x++) {
			const int x2 = x + dx;
			const int y2 = y + dy;
			// There is no test against the top of the patch, so dy must not be negative.
			if (x2 < patch.left || x2 >= patch.right || y2 >= patch.bottom) {
				continue;
			}
			const int a = mat.at<uint8_t>(y, x) / 4;
			const int b = mat.at<uint8_t>(y2, x2) / 4;
			// Counting each pair in both orders makes the matrix symmetric, so its row and column
			// sums agree and px serves for both. A pair of equal levels adds 2 to one diagonal
			// entry.
			p[a * Levels + b] += 1;
			p[b * Levels + a] += 1;
			pairs += 2;
		}
	}
	std::vector<double> px(Levels, 0.0);
	std::vector<double> sums(2 * Levels - 1, 0.0);
	std::vector<double> differences(Levels, 0.0);
	double asm2 = 0, contrast = 0, ij = 0, idm = 0, hxy = 0;
	for (int i = 0; i < Levels; i++) {
		for (int j = 0; j < Levels; j++) {
			// The patch must hold at least one pair, or this divides by zero.
			const double v = p[i * Levels + j] / pairs;
			px[i] += v;
			sums[i + j] += v;
			differences[std::abs(i - j)] += v;
			asm2 += v * v;
			contrast += (i - j) * (i - j) * v;
			ij += i * j * v;
			idm += v / ((i - j) * (i - j) + 1);
			if (v > 0) {
				hxy -= v * std::log(v);
			}
		}
	}
	const CDistribution x = distributionOf(px);
	const CDistribution s = distributionOf(sums);
	const CDistribution d = distributionOf(differences);
	// The entropies of both marginals, equal by symmetry, less the joint entropy. Rounding can
	// push the difference just below 0, and the square root in the last measure would then get a
	// negative argument.
	const double t = std::max(0.0, 2 * x.Entropy - hxy);
	const bool hasEntropy = x.Entropy > 1e-15;
	// The position in this list fixes the feature ids: measure k is compared with 2100 + 2k and
	// 2101 + 2k. A patch of a single level has no variance or entropy to divide by, and gets 0 for
	// the measures that need them.
	return {asm2,
	        contrast,
	        x.Variance > 0 ? (ij - x.Mean * x.Mean) / x.Variance : 0,
	        x.Variance,
	        idm,
	        s.Mean,
	        s.Variance,
	        s.Entropy,
	        hxy,
	        d.Variance,
	        d.Entropy,
	        hasEntropy ? -t / x.Entropy : 0,
	        hasEntropy ? std::sqrt(1 - std::exp(-2 * t)) : 0};
}

TEST(PatchTextureFeatures, HaralickMeasuresMatchCountedPairs)
{
	cv::Mat mat = TestImages::Noise(96, 64, 14);
	// A smooth quarter, so that the directions differ and the correlation is high.
	for (int y = 0; y < 32; y++) {
		for (int x = 0; x < 48; x++) {
			mat.at<uint8_t>(y, x) = static_cast<uint8_t>(3 * x + 2 * y + (x * y) % 7);
		}
	}
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	for (const LObj::CRect& patch :
	     {LObj::CRect(0, 0, 32, 32), LObj::CRect(8, 0, 48, 24), LObj::CRect(40, 16, 96, 64)}) {
		SCOPED_TRACE(testing::Message() << "patch at " << patch.left << "," << patch.top);
		const std::map<int, double> values = featuresOf(calculator, patch, idRange(2100, 2125));
		std::vector<std::vector<double>> measures;
		// Horizontal, diagonal, vertical and antidiagonal at distance 2. The opposite offsets
		// would give the same symmetric matrices.
		for (const auto& [dx, dy] : {std::pair{2, 0}, {2, 2}, {0, 2}, {-2, 2}}) {
			measures.push_back(referenceMeasures(mat, patch, dx, dy));
		}
		for (int k = 0; k < 13; k++) {
			double sum = 0;
			double low = measures[0][k];
			double high = measures[0][k];
			for (const auto& m : measures) {
				sum += m[k];
				low = std::min(low, m[k]);
				high = std::max(high, m[k]);
			}
			// Makes the tolerance relative for large measures and absolute for those near 0.
			const double scale = std::max(1.0, std::abs(sum));
			EXPECT_NEAR(values.at(2100 + 2 * k), sum / 4, 1e-9 * scale) << "measure " << k;
			EXPECT_NEAR(values.at(2101 + 2 * k), high - low, 1e-9 * scale) << "measure " << k;
		}
	}
}

// Sobel derivatives summed over the interior of each window, windows numbered column by column.
struct CWindowTensor
{
	// Sums while a window is being scanned, means per interior pixel in the returned list.
	double Xx = 0, Xy = 0, Yy = 0;
};

std::vector<CWindowTensor> referenceTensors(const cv::Mat& mat, const LObj::CRect& patch, int m)
{
	cv::Mat gx;
	cv::Mat gy;
	// The 64-bit output keeps negative derivatives. The kernel is not normalised: a vertical step
	// of 255 gives 4 × 255 = 1020.
	cv::Sobel(mat, gx, CV_64F, 1, 0, 3);
	cv::Sobel(mat, gy, CV_64F, 0, 1, 3);
	std::vector<CWindowTensor> tensors;
	for (int tx = 0; tx < patch.Width() / m; tx++) {
		for (int ty = 0; ty < patch.Height() / m; ty++) {
			CWindowTensor t;
			// The 3 × 3 neighbourhood of an interior pixel stays within its window, so OpenCV's
			// handling of the image border has no influence.
			for (int y = patch.top + ty * m + 1; y < patch.top + (ty + 1) * m - 1; y++) {
				for (int x = patch.left + tx * m + 1; x < patch.left + (tx + 1) * m - 1; x++) {
					t.Xx += gx.at<double>(y, x) * gx.at<double>(y, x);
					t.Xy += gx.at<double>(y, x) * gy.at<double>(y, x);
					t.Yy += gy.at<double>(y, x) * gy.at<double>(y, x);
				}
			}
			const double interior = (m - 2.0) * (m - 2.0);
			tensors.push_back({t.Xx / interior, t.Xy / interior, t.Yy / interior});
		}
	}
	return tensors;
}

LObj::CArray<int> tensorIds(int windows)
{
	// Four tensor entries and two eigenvalues per window, then the two means. Six windows use 3800
	// to 3823 and 3900 to 3911; beyond 25 windows the ranges would run into each other.
	LObj::CArray<int> ids = idRange(3800, 3800 + 4 * windows - 1);
	ids.Add(idRange(3900, 3900 + 2 * windows - 1));
	ids.Add({3950, 3951});
	return ids;
}

TEST(PatchTextureFeatures, StructureTensorsMatchSobelDerivatives)
{
	const cv::Mat mat = TestImages::Noise(80, 64, 17);
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	for (const LObj::CRect& patch :
	     {LObj::CRect(0, 0, 32, 32), LObj::CRect(16, 8, 64, 40), LObj::CRect(48, 0, 80, 48)}) {
		SCOPED_TRACE(testing::Message() << "patch at " << patch.left << "," << patch.top);
		const std::vector<CWindowTensor> expected = referenceTensors(mat, patch, 16);
		const int windows = static_cast<int>(expected.size());
		const std::map<int, double> values = featuresOf(calculator, patch, tensorIds(windows));
		double smallerSum = 0;
		double largerSum = 0;
		for (int w = 0; w < windows; w++) {
			const CWindowTensor& t = expected[w];
			const double scale = t.Xx + t.Yy;
			EXPECT_NEAR(values.at(3800 + 4 * w), t.Xx, 1e-9 * scale) << w;
			EXPECT_NEAR(values.at(3801 + 4 * w), t.Xy, 1e-9 * scale) << w;
			EXPECT_NEAR(values.at(3802 + 4 * w), t.Xy, 1e-9 * scale) << w;
			EXPECT_NEAR(values.at(3803 + 4 * w), t.Yy, 1e-9 * scale) << w;
			// Closed form for the eigenvalues of a symmetric 2 × 2 matrix, the smaller one first.
			// Entries 5, 2, 2, 2 give a root of √(9 + 16) = 5 and the eigenvalues 1 and 6.
			const double root = std::sqrt((t.Xx - t.Yy) * (t.Xx - t.Yy) + 4 * t.Xy * t.Xy);
			EXPECT_NEAR(values.at(3900 + 2 * w), (t.Xx + t.Yy - root) / 2, 1e-9 * scale) << w;
			EXPECT_NEAR(values.at(3901 + 2 * w), (t.Xx + t.Yy + root) / 2, 1e-9 * scale) << w;
			smallerSum += (t.Xx + t.Yy - root) / 2;
			largerSum += (t.Xx + t.Yy + root) / 2;
		}
		// The tolerance follows the larger sum because the smaller eigenvalue is a difference that
		// can nearly cancel.
		EXPECT_NEAR(values.at(3950), smallerSum / windows, 1e-9 * largerSum);
		EXPECT_NEAR(values.at(3951), largerSum / windows, 1e-9 * largerSum);
	}
}

TEST(PatchTextureFeatures, OnlyInteriorPixelsOfAWindowSeeAnEdge)
{
	for (const int edge : {8, 16}) {
		SCOPED_TRACE(testing::Message() << "edge at column " << edge);
		// The step gives a derivative in the two columns beside it: 7 and 8 lie inside the first
		// windows, whereas 15 and 16 are border columns of neighbouring windows.
		const auto image = TestImages::GrayImage(32, 32, [edge](int x, int) { return x < edge ? 0 : 255; });
		const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
		const std::map<int, double> values = featuresOf(calculator, LObj::CRect(0, 0, 32, 32), tensorIds(4));
		for (int w = 0; w < 4; w++) {
			// Windows 0 and 1 are the first column; at 16 the edge lies on their border.
			const bool seesEdge = edge == 8 && w < 2;
			// Two columns of gx = 4 × 255 in each of 14 rows, over 14 × 14 pixels.
			const double expected = seesEdge ? 2 * 14 * 1020.0 * 1020.0 / 196 : 0;
			EXPECT_DOUBLE_EQ(values.at(3800 + 4 * w), expected) << w;
			EXPECT_EQ(values.at(3801 + 4 * w), 0);
			EXPECT_EQ(values.at(3802 + 4 * w), 0);
			EXPECT_EQ(values.at(3803 + 4 * w), 0);
			EXPECT_EQ(values.at(3900 + 2 * w), 0);
			EXPECT_DOUBLE_EQ(values.at(3901 + 2 * w), expected);
		}
	}
}

TEST(PatchTextureFeatures, PatchesLowerThanAWindowHaveZeroMeans)
{
	// A classifier must never see a not-a-number: no window gives means of 0.
	const auto image = TestImages::GrayImage(TestImages::Noise(32, 32, 1));
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	// The patch is 8 pixels high, so no 16-pixel window fits.
	const std::map<int, double> values = featuresOf(calculator, LObj::CRect(0, 8, 32, 16), {3950, 3951});
	EXPECT_EQ(values.at(3950), 0);
	EXPECT_EQ(values.at(3951), 0);
	// Rows below the last whole window are left out.
	const std::map<int, double> taller = featuresOf(
	    calculator, LObj::CRect(0, 0, 32, 24), {3950, 3951, 3800, 3801, 3802, 3803, 3804, 3805, 3806, 3807});
	// Both patches hold the same two windows, so the means must be exactly equal.
	const std::map<int, double> square = featuresOf(calculator, LObj::CRect(0, 0, 32, 16), {3950, 3951});
	EXPECT_EQ(taller.at(3950), square.at(3950));
	EXPECT_EQ(taller.at(3951), square.at(3951));
}

} // namespace
