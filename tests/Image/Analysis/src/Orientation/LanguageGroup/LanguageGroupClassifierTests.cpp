/*
 * Checks the classifier that gives a 256 × 256 patch its language group scores, text size class
 * and features from a network. The test networks answer with simple formulas of the patch's mean
 * lightness, so for plain patches each output can be computed by hand. Networks are either passed
 * in directly or written to a patterns folder for the classifier to find. The remaining tests
 * compare batch with single results and provoke the checks on patches, networks and result arrays.
 */
#include "LanguageGroupTestNetworks.h"

#include <LanguageGroup.Classifier.h>

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Image::IImage;
using Image::Cnn::IStorage;
using Image::LanguageGroup::CClassifiedPatch;
using Image::LanguageGroup::CClassifier;
using Image::LanguageGroup::CPatchClassificationResult;
using LObj::CArray;
using LObj::CPtr;
using TestSupport::ExpectInternalError;

namespace {

// One constant object serves all the tests, so no result may depend on an earlier call.
const CClassifier classifier;

// Sends the network through its stored form and back, so the tests run on a network that was
// really read.
CPtr<IStorage> loaded(const Image::Cnn::CNetworkStorage& storage)
{
	return CnnTest::LoadedModel(CnnTest::StoredModel(storage));
}

// The same level in each pixel makes the mean known in advance: level / 255.
CPtr<const IImage> patch(int level)
{
	return TestImages::GrayImage(256, 256, [level](int, int) { return level; });
}

// Population standard deviation, computed plainly.
template <class T> double deviationOf(const T& values)
{
	// Sums in double although the scores are floats, which keeps the reference more exact than the
	// value it checks.
	double mean = 0;
	for (const float value : values) {
		mean += value;
	}
	mean /= values.size();
	double variance = 0;
	for (const float value : values) {
		variance += (value - mean) * (value - mean);
	}
	return std::sqrt(variance / values.size());
}

// Compares for exact equality, with no tolerance: both ways of calling have to give the same
// floats. The features are copied into vectors to be compared by content.
void expectEqualResults(const CPatchClassificationResult& one, const CPatchClassificationResult& other)
{
	EXPECT_EQ(one.LanguageGroupScores, other.LanguageGroupScores);
	EXPECT_EQ(one.LanguageGroupDeviation, other.LanguageGroupDeviation);
	EXPECT_EQ(std::vector<float>(one.LanguageGroupFeatures.begin(), one.LanguageGroupFeatures.end()),
	          std::vector<float>(other.LanguageGroupFeatures.begin(), other.LanguageGroupFeatures.end()));
	EXPECT_EQ(one.TextSizeScores, other.TextSizeScores);
	EXPECT_EQ(one.TextSizeClass, other.TextSizeClass);
	EXPECT_EQ(one.TextSizeDeviation, other.TextSizeDeviation);
	EXPECT_EQ(std::vector<float>(one.TextSizeFeatures.begin(), one.TextSizeFeatures.end()),
	          std::vector<float>(other.TextSizeFeatures.begin(), other.TextSizeFeatures.end()));
}

} // namespace

TEST(LanguageGroupClassifierTests, PatchScoresFeaturesAndTextSizeFromTheNetwork)
{
	const CPtr<IStorage> net = loaded(*LanguageGroupTest::PatchNetwork());
	// The network averages in single precision: a relative error near 1e-4 on 65536 pixels.
	const double tolerance = 1e-3;
	// The levels give a mean m of 0, 0.2 and 1.
	for (const int level : {0, 51, 255}) {
		const CPatchClassificationResult result = classifier.ClassifyPatch(patch(level).Ptr(), net.Ptr());
		const double m = level / 255.0;
		for (int i = 0; i < 15; i++) {
			// For level 51 and i = 4 the score is 5 · 0.2 / 10 + 0.04 = 0.14, and the feature
			// below it is 4.2.
			EXPECT_NEAR(result.LanguageGroupScores[i], (i + 1) * m / 10 + i / 100.0, tolerance) << i;
			EXPECT_NEAR(result.LanguageGroupFeatures[i], m + i, tolerance) << i;
		}
		EXPECT_EQ(result.LanguageGroupFeatures.Size(), 15);
		EXPECT_NEAR(result.LanguageGroupDeviation, deviationOf(result.LanguageGroupScores), 1e-5);
		EXPECT_NEAR(result.TextSizeScores[0], 1 - m, tolerance);
		// The score of class 0 is 1 - m. It wins at 1 and 0.8, but falls to 0 on the white patch,
		// where class 3 takes over.
		EXPECT_EQ(result.TextSizeClass, level == 255 ? 3 : 0);
		EXPECT_NEAR(result.TextSizeDeviation, deviationOf(result.TextSizeScores), 1e-5);
		ASSERT_EQ(result.TextSizeFeatures.Size(), 4);
		EXPECT_NEAR(result.TextSizeFeatures[3], m - 3, tolerance);
	}
}

