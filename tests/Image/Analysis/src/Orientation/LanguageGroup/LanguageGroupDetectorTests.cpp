#include "LanguageGroupTestNetworks.h"

#include <LanguageGroupDetector.h>

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/LanguageGroupDetector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

using Image::IImage;
using Image::Cnn::IStorage;
using Image::LanguageGroup::CClassifiedPatch;
using Image::LanguageGroup::CDetectorResult;
using Image::LanguageGroup::IDebugDetector;
using Image::LanguageGroup::IDetector;
using LObj::CArray;
using LObj::CPtr;
using LObj::CRect;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace {

using CGroups = LObj::CBitSet<15>;

CGroups groupsOf(const std::vector<int>& groups)
{
	CGroups set;
	for (const int group : groups) {
		set.Set(group);
	}
	return set;
}

std::vector<int> listOf(const CGroups& groups)
{
	std::vector<int> list;
	for (int group = 0; group < 15; group++) {
		if (groups.Has(group)) {
			list.push_back(group);
		}
	}
	return list;
}

CPtr<IStorage> loaded(const Image::Cnn::CNetworkStorage& storage)
{
	return CnnTest::LoadedModel(CnnTest::StoredModel(storage));
}

template <class T> CPtr<T> created()
{
	return LObj::CheckedCast<T>(LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetector"));
}

// A white page with dark bars of text in the rectangle: rows whose twelve-row band is even.
bool isInk(const CRect& text, int x, int y)
{
	return x >= text.left && x < text.right && y >= text.top && y < text.bottom && (y / 12) % 2 == 0;
}

CPtr<IImage> pageWithTextIn(int width, int height, const CRect& text)
{
	return TestImages::GrayImage(width, height, [&](int x, int y) { return isInk(text, x, y) ? 0 : 255; });
}

// The share of ink in the rectangle, counted plainly.
double inkShare(const CRect& text, const CRect& rect)
{
	const int columns = std::max(0, std::min(rect.right, text.right) - std::max(rect.left, text.left));
	int64_t ink = 0;
	for (int y = rect.top; y < rect.bottom; y++) {
		ink += isInk(text, text.left, y) ? columns : 0;
	}
	return static_cast<double>(ink) / static_cast<double>(rect.Area());
}

// Smallest scale first, grid rows then columns within a scale.
void expectCascadeOrder(const CArray<CClassifiedPatch>& patches)
{
	for (int i = 1; i < patches.Size(); i++) {
		const CClassifiedPatch& before = patches[i - 1];
		const CClassifiedPatch& after = patches[i];
		EXPECT_LT(std::tuple(before.ScaleIndex, before.Row, before.Column),
		          std::tuple(after.ScaleIndex, after.Row, after.Column))
		    << i;
	}
}

} // namespace

TEST(LanguageGroupDetectorTests, PermittedGroupsSizesAndThresholds)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorTests");
	Image::Cnn::WriteCnnModel(*LanguageGroupTest::PatchNetwork(),
	                          folder.Path("Image.PatchLanguageGroupsClassifier.cnnmodel"));
	// Group 0 above its threshold, group 1 (threshold 0.243112) below it, group 3 well above.
	std::vector<float> probabilities(13, 0.1f);
	probabilities[0] = 0.9f;
	probabilities[1] = 0.2f;
	probabilities[3] = 0.8f;
	Image::Cnn::WriteCnnModel(*LanguageGroupTest::PageNetwork("Image", 1, probabilities),
	                          folder.Path("Image.LanguageGroupPostProcessor.cnnmodel"));
	const CPtr<IDetector> detector = created<IDetector>();

	struct CCase
	{
		int Width;
		int Height;
		std::vector<int> Permitted;
		bool Decided;
		std::vector<int> Groups;
		// Group and its expected probability.
		std::vector<std::pair<int, float>> Probabilities;
	};
	const std::vector<CCase> cases = {
	    // Empty stands for all 15: the network's groups above their thresholds, 13 and 14 at 0.
	    {300, 300, {}, true, {0, 3}, {{0, 0.9f}, {1, 0.2f}, {3, 0.8f}, {12, 0.1f}, {13, 0}, {14, 0}}},
	    {300, 300, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, true, {0, 3}, {{0, 0.9f}, {13, 0}}},
	    // One group needs no image work at all, even groups without a network output.
	    {10, 10, {14}, true, {14}, {{14, 1.f}, {0, 0}, {3, 0}}},
	    {10, 10, {3}, true, {3}, {{3, 1.f}, {0, 0}}},
	    {63, 1000, {}, false, {}, {}},
	    {1000, 63, {0, 3}, false, {}, {}},
	    // Large enough to be looked at, but too small for a patch at any scale.
	    {64, 64, {0, 3}, false, {}, {}},
	    // Groups without network output appear only alone.
	    {300, 300, {13, 14}, true, {}, {{13, 0}, {14, 0}}},
	    // Not permitted: 0 even where the network is sure; permitted below the threshold: kept
	    // outside the groups.
	    {300, 300, {1, 2}, true, {}, {{1, 0.2f}, {2, 0.1f}, {0, 0}, {3, 0}}},
	};
	for (const CCase& test : cases) {
		const CPtr<IImage> image =
		    pageWithTextIn(test.Width, test.Height, CRect(0, 0, test.Width, test.Height));
		const LObj::COptional<CDetectorResult> result =
		    detector->DetectLanguageGroup(image.Ptr(), groupsOf(test.Permitted));
		const std::string label = std::to_string(test.Width) + " x " + std::to_string(test.Height) + ", " +
		                          std::to_string(test.Permitted.size()) + " permitted";
		ASSERT_EQ(result.has_value(), test.Decided) << label;
		if (!result) {
			continue;
		}
		EXPECT_EQ(listOf(result->Groups), test.Groups) << label;
		for (const auto& [group, probability] : test.Probabilities) {
			EXPECT_FLOAT_EQ(result->Probabilities[group], probability) << label << ", group " << group;
		}
	}
	ExpectInternalError([&] { detector->DetectLanguageGroup(nullptr, groupsOf({14})); }, "image != nullptr");

	// Only images of at least 64 pixels a side reach the networks.
	const TestSupport::CPatternsFolder empty("LanguageGroupDetectorTests");
	EXPECT_FALSE(detector->DetectLanguageGroup(pageWithTextIn(63, 1000, CRect()).Ptr(), {}).has_value());
	EXPECT_THROW(detector->DetectLanguageGroup(pageWithTextIn(64, 64, CRect()).Ptr(), {}),
	             LObj::CFileException);
}

