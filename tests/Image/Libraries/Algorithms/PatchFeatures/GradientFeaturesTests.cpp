// Simple gradient statistics and R-HOG blocks against direct computations: each pixel's gradient
// voting with tent weights into every sub-cell and orientation bin around it, and OpenCV's HOG where
// the two definitions agree.

#include "PatchImages.h"

#include <LObj/Errors.h>

#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace PatchFeaturesTests;
using Image::CPatchFeaturesCalculator;
using CParameters = CPatchFeaturesCalculator::CRHOGParameters;

constexpr CParameters Defaults{};

struct CGradient
{
	double Gx = 0;
	double Gy = 0;
	double Magnitude = 0;
	double Angle = 0;
};

// Central differences, with the pixel itself in place of a neighbour outside the image.
CGradient gradientAt(const cv::Mat& mat, int x, int y, double range)
{
	const auto at = [&](int px, int py) {
		return static_cast<double>(
		    mat.at<uint8_t>(std::clamp(py, 0, mat.rows - 1), std::clamp(px, 0, mat.cols - 1)));
	};
	CGradient g;
	g.Gx = at(x + 1, y) - at(x - 1, y);
	g.Gy = at(x, y + 1) - at(x, y - 1);
	g.Magnitude = std::hypot(g.Gx, g.Gy);
	g.Angle = std::atan2(g.Gy, g.Gx);
	if (g.Angle < 0) {
		g.Angle += range;
	}
	return g;
}

double tent(double distance)
{
	return std::max(0.0, 1 - std::abs(distance));
}

// The weight that grid index `index` (of `count`) receives from offset p: tents centred on the
// sub-cell centres S/2 + S·r, the tents of centres outside the grid folded onto the border index.
double spatialWeight(int p, int index, int subCell, int count)
{
	double weight = 0;
	for (int r = -2; r <= count + 1; r++) {
		if (std::clamp(r, 0, count - 1) == index) {
			weight += tent((p - (subCell / 2 + subCell * r)) / static_cast<double>(subCell));
		}
	}
	return weight;
}

// Bin k is centred on the angle (k + 0.5)·R/n, circularly.
double binWeight(double angle, int k, int bins, double range)
{
	const double u = angle * bins / range + 0.5;
	return tent(u - (k + 1)) + tent(u - (k + 1 - bins)) + tent(u - (k + 1 + bins));
}

// The normalised descriptor of the block at (left, top) whose sub-cell grid covers `area`.
std::vector<double> referenceBlock(const cv::Mat& mat, const CParameters& parameters, const LObj::CRect& area,
                                   int left, int top)
{
	const int n = parameters.NumberOfBins;
	const int k = parameters.BlockSize;
	const int z = parameters.CellSize;
	const int s = z / 2;
	const double range = parameters.IsSigned ? 2 * std::numbers::pi : std::numbers::pi;
	const int columns = (area.Width() + s - 1) / s;
	const int rows = (area.Height() + s - 1) / s;
	std::vector<double> descriptor(k * k * n, 0.0);
	for (int y = area.top; y < area.bottom; y++) {
		for (int x = area.left; x < area.right; x++) {
			const CGradient g = gradientAt(mat, x, y, range);
			for (int cj = 0; cj < k; cj++) {
				for (int ci = 0; ci < k; ci++) {
					const int sx = (left + ci * z - area.left) / s;
					const int sy = (top + cj * z - area.top) / s;
					double weight = 0;
					for (int c = sx; c <= sx + 1; c++) {
						for (int r = sy; r <= sy + 1; r++) {
							weight += spatialWeight(x - area.left, c, s, columns) *
							          spatialWeight(y - area.top, r, s, rows);
						}
					}
					for (int b = 0; b < n; b++) {
						descriptor[(ci + cj * k) * n + b] +=
						    g.Magnitude * weight * binWeight(g.Angle, b, n, range);
					}
				}
			}
		}
	}
	double squares = 0;
	for (const double v : descriptor) {
		squares += v * v;
	}
	for (double& v : descriptor) {
		v /= std::sqrt(squares + 0.01);
	}
	return descriptor;
}

// The sub-cell area of a patch without precalculation: one sub-cell more on each side that has room.
LObj::CRect grownArea(const LObj::CRect& patch, int s, int width, int height)
{
	return LObj::CRect(patch.left - s >= 0 ? patch.left - s : patch.left,
	                   patch.top - s >= 0 ? patch.top - s : patch.top,
	                   patch.right + s <= width ? patch.right + s : patch.right,
	                   patch.bottom + s <= height ? patch.bottom + s : patch.bottom);
}

