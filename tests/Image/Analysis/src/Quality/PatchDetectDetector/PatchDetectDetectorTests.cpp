// The patch defect detector on tiny defect networks served by the patterns manager: the feature
// outputs against the patch's own statistics, the mapping of the six scores into the ranges, the
// list form, and the contract violations that leave the caller's arrays as they were.

#include "DefectTestNetwork.h"

#include <PatchDetectDetector.h>

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/Cnn/Metaparams.h>
#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Image::DefectDetector::CDefectDetectorMetaparams;
using Image::DefectDetector::CPatchDetectDetector;
using LObj::CArray;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using CPatchInfo = CPatchDetectDetector::CPatchInfo;
using CBlock = CPatchDetectDetector::CBlock;

// The network, the metaparameters and the default noise patch share this side, so a patch is
// accepted unless a test changes one of them.
constexpr int Side = 8;
// Score i is weight i times the patch mean plus free term i. With all weights zero the free terms
// alone are the scores, whatever the patch holds.
const std::vector<float> ConstantWeights(6, 0.f);

// Distinct ranges, so that a value mapped through the wrong range shows.
LObj::CPtr<CDefectDetectorMetaparams> metaparams()
{
	// The order matters: the first range serves the last value. Scores 0 to 3 go through ranges 2,
	// 3, 4 and 1, so scores of zero give the values 1, 4, -2 and 10.
	return DefectTest::Metaparams(Side, {10, 20}, {1, 3}, {4, 8}, {-2, 6});
}

// Puts a network file where the detector will look for it. An instance has to be created before
// the detector is used and must stay in scope until the last call on it.
struct CNetworkFolder : TestSupport::CPatternsFolder
{
	CNetworkFolder(const std::vector<float>& weights, const std::vector<float>& freeTerms,
	               const LObj::IObject* metaparams)
	    : TestSupport::CPatternsFolder("PatchDetectDetectorTests")
	{
		// The base class has set up the folder by now, so Path can be used. The file name is the
		// one the missing-file test expects in the exception.
		Image::Cnn::WriteCnnModel(*DefectTest::Network(Side, weights, freeTerms, metaparams),
		                          Path("DefectDetector.cnnmodel"));
	}
};

// The seed decides the pixels, so different seeds give different patches; width and height are
// changed only to break the size contract.
CPtr<Image::IImage> noisePatch(uint64_t seed, int width = Side, int height = Side)
{
	return TestImages::GrayImage(TestImages::Noise(width, height, seed));
}

// Compares all four mapped values, with a tolerance for float rounding, and the defect flag
// exactly.
void expectInfo(const CPatchInfo& info, const std::vector<float>& values, bool isDefective)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(info.Values[i], values[static_cast<size_t>(i)], 1e-5) << "value " << i;
	}
	EXPECT_EQ(info.IsDefective, isDefective);
}

TEST(PatchDetectDetectorTests, ScoresAreMappedIntoTheirRanges)
{
	struct CCase
	{
		// The first four scores become values; the last two are compared, and the patch is
		// defective only when the sixth is greater than the fifth.
		std::vector<float> Scores;
		std::vector<float> Values;
		bool IsDefective;
	};
	// In the second case 1 maps to 1 + 2 = 3, 0 to 4, 0.25 to -2 + 8 * 0.25 = 0 and 1 to 20, and
	// 0.31 over 0.3 makes a defect. In the third, 0.1 lies below 0.9, so there is none.
	const CCase cases[] = {
	    // Range 2 low, range 3 high, the middle of range 4, range 1 low; equal last scores: no defect.
	    {{0, 1, 0.5f, 0, 0.2f, 0.2f}, {1, 8, 2, 10}, false},
	    {{1, 0, 0.25f, 1, 0.3f, 0.31f}, {3, 4, 0, 20}, true},
	    {{0.5f, 0.25f, 1, 0.1f, 0.9f, 0.1f}, {2, 5, 6, 11}, false},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testing::PrintToString(testCase.Scores));
		const CNetworkFolder folder(ConstantWeights, testCase.Scores, metaparams().Ptr());
		const CPatchDetectDetector detector;
		CArray<float> features1;
		CArray<float> features2;
		CPatchInfo info;
		detector.CalculateFeatures(noisePatch(1).Ptr(), features1, features2, info);
		expectInfo(info, testCase.Values, testCase.IsDefective);
		// The description alone is read from the description output too, not from the first
		// feature vector (which holds four values here).
		expectInfo(detector.DetectDefects(noisePatch(2).Ptr()), testCase.Values, testCase.IsDefective);
	}
}