TEST(LanguageGroupDetectorTests, ScalePatchGridSizes)
{
	const CPtr<IDebugDetector> detector = created<IDebugDetector>();
	struct CCase
	{
		CSize Image;
		int Power;
		CSize Grid;
	};
	for (const CCase& test :
	     {CCase{{1000, 700}, 1, {2, 2}}, CCase{{1000, 700}, -1, {4, 3}}, CCase{{1000, 700}, 0, {4, 3}},
	      CCase{{1024, 512}, 0, {4, 2}}, CCase{{1025, 700}, 2, {1, 1}}, CCase{{1026, 700}, 2, {2, 1}},
	      CCase{{2047, 700}, 3, {1, 1}}, CCase{{0, 0}, 1, {0, 0}}}) {
		EXPECT_EQ(detector->CalculateScalePatchGridSize(test.Image, test.Power), test.Grid)
		    << test.Image.cx << " x " << test.Image.cy << " at " << test.Power;
	}
}

TEST(LanguageGroupDetectorTests, SmallerScalesLookOnlyWhereTheLargerFoundText)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorTests");
	const CPtr<IDebugDetector> detector = created<IDebugDetector>();
	const CPtr<IStorage> net = loaded(*LanguageGroupTest::PatchNetwork());
	// Text in the top-left quarter of a 2048-pixel page.
	const CRect text(100, 100, 900, 900);
	const CPtr<IImage> page = pageWithTextIn(2048, 2048, text);
	const auto patchesOf = [&](bool independent) {
		CArray<CClassifiedPatch> patches;
		detector->SelectClassifiedPatches(page.Ptr(), patches, net.Ptr(), independent);
		expectCascadeOrder(patches);
		return patches;
	};
	// Per scale index: patches cut, and patches reaching into the bottom-right area.
	const auto census = [&](const CArray<CClassifiedPatch>& patches) {
		std::vector<std::pair<int, int>> counts(5);
		for (const CClassifiedPatch& patch : patches) {
			counts[patch.ScaleIndex].first++;
			counts[patch.ScaleIndex].second += patch.Rect.right > 1400 && patch.Rect.bottom > 1400 ? 1 : 0;
			EXPECT_NE(patch.PatchImage, nullptr);
			// The network's text-size class 0 needs 2 % of ink.
			EXPECT_EQ(patch.Result.TextSizeClass, inkShare(text, patch.Rect) > 0.02 ? 0 : 3)
			    << patch.Rect.left << ", " << patch.Rect.top << " at " << patch.ScaleIndex;
		}
		return counts;
	};
	const std::vector<std::pair<int, int>> dependent = census(patchesOf(false));
	const std::vector<std::pair<int, int>> independent = census(patchesOf(true));
	for (int k = 0; k < 5; k++) {
		EXPECT_GT(dependent[k].first, 0) << k;
		EXPECT_GT(independent[k].second, 0) << k;
		// The coarsest scales always see the whole page; the next one sees what they found.
		EXPECT_EQ(dependent[k].second > 0, k >= 2) << k;
		EXPECT_EQ(dependent[k].first == independent[k].first, k >= 2) << k;
	}
}

