// The shipped keypoint network (models/) behind the passport crop's default mode, on rendered spreads
// that training never saw (textured tables; other seeds than training's).

#include <ModelPackage.h>
#include <TextRenderer.h>

#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <Image/PassportCrop.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <array>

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

TEST(ShippedPassportCrop, FindsThePagesOfHeldOutSpreads)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const TextRender::CTextRenderer renderer;
	const LObj::CPtr<Image::IPassportCrop> crop =
	    LObj::CheckedCast<Image::IPassportCrop>(LObj::DoCreateObject(L"Image.Analysis.PassportCrop"));
	int spreads = 0;
	int found = 0;
	for (uint64_t seed = 990000; seed < 990020; seed++) {
		const TextRender::CSample spread = renderer.Render(TextRender::TKind::Passport, seed);
		const LObj::CPtr<Image::IPassportCropHypothesis> pages =
		    crop->Crop(TestImages::ColorImage(spread.Image).Ptr(), Image::PCM_Default);
		bool near = true;
		for (const Image::TPassportPage page : {Image::PP_First, Image::PP_Second}) {
			const Image::ICropHypothesis& quadrangle = *pages->GetPage(page);
			near = near && quadrangle.GetConfidence() > 0 &&
			       isNear(quadrangle, spread.Keypoints, pageKeypoints[page]);
		}
		spreads++;
		found += near ? 1 : 0;
	}
	EXPECT_GE(found, spreads * 9 / 10) << found << " of " << spreads << " spreads found";
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
}

} // namespace