// Checks both feature vectors against statistics taken directly from the pixels, not through the
// network. A failed size assertion leaves this helper before the vector is indexed, but the
// calling test goes on.
void expectFeatures(const Image::IImage* patch, const CArray<float>& features1,
                    const CArray<float>& features2)
{
	const DefectTest::CPatchFeatures statistics(TestImages::MatOf(patch));
	ASSERT_EQ(features1.Size(), 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(features1[i], statistics.QuarterMeans[static_cast<size_t>(i)], 1e-5) << "quarter " << i;
	}
	ASSERT_EQ(features2.Size(), 1);
	EXPECT_NEAR(features2[0], statistics.Brightest, 1e-6);
}

// Scores (m, m, m, m, 0.5, m) of the patch mean m: the values follow the patch, and it is defective
// when brighter than half.
const std::vector<float> MeanWeights = {1, 1, 1, 1, 0, 1};
const std::vector<float> MeanFreeTerms = {0, 0, 0, 0, 0.5f, 0};

// Each expected value is the low end of its range plus the range's width times m: for m = 0.5 they
// are 2, 6, 2 and 15. The flag is false there, because the comparison with 0.5 is strict.
void expectMeanDescription(const Image::IImage* patch, const CPatchInfo& info)
{
	const float m = DefectTest::CPatchFeatures(TestImages::MatOf(patch)).Mean;
	expectInfo(info, {1 + 2 * m, 4 + 4 * m, -2 + 8 * m, 10 + 10 * m}, m > 0.5f);
}

TEST(PatchDetectDetectorTests, FeaturesAreTheNamedOutputsOfThePatch)
{
	const CNetworkFolder folder(MeanWeights, MeanFreeTerms, metaparams().Ptr());
	const CPatchDetectDetector detector;
	// The last patch is 250 in its left half, while its right half rises from 20 in the top row to
	// 90 in the bottom one, so features taken from the wrong place would differ clearly.
	for (const CPtr<Image::IImage>&patch :
	     {noisePatch(3), noisePatch(4, Side, Side),
	      TestImages::GrayImage(Side, Side, [](int x, int y) { return x < 4 ? 250 : 20 + 10 * y; })}) {
		// Both arrays start longer than the results, seven against four and two against one, so
		// the call must replace their contents and size rather than append or overwrite a part.
		CArray<float> features1 = {7, 7, 7, 7, 7, 7, 7};
		CArray<float> features2 = {7, 7};
		CPatchInfo info;
		detector.CalculateFeatures(patch.Ptr(), features1, features2, info);
		expectFeatures(patch.Ptr(), features1, features2);
		expectMeanDescription(patch.Ptr(), info);
	}
}

TEST(PatchDetectDetectorTests, ListFormFillsEntryIFromPatchIAndKeepsTheRectangles)
{
	const CNetworkFolder folder(MeanWeights, MeanFreeTerms, metaparams().Ptr());
	const CPatchDetectDetector detector;
	const CArray<CPtr<const Image::IImage>> patches = {
	    noisePatch(5).Ptr(), noisePatch(6).Ptr(),
	    TestImages::GrayImage(Side, Side, [](int, int) { return 255; }).Ptr()};
	CArray<CArray<float>> features1;
	// The outputs start at sizes other than the three patches: five entries here must shrink, the
	// empty second list must grow, and the single block must grow without losing its rectangle.
	features1.SetSize(5);
	CArray<CArray<float>> features2;
	CArray<CBlock> blocks;
	blocks.Add({LObj::CRect(1, 2, 3, 4), {}});
	detector.CalculateFeatures(patches, features1, features2, blocks);

	ASSERT_EQ(features1.Size(), 3);
	ASSERT_EQ(features2.Size(), 3);
	ASSERT_EQ(blocks.Size(), 3);
	EXPECT_EQ(blocks[0].Rect, LObj::CRect(1, 2, 3, 4));
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		expectFeatures(patches[i].Ptr(), features1[i], features2[i]);
		expectMeanDescription(patches[i].Ptr(), blocks[i].Info);
	}
	// A white patch is defective under these scores.
	EXPECT_TRUE(blocks[2].Info.IsDefective);
}

