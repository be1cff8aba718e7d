// Find text on photo with the shipped scene-text classifiers, on drawn photographs.

#include <FindTextOnPhoto.h>

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <TextOnNaturalScenesFinderParams.h>
#include <ZoomOut.h>

#include <InternalErrors.h>
#include <ModelPackage.h>
#include <SceneTexts.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

namespace Image {

// Opens CFindTextOnPhoto::makeTextSizeEstimate to the tests, so that the limits of the size
// estimate can be checked on results filled in by hand, without an image. It stands outside the
// unnamed namespace so that another translation unit can name it.
class CFindTextOnPhotoTestAccess
{
public:
	static IFindTextOnPhoto::TTextSizeEstimate
	Estimate(const CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult& result)
	{
		return CFindTextOnPhoto::makeTextSizeEstimate(result);
	}
};

namespace {

using LObj::CPtr;

class FindTextOnPhotoTests : public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// The folder is set first and the manager released second: a manager object left by an
		// earlier suite in the same process would otherwise go on serving the patterns it has
		// loaded.
		ModelPackage::UsePatterns();
		CImageAnalysisPatternsManager::ReleaseObject();
	}
	static void TearDownTestSuite() { CImageAnalysisPatternsManager::ReleaseObject(); }

	// GoogleTest builds the fixture anew for each test, so no finder is shared between tests.
	// Creating it by its registered name exercises the registration as well.
	CPtr<IFindTextOnPhoto> finder = LObj::CheckedCast<IFindTextOnPhoto>(
	    LObj::DoCreateObject(L"Image.Analysis.FindTextOnPhoto", LObj::GetCurrentModuleHandle()));
};

// A 2000 x 1000 photograph of large dark words on a light texture and light words on a dark sign.
cv::Mat wordsPhotograph()
{
	TestSupport::CRenderedScene scene = TestSupport::TexturedScene({2000, 1000}, 170, 240, 11);
	// The dark sign spans x 120 to 1620 and y 560 to 890 and must be filled before PARKING is
	// drawn at (200, 790), or it would cover the word.
	TestSupport::FillBlock(scene, {120, 560, 1500, 330}, 30);
	TestSupport::DrawWord(scene, "MARKET", {150, 260}, 5.0, 12, 25, false);
	TestSupport::DrawWord(scene, "HALL", {1150, 260}, 5.0, 12, 40, false);
	TestSupport::DrawWord(scene, "PARKING", {200, 790}, 4.5, 11, 230, true);
	cv::Mat colour;
	cv::cvtColor(scene.Gray, colour, cv::COLOR_GRAY2BGR);
	return colour;
}

// Sets just the two parameters the tests vary; the others keep the values of a new object.
CPtr<CTextOnNaturalScenesFinderParams> paramsWith(int factor, bool omit)
{
	CPtr<CTextOnNaturalScenesFinderParams> params(new CTextOnNaturalScenesFinderParams);
	params->SetDownscaleFactor(factor);
	params->SetOmitNormalizedImages(omit);
	return params;
}

// Applies a projective matrix to a column vector (x, y, 1) and divides by the third coordinate, so
// the point must not lie where that coordinate is 0.
CFPoint mapped(const LObj::CMatrix<double, 3, 3>& m, const CFPoint& p)
{
	const double w = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2);
	return CFPoint((m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)) / w,
	               (m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)) / w);
}

TEST_F(FindTextOnPhotoTests, BlankPhotographKeepsTheEstimate)
{
	LObj::CArray<CTextAreaOnPhoto> areas;
	// A stale record and an estimate other than TSE_Unknown go in, to tell apart the two outputs:
	// the array is emptied when nothing is found, while the estimate is left as the caller set it.
	areas.Add(CTextAreaOnPhoto());
	IFindTextOnPhoto::TTextSizeEstimate estimate = IFindTextOnPhoto::TSE_Large;
	const CPtr<IImage> gray = TestImages::GrayImage(cv::Mat(300, 400, CV_8UC1, cv::Scalar(128)));
	finder->FindTextAreasOnNaturalScenes(gray.Ptr(), paramsWith(1, false).Ptr(), areas, estimate);
	EXPECT_TRUE(areas.IsEmpty());
	EXPECT_EQ(estimate, IFindTextOnPhoto::TSE_Large);
}

