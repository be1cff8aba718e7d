// The whole build: patterns from photographs of one logo (and one odd image), found by the finder.

#include "LogoPatternBuilderTestAccess.h"
#include "LogoScenes.h"

#include <InternalErrors.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Access = Image::CLogoPatternBuilderTestAccess;
using Image::CLogoPatternBuilder;
using Image::CLogoPatternBuilderParams;

// The training images get the ids 10 to 14; the fourth shows another logo.
constexpr int FirstId = 10;
// FirstId + 3, because ids are handed out in scene order from index 0.
constexpr int OddImageId = 13;

LObj::CPtr<Image::IRegion> rectRegion(const LObj::CRect& rect)
{
	const LObj::CPtr<Image::IRegion> region = Image::CreateRegion();
	region->SetRect(rect);
	return region;
}

// Maps a point of a logo image by the placement's matrix, or back.
cv::Point2d place(const cv::Mat& logo, const LogoScenes::CPlacement& placement, const cv::Point2d& point,
                  bool inverse)
{
	// The matrix is 2 by 3, with the shift in the third column. Inverting it in place lets the one
	// formula below serve both directions.
	cv::Mat matrix = LogoScenes::PlacementMatrix(logo, placement);
	if (inverse) {
		cv::invertAffineTransform(matrix, matrix);
	}
	return {matrix.at<double>(0, 0) * point.x + matrix.at<double>(0, 1) * point.y + matrix.at<double>(0, 2),
	        matrix.at<double>(1, 0) * point.x + matrix.at<double>(1, 1) * point.y + matrix.at<double>(1, 2)};
}

class LogoPatternBuilderBuildTest : public testing::TestWithParam<Image::TLogoPatternType>
{
};

TEST_P(LogoPatternBuilderBuildTest, BuildsAPatternTheFinderFindsAndSkipsTheOddImage)
{
	const std::vector<LogoScenes::CTrainingScene> scenes = LogoScenes::FiveTrainingScenes();
	CLogoPatternBuilder builder;
	std::vector<LObj::CPtr<Image::IImage>> images;
	for (size_t k = 0; k < scenes.size(); k++) {
		const std::array<int, 4>& area = scenes[k].Area;
		images.push_back(TestImages::GrayImage(scenes[k].Image));
		// Ids follow the scene index, so a training id minus FirstId leads back to its scene,
		// which the corner check below relies on.
		builder.AddTrainingImage(images.back().Ptr(), FirstId + static_cast<int>(k),
		                         rectRegion(LObj::CRect(area[0], area[1], area[2], area[3])).Ptr());
	}
	// The id -1 belongs to no added image, so the test asks the builder afterwards which reference
	// it used.
	ASSERT_TRUE(builder.BuildLogoPattern({GetParam(), 0.85}, L"logo", -1));
	EXPECT_EQ(builder.GetNumberOfSkippedImages(), 1);
	LObj::CArray<int> skipped;
	builder.GetSkippedImagesIds(skipped);
	ASSERT_EQ(skipped.Size(), 1);
	EXPECT_EQ(skipped[0], OddImageId);
	// Four usable images: two modifications each, none of the skipped one.
	EXPECT_EQ(Access::ModifiedImages(builder).size(), 8U);
	for (const auto& entry : Access::ModifiedImages(builder)) {
		EXPECT_NE(entry.second.TrainingImageId, OddImageId);
	}

	const LObj::CPtr<const Image::ILogoPattern> pattern = builder.GetLogoPattern();
	ASSERT_NE(pattern, nullptr);
	EXPECT_EQ(pattern->GetPatternType(), GetParam());
	EXPECT_EQ(pattern->GetLogoId(), LObj::CUnicodeString(L"logo"));
	ASSERT_NE(pattern->GetPatternImage(), nullptr);
	const int pictureWidth = pattern->GetPatternImage()->GetImageInfo()->GetWidth();
	const int pictureHeight = pattern->GetPatternImage()->GetImageInfo()->GetHeight();
	for (const Image::CDescribedPoint& point : pattern->GetPatternPoints()) {
		EXPECT_TRUE(point.Point.x >= 0 && point.Point.y >= 0 && point.Point.x < pictureWidth &&
		            point.Point.y < pictureHeight);
	}

	// Where the picture lies: its pixel (x, y) is the reference's prepared pixel (x − 1 + left, y − 1 + top).
	const CFRect rect = Access::SurroundingRect(builder, Access::AccumulatedPattern(builder).Ptr());
	const Access::CDetectionImage& reference =
	    Access::PreparedImages(builder).at(Access::ReferenceImageId(builder));
	const LogoScenes::CTrainingScene& referenceScene =
	    scenes[static_cast<size_t>(reference.TrainingImageId - FirstId)];

	// The page shows the reference's own logo under a new placement, so the true corners can be
	// computed by matrices, independently of the finder.
	const LogoScenes::CPlacement pagePlacement{1.2, 15, cv::Point2d(800, 600)};
	cv::Mat page = LogoScenes::Background(1600, 1200, 77);
	LogoScenes::DrawLogo(page, referenceScene.Logo, pagePlacement);
	const LObj::CPtr<Image::ILogoFinder> finder =
	    TestSupport::CreateRegistered<Image::ILogoFinder>(L"Image.Analysis.LogoFinder");
	finder->AddLogoPattern(1, pattern.Ptr());
	LObj::CArray<Image::CDetectedLogo> logos;
	finder->FindLogos(TestImages::GrayImage(page).Ptr(), Image::CLogoFinderParams(), logos);
	ASSERT_EQ(logos.Size(), 1);
	EXPECT_GE(logos[0].RasterCorrelation, 0.85);
	const CFPoint corners[] = {{0, 0},
	                           {double(pictureWidth), 0},
	                           {double(pictureWidth), double(pictureHeight)},
	                           {0, double(pictureHeight)}};
	for (int k = 0; k < 4; k++) {
		SCOPED_TRACE(k);
		// A corner passes from the picture to the prepared reference, the training photograph, the
		// logo and at last the page. With rect.left = 40, the picture's x = 0 becomes 39 in the
		// prepared image.
		CFPoint prepared(corners[k].x - 1 + rect.left, corners[k].y - 1 + rect.top);
		// Overwrites prepared with its position in the training photograph. This has to come
		// before the scene's placement is undone, which needs photograph pixels.
		reference.Converter->ConvertPoint(prepared, true);
		const cv::Point2d inLogo =
		    place(referenceScene.Logo, referenceScene.Placement, {prepared.x, prepared.y}, true);
		const cv::Point2d truth = place(referenceScene.Logo, pagePlacement, inLogo, false);
		// Quadrangle[k] is compared with corners[k], so the finder has to return the corners in
		// the picture's own order, starting at its (0, 0).
		EXPECT_NEAR(logos[0].Quadrangle[k].x, truth.x, 5);
		EXPECT_NEAR(logos[0].Quadrangle[k].y, truth.y, 5);
	}
}

