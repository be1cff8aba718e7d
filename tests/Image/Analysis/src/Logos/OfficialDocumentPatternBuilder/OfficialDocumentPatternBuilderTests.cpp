#include "../OfficialDocumentScenes.h"

#include <OfficialDocumentPatternBuilder.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;
using CKept = COfficialDocumentPatternBuilder::CKeptIndices;

namespace {

LObj::CPtr<const IPointDescriptor> floats(const std::vector<float>& values)
{
	const LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor);
	descriptor->InitializeAsNonBinary(values.data(), static_cast<int>(values.size()));
	return LObj::CPtr<const IPointDescriptor>(descriptor.Ptr());
}

CDescribedPoint pointAt(double x, double y, const std::vector<float>& values)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, y);
	point.Descriptor = floats(values);
	return point;
}

std::vector<int> keptIndices(const CKept& kept)
{
	std::vector<int> indices;
	for (int i = 0; i < kept.Size(); i++) {
		if (kept[i]) {
			indices.push_back(i);
		}
	}
	return indices;
}

// Points with random unit-scale 128-float descriptors, far enough apart in descriptor space for the
// matcher's ratio test.
LObj::CArray<CDescribedPoint> randomPoints(int count, unsigned seed)
{
	std::mt19937 random(seed);
	std::uniform_real_distribution<double> x(20, 980);
	std::uniform_real_distribution<double> y(20, 1380);
	std::uniform_real_distribution<float> value(0, 1);
	LObj::CArray<CDescribedPoint> points;
	for (int i = 0; i < count; i++) {
		std::vector<float> values(128);
		for (float& v : values) {
			v = value(random);
		}
		points.Add(pointAt(x(random), y(random), values));
	}
	return points;
}

} // namespace

TEST(OfficialDocumentPatternBuilderTests, RepeatabilityDropsPointsBelowAShareOfTheIntegerMean)
{
	const struct
	{
		std::vector<int> Counters;
		double Repeatability;
		std::vector<int> Kept;
	} cases[] = {
	    {{20, 20, 2}, 0.2, {0, 1, 2}}, // mean 14, limit 2 (2.8 truncated)
	    {{30, 30, 2}, 0.2, {0, 1}},    // mean 20 (62 / 3), limit 4
	    {{30, 30, 2, 0}, 0.2, {0, 1}}, // a point without confirmation plays no part in the mean
	    {{30, 30, 2}, 0.0, {0, 1, 2}},
	    {{30, 30, 2}, 1.0, {0, 1, 2}},
	    {{30, 30, 3}, 0.12, {0, 1, 2}},     // limit 2.4 → 2
	    {{3, 4, 2, 4}, 0.95, {0, 1, 2, 3}}, // mean 3 (13 / 4), limit 2; the real mean 3.25 would drop 2
	    {{0, 0}, 0.5, {}},
	};
	for (const auto& c : cases) {
		LObj::CArray<int> counters;
		CKept kept;
		for (const int count : c.Counters) {
			counters.Add(count);
			kept.Add(count > 0);
		}
		COfficialDocumentPatternBuilder::RepeatabilityFilter(counters, c.Repeatability, kept);
		EXPECT_EQ(keptIndices(kept), c.Kept)
		    << c.Counters[0] << ", " << c.Counters.back() << " at " << c.Repeatability;
	}
}

TEST(OfficialDocumentPatternBuilderTests, NearDuplicatesMergeIntoTheFirstKeptPoint)
{
	const std::vector<float> a = {1, 0, 0};
	const std::vector<float> b = {0, 1, 0};
	const std::vector<float> nearA = {1.4f, 0, 0}; // squared distance 0.16 from a
	const struct
	{
		LObj::CArray<CDescribedPoint> Points;
		std::vector<int> Kept;
	} cases[] = {
	    // Equal pixel, equal descriptors: the lower index.
	    {{pointAt(100, 100, a), pointAt(100.2, 99.8, a)}, {0}},
	    {{pointAt(100, 100, a), pointAt(102, 97.6, nearA)}, {0}},
	    // Another descriptor: both.
	    {{pointAt(100, 100, a), pointAt(100, 100, b)}, {0, 1}},
	    // The square of a later point reaches 3 px back but only 2 px on: a kept point 3 px before
	    // it takes it in, one 3 px after it does not.
	    {{pointAt(100, 100, a), pointAt(103, 100, a)}, {0}},
	    {{pointAt(100, 100, a), pointAt(97, 100, a)}, {0, 1}},
	    {{pointAt(100, 100, a), pointAt(100, 102.5, a)}, {0}}, // 102.5 rounds to 103
	    {{pointAt(100, 100, a), pointAt(100, 102.4, a)}, {0}},
	    {{pointAt(100, 100, a), pointAt(104, 100, a)}, {0, 1}},
	    {{pointAt(100, 100, a), pointAt(100, 97.5, a)}, {0}}, // 97.5 rounds to 98, whose square reaches 100
	    // A chain: each duplicate stands for its predecessor.
	    {{pointAt(100, 100, b), pointAt(10, 10, a), pointAt(11, 10, a), pointAt(12, 10, a)}, {0, 1}},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(keptIndices(COfficialDocumentPatternBuilder::ClusterizeDescribedPoints(c.Points)), c.Kept)
		    << c.Points[1].Point.x << ", " << c.Points[1].Point.y;
	}
}