TEST(PatchDetectDetectorTests, BrokenContractsAreInternalErrorsThatWriteNothing)
{
	// Every call to metaparams() makes a new object, so a change made for one case cannot reach
	// another.
	const auto named = [](const char* first, const char* second, const char* third) {
		LObj::CPtr<CDefectDetectorMetaparams> changed = metaparams();
		changed->FirstOutputName = first;
		changed->SecondOutputName = second;
		changed->ThirdOutputName = third;
		return changed;
	};
	// Changes the side in the metaparameters alone; the network is still built for Side.
	const auto withSide = [](int patchSize) {
		LObj::CPtr<CDefectDetectorMetaparams> changed = metaparams();
		changed->PatchSize = patchSize;
		return changed;
	};
	using namespace DefectTest;
	struct CCase
	{
		const char* Name;
		LObj::CPtr<const LObj::IObject> Metaparams;
		CPtr<Image::IImage> Patch;
		// A part of the expected error text, which shows that the intended check failed and not
		// some other one.
		const char* Fragment;
	};
	// Absent metaparameters and those of another class end in the same check. The last two cases
	// name outputs that exist but hold four values and one, where the description needs six.
	const CCase cases[] = {
	    {"a patch one pixel narrower", metaparams().Ptr(), noisePatch(7, Side - 1, Side), "GetWidth"},
	    {"a patch one pixel lower", metaparams().Ptr(), noisePatch(7, Side, Side - 1), "GetHeight"},
	    {"a network exported without a patch size", withSide(-1).Ptr(), noisePatch(7), "GetHeight"},
	    {"no metaparameters", nullptr, noisePatch(7), "Metaparams != nullptr"},
	    {"metaparameters of another class", new Image::Cnn::CKeyValueMetaparams, noisePatch(7),
	     "Metaparams != nullptr"},
	    {"an unknown first output", named("missing", BrightestOutput, DescriptionOutput).Ptr(), noisePatch(7),
	     "blob != nullptr"},
	    {"an unknown second output", named(QuarterMeansOutput, "missing", DescriptionOutput).Ptr(),
	     noisePatch(7), "blob != nullptr"},
	    {"an unknown description output", named(QuarterMeansOutput, BrightestOutput, "missing").Ptr(),
	     noisePatch(7), "blob != nullptr"},
	    {"a description of four values", named(QuarterMeansOutput, BrightestOutput, QuarterMeansOutput).Ptr(),
	     noisePatch(7), "DescriptionScores"},
	    {"a description of one value", named(QuarterMeansOutput, BrightestOutput, BrightestOutput).Ptr(),
	     noisePatch(7), "DescriptionScores"},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		const CNetworkFolder folder(MeanWeights, MeanFreeTerms, testCase.Metaparams.Ptr());
		const CPatchDetectDetector detector;
		// The marks 7, 8 and 9 would be lost if the detector wrote any output before its last
		// check had passed.
		CArray<float> features1 = {7};
		CArray<float> features2 = {8};
		CPatchInfo info;
		info.Values[0] = 9;
		ExpectInternalError(
		    [&] { detector.CalculateFeatures(testCase.Patch.Ptr(), features1, features2, info); },
		    testCase.Fragment);
		EXPECT_EQ(features1, CArray<float>({7}));
		EXPECT_EQ(features2, CArray<float>({8}));
		EXPECT_EQ(info.Values[0], 9);

		// The list form writes nothing either, even when earlier patches were fine.
		const CArray<CPtr<const Image::IImage>> patches = {noisePatch(8).Ptr(), testCase.Patch.Ptr()};
		CArray<CArray<float>> lists1;
		CArray<CArray<float>> lists2;
		CArray<CBlock> blocks;
		ExpectInternalError([&] { detector.CalculateFeatures(patches, lists1, lists2, blocks); },
		                    testCase.Fragment);
		// The lists began empty, so even resizing them before the second patch was checked would
		// show here.
		EXPECT_TRUE(lists1.IsEmpty() && lists2.IsEmpty() && blocks.IsEmpty());
	}
}

TEST(PatchDetectDetectorTests, AMissingNetworkFileIsTheFileExceptionNamingIt)
{
	// The folder is set up but gets no network file, so the lookup fails on the file itself.
	const TestSupport::CPatternsFolder empty("PatchDetectDetectorTests");
	// Creating the detector must succeed without the file; the exception is expected from the
	// first detection.
	const CPatchDetectDetector detector;
	try {
		detector.DetectDefects(noisePatch(9).Ptr());
		ADD_FAILURE() << "no exception";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), 2);
		// A search instead of a comparison, so the name may come with a path before it.
		EXPECT_NE(error.FileName().Find(L"DefectDetector.cnnmodel"), LObj::NotFound) << error.what();
	}
}

} // namespace
