// The photo/scan network's inputs on images whose pixels tell their own position.

#include <SourceClassifierPreprocessor.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

namespace {

using LObj::CPoint;
using LObj::CPtr;

// Red and green the low bytes of x and y, blue their high nibbles.
CPtr<Image::IImage> positionsImage(int width, int height)
{
	return TestImages::ColorImage(width, height, [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(x), static_cast<uint8_t>(y),
		                        static_cast<uint8_t>((x >> 8) | (y >> 8) << 4));
	});
}

// Undoes the packing of positionsImage, with the channels read in blue, green, red order. For x =
// 3332 the pixel holds red 4 and a low blue nibble of 13, and 4 + 13 * 256 gives 3332 back. With
// four bits above each low byte, coordinates up to 4095 survive the round trip.
CPoint positionAt(const Image::IImage* image, int x, int y)
{
	const cv::Vec3b pixel = TestImages::MatOf(image).at<cv::Vec3b>(y, x);
	return {pixel[2] | (pixel[0] & 15) << 8, pixel[1] | (pixel[0] >> 4) << 8};
}

TEST(SourceClassifierPreprocessorTest, PatchesAroundTheGridPlaces)
{
	struct CCase
	{
		int Width, Height;
		std::vector<CPoint> Centres;
	};
	// The first four centres come from a third of each side, truncated and then doubled: 1000 / 3
	// gives 333 and 666. The next four use a truncated sixth, with the doubled third added for the
	// far side, so 166 + 666 = 832 is expected and not 5000 / 6 = 833. The last two are the image
	// centre and the point above it at a sixth of the height.
	const CCase cases[] = {
	    {1000,
	     1000,
	     {{333, 333},
	      {666, 333},
	      {333, 666},
	      {666, 666},
	      {166, 166},
	      {832, 166},
	      {166, 832},
	      {832, 832},
	      {500, 500},
	      {500, 166}}},
	    {640,
	     480,
	     {{213, 160},
	      {426, 160},
	      {213, 320},
	      {426, 320},
	      {106, 80},
	      {532, 80},
	      {106, 400},
	      {532, 400},
	      {320, 240},
	      {320, 80}}},
	    // Patch 1 spans (58, 58) to (90, 90), patch 8 (169, 169) to (201, 201).
	    {224,
	     224,
	     {{74, 74},
	      {148, 74},
	      {74, 148},
	      {148, 148},
	      {37, 37},
	      {185, 37},
	      {37, 185},
	      {185, 185},
	      {112, 112},
	      {112, 37}}},
	    // Squeezed main image, full-resolution patches.
	    {4000,
	     1000,
	     {{1333, 333},
	      {2666, 333},
	      {1333, 666},
	      {2666, 666},
	      {666, 166},
	      {3332, 166},
	      {666, 832},
	      {3332, 832},
	      {2000, 500},
	      {2000, 166}}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
		const Image::CSourceNetInputs inputs =
		    Image::CImageSourceFixedCropPreprocessor().Preprocess(positionsImage(c.Width, c.Height).Ptr());
		EXPECT_EQ(inputs[0]->GetImageInfo()->GetWidth(), 224);
		EXPECT_EQ(inputs[0]->GetImageInfo()->GetHeight(), 224);
		for (int i = 0; i < 10; i++) {
			const Image::IImage* patch = inputs[i + 1].Ptr();
			// A wrong size must stop the test here, because the read at (31, 31) below could
			// otherwise fall outside the patch.
			ASSERT_EQ(patch->GetImageInfo()->GetWidth(), 32);
			ASSERT_EQ(patch->GetImageInfo()->GetHeight(), 32);
			// Exact positions at both corners show a window copied without scaling. Around the
			// centre 333 it runs from 317 to 348, so 16 pixels lie before the centre and 15 after
			// it.
			EXPECT_EQ(positionAt(patch, 0, 0), CPoint(c.Centres[i].x - 16, c.Centres[i].y - 16)) << i + 1;
			EXPECT_EQ(positionAt(patch, 31, 31), CPoint(c.Centres[i].x + 15, c.Centres[i].y + 15)) << i + 1;
		}
	}
	EXPECT_EQ(Image::CImageSourceFixedCropPreprocessor::GetMainImageSize(), LObj::CSize(224, 224));
	EXPECT_EQ(Image::CImageSourceFixedCropPreprocessor::GetCropImageSize(), LObj::CSize(32, 32));
}

TEST(SourceClassifierPreprocessorTest, BlackAndWhiteImagesGiveAGrayMainImage)
{
	const CPtr<Image::IImage> image = TestImages::FromMask(TestImages::RandomMask(300, 260, 0.5, 3));
	const Image::CSourceNetInputs inputs = Image::preprocessPatches(image.Ptr());
	EXPECT_EQ(inputs[0]->GetFormat(), Image::IF_Gray);
	// The ten patches keep the source format because they are cut out unscaled; only the resized
	// main image becomes gray.
	for (int i = 1; i <= 10; i++) {
		EXPECT_EQ(inputs[i]->GetFormat(), Image::IF_BlackAndWhite);
	}
	// The patch holds the image's own pixels: patch 9 around the centre (150, 130).
	const cv::Mat mask = TestImages::ToMask(image.Ptr());
	EXPECT_TRUE(TestImages::SameMasks(TestImages::ToMask(inputs[9].Ptr()), mask(cv::Rect(134, 114, 32, 32))));
	TestSupport::ExpectInternalError([] { Image::preprocessPatches(nullptr); }, "image != nullptr");
}

} // namespace