TEST_F(FindTextOnPhotoTests, EstimateOfTheLetterSize)
{
	struct CCase
	{
		int Size;
		bool Stuck;
		bool MuchLarger;
		IFindTextOnPhoto::TTextSizeEstimate Expected;
	};
	// The rows bracket the limits: 9 is small and 10 medium, 35 is medium and 36 large. Either
	// flag raises the lower limit: 10 becomes small with stuck letters, 12 is small with much
	// larger word letters, and 13 is medium even with both. A size of -1 means that no size was
	// measured.
	const CCase cases[] = {
	    {-1, false, false, IFindTextOnPhoto::TSE_Unknown}, {9, false, false, IFindTextOnPhoto::TSE_Small},
	    {10, false, false, IFindTextOnPhoto::TSE_Medium},  {10, true, false, IFindTextOnPhoto::TSE_Small},
	    {12, false, true, IFindTextOnPhoto::TSE_Small},    {13, true, true, IFindTextOnPhoto::TSE_Medium},
	    {35, false, false, IFindTextOnPhoto::TSE_Medium},  {36, false, false, IFindTextOnPhoto::TSE_Large},
	};
	for (const CCase& test : cases) {
		CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult result;
		result.LetterSize = test.Size;
		result.HasStuckTogetherLetters = test.Stuck;
		result.IsWordsLetterSizeMuchLarger = test.MuchLarger;
		EXPECT_EQ(CFindTextOnPhotoTestAccess::Estimate(result), test.Expected) << test.Size;
	}
}

// Repeats by hand the steps expected of a downscale factor of 2 (gray, reduce, find with factor 1)
// and then requires the finder's records to be the same boxes, in the same order, with lengths
// doubled.
TEST_F(FindTextOnPhotoTests, RecordsOfAReducedPhotographInTheCallersCoordinates)
{
	const cv::Mat photograph = wordsPhotograph();
	const CPtr<IImage> image = TestImages::ColorImage(photograph);
	// What the finder reports on the photograph reduced by 2.
	const CPtr<IImage> gray = ConvertToGrayImage(image.Ptr(), nullptr);
	const CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(gray.Ptr(), 2));
	const CPtr<IImage> reduced = CreateImageServices()->CreateImage(zoom.Ptr(), 1000, 500, 150);
	CTextOnNaturalScenesFinder reference;
	reference.ProcessImage(reduced.Ptr(), paramsWith(1, true).Ptr(), nullptr, nullptr);
	LObj::CArray<CPtr<const CTextWordBoundingBox>> boxes;
	reference.GetTextRegions(boxes);
	ASSERT_GE(boxes.Size(), 2);

	// Leaving out the normalised images must change nothing but the images, so both settings are
	// held to the same boxes.
	for (const bool omit : {true, false}) {
		LObj::CArray<CTextAreaOnPhoto> areas;
		IFindTextOnPhoto::TTextSizeEstimate estimate = IFindTextOnPhoto::TSE_Unknown;
		finder->FindTextAreasOnNaturalScenes(image.Ptr(), paramsWith(2, omit).Ptr(), areas, estimate);
		// Stops the test on a mismatch, because the loop below indexes boxes by the position in
		// areas.
		ASSERT_EQ(areas.Size(), boxes.Size());
		EXPECT_EQ(estimate, IFindTextOnPhoto::TSE_Large);
		int light = 0;
		for (int i = 0; i < areas.Size(); i++) {
			const CTextAreaOnPhoto& area = areas[i];
			const CTextWordBoundingBox& box = *boxes[i];
			for (int k = 0; k < 4; k++) {
				EXPECT_DOUBLE_EQ(area.Quadrangle[k].x, 2 * box.Quadrangle[k].x);
				EXPECT_DOUBLE_EQ(area.Quadrangle[k].y, 2 * box.Quadrangle[k].y);
			}
			EXPECT_DOUBLE_EQ(area.LetterHeight, 2 * box.MeanLetterHeight);
			// Starts as the opposite of the expected answer, so a call that did not write it would
			// fail the check for a horizontal word below.
			bool vertical = true;
			const LObj::CSize size =
			    CTextOnNaturalScenesFinder::GetNormalizationProjectiveTransform(&box, vertical)
			        ->GetOutputSize();
			EXPECT_EQ(area.NormalizedSize, LObj::CSize(2 * size.cx, 2 * size.cy));
			EXPECT_EQ(area.IsVertical, vertical);
			EXPECT_FALSE(area.IsVertical);
			EXPECT_EQ(area.IsLightText, box.IsInverted);
			light += area.IsLightText ? 1 : 0;
			// Horizontal words run to the right.
			EXPECT_NEAR(area.DirectionX, 1, 0.01);
			EXPECT_NEAR(std::hypot(area.DirectionX, area.DirectionY), 1, 1e-9);
			// The base segments lie on the quadrangle's boundary, the upper one above the lower.
			EXPECT_LT(area.UpperBaseSegment[0].y + area.UpperBaseSegment[1].y,
			          area.LowerBaseSegment[0].y + area.LowerBaseSegment[1].y);
			// The matrix maps the quadrangle onto the upright rectangle of the normalised size.
			const double width = area.NormalizedSize.cx;
			const double height = area.NormalizedSize.cy;
			int cornersHit = 0;
			// No order of the corners is assumed: each mapped corner is compared with the four
			// corners of the rectangle, within 2.5 pixels, and four hits are expected in total.
			for (const CFPoint& corner : area.Quadrangle) {
				const CFPoint p = mapped(area.Transformation, corner);
				for (const CFPoint& target :
				     {CFPoint(0, 0), CFPoint(width, 0), CFPoint(width, height), CFPoint(0, height)}) {
					cornersHit += std::hypot(p.x - target.x, p.y - target.y) < 2.5 ? 1 : 0;
				}
			}
			EXPECT_EQ(cornersHit, 4);
			for (int r = 0; r < 3; r++) {
				for (int c = 0; c < 3; c++) {
					double product = 0;
					for (int k = 0; k < 3; k++) {
						// The product must be the identity itself and not a multiple of it,
						// although a projective matrix would map points alike at another scale.
						product += area.InverseTransformation(r, k) * area.Transformation(k, c);
					}
					EXPECT_NEAR(product, r == c ? 1 : 0, 1e-9);
				}
			}
			if (omit) {
				EXPECT_EQ(area.NormalizedImage, nullptr);
			} else {
				ASSERT_NE(area.NormalizedImage, nullptr);
				EXPECT_EQ(area.NormalizedImage->GetImageInfo()->GetWidth(), area.NormalizedSize.cx);
				EXPECT_EQ(area.NormalizedImage->GetImageInfo()->GetHeight(), area.NormalizedSize.cy);
			}
		}
		// Both kinds of word must be found, the light one on the sign and at least one dark one;
		// otherwise comparing IsLightText would prove little.
		EXPECT_GE(light, 1);
		EXPECT_LT(light, areas.Size());
	}
}