TEST(OfficialDocumentPatternBuilderTests, OnlyImagesWithEightMatchesConfirmTheirInliers)
{
	const LObj::CArray<CDescribedPoint> etalon = randomPoints(60, 3);
	// The additional images hold the first 7 or the first 30 etalon points, moved by a shift and a
	// scale, with their own descriptors.
	const auto moved = [&](int count) {
		LObj::CArray<CDescribedPoint> points;
		for (int i = 0; i < count; i++) {
			CDescribedPoint point = etalon[i];
			point.Point = CFPoint(0.8 * point.Point.x + 30, 0.8 * point.Point.y + 15);
			points.Add(point);
		}
		return points;
	};
	const LObj::CArray<LObj::CArray<CDescribedPoint>> descriptions = {moved(7), moved(30)};
	const LObj::CArray<LObj::CSize> sizes = {LObj::CSize(900, 1200), LObj::CSize(900, 1200)};
	for (const int images : {1, 2}) {
		LObj::CArray<int> counters;
		counters.Add(0, etalon.Size());
		CKept kept;
		kept.Add(false, etalon.Size());
		LObj::CArray<LObj::CArray<CDescribedPoint>> used = descriptions;
		used.SetSize(images);
		LObj::CArray<LObj::CSize> usedSizes = sizes;
		usedSizes.SetSize(images);
		COfficialDocumentPatternBuilder::RansacFilter(etalon, LObj::CSize(1000, 1400), used, usedSizes,
		                                              CAdaptedRansacParams::LightSet(), 0, 0.5, counters,
		                                              kept);
		const std::vector<int> confirmed = keptIndices(kept);
		if (images == 1) {
			EXPECT_TRUE(confirmed.empty());
			continue;
		}
		// All of the 30 but the winning sample's four, once each.
		EXPECT_EQ(confirmed.size(), 26u);
		for (const int index : confirmed) {
			EXPECT_LT(index, 30);
			EXPECT_EQ(counters[index], 1);
		}
	}
}

TEST(OfficialDocumentPatternBuilderTests, AnEtalonOfThePhotographedPageAtItsReducedSize)
{
	using namespace OfficialDocumentScenes;
	const cv::Mat page = DocumentPage();
	cv::Mat large;
	cv::resize(page, large, cv::Size(), 2, 2, cv::INTER_LINEAR);
	const std::vector<CPhoto> photos = Photographs(page);
	LObj::CArray<LObj::CPtr<const IImage>> additional;
	for (int i = 0; i < 2; i++) {
		additional.Add(LObj::CPtr<const IImage>(TestImages::GrayImage(photos[i].Image)));
	}
	const LObj::CPtr<LObj::IObject> created =
	    LObj::DoCreateObject(L"Image.OfficialDocumentPatternBuilderClass");
	auto* builder = dynamic_cast<IOfficialDocumentPatternBuilder*>(created.Ptr());
	ASSERT_NE(builder, nullptr);
	ExpectInternalError([&] { builder->GetOfficialDocumentPattern(); }, "etalonImage != nullptr");
	const LObj::CPtr<IImage> etalon = TestImages::GrayImage(large);
	ExpectInternalError(
	    [&] {
		    builder->BuildOfficialDocumentPattern(etalon.Ptr(), {}, COfficialDocumentPatternBuilderParams());
	    },
	    "!images.IsEmpty()");
	COfficialDocumentPatternBuilderParams surf;
	surf.EtalonType = static_cast<TOfficialDocumentPatternType>(1);
	ExpectInternalError([&] { builder->BuildOfficialDocumentPattern(etalon.Ptr(), additional, surf); },
	                    "EtalonType == ODPT_Sift");

	// 2000 × 2800 is halved once; every point kept lies on the reduced page.
	ASSERT_TRUE(builder->BuildOfficialDocumentPattern(etalon.Ptr(), additional,
	                                                  COfficialDocumentPatternBuilderParams()));
	const LObj::CPtr<IOfficialDocumentPattern> pattern = builder->GetOfficialDocumentPattern();
	EXPECT_EQ(pattern->GetEtalonSize(), LObj::CSize(1000, 1400));
	EXPECT_EQ(pattern->GetEtalonType(), ODPT_Sift);
	EXPECT_GT(pattern->GetDocumentDescription().Size(), 100);
	for (const CDescribedPoint& point : pattern->GetDocumentDescription()) {
		EXPECT_TRUE(point.Point.x >= 0 && point.Point.x < 1000 && point.Point.y >= 0 && point.Point.y < 1400);
	}
	// Each call makes a new pattern.
	EXPECT_NE(builder->GetOfficialDocumentPattern().Ptr(), pattern.Ptr());
}
