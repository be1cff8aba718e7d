/*
 * Checks the shape values of regions whose answers can be worked out by hand or with OpenCV:
 * rectangles, a single pixel, separate blocks, thin strokes and random blobs. The calculator needs
 * an image before it takes a request, so a test calls setImage with a size that covers its regions
 * and then asks by identifier through featuresOf. The perimeter and outline opening steps are
 * static and are reached through the access class, without an image. Other tests cover refused
 * requests and the lists of identifiers.
 */
#include "RegionFeaturesAccess.h"
#include "RegionFeaturesRequest.h"

#include <RegionFeaturesCalculator.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <random>
#include <set>

using namespace Image;
using namespace RegionFeaturesTests;
using namespace TestImages;

namespace {

using Access = CRegionFeaturesCalculatorTestAccess;

// The lambda runs once, when the program starts. The list includes 1030 to 1032, which throw for a
// single pixel, so it suits larger regions; the single pixel test names its identifiers itself.
const std::vector<int> shapeIds = [] {
	std::vector<int> ids = idRange(1001, 1006);
	for (const std::vector<int>& range :
	     {idRange(1010, 1016), idRange(1020, 1022), idRange(1030, 1032), idRange(1040, 1045),
	      std::vector<int>{1120, 1121, 1125, 1126}, idRange(1200, 1205), idRange(1220, 1225)}) {
		ids.insert(ids.end(), range.begin(), range.end());
	}
	return ids;
}();

// GoogleTest builds a new fixture object for each test, so every test starts with a calculator
// that has no image. RequestsAndTheirErrors relies on this for its first check.
class RegionShapeFeaturesTests : public testing::Test
{
protected:
	CRegionFeaturesCalculator calculator;

	// The picture has one gray level throughout, so its size is all that a test chooses; regions
	// have to lie inside it.
	void setImage(int width, int height)
	{
		calculator.SetImage(GrayImage(width, height, [](int, int) { return 128; }).Ptr());
	}
};

} // namespace