std::map<int, double> perPatchFeatures(CPatchFeaturesCalculator& calculator, const LObj::CRect& patch,
                                       const LObj::CArray<int>& ids)
{
	LObj::CArray<LObj::CArray<double>> values;
	calculator.CalcFeaturesNoRHOGPrecalculated(LObj::CArray<LObj::CRect>{patch}, ids, values);
	std::map<int, double> byId;
	for (int k = 0; k < ids.Size(); k++) {
		byId[ids[k]] = values[0][k];
	}
	return byId;
}

TEST(PatchGradientFeatures, SimpleGradientIsTheMeanMagnitudeOverThePatch)
{
	const cv::Mat mat = TestImages::Noise(72, 56, 21);
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator precalculated(image.Ptr(), Defaults, true);
	CPatchFeaturesCalculator perPatch(image.Ptr(), Defaults, false);
	for (const LObj::CRect& patch :
	     {LObj::CRect(0, 0, 32, 32), LObj::CRect(40, 24, 72, 56), LObj::CRect(8, 16, 24, 24)}) {
		double sum = 0;
		double squares = 0;
		for (int y = patch.top; y < patch.bottom; y++) {
			for (int x = patch.left; x < patch.right; x++) {
				const double m = gradientAt(mat, x, y, 2 * std::numbers::pi).Magnitude;
				sum += m;
				squares += m * m;
			}
		}
		const double area = static_cast<double>(patch.Area());
		for (const auto& values : {featuresOf(precalculated, patch, {2030, 2031}),
		                           perPatchFeatures(perPatch, patch, {2031, 2030})}) {
			EXPECT_NEAR(values.at(2030), sum / area, 1e-9);
			EXPECT_NEAR(values.at(2031), squares / area, 1e-6);
		}
	}
}

TEST(PatchGradientFeatures, BlockDescriptorsMatchTheVotingReference)
{
	const cv::Mat mat = TestImages::Noise(80, 64, 4);
	const auto image = TestImages::GrayImage(mat);
	const struct
	{
		CParameters Parameters;
		LObj::CRect Patch;
	} cases[] = {
	    {Defaults, LObj::CRect(0, 0, 32, 32)},
	    {Defaults, LObj::CRect(48, 32, 80, 64)},
	    {rhogParameters(18, false, 16, 2), LObj::CRect(16, 8, 48, 40)},
	    {rhogParameters(9, true, 8, 3), LObj::CRect(12, 4, 36, 28)},
	    {rhogParameters(6, false, 4, 1), LObj::CRect(2, 6, 10, 14)},
	};
	for (const auto& c : cases) {
		const CParameters& p = c.Parameters;
		SCOPED_TRACE(testing::Message()
		             << p.NumberOfBins << " bins, cell " << p.CellSize << ", block " << p.BlockSize
		             << ", patch at " << c.Patch.left << "," << c.Patch.top);
		const int d = p.BlockSize * p.BlockSize * p.NumberOfBins;
		const LObj::CArray<int> ids = idRange(2200, 2200 + d - 1);
		const CPatchFeaturesCalculator precalculated(image.Ptr(), p, true);
		CPatchFeaturesCalculator perPatch(image.Ptr(), p, false);
		const LObj::CRect whole(0, 0, mat.cols, mat.rows);
		const LObj::CRect grown = grownArea(c.Patch, p.CellSize / 2, mat.cols, mat.rows);
		for (const auto& [values, area] : {std::pair{featuresOf(precalculated, c.Patch, ids), whole},
		                                   std::pair{perPatchFeatures(perPatch, c.Patch, ids), grown}}) {
			const std::vector<double> expected = referenceBlock(mat, p, area, c.Patch.left, c.Patch.top);
			for (int j = 0; j < d; j++) {
				EXPECT_NEAR(values.at(2200 + j), expected[j], 1e-9) << "value " << j;
			}
		}
	}
}

