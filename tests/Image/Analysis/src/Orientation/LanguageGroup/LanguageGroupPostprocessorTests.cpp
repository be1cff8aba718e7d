/*
 * Checks how the per-patch features of five scales are packed into ten input maps, and how the
 * outputs of the page network turn into detected groups. The access class runs the packing steps
 * alone, so cells can be compared one by one. The other tests go through PostProcess with a page
 * network written into the patterns folder, and write a new one for each behaviour. Scale contexts
 * are the shared currency: index 0 has the finest grid and index 4 the coarsest.
 */
#include "LanguageGroupTestNetworks.h"

#include <LanguageGroup.Postprocessor.h>

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <vector>

using Image::IImage;
using Image::LanguageGroup::CClassifiedPatch;
using Image::LanguageGroup::CPostProcessor;
using Image::LanguageGroup::CScaleContext;
using Image::LanguageGroup::CScaleContexts;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace Image::LanguageGroup {

class CPostProcessorTestAccess
{
public:
	using CInputBlobs = CPostProcessor::CInputBlobs;

	static CSize MaxGridSize(const CScaleContexts& contexts)
	{
		return postProcessor.calculateMaxGridSize(contexts);
	}
	static CInputBlobs FilledBlobs(const CScaleContexts& contexts)
	{
		// The order matters: the maps are allocated from the largest grid position first, and only
		// then can each patch be written into its cell.
		CInputBlobs blobs;
		postProcessor.createInputFeaturesBlobs(MaxGridSize(contexts), blobs,
		                                       KelpML::GetDefaultCpuMathEngine());
		postProcessor.fillInputBlobs(blobs, contexts);
		return blobs;
	}

private:
	static inline const CPostProcessor postProcessor;
};

} // namespace Image::LanguageGroup

using Access = Image::LanguageGroup::CPostProcessorTestAccess;

namespace {

// Makes every channel recognisable: a value of 100 gives group features 100 to 114 and text-size
// features -100 to -103. A swapped channel, cell or feature kind therefore shows up as a wrong
// number.
CClassifiedPatch featured(int column, int row, float value)
{
	CClassifiedPatch patch;
	patch.Column = column;
	patch.Row = row;
	for (int i = 0; i < 15; i++) {
		patch.Result.LanguageGroupFeatures.Add(value + i);
	}
	for (int i = 0; i < 4; i++) {
		patch.Result.TextSizeFeatures.Add(-value - i);
	}
	return patch;
}

CScaleContexts fiveScales()
{
	CScaleContexts contexts;
	contexts.SetSize(5);
	return contexts;
}

std::vector<float> valuesOf(const KelpML::CDnnBlob& blob)
{
	// CopyTo writes into raw memory, so the vector must already have the full size of the blob.
	std::vector<float> values(blob.GetDataSize());
	blob.CopyTo(values.data());
	return values;
}

LObj::CBitSet<15> allGroups()
{
	LObj::CBitSet<15> groups;
	for (int i = 0; i < 15; i++) {
		groups.Set(i);
	}
	return groups;
}

} // namespace