INSTANTIATE_TEST_SUITE_P(Types, LogoPatternBuilderBuildTest,
                         testing::Values(Image::LPT_BRISK, Image::LPT_SIFT));

// The refused calls are, in order: a build with no images, a null image, a region reaching x = 210
// in an image 200 wide, a repeated id, a reference id that was not added, and a pattern type made
// by a cast.
TEST(LogoPatternBuilderTest, RefusesBadInputBeforePreparingAnyImage)
{
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(TestImages::Noise(200, 100, 1));
	CLogoPatternBuilder builder;
	TestSupport::ExpectInternalError([&] { builder.BuildLogoPattern({}, L"x", -1); }, "");
	TestSupport::ExpectInternalError([&] { builder.AddTrainingImage(nullptr, 1, nullptr); }, "");
	TestSupport::ExpectInternalError(
	    [&] { builder.AddTrainingImage(image.Ptr(), 1, rectRegion(LObj::CRect(150, 50, 210, 90)).Ptr()); },
	    "");
	// Id 1 was already used in the refused calls above; that this call passes shows that a refused
	// image does not take up its id. A null region is accepted.
	builder.AddTrainingImage(image.Ptr(), 1, nullptr);
	TestSupport::ExpectInternalError([&] { builder.AddTrainingImage(image.Ptr(), 1, nullptr); }, "");
	TestSupport::ExpectInternalError([&] { builder.BuildLogoPattern({}, L"x", 2); }, "");
	TestSupport::ExpectInternalError(
	    [&] {
		    builder.BuildLogoPattern({static_cast<Image::TLogoPatternType>(2), 0.85}, L"x", -1);
	    },
	    "");
	// The builds refused for a bad reference id or type must fail before the one added image is
	// prepared.
	EXPECT_TRUE(Access::PreparedImages(builder).empty());
	EXPECT_EQ(builder.GetLogoPattern(), nullptr);
}

} // namespace
