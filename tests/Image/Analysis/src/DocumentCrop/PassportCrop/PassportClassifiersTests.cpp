/*
 * Runs the orientation classifier and the post-classifier of passport hypotheses on networks that
 * answer with fixed scores, so the expected class follows from the numbers in the test. A test
 * writes a network into its own patterns folder under the file name the classifier looks for,
 * releases the patterns manager, and then classifies an image. The hypothesis tests share a
 * painted spread of two pages whose corners are also stored in a hypothesis, which lets them check
 * the cut image and its converter against known colours and points. Wrong networks and null images
 * must end in the expected check errors.
 */
#include <PassportCropHypothesis.h>
#include <PassportHypothesisClassifier.h>
#include <PassportOrientationClassifier.h>

#include <CheckErrors.h>
#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <Image/Cnn/Metaparams.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using namespace Image;
using TestSupport::ExpectInternalError;

// The value stays text, so a test can also pass something that is no number. Callers take Ptr() of
// the returned temporary inside a call; it lives until that full expression ends.
LObj::CPtr<Cnn::CKeyValueMetaparams> offset(const wchar_t* value)
{
	LObj::CPtr<Cnn::CKeyValueMetaparams> metaparams(new Cnn::CKeyValueMetaparams);
	metaparams->SetValue(L"Offset", value);
	return metaparams;
}

// Overwrites a model of the same name in the folder, so one test can serve several networks in
// turn. With metaparams left null the network is built without them, which one error case below
// relies on.
void serve(const TestSupport::CPatternsFolder& folder, const char* name, const std::vector<float>& scores,
           const LObj::IObject* metaparams = nullptr)
{
	Cnn::WriteCnnModel(*CnnTest::ConstantScoresNetwork(scores, metaparams), folder.Path(name));
}

TEST(PassportOrientationClassifier, LargestScoreWithTiesToTheLowerClass)
{
	const TestSupport::CPatternsFolder folder("PassportOrientationTests");
	const LObj::CPtr<IImage> colour =
	    TestImages::ColorImage(cv::Mat(90, 120, CV_8UC3, cv::Scalar(10, 200, 30)));
	struct CCase
	{
		// In the second case classes 0 and 1 tie at 0.4 and 0 is expected; in the third, 1 and 2
		// tie at 0.3 and 1 is expected.
		std::vector<float> Scores;
		int Orientation;
	};
	for (const CCase& test : {CCase{{0.1f, 0.7f, 0.1f, 0.1f}, 1}, CCase{{0.4f, 0.4f, 0.1f, 0.1f}, 0},
	                          CCase{{0.2f, 0.3f, 0.3f, 0.2f}, 1}, CCase{{0.1f, 0.1f, 0.1f, 0.7f}, 3}}) {
		serve(folder, "PassportOrientation.cnnmodel", test.Scores);
		CImageAnalysisPatternsManager::ReleaseObject();
		const LObj::CPtr<LObj::IObject> object =
		    LObj::DoCreateObject(L"Image.Analysis.PassportOrientationClassifier");
		// The registry hands out a plain object; the cast shows that the registered name builds
		// this very class and gives access to GetOrientation.
		auto* classifier = dynamic_cast<CPassportOrientationClassifier*>(object.Ptr());
		ASSERT_NE(classifier, nullptr);
		EXPECT_EQ(classifier->GetOrientation(colour.Ptr()), test.Orientation) << test.Scores[0];
		// The same object must answer the same again, so nothing kept from the first run may
		// change the result.
		EXPECT_EQ(classifier->GetOrientation(colour.Ptr()), test.Orientation) << "a second run";
	}
	// One score too many for four orientations: the count must be refused, although a largest
	// score (0.3 at index 2) could still be found.
	serve(folder, "PassportOrientation.cnnmodel", {0.1f, 0.2f, 0.3f, 0.2f, 0.2f});
	CImageAnalysisPatternsManager::ReleaseObject();
	CPassportOrientationClassifier five;
	ExpectInternalError([&] { five.GetOrientation(colour.Ptr()); }, "GetDataSize() == 4");
	ExpectInternalError([&] { five.GetOrientation(nullptr); }, "image != nullptr");
}

// Two pages of a spread on a white desk, and their hypothesis.
struct CSpread
{
	cv::Mat Pixels = cv::Mat(400, 600, CV_8UC3, cv::Scalar(255, 255, 255));
	LObj::CPtr<IPassportCropHypothesis> Hypothesis = LObj::CheckedCast<IPassportCropHypothesis>(
	    LObj::DoCreateObject(L"Image.Analysis.PassportCropHypothesis"));