TEST(LanguageGroupClassifierTests, TextSizeTiesGoToTheLowerClassAndEqualScoresHaveNoDeviation)
{
	const std::vector<std::pair<std::vector<float>, int>> cases = {
	    {{0, 0.2f, 0.2f, 0.6f}, 3}, {{0.5f, 0.5f, 0, 0}, 0}, {{0, 0.7f, 0.7f, 0.7f}, 1}, {{0, 0, 0, 0}, 0}};
	for (const auto& [textSizes, expected] : cases) {
		// 15 scores of 0.1 sum to a variance slightly below 0 in single precision.
		const CPtr<IStorage> net =
		    loaded(*LanguageGroupTest::ConstantPatchNetwork(std::vector<float>(15, 0.1f), textSizes));
		const CPatchClassificationResult result = classifier.ClassifyPatch(patch(100).Ptr(), net.Ptr());
		// The first of several equal maxima wins: three scores of 0.7 from class 1 on give class
		// 1, and four zeros give class 0.
		EXPECT_EQ(result.TextSizeClass, expected) << textSizes[0] << " " << textSizes[1];
		// The root of a variance slightly below 0 would be NaN, which equals nothing. Exact
		// equality with 0 therefore shows that the variance is kept from going negative.
		EXPECT_EQ(result.LanguageGroupDeviation, 0.0);
	}
}

TEST(LanguageGroupClassifierTests, BatchGivesThePerPatchResults)
{
	const TestSupport::CPatternsFolder folder("LanguageGroupClassifierTests");
	// Has to come before the calls below: GetClassificationNet and the ClassifyPatch without a
	// network take the model from this folder, under this file name.
	Image::Cnn::WriteCnnModel(*LanguageGroupTest::PatchNetwork(),
	                          folder.Path("Image.PatchLanguageGroupsClassifier.cnnmodel"));
	const CArray<CPtr<const IImage>> patches = {patch(0), patch(200), patch(255)};
	CArray<CClassifiedPatch> results;
	// The caller sizes the results beforehand; ClassifyPatches fills the entries and refuses an
	// array of another size.
	results.SetSize(patches.Size());
	classifier.ClassifyPatches(patches, classifier.GetClassificationNet().Ptr(), results);
	for (int i = 0; i < patches.Size(); i++) {
		expectEqualResults(results[i].Result, classifier.ClassifyPatch(patches[i].Ptr()));
	}
	// Patches of different lightness must differ in their scores, or the comparison above would
	// prove little.
	EXPECT_NE(results[0].Result.LanguageGroupScores, results[1].Result.LanguageGroupScores);
}

TEST(LanguageGroupClassifierTests, BrokenContracts)
{
	const CPtr<IStorage> net = loaded(*LanguageGroupTest::PatchNetwork());
	// This network and the next two each break one expectation: 14 groups instead of 15, 3 text
	// sizes instead of 4, and no features at all.
	const CPtr<IStorage> fourteenGroups = loaded(*LanguageGroupTest::PatchNetwork(14, 4));
	const CPtr<IStorage> threeSizes = loaded(*LanguageGroupTest::PatchNetwork(15, 3));
	const CPtr<IStorage> noFeatures = loaded(*LanguageGroupTest::HeadsNetwork(
	    "Image", 1, {{"LanguageGroup", std::vector<float>(15, 0.f), std::vector<float>(15, 0.f)}}, true));
	const CPtr<const IImage> gray = patch(10);
	ExpectInternalError([&] { classifier.ClassifyPatch(nullptr, net.Ptr()); }, "patch != nullptr");
	ExpectInternalError([&] { classifier.ClassifyPatch(gray.Ptr(), nullptr); }, "net != nullptr");
	ExpectInternalError([&] { classifier.ClassifyPatch(gray.Ptr(), fourteenGroups.Ptr()); }, "channels ==");
	ExpectInternalError([&] { classifier.ClassifyPatch(gray.Ptr(), threeSizes.Ptr()); }, "channels ==");
	ExpectInternalError([&] { classifier.ClassifyPatch(gray.Ptr(), noFeatures.Ptr()); }, "blob != nullptr");

	const CArray<CPtr<const IImage>> patches = {gray, gray};
	CArray<CClassifiedPatch> results;
	// The right size for two patches, so that the check reached is the one on the network's
	// channels.
	results.SetSize(2);
	ExpectInternalError([&] { classifier.ClassifyPatches(patches, threeSizes.Ptr(), results); },
	                    "channels ==");
	results.SetSize(1);
	ExpectInternalError([&] { classifier.ClassifyPatches(patches, net.Ptr(), results); },
	                    "results.Size() == patches.Size()");
	// With both arrays empty their sizes agree, which leaves the empty batch as the reason for the
	// failure.
	results.SetSize(0);
	ExpectInternalError([&] { classifier.ClassifyPatches({}, net.Ptr(), results); }, "!patches.IsEmpty()");
}