TEST_F(RegionShapeFeaturesTests, FilledRectangles)
{
	setImage(40, 40);
	for (const auto& [w, h] : {std::pair{8, 6}, std::pair{6, 11}, std::pair{13, 7}, std::pair{9, 9}}) {
		SCOPED_TRACE(testing::Message() << w << "x" << h);
		const LObj::CPtr<IRegion> region = RectRegion({3, 5, 3 + w, 5 + h});
		auto f = featuresOf(calculator, region.Ptr(), shapeIds);
		EXPECT_EQ(f[1001], w * h);
		// The 2 (w + h) unit edges less one for each of the four corners: 8 x 6 gives 28 - 4 = 24,
		// which is also the number of border pixels.
		EXPECT_EQ(f[1002], 2 * (w + h) - 4);
		EXPECT_EQ(f[1003], std::min(w, h));
		EXPECT_EQ(f[1004], std::max(w, h));
		EXPECT_DOUBLE_EQ(f[1005], double(std::min(w, h)) / std::max(w, h));
		EXPECT_EQ(f[1006], 1);
		EXPECT_EQ(f[1010], 1);
		EXPECT_EQ(f[1011], w * h);
		EXPECT_EQ(f[1012], w * h);
		EXPECT_EQ(f[1013], 1);
		EXPECT_EQ(f[1014], 1);
		EXPECT_EQ(f[1015], 0);
		EXPECT_EQ(f[1016], 1);
		// A filled rectangle has one run of pixels in each row and one in each column, so 1040 is
		// h and 1041 is w.
		EXPECT_EQ(f[1040], h);
		EXPECT_EQ(f[1042], w);
		EXPECT_EQ(f[1041], w);
		EXPECT_EQ(f[1043], h);
		EXPECT_EQ(f[1044], 1);
		EXPECT_EQ(f[1045], 1);
		for (int bin = 0; bin < 6; bin++) {
			// Every run is as long as the rectangle is wide or high, so the whole weight falls
			// into the last of the six bins.
			EXPECT_EQ(f[1200 + bin], bin == 5 ? 1 : 0) << bin;
			EXPECT_EQ(f[1220 + bin], bin == 5 ? 1 : 0) << bin;
		}
		// All rows cover the same share of the width, and all columns the same share of the
		// height, so nothing deviates from the mean.
		for (const int id : {1120, 1121, 1125, 1126}) {
			EXPECT_EQ(f[id], 0) << id;
		}
		const int m = std::min(w, h);
		const int M = std::max(w, h);
		// The variance of n consecutive integers is (n * n - 1) / 12, so a side of 6 gives sqrt(35
		// / 12), about 1.71.
		EXPECT_NEAR(f[1020], std::sqrt((m * m - 1) / 12.0), 1e-12);
		EXPECT_NEAR(f[1021], std::sqrt((M * M - 1) / 12.0), 1e-12);
		EXPECT_NEAR(f[1022], f[1020] / f[1021], 1e-12);
		// Each erosion takes a pixel from every side.
		int steps = 0;
		// -1 means not reached yet, so that the first step below half is kept and later ones do
		// not replace it.
		int halfArea = -1;
		int halfPerimeter = -1;
		// For 8 x 6 the areas after each step are 24, 8 and 0. Half of 48 is 24, and the
		// comparison is strict, so step 2 is the first below it. The perimeters 16, 8 and 0 pass
		// below 12 at step 2 as well.
		for (int ew = w, eh = h; ew > 0 && eh > 0;) {
			ew -= 2;
			eh -= 2;
			steps++;
			const int area = ew > 0 && eh > 0 ? ew * eh : 0;
			const int perimeter = ew > 0 && eh > 0 ? 2 * (ew + eh) - 4 : 0;
			if (halfArea == -1 && area < w * h / 2) {
				halfArea = steps;
			}
			if (halfPerimeter == -1 && perimeter < (2 * (w + h) - 4) / 2.0) {
				halfPerimeter = steps;
			}
		}
		EXPECT_EQ(f[1030], halfArea);
		// One more than the number of erosions that empty the rectangle: 3 + 1 = 4 for 8 x 6.
		EXPECT_EQ(f[1031], steps + 1);
		EXPECT_EQ(f[1032], halfPerimeter);
	}
}

TEST_F(RegionShapeFeaturesTests, PerimetersCountConcaveCornersAsDiagonals)
{
	// Single pixel, filled rectangle, and an L whose inner corner is one diagonal step.
	EXPECT_EQ(Access::Perimeter(RectRegion({4, 4, 5, 5}).Ptr()), 0);
	EXPECT_EQ(Access::Perimeter(RectRegion({0, 0, 5, 3}).Ptr()), 2 * (5 + 3) - 4);
	EXPECT_EQ(Access::Perimeter(EmptyRegion().Ptr()), 0);
	// Five pixels: a column of three at x = 0 and a row of three at y = 2, sharing (0, 2).
	const LObj::CPtr<IRegion> ell = RegionOf(3, 3, [](int x, int y) { return x == 0 || y == 2; });
	// 12 unit edges, 5 convex corners, 1 concave.
	EXPECT_DOUBLE_EQ(Access::Perimeter(ell.Ptr()), 12 - 5 - 1 + std::numbers::sqrt2);
}

