#include "RegionFeaturesAccess.h"
#include "RegionFeaturesRequest.h"

#include <RegionFeaturesCalculator.h>
#include <TestImages.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Image;
using namespace RegionFeaturesTests;
using namespace TestImages;

namespace {

const std::vector<int> grayIds = idRange(1050, 1053);
const std::vector<int> strokeIds = idRange(1070, 1072);
const std::vector<int> gradientIds = [] {
	std::vector<int> ids = idRange(1060, 1062);
	const std::vector<int> histogram = idRange(1100, 1105);
	ids.insert(ids.end(), histogram.begin(), histogram.end());
	return ids;
}();

// A bar 5 pixels wide and 20 high at (10, 8) on a 30 × 40 image.
const LObj::CRect barRect{10, 8, 15, 28};

LObj::CPtr<IImage> barImage(int bar, int background)
{
	return GrayImage(30, 40, [=](int x, int y) { return barRect.PtInRect({x, y}) ? bar : background; });
}

} // namespace

TEST(RegionImageFeaturesTests, BlackOnWhiteIsADarkStroke)
{
	CRegionFeaturesCalculator calculator;
	const LObj::CPtr<IRegion> bar = RectRegion(barRect);
	std::vector<int> ids = grayIds;
	ids.insert(ids.end(), strokeIds.begin(), strokeIds.end());

	calculator.SetImage(barImage(0, 255).Ptr());
	EXPECT_FALSE(CRegionFeaturesCalculatorTestAccess::IsLighter(calculator, bar.Ptr()));
	auto dark = featuresOf(calculator, bar.Ptr(), ids);
	EXPECT_EQ(dark[1050], 255);
	EXPECT_EQ(dark[1051], 0);
	EXPECT_EQ(dark[1052], 0);
	EXPECT_EQ(dark[1053], 0);
	// Measured as a dark stroke: the rows inside the outline are 4 wide.
	EXPECT_GE(dark[1070], 90.0 / 100);
	EXPECT_GE(dark[1071], 4);
	EXPECT_LT(dark[1071], 6);

	// White on black is lighter than its ring, so it is measured as a light stroke, the same way.
	calculator.SetImage(barImage(255, 0).Ptr());
	EXPECT_TRUE(CRegionFeaturesCalculatorTestAccess::IsLighter(calculator, bar.Ptr()));
	auto light = featuresOf(calculator, bar.Ptr(), ids);
	EXPECT_EQ(light[1050], 255);
	EXPECT_EQ(light[1053], 255);
	for (const int id : strokeIds) {
		EXPECT_DOUBLE_EQ(light[id], dark[id]) << id;
	}

	// A region no lighter than its surroundings has no light or dark edges: no stroke at all.
	calculator.SetImage(barImage(128, 128).Ptr());
	EXPECT_FALSE(CRegionFeaturesCalculatorTestAccess::IsLighter(calculator, bar.Ptr()));
	auto flat = featuresOf(calculator, bar.Ptr(), ids);
	for (const int id : {1050, 1051, 1052, 1070, 1071, 1072}) {
		EXPECT_EQ(flat[id], 0) << id;
	}
	EXPECT_EQ(flat[1053], 128);
}

TEST(RegionImageFeaturesTests, GrayLevelsInsideAndAround)
{
	// Inside: columns alternate 100 and 140; around: a constant 30.
	const LObj::CPtr<IImage> image = GrayImage(30, 40, [](int x, int y) {
		return barRect.PtInRect({x, y}) ? (x % 2 == 0 ? 100 : 140) : 30;
	});
	CRegionFeaturesCalculator calculator;
	calculator.SetImage(image.Ptr());
	auto f = featuresOf(calculator, RectRegion(barRect).Ptr(), grayIds);
	// The inner part is columns 11 .. 13: 140, 100, 140.
	const double mean = (140 + 100 + 140) / 3.0;
	const double deviation = std::sqrt((140 * 140 + 100 * 100 + 140 * 140) / 3.0 - mean * mean);
	EXPECT_NEAR(f[1053], mean, 1e-9);
	EXPECT_NEAR(f[1051], deviation, 1e-9);
	EXPECT_NEAR(f[1050], mean - 30, 1e-9);
	EXPECT_EQ(f[1052], 0);
}