TEST(PatchGradientFeatures, BlocksAreNumberedColumnByColumn)
{
	const cv::Mat mat = TestImages::Noise(64, 64, 8);
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	LObj::CArray<int> single;
	calculator.GetListOfFeatures(LObj::CSize(32, 32), single);
	for (const LObj::CRect& patch : {LObj::CRect(0, 16, 48, 48), LObj::CRect(16, 0, 64, 48)}) {
		LObj::CArray<int> ids;
		calculator.GetListOfFeatures(patch.Size(), ids);
		const std::map<int, double> values = featuresOf(calculator, patch, ids);
		const int down = patch.Height() / 16 - 1;
		for (int i = 0; i < patch.Width() / 16 - 1; i++) {
			for (int j = 0; j < down; j++) {
				const int b = i * down + j;
				const int x = patch.left + 16 * i;
				const int y = patch.top + 16 * j;
				SCOPED_TRACE(testing::Message() << "block " << b << " at " << x << "," << y);
				const std::map<int, double> alone =
				    featuresOf(calculator, LObj::CRect(x, y, x + 32, y + 32), single);
				for (int k = 0; k < 72; k++) {
					EXPECT_EQ(values.at(2200 + 72 * b + k), alone.at(2200 + k));
				}
				for (const int family : {3000, 3100, 3200, 3300}) {
					EXPECT_EQ(values.at(family + b), alone.at(family));
				}
			}
		}
	}
}

TEST(PatchGradientFeatures, MaximaAndCovarianceOfTheDescriptor)
{
	// Strong structure only in the lower right cell, so that the first peak lies in the last cell.
	cv::Mat mat(64, 64, CV_8UC1, cv::Scalar(120));
	cv::Mat corner = TestImages::Noise(16, 16, 2);
	corner.copyTo(mat(cv::Rect(32, 32, 16, 16)));
	const cv::Mat noisy = TestImages::Noise(64, 64, 6);
	for (const cv::Mat& pixels : {mat, noisy}) {
		const auto image = TestImages::GrayImage(pixels);
		const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
		const LObj::CRect patch(16, 16, 48, 48);
		LObj::CArray<int> ids = idRange(2200, 2271);
		ids.Add({3000, 3100, 3200, 3300});
		const std::map<int, double> values = featuresOf(calculator, patch, ids);
		std::vector<double> v;
		for (int j = 0; j < 72; j++) {
			v.push_back(values.at(2200 + j));
		}
		const int first = static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
		int second = -1;
		for (int j = 0; j < 72; j++) {
			if (std::abs(j - first) >= 2 && (second < 0 || v[j] > v[second])) {
				second = j;
			}
		}
		const double range = 2 * std::numbers::pi;
		EXPECT_DOUBLE_EQ(values.at(3000), (first * range + 0.5) / 18);
		EXPECT_DOUBLE_EQ(values.at(3100), (second * range + 0.5) / 18);
		EXPECT_DOUBLE_EQ(values.at(3200), v[second] / v[first]);
		double mean = 0;
		for (const double x : v) {
			mean += x / 72;
		}
		double covariance = 0;
		for (int j = 0; j < 36; j++) {
			covariance += (v[j] - mean) * (v[j + 36] - mean) / 36;
		}
		EXPECT_NEAR(values.at(3300), covariance, 1e-12);
	}
	// The peak in the fourth cell gives a dominant orientation beyond a full turn.
	const auto image = TestImages::GrayImage(mat);
	const CPatchFeaturesCalculator calculator(image.Ptr(), Defaults, true);
	EXPECT_GT(featuresOf(calculator, LObj::CRect(16, 16, 48, 48), {3000}).at(3000), 2 * std::numbers::pi);
}

TEST(PatchGradientFeatures, OrientationVotesSplitBetweenNeighbouringBins)
{
	// A horizontal ramp: every gradient points along x (angle 0) and splits between bins 17 and 0.
	const auto rising = TestImages::GrayImage(64, 64, [](int x, int) { return 2 * x; });
	const auto falling = TestImages::GrayImage(64, 64, [](int x, int) { return 255 - 2 * x; });
	const LObj::CRect patch(16, 16, 48, 48);
	const LObj::CArray<int> ids = idRange(2200, 2271);
	const std::map<int, double> values =
	    featuresOf(CPatchFeaturesCalculator(rising.Ptr(), Defaults, true), patch, ids);
	for (int cell = 0; cell < 4; cell++) {
		for (int k = 0; k < 18; k++) {
			const double value = values.at(2200 + cell * 18 + k);
			if (k == 0 || k == 17) {
				EXPECT_NEAR(value, std::sqrt(1.0 / 8), 1e-6);
			} else {
				EXPECT_EQ(value, 0) << k;
			}
		}
	}
	// Opposite gradients share a bin only over half a turn.
	const CParameters unsignedParameters = rhogParameters(18, false, 16, 2);
	const std::map<int, double> risingUnsigned =
	    featuresOf(CPatchFeaturesCalculator(rising.Ptr(), unsignedParameters, true), patch, ids);
	const std::map<int, double> fallingUnsigned =
	    featuresOf(CPatchFeaturesCalculator(falling.Ptr(), unsignedParameters, true), patch, ids);
	const std::map<int, double> fallingSigned =
	    featuresOf(CPatchFeaturesCalculator(falling.Ptr(), Defaults, true), patch, ids);
	for (const int id : ids) {
		EXPECT_NEAR(risingUnsigned.at(id), fallingUnsigned.at(id), 1e-12);
	}
	// Signed, the falling ramp (angle π) votes into bins 8 and 9.
	EXPECT_NEAR(fallingSigned.at(2208), std::sqrt(1.0 / 8), 1e-6);
	EXPECT_EQ(fallingSigned.at(2200), 0);
}