TEST(LanguageGroupDetectorTests, NormalSizePatchesAreTheCascadesPatchesOfTheNormalTextSize)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorTests");
	const CPtr<IDebugDetector> detector = created<IDebugDetector>();
	// Dark patches are of the normal text size.
	const CPtr<IStorage> net = loaded(*LanguageGroupTest::PatchNetwork(15, 4, 1));
	const CPtr<IImage> page = pageWithTextIn(1500, 1200, CRect(0, 0, 700, 1200));
	CArray<CClassifiedPatch> all;
	detector->SelectClassifiedPatches(page.Ptr(), all, net.Ptr(), false);
	CArray<CClassifiedPatch> normal;
	detector->SelectNormalSizePatches(page.Ptr(), normal, net.Ptr());
	std::vector<std::tuple<int, int, int, int, int>> expected;
	for (const CClassifiedPatch& patch : all) {
		if (patch.Result.TextSizeClass == 1) {
			expected.emplace_back(patch.ScaleIndex, patch.Row, patch.Column, patch.Rect.left, patch.Rect.top);
		}
	}
	std::vector<std::tuple<int, int, int, int, int>> selected;
	for (const CClassifiedPatch& patch : normal) {
		selected.emplace_back(patch.ScaleIndex, patch.Row, patch.Column, patch.Rect.left, patch.Rect.top);
		EXPECT_EQ(patch.Result.TextSizeClass, 1);
	}
	EXPECT_FALSE(expected.empty());
	EXPECT_EQ(selected, expected);

	ExpectInternalError([&] { detector->SelectNormalSizePatches(page.Ptr(), normal, net.Ptr()); },
	                    "out.IsEmpty()");
	CArray<CClassifiedPatch> none;
	ExpectInternalError([&] { detector->SelectClassifiedPatches(nullptr, none, net.Ptr(), false); },
	                    "image != nullptr");
	ExpectInternalError([&] { detector->SelectClassifiedPatches(page.Ptr(), normal, net.Ptr(), true); },
	                    "out.IsEmpty()");
	// Without a network of its own in the patterns folder, a null network cannot be resolved.
	EXPECT_THROW(detector->SelectNormalSizePatches(page.Ptr(), none, nullptr), LObj::CFileException);
}

TEST(LanguageGroupDetectorTests, CustomScalePatchesStartAtTheScaledAreaGrownToOnePatch)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupDetectorTests");
	Image::Cnn::WriteCnnModel(*LanguageGroupTest::PatchNetwork(),
	                          folder.Path("Image.PatchLanguageGroupsClassifier.cnnmodel"));
	const CPtr<IDebugDetector> detector = created<IDebugDetector>();
	const CPtr<IImage> page = pageWithTextIn(1000, 800, CRect(0, 0, 1000, 400));
	// 40-pixel text: the page at half its size, 500 x 400.
	const Image::CTextSizeDescription textSize{40};
	struct CCase
	{
		CRect Area;
		std::vector<CRect> Patches;
	};
	// The area (400, 400, 500, 450) becomes (200, 200, 250, 225), grown by 103 and 116 pixels on each
	// side to (97, 84, 353, 341); a patch needs more than 30 % of itself in it: 77 of its columns
	// (19712 pixels) are enough, 77 x 78 are not.
	const std::vector<CCase> cases = {
	    {CRect(400, 400, 500, 450),
	     {CRect(97, 84, 353, 340), CRect(276, 84, 532, 340), CRect(97, 263, 353, 519)}},
	    // No area: the whole scaled page, from its corner.
	    {CRect(),
	     {CRect(0, 0, 256, 256), CRect(179, 0, 435, 256), CRect(358, 0, 614, 256), CRect(0, 179, 256, 435),
	      CRect(179, 179, 435, 435), CRect(358, 179, 614, 435)}},
	};
	for (const CCase& test : cases) {
		const CPtr<Image::IRegion> area =
		    test.Area.IsRectEmpty() ? nullptr : TestImages::RectRegion(test.Area);
		CArray<CClassifiedPatch> patches;
		detector->SelectClassifiedPatchesWithCustomScale(page.Ptr(), textSize, patches, area.Ptr(), nullptr);
		std::vector<CRect> rects;
		for (const CClassifiedPatch& patch : patches) {
			rects.push_back(patch.Rect);
			EXPECT_EQ(patch.ScaleIndex, 1);
			// Classified: the top half of the page holds text.
			EXPECT_EQ(patch.Result.TextSizeClass, patch.Rect.top < 200 ? 0 : 3);
		}
		EXPECT_EQ(rects, test.Patches) << test.Area.left;
	}
}
