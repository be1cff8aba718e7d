/*
 * Checks how CResultBuilder turns a reading context into a result with a preview image. One page
 * is rectified at its own size; two pages are brought to their common mean size and stacked, the
 * first on top. The tests look at the preview's size and pixels, and send points through the
 * converter in both directions to see that they land on the right page. The last test covers the
 * contexts the builder refuses.
 */
#include <ResultBuilder.h>

#include <InternalErrors.h>
#include <ReaderScenes.h>
#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using namespace Image::IDReader;
using IDReaderTests::ContextOf;
using LObj::CPtr;

LObj::CSize sizeOf(const Image::IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// A 1000 x 700 photograph whose two passport pages are filled with two colours.
cv::Mat spread()
{
	// The pages are 400 x 280 and 420 x 300. Their sizes differ so that the mean, 410 x 290,
	// matches neither, and the flat colours tell which page a preview pixel came from.
	cv::Mat image(700, 1000, CV_8UC3, cv::Scalar(30, 30, 30));
	image(cv::Rect(50, 100, 400, 280)).setTo(cv::Scalar(200, 40, 40));
	image(cv::Rect(500, 80, 420, 300)).setTo(cv::Scalar(40, 200, 40));
	return image;
}

TEST(ResultBuilderTests, OnePagePreview)
{
	// Edges 401.2 and 399.0 wide, 252.4 and 253.0 high.
	const Utils::CQuadrangle card{{100, 150}, {488, 48}, {533, 297}, {147, 398}};
	const CPtr<Image::IImage> original = TestImages::ColorImage(700, 500, [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90);
	});
	const CResultBuilder builder(ContextOf(original.Ptr(), {card}).Ptr());
	// The means are (401.2 + 399.0) / 2 = 400.1 and (252.4 + 253.0) / 2 = 252.7, which round to
	// 400 x 253.
	const CPtr<CResult> result = builder.Build(L"Card", Image::IDRS_Ok);
	EXPECT_EQ(sizeOf(result->GetUiImage()), LObj::CSize(400, 253));
	EXPECT_EQ(result->GetOriginalImage(), original.Ptr());
	// No field was added: the result still carries its preview.
	EXPECT_EQ(result->GetFieldsCount(), 0);
	// The preview's corners are the card's.
	const Image::ICoordinatesConverter* converter = result->GetImageInformation()->GetConverter();
	EXPECT_EQ(converter->GetSourceSize(), LObj::CSize(700, 500));
	EXPECT_EQ(converter->GetTransformedSize(), LObj::CSize(400, 253));
	// The corners are the outer edges of the image, so the last x is 400 and not the last pixel's
	// index, 399.
	const CFPoint previewCorners[] = {{0, 0}, {400, 0}, {400, 253}, {0, 253}};
	for (int i = 0; i < 4; i++) {
		CFPoint corner = previewCorners[i];
		converter->ConvertBackward(corner);
		EXPECT_NEAR(corner.x, card[i].x, 1e-6);
		EXPECT_NEAR(corner.y, card[i].y, 1e-6);
	}
}