TEST(LanguageGroupPostprocessorTests, FeatureMapsAreSizedFromTheLargestGridPositionAndHalvePerScale)
{
	CScaleContexts contexts = fiveScales();
	// The largest column and the largest row come from different patches, so the maximum is taken
	// for each axis apart: 29 + 1 by 40 + 1.
	contexts[0].Patches.Add(featured(29, 3, 1));
	contexts[0].Patches.Add(featured(2, 40, 100));
	contexts[4].Patches.Add(featured(1, 2, 1000));
	EXPECT_EQ(Access::MaxGridSize(contexts), CSize(30, 41));
	const Access::CInputBlobs blobs = Access::FilledBlobs(contexts);
	EXPECT_EQ(blobs.Size(), 10);
	// The 30 x 41 grid is rounded up to multiples of 16, giving 32 x 48, so that four halvings
	// stay exact: 32, 16, 8, 4, 2 and 48, 24, 12, 6, 3.
	const std::vector<CSize> sizes = {{32, 48}, {16, 24}, {8, 12}, {4, 6}, {2, 3}};
	for (int k = 0; k < 5; k++) {
		for (const auto& [name, channels] :
		     {std::pair{Image::LanguageGroup::LanguageGroupScaleFeatureNames[k], 15},
		      std::pair{Image::LanguageGroup::TextSizeScaleFeatureNames[k], 4}}) {
			const KelpML::CDnnBlob& blob = *blobs.Get(name);
			EXPECT_EQ(CSize(blob.GetWidth(), blob.GetHeight()), sizes[k]) << name;
			EXPECT_EQ(blob.GetChannelsCount(), channels) << name;
			EXPECT_EQ(blob.GetObjectCount(), 1) << name;
		}
	}
	// Each patch's features sit in its cell; every other cell, and every map of a scale without
	// patches, is zero.
	const std::vector<float> groups = valuesOf(*blobs.Get("FifthScaleLanguageGroupFeatures"));
	// The names count from the coarse end: context 0 fills the "Fifth" maps and context 4 the
	// "First" ones.
	const std::vector<float> sizesOfText = valuesOf(*blobs.Get("FifthScaleTextSizeFeatures"));
	std::vector<float> expectedGroups(groups.size(), 0.f);
	std::vector<float> expectedSizes(sizesOfText.size(), 0.f);
	for (const auto& [column, row, value] : {std::tuple{29, 3, 1.f}, std::tuple{2, 40, 100.f}}) {
		for (int i = 0; i < 15; i++) {
			// Values are stored row by row with the channels of a cell side by side. The patch at
			// column 29, row 3 starts at (3 * 32 + 29) * 15 = 1875.
			expectedGroups[(row * 32 + column) * 15 + i] = value + i;
		}
		for (int i = 0; i < 4; i++) {
			expectedSizes[(row * 32 + column) * 4 + i] = -value - i;
		}
	}
	EXPECT_EQ(groups, expectedGroups);
	EXPECT_EQ(sizesOfText, expectedSizes);
	const std::vector<float> coarsest = valuesOf(*blobs.Get("FirstScaleLanguageGroupFeatures"));
	// The coarsest map is 2 cells wide, so column 1, row 2 is cell 5; its channel 3 holds 1000 +
	// 3.
	EXPECT_EQ(coarsest[(2 * 2 + 1) * 15 + 3], 1003.f);
	for (const char* empty : {"SecondScaleLanguageGroupFeatures", "ThirdScaleTextSizeFeatures"}) {
		const std::vector<float> values = valuesOf(*blobs.Get(empty));
		EXPECT_EQ(values, std::vector<float>(values.size(), 0.f)) << empty;
	}
	// No patches at all: one cell, maps of 16 x 16 down to 1 x 1.
	EXPECT_EQ(Access::MaxGridSize(fiveScales()), CSize(1, 1));
	EXPECT_EQ(Access::FilledBlobs(fiveScales()).Get("FirstScaleTextSizeFeatures")->GetWidth(), 1);
}

