// The shipped networks (models/) of the passport crop, on rendered spreads that training never saw
// (textured tables, white or dark scanner beds; other seeds than training's): the keypoint network of
// the default mode, the orientation and page-segmentation networks of modes 1 to 3, and the
// post-classifier on spreads and on images without a passport.

#include <ModelPackage.h>
#include <TextRenderer.h>

#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <PassportOrientationClassifier.h>

#include <Image/PassportCrop.h>
#include <Image/PassportHypothesisClassifier.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cmath>

namespace {

// The corners of each page, by keypoint, in the crop's corner order.
constexpr std::array<std::array<int, 4>, 2> pageKeypoints = {{{0, 5, 4, 1}, {1, 4, 3, 2}}};

// Every corner of the page within 3 % of the diagonal of the page the keypoints draw.
bool isNear(const Image::ICropHypothesis& page, const std::vector<cv::Point2f>& keypoints,
            const std::array<int, 4>& indices)
{
	const double diagonal = cv::norm(keypoints[indices[0]] - keypoints[indices[2]]);
	for (int corner = 0; corner < 4; corner++) {
		const LObj::CPoint found = page.GetCorner(corner);
		const cv::Point2f error = cv::Point2f(static_cast<float>(found.x), static_cast<float>(found.y)) -
		                          keypoints[indices[corner]];
		if (cv::norm(error) > 0.03 * diagonal) {
			return false;
		}
	}
	return true;
}

// Both pages found, each corner within 3 % of its page's diagonal.
bool isFound(const Image::IPassportCropHypothesis& pages, const std::vector<cv::Point2f>& keypoints)
{
	for (const Image::TPassportPage page : {Image::PP_First, Image::PP_Second}) {
		const Image::ICropHypothesis& quadrangle = *pages.GetPage(page);
		if (quadrangle.GetConfidence() <= 0 || !isNear(quadrangle, keypoints, pageKeypoints[page])) {
			return false;
		}
	}
	return true;
}

// The shipped package as the patterns folder, for the test's lifetime.
class ShippedPassportCrop : public testing::Test
{
protected:
	ShippedPassportCrop()
	{
		ModelPackage::UsePatterns();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	~ShippedPassportCrop() override
	{
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
	}

	const TextRender::CTextRenderer renderer;
	const LObj::CPtr<Image::IPassportCrop> crop =
	    LObj::CheckedCast<Image::IPassportCrop>(LObj::DoCreateObject(L"Image.Analysis.PassportCrop"));
};

TEST_F(ShippedPassportCrop, FindsThePagesOfHeldOutSpreads)
{
	const struct
	{
		TextRender::TKind Kind;
		Image::TPassportCropMode Mode;
		uint64_t FirstSeed;
		int Spreads;
		int Floor;
	} cases[] = {{TextRender::TKind::Passport, Image::PCM_Default, 990000, 20, 18},
	             {TextRender::TKind::Passport, Image::PCM_SegmentationPhoto, 3900000, 10, 9},
	             {TextRender::TKind::PassportScan, Image::PCM_SegmentationScan, 3910000, 4, 4}};
	for (const auto& test : cases) {
		SCOPED_TRACE(test.Mode);
		int found = 0;
		for (uint64_t seed = test.FirstSeed; seed < test.FirstSeed + test.Spreads; seed++) {
			const TextRender::CSample spread = renderer.Render(test.Kind, seed);
			found +=
			    isFound(*crop->Crop(TestImages::ColorImage(spread.Image).Ptr(), test.Mode), spread.Keypoints)
			        ? 1
			        : 0;
		}
		EXPECT_GE(found, test.Floor) << found << " of " << test.Spreads << " spreads found";
	}
}

// How many quarters clockwise the renderer turned the spread: page 0's far edge (keypoint 0 to 5)
// runs rightwards upright.
int quarterTurns(const std::vector<cv::Point2f>& keypoints)
{
	const cv::Point2f edge = keypoints[5] - keypoints[0];
	return static_cast<int>(std::lround(std::atan2(edge.y, edge.x) / (M_PI / 2)) + 4) % 4;
}

TEST_F(ShippedPassportCrop, OrientationTellsTheQuarterTurnOfHeldOutSpreads)
{
	const LObj::CPtr<Image::CPassportOrientationClassifier> classifier =
	    LObj::CheckedCast<Image::CPassportOrientationClassifier>(
	        LObj::DoCreateObject(L"Image.Analysis.PassportOrientationClassifier"));
	int spreads = 0;
	int right = 0;
	for (const auto& [kind, firstSeed] : {std::pair{TextRender::TKind::Passport, uint64_t{3920000}},
	                                      std::pair{TextRender::TKind::PassportScan, uint64_t{3930000}}}) {
		for (uint64_t seed = firstSeed; seed < firstSeed + 4; seed++) {
			const TextRender::CSample spread = renderer.Render(kind, seed);
			cv::Mat turned = spread.Image;
			// Each spread in its own turn and three more, a quarter clockwise each; the class is the
			// quarters that turn it upright (the rotation service's positive sense).
			for (int extra = 0; extra < 4; extra++) {
				const int expected = (4 - (quarterTurns(spread.Keypoints) + extra) % 4) % 4;
				right += classifier->GetOrientation(TestImages::ColorImage(turned).Ptr()) == expected ? 1 : 0;
				spreads++;
				cv::rotate(turned, turned, cv::ROTATE_90_CLOCKWISE);
			}
		}
	}
	EXPECT_GE(right, spreads - 1) << right << " of " << spreads << " turns right";
}

TEST_F(ShippedPassportCrop, PostClassifierKeepsSpreadsAndRefusesImagesWithoutAPassport)
{
	const LObj::CPtr<Image::IPassportHypothesisClassifier> classifier =
	    LObj::CheckedCast<Image::IPassportHypothesisClassifier>(
	        LObj::DoCreateObject(L"Image.Analysis.PassportHypothesisClassifier"));
	// The keypoint crop's spread judged: 0 a passport, 2 none; a fallback spread has no pages to judge.
	const auto judged = [&](const cv::Mat& pixels) {
		const LObj::CPtr<Image::IImage> image = TestImages::ColorImage(pixels);
		const LObj::CPtr<Image::IPassportCropHypothesis> pages = crop->Crop(image.Ptr(), Image::PCM_Default);
		if (pages->GetPage(Image::PP_First)->GetConfidence() == 0) {
			return 2;
		}
		const int type = classifier->Classify(image.Ptr(), pages.Ptr())->GetHypothsisType();
		EXPECT_NE(type, 1) << "a type the crop gives no meaning";
		return type;
	};
	int kept = 0;
	for (uint64_t seed = 3940000; seed < 3940010; seed++) {
		kept += judged(renderer.Render(TextRender::TKind::Passport, seed).Image) == 0 ? 1 : 0;
	}
	EXPECT_GE(kept, 9) << kept << " of 10 spreads kept";

	// A rendered page scan, opencv-doc's street photograph, photo scenes and single cards.
	std::vector<cv::Mat> others = {renderer.Render(TextRender::TKind::Page, 3950000).Image,
	                               cv::imread("/usr/share/doc/opencv-doc/examples/text/scenetext01.jpg")};
	for (uint64_t seed = 3950001; seed < 3950005; seed++) {
		others.push_back(renderer.Render(TextRender::TKind::Page, seed).Image);
		others.push_back(renderer.Render(TextRender::TKind::IdCards, seed).Image);
	}
	ASSERT_FALSE(others[1].empty()) << "opencv-doc's street photograph is missing";
	int refused = 0;
	for (const cv::Mat& image : others) {
		refused += judged(image) == 2 ? 1 : 0;
	}
	EXPECT_GE(refused, static_cast<int>(others.size()) - 1)
	    << refused << " of " << others.size() << " refused";
}

} // namespace