TEST_F(RegionShapeFeaturesTests, SinglePixel)
{
	setImage(10, 10);
	const LObj::CPtr<IRegion> pixel = RectRegion({4, 4, 5, 5});
	auto f = featuresOf(calculator, pixel.Ptr(), {1001, 1002, 1003, 1004, 1005, 1006, 1020, 1021, 1022});
	// 1022 is elsewhere the quotient of 1020 and 1021. Both are 0 here, and the expected value is
	// 1 instead of a division by zero.
	for (const int id : {1001, 1003, 1004, 1005, 1006, 1022}) {
		EXPECT_EQ(f[id], 1) << id;
	}
	// Four unit edges less four corners.
	EXPECT_EQ(f[1002], 0);
	EXPECT_EQ(f[1020], 0);
	EXPECT_EQ(f[1021], 0);
	// Half of one pixel's area is 0, which no erosion goes below.
	for (const int id : {1030, 1031, 1032}) {
		EXPECT_THROW(featuresOf(calculator, pixel.Ptr(), {id}), LObj::CInternalError) << id;
	}
}

TEST_F(RegionShapeFeaturesTests, RunLengthBinsBySixthsOfTheWidth)
{
	setImage(10, 10);
	// Width 7: runs of length 7, 1 and 2 fall into bins 5, 0 and 0 (6 / 7 truncates to 0).
	const LObj::CPtr<IRegion> region = RegionOf(10, 10, [](int x, int y) {
		return (y == 1 && x < 7) || (y == 2 && x == 0) || (y == 3 && (x == 3 || x == 4));
	});
	// The expected bins follow (length - 1) * 6 / 7 in whole numbers: 36 / 7 gives 5, while 0 / 7
	// and 6 / 7 give 0.
	auto f = featuresOf(calculator, region.Ptr(), idRange(1200, 1205));
	// Runs count equally whatever their length: two of the three are in bin 0 and one is in bin 5.
	EXPECT_DOUBLE_EQ(f[1200], 2.0 / 3);
	EXPECT_DOUBLE_EQ(f[1205], 1.0 / 3);
	for (const int id : {1201, 1202, 1203, 1204}) {
		EXPECT_EQ(f[id], 0) << id;
	}
	// One bin alone runs the family and gives that bin.
	EXPECT_EQ(featuresOf(calculator, region.Ptr(), {1201})[1201], 0);
	EXPECT_DOUBLE_EQ(featuresOf(calculator, region.Ptr(), {1205})[1205], 1.0 / 3);
}

TEST_F(RegionShapeFeaturesTests, CoverageProfilesAndSubRegions)
{
	setImage(20, 20);
	// Two separate blocks: 2 × 2 at the left, 3 × 4 at the right, bounding box 8 × 4.
	const LObj::CPtr<IRegion> region = RegionOf(20, 20, [](int x, int y) {
		return (y >= 1 && y < 5 && x >= 5 && x < 8) || (y >= 1 && y < 3 && x >= 0 && x < 2);
	});
	auto f =
	    featuresOf(calculator, region.Ptr(), {1010, 1011, 1012, 1014, 1120, 1121, 1125, 1126, 1044, 1045});
	EXPECT_EQ(f[1010], 2);
	// The pixels of both blocks together: 4 + 12.
	EXPECT_EQ(f[1011], 16);
	EXPECT_DOUBLE_EQ(f[1014], 16 / f[1012]);
	// Rows cover 5/8, 5/8, 3/8, 3/8: mean 1/2, D2 = 4/64, D3 = 0.
	EXPECT_DOUBLE_EQ(f[1125], std::sqrt(4.0 / 64) / 4);
	// Two rows lie 1/8 above the mean and two 1/8 below, so their cubes cancel.
	EXPECT_DOUBLE_EQ(f[1126], 0);
	// Columns cover 1/2, 1/2, 0, 0, 0, 1, 1, 1 of the height.
	const double columns[] = {0.5, 0.5, 0, 0, 0, 1, 1, 1};
	// The mean is 4 / 8 = 0.5. Six columns lie 0.5 away from it, so d2 becomes 6 * 0.25 = 1.5.
	double d2 = 0;
	double d3 = 0;
	for (const double c : columns) {
		d2 += (c - 0.5) * (c - 0.5);
		d3 += (c - 0.5) * (c - 0.5) * (c - 0.5);
	}
	EXPECT_DOUBLE_EQ(f[1120], std::sqrt(d2) / 8);
	// pow gives no real result for a negative base with exponent 1/3, so the root is taken of the
	// absolute value and the sign put back. Here three cubes of -0.5 and three of 0.5 sum to 0.
	EXPECT_DOUBLE_EQ(f[1121], (d3 > 0 ? 1 : -1) * std::pow(std::abs(d3), 1.0 / 3) / 8);
	// Rows hold 2, 2, 1 and 1 runs, 6 over a height of 4. Columns hold 5 runs over a width of 8,
	// as three columns are empty.
	EXPECT_DOUBLE_EQ(f[1044], 6.0 / 4);
	EXPECT_DOUBLE_EQ(f[1045], 5.0 / 8);
}