TEST(LanguageGroupPostprocessorTests, ThresholdsAndPermittedGroups)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupPostprocessorTests");
	const CPtr<IImage> page = TestImages::GrayImage(256, 256, [](int, int) { return 255; });
	CScaleContexts contexts = fiveScales();
	contexts[1].Patches.Add(featured(0, 0, 1));
	const CPostProcessor postProcessor;
	struct CCase
	{
		float GroupOne;
		bool Permitted;
		bool Detected;
		float Reported;
	};
	// A probability equal to the threshold 0.243112 is not enough, 0.2432 is. A group that is not
	// permitted reports 0 even when the network gives 0.9.
	for (const CCase& test : {CCase{0.243112f, true, false, 0.243112f}, CCase{0.2432f, true, true, 0.2432f},
	                          CCase{0.9f, false, false, 0.f}}) {
		std::vector<float> probabilities(13, 0.f);
		probabilities[1] = test.GroupOne;
		// Thresholds differ by group: 0.5 is enough for group 12, while 0.65129 is not for group
		// 5, whose probability is still reported.
		probabilities[12] = 0.5f;
		probabilities[5] = 0.65129f;
		Image::Cnn::WriteCnnModel(*LanguageGroupTest::PageNetwork("Image", 1, probabilities),
		                          folder.Path("Image.LanguageGroupPostProcessor.cnnmodel"));
		// The model file has just been replaced under the same name. Releasing the shared patterns
		// manager makes the next PostProcess load the new network instead of keeping the previous
		// one.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		LObj::CBitSet<15> permitted = allGroups();
		permitted.Set(1, test.Permitted);
		const CPostProcessor::CResult result = postProcessor.PostProcess(page.Ptr(), contexts, permitted);
		EXPECT_EQ(result.Groups.Has(1), test.Detected) << test.GroupOne;
		EXPECT_FLOAT_EQ(result.Probabilities[1], test.Reported);
		EXPECT_TRUE(result.Groups.Has(12));
		EXPECT_FALSE(result.Groups.Has(5));
		EXPECT_EQ(result.Groups.Count(), test.Detected ? 2 : 1);
		EXPECT_FLOAT_EQ(result.Probabilities[5], 0.65129f);
	}
}

TEST(LanguageGroupPostprocessorTests, PageNetworkInputs)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupPostprocessorTests");
	const CPtr<IImage> page = TestImages::GrayImage(256, 256, [](int, int) { return 0; });
	CScaleContexts contexts = fiveScales();
	contexts[4].Patches.Add(featured(0, 0, 1));
	const CPostProcessor postProcessor;
	const auto writePageNetwork = [&](const char* input, int channels, int outputs) {
		Image::Cnn::WriteCnnModel(
		    *LanguageGroupTest::PageNetwork(input, channels, std::vector<float>(outputs, 0.6f)),
		    folder.Path("Image.LanguageGroupPostProcessor.cnnmodel"));
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	};
	// Maps only, no "Image".
	writePageNetwork("FirstScaleLanguageGroupFeatures", 15, 13);
	// Of the 13 outputs at 0.6 one stays below its threshold: group 5, which 0.65129 does not pass
	// either.
	EXPECT_EQ(postProcessor.PostProcess(page.Ptr(), contexts, allGroups()).Groups.Count(), 12);

	// No page image or feature map goes by this name, so the network's input stays unset.
	writePageNetwork("Other", 3, 13);
	ExpectInternalError([&] { postProcessor.PostProcess(page.Ptr(), contexts, allGroups()); },
	                    "areInputsSet");
	writePageNetwork("Image", 1, 12);
	ExpectInternalError([&] { postProcessor.PostProcess(page.Ptr(), contexts, allGroups()); },
	                    "GetDataSize() == PostProcessedGroupCount");
	ExpectInternalError([&] { postProcessor.PostProcess(nullptr, contexts, allGroups()); },
	                    "preparedImage != nullptr");
	ExpectInternalError([&] { postProcessor.PostProcess(page.Ptr(), CScaleContexts(), allGroups()); },
	                    "!contexts.IsEmpty()");
	// The 12-output network is still in place, yet the scale count is what gets reported:
	// arguments are checked before the network's output.
	CScaleContexts four = fiveScales();
	four.SetSize(4);
	ExpectInternalError([&] { postProcessor.PostProcess(page.Ptr(), four, allGroups()); },
	                    "contexts.Size() == ScaleCount");
	// Leaves 14 group features where the map has 15 channels. This damages the shared contexts, so
	// it has to remain the last check.
	contexts[4].Patches[0].Result.LanguageGroupFeatures.DeleteLast();
	ExpectInternalError([&] { postProcessor.PostProcess(page.Ptr(), contexts, allGroups()); },
	                    "vector.Size() == channels");
}