	CSpread()
	{
		// Corners run clockwise from the top left, the order in which they become corners 0 to 3
		// of the hypothesis.
		const std::vector<std::vector<cv::Point>> pages = {{{40, 50}, {290, 60}, {285, 370}, {45, 360}},
		                                                   {{300, 60}, {560, 50}, {555, 360}, {305, 370}}};
		for (int page = 0; page < 2; page++) {
			cv::fillConvexPoly(Pixels, pages[page],
			                   page == 0 ? cv::Scalar(30, 60, 200) : cv::Scalar(200, 60, 30));
			for (int i = 0; i < 4; i++) {
				// GetPage gives the page held by the hypothesis, not a copy, so setting a corner
				// on it changes the hypothesis itself. The confidences stay as created.
				Hypothesis->GetPage(static_cast<TPassportPage>(page))
				    ->SetCorner(i, LObj::CPoint(pages[page][i].x, pages[page][i].y));
			}
		}
	}
};

// The steps of the post-classifier made reachable for their edge cases.
class CSteps : public CPassportHypothesisClassifier
{
public:
	using CPassportHypothesisClassifier::createPassportImage;
	using CPassportHypothesisClassifier::prepareImage;
};

TEST(PassportHypothesisClassifier, TypesFromTheThreeScores)
{
	const TestSupport::CPatternsFolder folder("PassportHypothesisClassifierTests");
	const CSpread spread;
	const LObj::CPtr<IImage> image = TestImages::ColorImage(spread.Pixels);
	const LObj::CPtr<IPassportHypothesisClassifier> classifier =
	    LObj::CheckedCast<IPassportHypothesisClassifier>(
	        LObj::DoCreateObject(L"Image.Analysis.PassportHypothesisClassifier"));
	ASSERT_NE(classifier, nullptr);
	struct CCase
	{
		// The expected type is the index of the largest score, and the lower index on a tie: 0.4,
		// 0.2, 0.4 gives 0. The scores need not add up to 1, as 0.001, 0.5, 0.2 shows.
		std::vector<float> Scores;
		int Type;
	};
	for (const CCase& test :
	     {CCase{{0.3f, 0.3f, 0.4f}, 2}, CCase{{0.5f, 0.45f, 0.05f}, 0}, CCase{{0.0005f, 0.99f, 0.0095f}, 1},
	      CCase{{0.4f, 0.2f, 0.4f}, 0}, CCase{{0.001f, 0.5f, 0.2f}, 1}}) {
		// Loaded on every call: no release of the manager between the networks.
		serve(folder, "Image.PassportCrop.PostClassifier.cnnmodel", test.Scores, offset(L"0.1").Ptr());
		CImageAnalysisPatternsManager::ReleaseObject();
		const LObj::CPtr<IPassportHypothesisClassificationResult> result =
		    classifier->Classify(image.Ptr(), spread.Hypothesis.Ptr());
		EXPECT_EQ(result->GetHypothsisType(), test.Type) << test.Scores[0] << " " << test.Scores[2];
		// The two pages without the margin, mapped back onto the spread.
		const LObj::CPtr<IImage> passport = result->GetPassportImage();
		ASSERT_NE(passport, nullptr);
		const cv::Mat pixels = TestImages::MatOf(passport.Ptr()).clone();
		// The pages lie side by side at one width, so the second starts at half the columns.
		const int pageWidth = pixels.cols / 2;
		for (int page = 0; page < 2; page++) {
			// Ten pixels are left out on each side of the page, which keeps blended border pixels
			// out of the mean.
			const cv::Scalar mean =
			    cv::mean(pixels(cv::Rect(page * pageWidth + 10, 10, pageWidth - 20, pixels.rows - 20)));
			EXPECT_NEAR(cv::norm(mean - (page == 0 ? cv::Scalar(30, 60, 200) : cv::Scalar(200, 60, 30))), 0,
			            3);
		}
		// The top left of the second page in the cut image. Converted back, it must land on corner
		// 0 of that page, drawn at (300, 60).
		CFPoint corner(pageWidth, 0);
		result->GetConverter()->ConvertPoint(corner, true);
		EXPECT_NEAR(corner.x, 300, 1.5);
		EXPECT_NEAR(corner.y, 60, 1.5);
	}
}

