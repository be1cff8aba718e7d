/*
 * Checks the text fragment classifier, first on scripted networks and then on the shipped one. A
 * scripted network has zero weights, so its bias comes out as the prediction and each case fixes
 * the scores exactly. The model is written into a patterns folder before a classifier is created,
 * and the shared patterns manager is released after each such change. The log text is checked on a
 * result filled in by hand, with no network involved.
 */
#include "OrientationTestFragments.h"

#include <LanguageGroupTestNetworks.h>
#include <TextFragmentOrientationClassifier.h>

#include <InternalErrors.h>
#include <ModelPackage.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/TextFragmentOrientationClassifier.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using Image::CFragmentOrientation;
using Image::ITextFragmentOrientationClassifer;
using LObj::CPtr;
using TestSupport::ExpectInternalError;

namespace {

CPtr<ITextFragmentOrientationClassifer> createdClassifier()
{
	return LObj::CheckedCast<ITextFragmentOrientationClassifer>(
	    LObj::DoCreateObject(L"Image.Analysis.FragmentOrientationClassifier"));
}

// A fragment network that answers the probabilities whatever it sees.
void writeScriptedNetwork(const TestSupport::CPatternsFolder& folder, const std::vector<float>& probabilities,
                          const char* output = "Prediction")
{
	// The answer is 0 * mean + bias with no normalisation after it, so the scores need not sum to
	// 1 and their number may differ from four.
	Image::Cnn::WriteCnnModel(
	    *LanguageGroupTest::HeadsNetwork(
	        "image", 1, {{output, std::vector<float>(probabilities.size(), 0.f), probabilities}}, true),
	    folder.Path("Image.TextFragmentOrientationClassifier.cnnmodel"));
	// Has to follow the write: once released, the manager cannot hand the next classifier a
	// network loaded for an earlier case.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

} // namespace

// The threshold is inclusive and applies to the best score: 0.85 is accepted, 0.8499 gives -1. The
// tie of 0.9 between classes 2 and 3 goes to the lower index.
TEST(FragmentOrientationClassifierTests, BestClassFromItsThresholdOnWithTheProbabilitiesKept)
{
	const TestSupport::CPatternsFolder folder("FragmentOrientationClassifierTests");
	const CPtr<Image::IImage> fragment = TestImages::GrayImage(80, 12, [](int x, int) { return x % 7 * 30; });
	struct CCase
	{
		std::array<float, 4> Probabilities;
		int Orientation;
	};
	for (const CCase& test : {CCase{{0.85f, 0.10f, 0.03f, 0.02f}, 0}, CCase{{0.8499f, 0.15f, 0, 0}, -1},
	                          CCase{{0.5f, 0.5f, 0, 0}, -1}, CCase{{0.1f, 0.1f, 0.9f, 0.9f}, 2},
	                          CCase{{0, 0, 0.05f, 0.95f}, 3}}) {
		writeScriptedNetwork(folder, {test.Probabilities.begin(), test.Probabilities.end()});
		const CFragmentOrientation result = createdClassifier()->Classify(fragment.Ptr());
		EXPECT_EQ(result.Orientation, test.Orientation) << test.Probabilities[0];
		// Exact float comparison works because zero weights leave the bias unchanged. A rejected
		// fragment must still report its scores.
		EXPECT_EQ(result.Probabilities, test.Probabilities);
	}
}

TEST(FragmentOrientationClassifierTests, OutputsOfAnotherShapeAndNullFragments)
{
	const TestSupport::CPatternsFolder folder("FragmentOrientationClassifierTests");
	const CPtr<Image::IImage> fragment = TestImages::GrayImage(80, 12, [](int, int) { return 0; });
	writeScriptedNetwork(folder, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f});
	ExpectInternalError([&] { createdClassifier()->Classify(fragment.Ptr()); },
	                    "GetObjectSize() == FragmentOrientationCount");
	writeScriptedNetwork(folder, {0.5f, 0.5f, 0});
	ExpectInternalError([&] { createdClassifier()->Classify(fragment.Ptr()); },
	                    "GetObjectSize() == FragmentOrientationCount");
	writeScriptedNetwork(folder, {1, 0, 0, 0}, "Orientation");
	ExpectInternalError([&] { createdClassifier()->Classify(fragment.Ptr()); }, "prediction != nullptr");
	// The network with the misnamed output is still in place, so this message also shows that the
	// fragment is checked before the prediction is looked up.
	ExpectInternalError([&] { createdClassifier()->Classify(nullptr); }, "fragment != nullptr");
}

TEST(FragmentOrientationClassifierTests, LogsTheResultWithEveryClass)
{
	CFragmentOrientation result;
	result.Orientation = 1;
	result.Probabilities = {0.25f, 0.5f, 0.125f, 0.125f};
	EXPECT_EQ(Image::CTextFragmentOrientationClassifier::LogPredictionResult(result),
	          L"Result = HorizontalInverted\n[\n0.250000 - HorizontalNormal\n0.500000 - HorizontalInverted\n"
	          L"0.125000 - VerticalNormal\n0.125000 - VerticalInverted\n]\n");
	result.Orientation = -1;
	EXPECT_TRUE(Image::CTextFragmentOrientationClassifier::LogPredictionResult(result).starts_with(
	    L"Result = Unknown\n"));
}

// The shipped network on pieces of lines of rendered pages that training never saw, each in the four
// turns: upright is HorizontalNormal, 180 degrees HorizontalInverted, a quarter counter-clockwise
// (cv::ROTATE_90_COUNTERCLOCKWISE, -90 degrees for the rotation service, which turns positive angles
// clockwise) VerticalNormal and a quarter clockwise VerticalInverted.
TEST(FragmentOrientationClassifierTests, TheShippedNetworkTellsTheTurnOfHeldOutFragments)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const CPtr<ITextFragmentOrientationClassifer> classifier = createdClassifier();
	std::array<int, 4> right{};
	std::array<int, 4> all{};
	for (const cv::Mat& piece : OrientationTest::HeldOutLinePieces(4)) {
		for (int turn = 0; turn < 4; turn++) {
			const CPtr<Image::IImage> fragment = TestImages::GrayImage(OrientationTest::Turned(piece, turn));
			// A rejected fragment has orientation -1, which equals no turn, and so counts as a
			// miss.
			right[turn] += classifier->Classify(fragment.Ptr()).Orientation == turn ? 1 : 0;
			all[turn]++;
		}
	}
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	for (int turn = 0; turn < 4; turn++) {
		// Keeps the rate below from resting on a small sample: with the minimum of 40 pieces, a
		// turn needs 36 right answers.
		ASSERT_GE(all[turn], 40);
		EXPECT_GE(right[turn], 0.9 * all[turn])
		    << "class " << turn << ": " << right[turn] << " of " << all[turn];
	}
}