TEST_F(RegionShapeFeaturesTests, MomentsAgreeWithOpenCVOnRandomBlobs)
{
	// The fixed seed gives the same blobs on every run, so the blob number in a failure message is
	// enough to find one again.
	std::mt19937 random(20241);
	const int size = 64;
	setImage(size, size);
	for (int blob = 0; blob < 50; blob++) {
		cv::Mat mask = cv::Mat::zeros(size, size, CV_8UC1);
		const int parts = 1 + static_cast<int>(random() % 3);
		for (int p = 0; p < parts; p++) {
			// Centres from 12 to 51 and half axes up to 10 keep each ellipse within 2 to 61, clear
			// of the mask's edges.
			const cv::Point centre(12 + static_cast<int>(random() % 40),
			                       12 + static_cast<int>(random() % 40));
			const cv::Size axes(1 + static_cast<int>(random() % 10), 1 + static_cast<int>(random() % 10));
			cv::ellipse(mask, centre, axes, static_cast<double>(random() % 180), 0, 360, 255, cv::FILLED);
		}
		SCOPED_TRACE(blob);
		const LObj::CPtr<IRegion> region = RegionOf(mask);
		auto f = featuresOf(calculator, region.Ptr(), {1001, 1020, 1021, 1022, 1040, 1041});
		// The flag true makes every nonzero pixel count as 1, so m00 is the number of pixels
		// although the mask stores 255.
		const cv::Moments moments = cv::moments(mask, true);
		const double cxx = moments.mu20 / moments.m00;
		const double cyy = moments.mu02 / moments.m00;
		const double cxy = moments.mu11 / moments.m00;
		// The two spreads are square roots of the eigenvalues of the 2 x 2 covariance matrix, (cxx
		// + cyy - root) / 2 and (cxx + cyy + root) / 2.
		const double root = std::sqrt(4 * cxy * cxy + (cxx - cyy) * (cxx - cyy));
		EXPECT_EQ(f[1001], moments.m00);
		// For a thin blob rounding can push the smaller eigenvalue just below 0, where sqrt would
		// give NaN. The tolerance is wider than on the next line because the root magnifies errors
		// near 0: 1e-12 becomes 1e-6.
		EXPECT_NEAR(f[1020], std::sqrt(std::max((cxx + cyy - root) / 2, 0.0)), 1e-6);
		EXPECT_NEAR(f[1021], std::sqrt((cxx + cyy + root) / 2), 1e-9);
		EXPECT_NEAR(f[1022], f[1020] / f[1021], 1e-9);
		int rowRuns = 0;
		int columnRuns = 0;
		for (int a = 0; a < size; a++) {
			for (int b = 0; b < size; b++) {
				// A run starts at a set pixel with no set pixel before it; b == 0 is tested first
				// so that b - 1 stays inside the mask. Here a is the row, on the next line the
				// column, so one pair of loops counts both.
				rowRuns += mask.at<uint8_t>(a, b) != 0 && (b == 0 || mask.at<uint8_t>(a, b - 1) == 0);
				columnRuns += mask.at<uint8_t>(b, a) != 0 && (b == 0 || mask.at<uint8_t>(b - 1, a) == 0);
			}
		}
		EXPECT_EQ(f[1040], rowRuns);
		EXPECT_EQ(f[1041], columnRuns);
	}
}