TEST(PassportHypothesisClassifier, MarginCutAndDeclinedSpreads)
{
	const TestSupport::CPatternsFolder folder("PassportHypothesisClassifierTests");
	const CSpread spread;
	const LObj::CPtr<IImage> image = TestImages::ColorImage(spread.Pixels);
	const CSteps steps;

	// Offset 0: the prepared image itself, the cut still appended.
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<IImage> prepared =
	    steps.prepareImage(image.Ptr(), spread.Hypothesis.Ptr(), offset(L"0").Ptr(), converter.Ptr());
	ASSERT_NE(prepared, nullptr);
	// Counted after the preparation, so the check below sees just the step that the cut adds.
	const int steps0 = converter->GetStepCount();
	const LObj::CPtr<IImage> whole =
	    steps.createPassportImage(prepared.Ptr(), offset(L"0").Ptr(), converter.Ptr());
	EXPECT_EQ(converter->GetStepCount(), steps0 + 1);
	EXPECT_EQ(cv::norm(TestImages::MatOf(whole.Ptr()), TestImages::MatOf(prepared.Ptr()), cv::NORM_INF), 0);

	// A margin larger than half a side leaves a cut of no rows at (m, m), which is no image; the
	// spreads of the two-page cut never get there, as their margin is the one cut off.
	const LObj::CPtr<IImage> wide = TestImages::ColorImage(cv::Mat(40, 200, CV_8UC3, cv::Scalar(9, 9, 9)));
	// Here m = round(240 x 0.25 / 2) = 30, while half of the 40 rows is 20, so the top of the cut
	// would lie below its bottom.
	ExpectInternalError([&] { steps.createPassportImage(wide.Ptr(), offset(L"0.25").Ptr(), nullptr); },
	                    "IntersectRect");
	const LObj::CPtr<IImage> narrower = steps.createPassportImage(wide.Ptr(), offset(L"0.15").Ptr(), nullptr);
	// m = round(240 x 0.15 / 2) = 18: columns 18 .. 182, rows 18 .. 22.
	EXPECT_EQ(narrower->GetImageInfo()->GetWidth(), 164);
	EXPECT_EQ(narrower->GetImageInfo()->GetHeight(), 4);

	// Pages outside the image: type 2, nothing cut, no network run (this one fails on any image).
	Cnn::WriteCnnModel(*CnnTest::FailingImageNetwork(offset(L"0.1").Ptr()),
	                   folder.Path("Image.PassportCrop.PostClassifier.cnnmodel"));
	CImageAnalysisPatternsManager::ReleaseObject();
	// The image is 600 pixels wide, so x = 700 lies outside. The spread is const, but its pointer
	// still leads to a page that can be changed.
	spread.Hypothesis->GetPage(PP_Second)->SetCorner(1, {700, 50});
	const LObj::CPtr<IPassportHypothesisClassificationResult> declined =
	    steps.Classify(image.Ptr(), spread.Hypothesis.Ptr());
	EXPECT_EQ(declined->GetHypothsisType(), 2);
	EXPECT_EQ(declined->GetPassportImage(), nullptr);
	EXPECT_EQ(declined->GetConverter(), nullptr);
}

TEST(PassportHypothesisClassifier, BrokenNetworks)
{
	const TestSupport::CPatternsFolder folder("PassportHypothesisClassifierTests");
	const CSpread spread;
	const LObj::CPtr<IImage> image = TestImages::ColorImage(spread.Pixels);
	const CSteps classifier;
	const char* const name = "Image.PassportCrop.PostClassifier.cnnmodel";
	// The offset is valid here, so the number of scores is the one thing wrong with the network.
	serve(folder, name, {0.1f, 0.2f, 0.3f, 0.4f}, offset(L"0.1").Ptr());
	CImageAnalysisPatternsManager::ReleaseObject();
	ExpectInternalError([&] { classifier.Classify(image.Ptr(), spread.Hypothesis.Ptr()); },
	                    "GetDataSize() == 3");
	serve(folder, name, {0.1f, 0.2f, 0.3f}, offset(L"wide").Ptr());
	CImageAnalysisPatternsManager::ReleaseObject();
	// The offset comes with the network file: a text that is no number is the invalid-value error.
	TestSupport::ExpectCheckError([&] { classifier.Classify(image.Ptr(), spread.Hypothesis.Ptr()); },
	                              LObj::ERR_INVALID_STRING_VALUE, LObj::CUnicodeString(L"wide"));
	serve(folder, name, {0.1f, 0.2f, 0.3f}, nullptr);
	CImageAnalysisPatternsManager::ReleaseObject();
	ExpectInternalError([&] { classifier.Classify(image.Ptr(), spread.Hypothesis.Ptr()); },
	                    "metaparams != nullptr");
	// The network without metaparams is still in the folder, so this also fixes the order: the
	// image is checked before the metaparams are missed.
	ExpectInternalError([&] { classifier.Classify(nullptr, spread.Hypothesis.Ptr()); }, "image != nullptr");
}

} // namespace
