#include "LogoFinderPrepareImage.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Image::ICompoundCoordinatesConverter;

LObj::CSize sizeOf(const Image::IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// A photograph-like colour image: a gradient with a few discs.
LObj::CPtr<Image::IImage> colourImage(int width, int height)
{
	return TestImages::ColorImage(width, height, [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(x % 200), static_cast<uint8_t>(y % 180),
		                        static_cast<uint8_t>((x + y) % 256));
	});
}

TEST(LogoFinderPrepareImageTest, ScalesToThePresetLengthAndPads)
{
	struct CCase
	{
		int Width;
		int Height;
		LObj::CSize Scaled;
		LObj::CSize Prepared;
	};
	const CCase cases[] = {
	    {2000, 1000, {960, 480}, {1060, 580}}, // reduced by 0.48, border 50
	    {1000, 800, {1000, 800}, {1160, 960}}, // within 1.2 of 960: kept, border 80
	    {500, 400, {960, 768}, {1112, 920}},   // enlarged by 1.92, border 76
	    {800, 100, {800, 100}, {900, 200}},    // 800 · 1.2 = 960: kept, border 50
	    {1152, 500, {1152, 500}, {1252, 600}}, // 960 · 1.2 = 1152: kept, border 50
	    // Enlarged by 960 / 700: the sides round apart (456.7 to 457), the resolutions stay equal.
	    {700, 333, {960, 457}, {1060, 557}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const LObj::CPtr<Image::IImage> prepared = Image::PrepareImageWithLogoForFeaturesExtraction(
		    colourImage(c.Width, c.Height).Ptr(), Image::LIPS_960, LObj::rational(0), converter.Ptr());
		ASSERT_NE(prepared, nullptr);
		EXPECT_EQ(prepared->GetFormat(), Image::IF_Gray);
		EXPECT_NE(prepared->GetWriter(), nullptr);
		EXPECT_EQ(sizeOf(prepared.Ptr()), c.Prepared);
		// Scaling (the identity when the image is kept), smoothing, padding.
		ASSERT_EQ(converter->GetStepCount(), 3);
		const Image::ICoordinatesConverter* scaling = converter->GetStep(0);
		EXPECT_EQ(scaling->GetSourceSize(), LObj::CSize(c.Width, c.Height));
		EXPECT_EQ(scaling->GetTransformedSize(), c.Scaled);
		EXPECT_EQ(converter->GetSourceSize(), LObj::CSize(c.Width, c.Height));
		EXPECT_EQ(converter->GetTransformedSize(), c.Prepared);
	}
}

TEST(LogoFinderPrepareImageTest, RefusesAnUnknownSizeBeforeAnyImageWork)
{
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	TestSupport::ExpectInternalError(
	    [&] {
		    Image::PrepareImageWithLogoForFeaturesExtraction(colourImage(300, 200).Ptr(),
		                                                     static_cast<Image::TLogoImagePredefinedSize>(3),
		                                                     LObj::rational(0), converter.Ptr());
	    },
	    "LIPS_1280");
	EXPECT_EQ(converter->GetStepCount(), 0);
}

// A dark square in the middle of a white page and one white dot on it: where the prepared image
// shows the dot, mapped back through the converter, is where it was drawn.
TEST(LogoFinderPrepareImageTest, PreparedPointsMapBackToTheCallersImage)
{
	const LObj::CPoint dot(1210, 655);
	cv::Mat page(1100, 2000, CV_8UC1, cv::Scalar(255));
	cv::rectangle(page, cv::Rect(600, 300, 900, 600), cv::Scalar(0), cv::FILLED);
	cv::circle(page, cv::Point(dot.x, dot.y), 6, cv::Scalar(255), cv::FILLED);
	for (const int angle : {0, 15, -30}) {
		SCOPED_TRACE(angle);
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const LObj::CPtr<Image::IImage> prepared = Image::PrepareImageWithLogoForFeaturesExtraction(
		    TestImages::GrayImage(page).Ptr(), Image::LIPS_960, LObj::rational(angle), converter.Ptr());
		// The dot is the bright blob inside the dark square's rotated image: its centroid.
		const cv::Mat pixels = TestImages::MatOf(prepared.Ptr());
		CFPoint square(1050, 600);
		converter->ConvertPoint(square, false);
		const int cx = static_cast<int>(square.x);
		const int cy = static_cast<int>(square.y);
		const cv::Rect around(cx - 100, cy - 100, 200, 200);
		cv::Mat bright;
		cv::threshold(pixels(around), bright, 128, 255, cv::THRESH_BINARY);
		const cv::Moments moments = cv::moments(bright, true);
		ASSERT_GT(moments.m00, 20);
		// Pixel centres lie at half coordinates.
		CFPoint found(around.x + moments.m10 / moments.m00 + 0.5, around.y + moments.m01 / moments.m00 + 0.5);
		converter->ConvertPoint(found, true);
		EXPECT_NEAR(found.x, dot.x + 0.5, 1.0);
		EXPECT_NEAR(found.y, dot.y + 0.5, 1.0);
	}
}

// A black image turned by 15 degrees: the corners the turn uncovers are white on the turned image,
// but they are not valid, so the margin fill takes them from the dark pixels along the turned edges
// (which the smoothing has lightened a little) instead of copying them.
TEST(LogoFinderPrepareImageTest, UncoveredCornersOfATurnAreNotCopied)
{
	const LObj::CPtr<Image::IImage> black = TestImages::GrayImage(1000, 800, [](int, int) { return 0; });
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	const LObj::CPtr<Image::IImage> prepared = Image::PrepareImageWithLogoForFeaturesExtraction(
	    black.Ptr(), Image::LIPS_960, LObj::rational(15), converter.Ptr());
	const cv::Mat pixels = TestImages::MatOf(prepared.Ptr());
	// The turned 1000 × 800 image is 1173 × 1032, padded by 80.
	ASSERT_EQ(pixels.size(), cv::Size(1173 + 160, 1032 + 160));
	const int border = 80;
	for (const cv::Point corner :
	     {cv::Point(border, border), cv::Point(border + 1172, border), cv::Point(border, border + 1031),
	      cv::Point(border + 1172, border + 1031)}) {
		EXPECT_LT(pixels.at<uint8_t>(corner), 160) << corner;
	}
	EXPECT_EQ(pixels.at<uint8_t>(pixels.rows / 2, pixels.cols / 2), 0);
}

// The canvas before the margin fill: the mask's black pixels of the source, shifted, on the fill
// level; a naive loop gives the same.
TEST(LogoFinderPrepareImageTest, ExpandCopiesOnlyTheValidRuns)
{
	const int width = 57;
	const int height = 31;
	const int dx = 9;
	const int dy = 4;
	const cv::Mat source = TestImages::Noise(width, height, 7, 0, 200);
	const cv::Mat valid = TestImages::RandomMask(width, height, 0.6, 11);
	for (const bool withMask : {false, true}) {
		SCOPED_TRACE(withMask);
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const LObj::CPtr<Image::IImage> expanded =
		    Image::expandGrayImage(TestImages::GrayImage(source).Ptr(), dx, dy, Image::LogoImageFillColor,
		                           TestImages::FromMask(valid).Ptr(), withMask, converter.Ptr());
		const cv::Mat result = TestImages::MatOf(expanded.Ptr());
		ASSERT_EQ(result.size(), cv::Size(width + 2 * dx, height + 2 * dy));
		int differences = 0;
		for (int y = 0; y < result.rows; y++) {
			for (int x = 0; x < result.cols; x++) {
				const int sx = x - dx;
				const int sy = y - dy;
				const bool copied =
				    sx >= 0 && sx < width && sy >= 0 && sy < height && valid.at<uint8_t>(sy, sx) != 0;
				if (copied) {
					differences += result.at<uint8_t>(y, x) != source.at<uint8_t>(sy, sx);
				} else if (!withMask) {
					differences += result.at<uint8_t>(y, x) != 255;
				}
			}
		}
		EXPECT_EQ(differences, 0);
		// The padding step maps (x, y) to (x + dx, y + dy).
		CFPoint point(10.5, 3.5);
		converter->ConvertPoint(point, false);
		EXPECT_EQ(point, CFPoint(10.5 + dx, 3.5 + dy));
	}
}

TEST(LogoFinderPrepareImageTest, ExpandRefusesBrokenContracts)
{
	const LObj::CPtr<Image::IImage> gray = TestImages::GrayImage(20, 10, [](int x, int) { return x; });
	const LObj::CPtr<Image::IImage> mask = TestImages::FromMask(cv::Mat(10, 20, CV_8UC1, cv::Scalar(255)));
	const LObj::CPtr<Image::IImage> wideMask =
	    TestImages::FromMask(cv::Mat(10, 24, CV_8UC1, cv::Scalar(255)));
	const LObj::CPtr<Image::IImage> colour = colourImage(20, 10);
	const LObj::CPtr<Image::IImage> anisotropic = TestImages::GrayImage(
	    20, 10, [](int, int) { return 0; }, 300, 150);
	struct CCase
	{
		const Image::IImage* Source;
		const Image::IImage* Mask;
		int Dx;
		int Dy;
		const char* Check;
	};
	const CCase cases[] = {
	    {gray.Ptr(), mask.Ptr(), -1, 0, "dx >= 0"},
	    {gray.Ptr(), mask.Ptr(), 0, -2, "dy >= 0"},
	    {colour.Ptr(), mask.Ptr(), 1, 1, "IF_Gray"},
	    {gray.Ptr(), wideMask.Ptr(), 1, 1, "run->End <= size.cx"},
	    {anisotropic.Ptr(), mask.Ptr(), 1, 1, "GetVerticalResolution"},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Check);
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		TestSupport::ExpectInternalError(
		    [&] {
			    Image::expandGrayImage(c.Source, c.Dx, c.Dy, Image::LogoImageFillColor, c.Mask, true,
			                           converter.Ptr());
		    },
		    c.Check);
	}
}

} // namespace