TEST_F(FindTextOnPhotoTests, QuickTestIsTheFinders)
{
	const CPtr<IImage> photograph = TestImages::ColorImage(wordsPhotograph());
	const CPtr<IImage> blank = TestImages::GrayImage(cv::Mat(300, 400, CV_8UC1, cv::Scalar(128)));
	for (const IImage* image : {photograph.Ptr(), blank.Ptr()}) {
		for (const double seed : {0.3, 1.0}) {
			// A new reference for each call, so that nothing one search leaves behind can affect
			// the next.
			CTextOnNaturalScenesFinder reference;
			EXPECT_EQ(finder->DetectTextOnNaturalScenesImage(image, seed),
			          !reference.IsThereTextOnImage(image, seed).IsRectEmpty());
		}
	}
	// Agreement alone would also hold if both sides gave the same answer for every image, so the
	// two answers are pinned here.
	EXPECT_TRUE(finder->DetectTextOnNaturalScenesImage(photograph.Ptr(), 1.0));
	EXPECT_FALSE(finder->DetectTextOnNaturalScenesImage(blank.Ptr(), 1.0));
}

// Each call breaks one condition and keeps the other arguments valid; the text is a fragment of
// the condition that must fail.
TEST_F(FindTextOnPhotoTests, BadArguments)
{
	LObj::CArray<CTextAreaOnPhoto> areas;
	IFindTextOnPhoto::TTextSizeEstimate estimate = IFindTextOnPhoto::TSE_Unknown;
	const CPtr<IImage> gray = TestImages::GrayImage(cv::Mat(30, 40, CV_8UC1, cv::Scalar(128)));
	const CPtr<IImage> bw = TestImages::FromPicture({"#.", ".#"});
	TestSupport::ExpectInternalError(
	    [&] { finder->FindTextAreasOnNaturalScenes(nullptr, paramsWith(1, true).Ptr(), areas, estimate); },
	    "image != nullptr");
	TestSupport::ExpectInternalError(
	    [&] { finder->FindTextAreasOnNaturalScenes(bw.Ptr(), paramsWith(1, true).Ptr(), areas, estimate); },
	    "IF_Gray");
	TestSupport::ExpectInternalError(
	    [&] { finder->FindTextAreasOnNaturalScenes(gray.Ptr(), nullptr, areas, estimate); },
	    "params != nullptr");
	TestSupport::ExpectInternalError(
	    [&] {
		    // The image is 40 x 30, so 31 is the smallest factor above its shorter side.
		    finder->FindTextAreasOnNaturalScenes(gray.Ptr(), paramsWith(31, true).Ptr(), areas, estimate);
	    },
	    "factor <= std::min");
	TestSupport::ExpectInternalError([&] { finder->DetectTextOnNaturalScenesImage(bw.Ptr(), 1.0); },
	                                 "IF_Gray");
}

} // namespace
} // namespace Image