TEST(RegionImageFeaturesTests, GradientsOfRampsAndTheOrientationHistogram)
{
	const LObj::CPtr<IRegion> region = RectRegion({12, 12, 20, 20});
	CRegionFeaturesCalculator calculator;

	// A constant image: every magnitude is 0 and the histogram is that of an empty one.
	calculator.SetImage(GrayImage(32, 32, [](int, int) { return 77; }).Ptr());
	for (const auto& [id, value] : featuresOf(calculator, region.Ptr(), gradientIds)) {
		EXPECT_EQ(value, 0) << id;
	}

	// Brighter to the right by 5 a pixel: direction 0 everywhere, half the weight in bin 35 and
	// half in bin 0 (mean bin 17.5 of bins 0..35, spread 17.5, entropy ln 2).
	calculator.SetImage(GrayImage(32, 32, [](int x, int) { return 5 * x; }).Ptr());
	auto ramp = featuresOf(calculator, region.Ptr(), gradientIds);
	EXPECT_EQ(ramp[1060], 10);
	EXPECT_EQ(ramp[1061], 10);
	EXPECT_EQ(ramp[1062], 10);
	EXPECT_NEAR(ramp[1102], 17.5, 1e-9);
	EXPECT_NEAR(ramp[1104], 17.5, 1e-9);
	EXPECT_NEAR(ramp[1103], 0, 1e-6);
	EXPECT_NEAR(ramp[1105], std::log(2.0), 1e-9);

	// A ridge down the middle of a region symmetric about it: directions 0 left of it and pi right
	// of it, two bin pairs of equal weight half a turn apart.
	calculator.SetImage(GrayImage(32, 32, [](int x, int) { return 200 - 6 * std::abs(x - 16); }).Ptr());
	auto ridge = featuresOf(calculator, RectRegion({12, 12, 21, 20}).Ptr(), gradientIds);
	EXPECT_GT(ridge[1101], 0);
	EXPECT_LT(ridge[1100], 0);
	EXPECT_NEAR(ridge[1105], std::log(4.0), 1e-9);
}

TEST(RegionImageFeaturesTests, SubsetsGiveSortedRecordsOfTheListedValues)
{
	// A ring letter, dark on light, with some texture.
	const LObj::CPtr<IRegion> ring = RegionOf(60, 60, [](int x, int y) {
		const double r = std::hypot(x - 30.0, y - 28.0);
		return r >= 6 && r < 11;
	});
	const LObj::CPtr<IImage> image = GrayImage(60, 60, [&](int x, int y) {
		return ring->ContainsPoint({x, y}) ? 30 + (x * 7 + y * 3) % 20 : 210 - (x + y) % 15;
	});
	CRegionFeaturesCalculator calculator;
	calculator.SetImage(image.Ptr());
	LObj::CArray<CFeatureForClassifier> features;
	calculator.CalcFeatures(ring.Ptr(), RFS_Letters, features);
	const int sortedIds[] = {1010, 1013, 1014, 1015, 1016, 1022, 1040, 1041, 1044, 1045,
	                         1050, 1051, 1052, 1060, 1061, 1062, 1100, 1101, 1102};
	ASSERT_EQ(features.Size(), 19);
	LObj::CArray<int> ids;
	for (int i = 0; i < 19; i++) {
		EXPECT_EQ(features[i].FeatureID, sortedIds[i]);
		ids.Add(sortedIds[i]);
	}
	LObj::CArray<double> values;
	calculator.CalcFeatures(ring.Ptr(), ids, values);
	for (int i = 0; i < 19; i++) {
		EXPECT_EQ(features[i].Value, values[i]) << sortedIds[i];
	}
	EXPECT_EQ(features[0].Value, 1);
	EXPECT_GT(features[10].Value, 150);
	// The other two lists are produced in full for a letter, and agree with the first.
	for (const auto& [subset, size] : {std::pair{RFS_Full, 46}, std::pair{RFS_Profiles, 33}}) {
		LObj::CArray<CFeatureForClassifier> other;
		calculator.CalcFeatures(ring.Ptr(), subset, other);
		ASSERT_EQ(other.Size(), size);
		for (int i = 0; i + 1 < size; i++) {
			EXPECT_LT(other[i].FeatureID, other[i + 1].FeatureID);
		}
		for (const CFeatureForClassifier& feature : other) {
			for (const CFeatureForClassifier& letter : features) {
				if (letter.FeatureID == feature.FeatureID) {
					EXPECT_EQ(letter.Value, feature.Value) << feature.FeatureID;
				}
			}
		}
	}
}
