// The type-classifier pre-processors on gray and colour images whose left half is dark: where the
// fitted image lands on the canvas, which way it turned, the padding and the resolutions.

#include <TypeClassifierPreprocessor.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

namespace {

using namespace Image::ImageType;
using LObj::CPtr;

// Both levels differ from the padding values 0 and 255, so a sample tells image from canvas as
// well as one half from the other.
constexpr int dark = 50;
constexpr int light = 150;

// Gray images carry a resolution of 300 x 200, unequal on purpose for the resolution test. Colour
// images have three equal channels, so reading one of them is enough.
CPtr<Image::IImage> halves(Image::TImageFormat format, int width, int height)
{
	const auto level = [width](int x, int) { return x < width / 2 ? dark : light; };
	if (format == Image::IF_Color) {
		return TestImages::ColorImage(width, height, [&](int x, int y) {
			const auto v = static_cast<uint8_t>(level(x, y));
			return Image::CRGBColor(v, v, v);
		});
	}
	return TestImages::GrayImage(width, height, level, 300, 200);
}

CPtr<IPreprocessor> created(const wchar_t* name)
{
	return LObj::CheckedCast<IPreprocessor>(LObj::DoCreateObject(name));
}

// Builds a resize pre-processor with its own parameter object. keep preserves the proportions, pad
// draws the result on a canvas of the box size, and align turns an image whose orientation differs
// from that of the box.
CPtr<IPreprocessor> resizer(int width, int height, bool keep, bool pad, bool align)
{
	const CPtr<CResizeParams> params = new CResizeParams;
	params->Width = width;
	params->Height = height;
	params->KeepAspectRatio = keep;
	params->PadToSize = pad;
	params->AlignOrientation = align;
	const CPtr<IPreprocessor> preprocessor = created(L"Image.Analysis.TypeClassifier.ResizePreprocessor");
	preprocessor->SetParams(params.Ptr());
	return preprocessor;
}

// The gray level at a point (the blue byte of a colour image).
int levelAt(const Image::IImage* image, int x, int y)
{
	const cv::Mat mat = TestImages::MatOf(image);
	return mat.channels() == 1 ? mat.at<uint8_t>(y, x) : mat.at<cv::Vec3b>(y, x)[0];
}

struct CSample
{
	int X, Y, Level;
};

TEST(ResizePreprocessorTest, FitsTurnsAndPadsIntoTheBox)
{
	// Padding is 255 on gray canvases and 0 on colour ones; a turned image has its dark half on top.
	struct CCase
	{
		const char* Name;
		Image::TImageFormat Format;
		int Width, Height;
		int BoxWidth, BoxHeight;
		bool Keep, Pad, Align;
		int ResultWidth, ResultHeight;
		std::vector<CSample> Samples;
	};
	// The fit matches long side to long side even when nothing is turned: 1000 x 500 in a box of
	// 216 x 384 is scaled by min(384 / 1000, 216 / 500) = 0.384 to 384 x 192. Samples just inside
	// and outside the image edges pin the offsets: in the first case the image covers x from 12 to
	// 203, so 13 and 202 hit it while 5 and 210 are padding. In the stretched case the turn
	// happens although 216 x 384 already has the shape of the box.
	const CCase cases[] = {
	    // 384 x 192, turned to 192 x 384, at (12, 0).
	    {"landscape",
	     Image::IF_Gray,
	     1000,
	     500,
	     216,
	     384,
	     true,
	     true,
	     true,
	     216,
	     384,
	     {{5, 200, 255},
	      {13, 100, dark},
	      {100, 50, dark},
	      {100, 330, light},
	      {202, 330, light},
	      {210, 200, 255}}},
	    // 216 x 216 at (0, 84).
	    {"square",
	     Image::IF_Gray,
	     100,
	     100,
	     216,
	     384,
	     true,
	     true,
	     true,
	     216,
	     384,
	     {{50, 80, 255}, {50, 88, dark}, {160, 150, light}, {160, 296, light}, {100, 304, 255}}},
	    // 384 x 192 wider than the box: drawn at (0, 96), its right part cut off.
	    {"unaligned",
	     Image::IF_Gray,
	     1000,
	     500,
	     216,
	     384,
	     true,
	     true,
	     false,
	     216,
	     384,
	     {{100, 90, 255}, {100, 100, dark}, {210, 150, light}, {100, 290, 255}}},
	    // 576 x 432 turned to 432 x 576: no padding.
	    {"colour",
	     Image::IF_Color,
	     800,
	     600,
	     432,
	     576,
	     true,
	     true,
	     true,
	     432,
	     576,
	     {{216, 100, dark}, {216, 480, light}, {2, 2, dark}, {429, 573, light}}},
	    {"colour padded",
	     Image::IF_Color,
	     1000,
	     500,
	     216,
	     384,
	     true,
	     true,
	     true,
	     216,
	     384,
	     {{5, 200, 0}, {100, 50, dark}, {100, 330, light}, {210, 200, 0}}},
	    {"fitted only",
	     Image::IF_Gray,
	     1000,
	     500,
	     216,
	     384,
	     true,
	     false,
	     false,
	     384,
	     192,
	     {{100, 96, dark}, {300, 96, light}}},
	    // Stretched to 216 x 384, turned to 384 x 216 and drawn at (0, 84), the x offset clamped.
	    {"stretched",
	     Image::IF_Gray,
	     1000,
	     500,
	     216,
	     384,
	     false,
	     true,
	     true,
	     216,
	     384,
	     {{100, 80, 255}, {100, 130, dark}, {100, 250, light}, {100, 304, 255}}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		const CPtr<const Image::IImage> result = resizer(c.BoxWidth, c.BoxHeight, c.Keep, c.Pad, c.Align)
		                                             ->Preprocess(halves(c.Format, c.Width, c.Height).Ptr());
		// The sizes are asserted before any sample is read, since the coordinates are valid only
		// for the expected size.
		ASSERT_EQ(result->GetImageInfo()->GetWidth(), c.ResultWidth);
		ASSERT_EQ(result->GetImageInfo()->GetHeight(), c.ResultHeight);
		EXPECT_EQ(result->GetFormat(), c.Format);
		for (const CSample& sample : c.Samples) {
			// Levels are compared exactly, which works because the samples keep well away from the
			// line between the halves, where resampling mixes the two levels.
			EXPECT_EQ(levelAt(result.Ptr(), sample.X, sample.Y), sample.Level)
			    << sample.X << ", " << sample.Y;
		}
	}
}

TEST(ResizePreprocessorTest, ResolutionsFollowTheSize)
{
	// 300 x 200 dpi at 1000 x 500: fitted to 384 x 192 at 115 x 76 dpi; the canvas takes their mean.
	const CPtr<Image::IImage> image = halves(Image::IF_Gray, 1000, 500);
	const CPtr<const Image::IImage> fitted = resizer(216, 384, true, false, false)->Preprocess(image.Ptr());
	// The scale is 0.384, and 300 * 0.384 = 115.2 and 200 * 0.384 = 76.8 are both truncated.
	EXPECT_EQ(fitted->GetImageInfo()->GetHorizontalResolution(), 115);
	EXPECT_EQ(fitted->GetImageInfo()->GetVerticalResolution(), 76);
	const CPtr<const Image::IImage> padded = resizer(216, 384, true, true, false)->Preprocess(image.Ptr());
	// Halving 115 + 76 = 191 in integers would give 95, so the expected 96 also fixes how the mean
	// is rounded.
	EXPECT_EQ(padded->GetImageInfo()->GetHorizontalResolution(), 96);
	EXPECT_EQ(padded->GetImageInfo()->GetVerticalResolution(), 96);
}

TEST(ResizePreprocessorTest, AnImageOfTheBoxSizeComesBackAsItIs)
{
	const CPtr<Image::IImage> image = TestImages::WhiteImage(432, 576);
	const CPtr<const Image::IImage> result = resizer(432, 576, true, true, true)->Preprocess(image.Ptr());
	// The very same object is returned, not a copy, so the result shares its pixels with the
	// caller's image.
	EXPECT_EQ(result.Ptr(), image.Ptr());
	// Other sizes of a black-and-white image come out gray.
	EXPECT_EQ(
	    resizer(432, 576, true, true, true)->Preprocess(TestImages::WhiteImage(100, 200).Ptr())->GetFormat(),
	    Image::IF_Gray);
}

TEST(ResizePreprocessorTest, KeepsTheCallersParameters)
{
	const CPtr<CResizeParams> params = CreateDefaultResizeParams();
	const CPtr<IPreprocessor> preprocessor = created(L"Image.Analysis.TypeClassifier.ResizePreprocessor");
	preprocessor->SetParams(params.Ptr());
	// The changes come after SetParams and still take effect: the pre-processor holds the caller's
	// object and reads it when Preprocess runs. Sharing one parameter object between
	// pre-processors therefore shares later changes too.
	params->Width = 300;
	params->Height = 300;
	const CPtr<const Image::IImage> result = preprocessor->Preprocess(halves(Image::IF_Gray, 100, 50).Ptr());
	EXPECT_EQ(result->GetImageInfo()->GetWidth(), 300);
	EXPECT_EQ(result->GetImageInfo()->GetHeight(), 300);
}

TEST(BeforeCropPreprocessorTest, EnlargesUntilTheCropFitsAndTurnsWhenAsked)
{
	for (const bool rotate : {false, true}) {
		const CPtr<CCropParams> params = CreateDefaultCropParams();
		params->Rotate = rotate;
		const CPtr<IPreprocessor> preprocessor =
		    created(L"Image.Analysis.TypeClassifier.BeforeCropPreprocessor");
		preprocessor->SetParams(params.Ptr());
		// max(224 / 200, 1024 / 300): 1024 x 682.67.
		const CPtr<const Image::IImage> result =
		    preprocessor->Preprocess(halves(Image::IF_Gray, 300, 200).Ptr());
		// The short side, 200 * 1024 / 300 = 682.67, is rounded to 683, not truncated.
		EXPECT_EQ(result->GetImageInfo()->GetWidth(), rotate ? 683 : 1024);
		EXPECT_EQ(result->GetImageInfo()->GetHeight(), rotate ? 1024 : 683);
		// The turned image is sampled near its top edge, which is dark only if the left side went
		// to the top; a turn the other way would show the light half.
		EXPECT_EQ(levelAt(result.Ptr(), rotate ? 340 : 10, rotate ? 10 : 340), dark);
	}
}

TEST(CropPreprocessorTest, CutsTheWindowAtItsPosition)
{
	struct CCase
	{
		int Position;
		int Width, Height;
		LObj::CPoint Offset;
	};
	// Positions 0 to 3 go round the corners clockwise from the top left, and 4 is the centre. The
	// free space is 300 - 224 = 76 by 250 - 224 = 26, halved for the centre to (38, 13). An odd
	// remainder is truncated: 225 - 224 = 1 gives the offset 0.
	const CCase cases[] = {
	    {0, 300, 250, {0, 0}},  {1, 300, 250, {76, 0}},  {2, 300, 250, {76, 26}},
	    {3, 300, 250, {0, 26}}, {4, 300, 250, {38, 13}}, {4, 225, 230, {0, 3}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message()
		             << "position " << c.Position << " in " << c.Width << " x " << c.Height);
		const CPtr<CCropParams> params = CreateDefaultCropParams();
		params->Position = c.Position;
		const CPtr<IPreprocessor> preprocessor = created(L"Image.Analysis.TypeClassifier.CropPreprocessor");
		preprocessor->SetParams(params.Ptr());
		const CPtr<Image::IImage> image =
		    TestImages::GrayImage(c.Width, c.Height, [](int x, int y) { return (x + 3 * y) % 256; });
		const CPtr<const Image::IImage> crop = preprocessor->Preprocess(image.Ptr());
		ASSERT_EQ(crop->GetImageInfo()->GetWidth(), 224);
		ASSERT_EQ(crop->GetImageInfo()->GetHeight(), 224);
		// The level x + 3y reveals the offset: for (38, 13) the first pixel is 38 + 39 = 77. The
		// six offsets in the table all give different values here.
		EXPECT_EQ(levelAt(crop.Ptr(), 0, 0), (c.Offset.x + 3 * c.Offset.y) % 256);
		EXPECT_EQ(levelAt(crop.Ptr(), 223, 223), (c.Offset.x + 223 + 3 * (c.Offset.y + 223)) % 256);
		// The offset calculation is not reached through the general interface, so the object is
		// cast to its concrete class.
		const CPtr<CCropImagePreprocessor> typed = LObj::CheckedCast<CCropImagePreprocessor>(preprocessor);
		EXPECT_EQ(typed->calculateCropOffset({c.Width, c.Height}), c.Offset);
	}
}

TEST(TypeClassifierPreprocessorsTest, RefuseMissingParametersAndBadInput)
{
	const CPtr<IPreprocessor> cropper = created(L"Image.Analysis.TypeClassifier.CropPreprocessor");
	const CPtr<Image::IImage> image = halves(Image::IF_Gray, 300, 300);
	TestSupport::ExpectInternalError([&] { cropper->Preprocess(image.Ptr()); }, "params != nullptr");
	// The constructor's position 5.
	const CPtr<CCropParams> unset = new CCropParams;
	unset->Width = 224;
	unset->Height = 224;
	// SetParams accepts the invalid position; the error comes from Preprocess.
	cropper->SetParams(unset.Ptr());
	TestSupport::ExpectInternalError([&] { cropper->Preprocess(image.Ptr()); }, "a valid crop position");
	// A foreign parameter object leaves no parameters.
	TestSupport::ExpectInternalError([&] { cropper->SetParams(CreateDefaultResizeParams().Ptr()); },
	                                 "typed != nullptr");
	// The valid object set before is gone as well: after a failed SetParams the pre-processor
	// needs new parameters before it can be used again.
	TestSupport::ExpectInternalError([&] { cropper->Preprocess(image.Ptr()); }, "params != nullptr");
	for (const wchar_t* name : {L"Image.Analysis.TypeClassifier.ResizePreprocessor",
	                            L"Image.Analysis.TypeClassifier.BeforeCropPreprocessor"}) {
		const CPtr<IPreprocessor> preprocessor = created(name);
		TestSupport::ExpectInternalError([&] { preprocessor->SetParams(nullptr); }, "typed != nullptr");
		TestSupport::ExpectInternalError([&] { preprocessor->Preprocess(image.Ptr()); }, "params != nullptr");
		// Both the image and the parameters are missing here, and the expected message shows that
		// the image is checked first.
		TestSupport::ExpectInternalError([&] { preprocessor->Preprocess(nullptr); }, "image != nullptr");
	}
	TestSupport::ExpectInternalError(
	    [&] { resizer(216, 384, false, false, false)->SetParams(CreateDefaultCropParams().Ptr()); },
	    "typed != nullptr");
}

TEST(MobilePipelinesTest, GiveTheMainAndCropInputs)
{
	const CPtr<Image::IImage> landscape = halves(Image::IF_Gray, 1200, 600);
	const CPtr<const Image::IImage> main = PreprocessImageForMainBranch(landscape.Ptr());
	EXPECT_EQ(main->GetImageInfo()->GetWidth(), 216);
	EXPECT_EQ(main->GetImageInfo()->GetHeight(), 384);
	// Without the turn, row 50 would lie in the padding above the image, which starts at row 96,
	// and would read 255.
	EXPECT_EQ(levelAt(main.Ptr(), 100, 50), dark);
	// Enlarged to 1024 x 512, turned to 512 x 1024: the central window's upper half is dark.
	for (const bool rotate : {false, true}) {
		const CPtr<const Image::IImage> crop = PreprocessImageForCropBranchMobile(landscape.Ptr(), rotate);
		EXPECT_EQ(crop->GetImageInfo()->GetWidth(), 224);
		EXPECT_EQ(crop->GetImageInfo()->GetHeight(), 224);
		// The two samples mirror each other, so a turn swaps their levels. Unturned, the window
		// starts at (400, 144) and the sample at (180, 50) falls on x = 580, right of the middle
		// at 512. Turned, it starts at (144, 400) and the same sample falls on y = 450, above the
		// middle.
		EXPECT_EQ(levelAt(crop.Ptr(), 180, 50), rotate ? dark : light);
		EXPECT_EQ(levelAt(crop.Ptr(), 50, 180), rotate ? light : dark);
	}
}

} // namespace