TEST(PatchGradientFeatures, AgreesWithOpenCvHogOnConstantGradients)
{
	// Where every pixel has the same gradient, each cell's histogram holds the same two-bin split of
	// that orientation in both: OpenCV's bins are centred on the same angles and split votes the same
	// way. Its spatial weights differ (and give its cells different totals), so each cell is compared
	// at unit length. L2-Hys clipping is switched off (threshold 1). OpenCV's single-precision
	// polynomial arc tangent moves its split by about a thousandth.
	for (const bool isSigned : {true, false}) {
		cv::HOGDescriptor hog(cv::Size(32, 32), cv::Size(32, 32), cv::Size(16, 16), cv::Size(16, 16), 18, 1,
		                      -1, cv::HOGDescriptor::L2Hys, 1.0, false, 64, isSigned);
		const CParameters parameters = rhogParameters(18, isSigned, 16, 2);
		for (int a = -2; a <= 2; a++) {
			for (int b = -2; b <= 2; b++) {
				if ((a == 0 && b == 0) || std::abs(a) + std::abs(b) > 3) {
					continue;
				}
				SCOPED_TRACE(testing::Message()
				             << "slopes " << a << ", " << b << (isSigned ? ", signed" : ", unsigned"));
				const cv::Mat mat = TestImages::GrayMat(
				    64, 64, [&](int x, int y) { return 128 + a * (x - 32) + b * (y - 32); });
				std::vector<float> theirs;
				hog.compute(mat, theirs, cv::Size(), cv::Size(), {cv::Point(16, 16)});
				ASSERT_EQ(theirs.size(), 72u);
				const auto image = TestImages::GrayImage(mat);
				const std::map<int, double> ours =
				    featuresOf(CPatchFeaturesCalculator(image.Ptr(), parameters, true),
				               LObj::CRect(16, 16, 48, 48), idRange(2200, 2271));
				for (int cell = 0; cell < 4; cell++) {
					double ourNorm = 0;
					double theirNorm = 0;
					for (int k = 0; k < 18; k++) {
						ourNorm += std::pow(ours.at(2200 + 18 * cell + k), 2);
						theirNorm += std::pow(double{theirs[18 * cell + k]}, 2);
					}
					for (int k = 0; k < 18; k++) {
						EXPECT_NEAR(ours.at(2200 + 18 * cell + k) / std::sqrt(ourNorm),
						            theirs[18 * cell + k] / std::sqrt(theirNorm), 2e-3)
						    << "cell " << cell << ", bin " << k;
					}
				}
			}
		}
	}
}

TEST(PatchGradientFeatures, UniformPatchesHaveNoGradient)
{
	const auto image = TestImages::GrayImage(48, 48, [](int, int) { return 30; });
	const CPatchFeaturesCalculator calculator(image.Ptr(), rhogParameters(18, false, 16, 2), true);
	LObj::CArray<int> ids = idRange(2200, 2271);
	ids.Add({2030, 2031, 3000, 3100, 3200, 3300});
	const std::map<int, double> values = featuresOf(calculator, LObj::CRect(0, 16, 32, 48), ids);
	for (const int id : idRange(2200, 2271)) {
		EXPECT_EQ(values.at(id), 0);
	}
	// Unsigned: the second peak at index 2 lies at (2π + 0.5) / 18.
	EXPECT_DOUBLE_EQ(values.at(3000), 0.5 / 18);
	EXPECT_DOUBLE_EQ(values.at(3100), (2 * std::numbers::pi + 0.5) / 18);
	for (const int id : {2030, 2031, 3200, 3300}) {
		EXPECT_EQ(values.at(id), 0);
	}
}

} // namespace