TEST_F(RegionShapeFeaturesTests, OutlineOpeningsAndTheirBins)
{
	const LObj::CPtr<IRegion> rectangle = RectRegion({0, 0, 40, 20});
	struct CCase
	{
		int X;
		int Y;
		double Opening;
	};
	// The middle of a straight edge sees half a turn; a convex corner three quarters.
	for (const CCase& c : {CCase{20, 0, std::numbers::pi}, CCase{0, 10, std::numbers::pi},
	                       CCase{39, 19, 1.5 * std::numbers::pi}}) {
		double opening = 0;
		ASSERT_TRUE(Access::Opening(rectangle.Ptr(), c.X, c.Y, opening));
		EXPECT_DOUBLE_EQ(opening, c.Opening) << c.X << "," << c.Y;
	}
	// A straight edge: t = 16 exactly, the whole weight in bin 15.
	LObj::CArray<double> histogram;
	// The bins must exist before an opening is added, so the array starts with 31 zeros.
	histogram.Add(0.0, 31);
	Access::AddOpening(std::numbers::pi, histogram);
	for (int bin = 0; bin < 31; bin++) {
		EXPECT_EQ(histogram[bin], bin == 15 ? 1 : 0) << bin;
	}
	// Three quarters of a turn: t = 23.75 gives 0.25 to bin 22 and 0.75 to bin 23.
	histogram.DeleteAll();
	histogram.Add(0.0, 31);
	// Both cases fit t = 31 * opening / (2 pi) + 0.5, where a whole t means bin t - 1. So 23.75
	// lies at 22.75, three quarters of the way from bin 22 to bin 23.
	Access::AddOpening(1.5 * std::numbers::pi, histogram);
	EXPECT_NEAR(histogram[22], 0.25, 1e-12);
	EXPECT_NEAR(histogram[23], 0.75, 1e-12);
	// Nothing at distance 5: the centre of a bar one pixel wide and nine high.
	double opening = 0;
	EXPECT_FALSE(Access::Opening(RectRegion({0, 0, 1, 9}).Ptr(), 0, 4, opening));
	// With ten rows, row 9 is exactly 5 away from row 4, and a pixel on one side is enough.
	EXPECT_TRUE(Access::Opening(RectRegion({0, 0, 1, 10}).Ptr(), 0, 4, opening));
}

TEST_F(RegionShapeFeaturesTests, CurvatureOfSmallRegionsIsThatOfAnEmptyHistogram)
{
	setImage(30, 30);
	const std::vector<int> curvature = idRange(1110, 1114);
	// Below six pixels both ways, and a nine-pixel bar whose middle sees nothing at distance 5.
	for (const LObj::CRect& rect :
	     {LObj::CRect{3, 3, 4, 4}, LObj::CRect{3, 3, 8, 8}, LObj::CRect{3, 3, 4, 12}}) {
		auto f = featuresOf(calculator, RectRegion(rect).Ptr(), curvature);
		for (const int id : curvature) {
			EXPECT_EQ(f[id], 0) << id << " " << rect.Width() << "x" << rect.Height();
		}
	}
	// A large rectangle: mostly straight edges, the corners pulling the mean bin above 15.
	auto f = featuresOf(calculator, RectRegion({2, 2, 28, 22}).Ptr(), curvature);
	// Straight edges fall into bin 15 and right-angled corners into bins 22 and 23, so the mean
	// must lie between them.
	EXPECT_GT(f[1110], 15);
	EXPECT_LT(f[1110], 24);
	EXPECT_GT(f[1111], 0);
	EXPECT_GT(f[1114], 0);
}