TEST(ResultBuilderTests, PagesStackedAtTheirMeanSize)
{
	const CPtr<Image::IImage> original = TestImages::ColorImage(spread());
	CResultBuilder builder(ContextOf(original.Ptr(), IDReaderTests::PassportPages()).Ptr());
	builder.AddField(L"Surname", {{60, 110}, {200, 110}, {200, 130}, {60, 130}}, 0.75);
	const CPtr<CResult> result = builder.Build(L"Passport", Image::IDRS_UnsettledOrientation);
	const Image::IImage* preview = result->GetUiImage();
	// An assertion, because the pixel reads below go up to row 575 and column 405 and need an
	// image of this size.
	ASSERT_EQ(sizeOf(preview), LObj::CSize(410, 580));
	EXPECT_EQ(preview->GetFormat(), Image::IF_Color);
	// Page 0 above y = 290, page 1 from there on.
	const cv::Mat pixels = TestImages::MatOf(preview);
	// cv::Mat::at takes the row first. The samples stay a few pixels away from the edges and the
	// seam, where interpolation could mix in other colours.
	EXPECT_EQ(pixels.at<cv::Vec3b>(5, 5), cv::Vec3b(200, 40, 40));
	EXPECT_EQ(pixels.at<cv::Vec3b>(285, 405), cv::Vec3b(200, 40, 40));
	EXPECT_EQ(pixels.at<cv::Vec3b>(294, 5), cv::Vec3b(40, 200, 40));
	EXPECT_EQ(pixels.at<cv::Vec3b>(575, 405), cv::Vec3b(40, 200, 40));
	// A point on page 1 maps back to the original, and the field onto page 0 of the preview.
	const Image::ICoordinatesConverter* converter = result->GetImageInformation()->GetConverter();
	// The centre of the lower page: half of 420 x 300 added to its corner (500, 80) gives (710,
	// 230).
	CFPoint onPage1(205, 290 + 145);
	converter->ConvertBackward(onPage1);
	EXPECT_NEAR(onPage1.x, 710, 1);
	EXPECT_NEAR(onPage1.y, 230, 1);
	// The seam belongs to page 1. Taken as the end of page 0, this point would map to about (50,
	// 380) instead.
	CFPoint topLeft(0, 290);
	converter->ConvertBackward(topLeft);
	EXPECT_NEAR(topLeft.x, 500, 1);
	EXPECT_NEAR(topLeft.y, 80, 1);
	ASSERT_EQ(result->GetFieldsCount(), 1);
	const CFPoint field = result->GetField(0)->GetFCornerOnUiImage(Image::QC_TopLeft);
	// The field's corner lies 10 pixels right of and below page 0's corner (50, 100). Scaling the
	// page to 410 x 290 moves it to about (10.25, 10.36).
	EXPECT_NEAR(field.x, 10 * 410.0 / 400, 1e-6);
	EXPECT_NEAR(field.y, 10 * 290.0 / 280, 1e-6);
	// The builder builds again, the same fields.
	EXPECT_EQ(builder.Build(L"Passport", Image::IDRS_Ok)->GetFieldsCount(), 1);
}

TEST(ResultBuilderTests, MeanPageSizesRoundHalfAwayFromZero)
{
	// 400 x 280 and 421 x 301: means of 410.5 and 290.5.
	const CPtr<Image::IImage> original = TestImages::ColorImage(spread());
	const std::vector<Utils::CQuadrangle> pages = {{{50, 100}, {450, 100}, {450, 380}, {50, 380}},
	                                               {{500, 80}, {921, 80}, {921, 381}, {500, 381}}};
	const CPtr<CResult> result =
	    CResultBuilder(ContextOf(original.Ptr(), pages).Ptr()).Build(L"Passport", Image::IDRS_Ok);
	// The page height is rounded before it is doubled: 290.5 becomes 291 and the preview 582 high,
	// where rounding the sum would give 581. Rounding half to even would give 410 and 290.
	EXPECT_EQ(sizeOf(result->GetUiImage()), LObj::CSize(411, 2 * 291));
}

TEST(ResultBuilderTests, BlackAndWhiteOriginalsGiveGrayPreviews)
{
	cv::Mat mask = cv::Mat::zeros(700, 1000, CV_8UC1);
	// Relative to page 0 the rectangle spans x 10 to 110 and y 20 to 70, so after the slight
	// enlargement the preview pixel in row 40, column 50 is well inside it.
	cv::rectangle(mask, cv::Rect(60, 120, 100, 50), cv::Scalar(255), cv::FILLED);
	const CPtr<Image::IImage> original = TestImages::FromMask(mask);
	const CPtr<CResult> result =
	    CResultBuilder(ContextOf(original.Ptr(), IDReaderTests::PassportPages()).Ptr())
	        .Build(L"Passport", Image::IDRS_Ok);
	EXPECT_EQ(result->GetUiImage()->GetFormat(), Image::IF_Gray);
	const cv::Mat pixels = TestImages::MatOf(result->GetUiImage());
	EXPECT_EQ(pixels.at<uint8_t>(40, 50), 0);     // the black rectangle on page 0
	EXPECT_EQ(pixels.at<uint8_t>(200, 300), 255); // white paper
}

TEST(ResultBuilderTests, ContextFaults)
{
	TestSupport::ExpectInternalError([] { CResultBuilder(nullptr); }, "context != nullptr");
	const CContext noImage;
	// The braces are needed: with parentheses the statement would be parsed as the declaration of
	// a reference named noImage.
	TestSupport::ExpectInternalError([&] { CResultBuilder{&noImage}; },
	                                 "GetCurrentImageContext() != nullptr");
	const CPtr<Image::IImage> original = TestImages::WhiteImage(100, 100);
	// This context has an image, so the empty page list is what gets refused.
	TestSupport::ExpectInternalError([&] { CResultBuilder(ContextOf(original.Ptr(), {}).Ptr()); },
	                                 "GetPagesCount() >= 1");
}

} // namespace