TEST_F(RegionShapeFeaturesTests, RequestsAndTheirErrors)
{
	LObj::CArray<double> values;
	const LObj::CPtr<IRegion> region = RectRegion({2, 2, 8, 9});
	// No image yet.
	EXPECT_THROW(calculator.CalcFeatures(region.Ptr(), LObj::CArray<int>{1001}, values),
	             LObj::CInternalError);
	setImage(12, 12);
	// Duplicates get equal values, in the order asked.
	LObj::CArray<double> ordered;
	calculator.CalcFeatures(region.Ptr(), LObj::CArray<int>{1013, 1001, 1013}, ordered);
	EXPECT_EQ(ordered[0], ordered[2]);
	// The region is 6 wide and 7 high.
	EXPECT_EQ(ordered[1], 42);
	// An empty request still checks the region.
	calculator.CalcFeatures(region.Ptr(), LObj::CArray<int>{}, values);
	EXPECT_EQ(values.Size(), 0);
	EXPECT_THROW(calculator.CalcFeatures(region.Ptr(), LObj::CArray<int>{1007}, values),
	             LObj::CInternalError);
	// An empty region is refused even when no feature is asked for.
	EXPECT_THROW(calculator.CalcFeatures(EmptyRegion().Ptr(), LObj::CArray<int>{}, values),
	             LObj::CInternalError);
	// The right bound 13 is exclusive, so the last column is 12, one past the last column of the
	// 12 wide image.
	EXPECT_THROW(calculator.CalcFeatures(RectRegion({8, 8, 13, 11}).Ptr(), LObj::CArray<int>{1001}, values),
	             LObj::CInternalError);
	// A region on the image border is accepted.
	EXPECT_EQ(featuresOf(calculator, RectRegion({0, 0, 12, 3}).Ptr(), {1001})[1001], 36);
	LObj::CArray<int> ids;
	EXPECT_THROW(CRegionFeaturesCalculator::GetListOfFeatures(static_cast<TRegionFeaturesSubset>(3), ids),
	             LObj::CInternalError);
	// Only gray images.
	const auto services = LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	EXPECT_THROW(calculator.SetImage(services->CreateColorImage(5, 5, 300, 4).Ptr()), LObj::CInternalError);
	EXPECT_THROW(calculator.SetImage(nullptr), LObj::CInternalError);
}

TEST(RegionFeaturesListsTests, SubsetSizesAndUniqueIds)
{
	for (const auto& [subset, size] :
	     {std::pair{RFS_Full, 46}, std::pair{RFS_Profiles, 33}, std::pair{RFS_Letters, 19}}) {
		LObj::CArray<int> ids;
		CRegionFeaturesCalculator::GetListOfFeatures(subset, ids);
		EXPECT_EQ(ids.Size(), size);
		// A set drops repeated values, so equal sizes mean that no identifier is listed twice.
		std::set<int> unique(ids.begin(), ids.end());
		EXPECT_EQ(static_cast<int>(unique.size()), size);
	}
}

TEST_F(RegionShapeFeaturesTests, CollinearPixelsHaveNoMinorAxis)
{
	setImage(60, 60);
	// Thin strokes of several slopes: one pixel per row on a line x = k · y.
	for (const int slope : {0, 1, 2, 3, 5, 7}) {
		for (const int length : {2, 5, 9, 10}) {
			// For slope 7 and length 10 the last pixel would be at x = 63, outside the 60 columns,
			// so that stroke has nine pixels, still on one line.
			const LObj::CPtr<IRegion> stroke =
			    RegionOf(60, 60, [&](int x, int y) { return y < length && x == slope * y; });
			auto f = featuresOf(calculator, stroke.Ptr(), {1020, 1021, 1022});
			// Points on one line have no spread across it, so the exact value is 0; the tolerance
			// allows for the root of a tiny rounding error.
			EXPECT_NEAR(f[1020], 0, 1e-6) << slope << " " << length;
			EXPECT_GT(f[1021], 0);
		}
	}
}
