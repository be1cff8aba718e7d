/*
 * Checks how a page is prepared and cut into 256 x 256 patches for the cascade of scales. A page
 * is first resized, then each scale lays a grid of overlapping patches, keeps those that see
 * enough of the selection and shrinks or enlarges them to the patch size. CScaleContext carries
 * the selection in and the patches out, and its classified patches in turn give the selection for
 * the next finer scale. Scale powers run from -1 to 3 and the scale index is the power plus one,
 * so a higher index means larger patches on the page.
 */
#include <LanguageGroup.Preprocessor.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <tuple>
#include <vector>

using Image::CTextSizeDescription;
using Image::IImage;
using Image::IRegion;
using Image::LanguageGroup::CClassifiedPatch;
using Image::LanguageGroup::CPreprocessor;
using Image::LanguageGroup::CScaleContext;
using LObj::CPtr;
using LObj::CRect;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace {

// Shared by all the tests, which works because they call const methods only. Being at namespace
// scope, it can also be used in lambdas that capture nothing.
const CPreprocessor preprocessor(CSize(256, 256));

CSize sizeOf(const IImage* image)
{
	return {image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight()};
}

CPtr<IImage> grayPage(int width, int height, int level = 255)
{
	return TestImages::GrayImage(width, height, [level](int, int) { return level; });
}

// Gray rows pulled on first reading.
class CLevelFetcher : public Image::IGrayImageFetcher
{
public:
	void FetchLine(int y, Image::IGrayImageWriter* writer) const override
	{
		uint8_t* row = writer->GetLineBuffer(y);
		// Writes exactly 512 bytes, so this fetcher fits only images 512 pixels wide. The level
		// wraps at 256 because the page has 300 rows.
		std::fill(row, row + 512, static_cast<uint8_t>(y % 256));
		writer->CommitLine(y);
	}
};

CPtr<IRegion> regionOf(const std::vector<CRect>& rects)
{
	const CPtr<IRegion> region = Image::CreateRegion();
	// An empty list gives an empty region, which the selection test needs as the expected result
	// when nothing is left to look at.
	region->FromRects(rects.data(), static_cast<int>(rects.size()));
	return region;
}

// Sets just what the choice of the next selection depends on: the place of the patch, its
// text-size class and how sure that class is.
CClassifiedPatch classified(const CRect& rect, int textSizeClass, double textSizeDeviation)
{
	CClassifiedPatch patch;
	patch.Rect = rect;
	patch.Result.TextSizeClass = textSizeClass;
	patch.Result.TextSizeDeviation = textSizeDeviation;
	return patch;
}

} // namespace

TEST(LanguageGroupPreprocessorTests, PreparedPagesAreGrayInMemoryAndSizedForThePatchGrid)
{
	const CPtr<IImage> lazy = Image::CreateImageServices()->CreateImage(new CLevelFetcher, 512, 300, 300);
	const CPtr<IImage> colour =
	    TestImages::ColorImage(2480, 3508, [](int, int) { return Image::CRGBColor(); });
	// Each side is rounded up to a multiple of 256: 2480 x 3508 becomes 10 x 14 patches. Pages are
	// first shrunk to at most 3840 pixels: 5000 x 7000 becomes about 2743 x 3840, and the width
	// then grows to 11 * 256 = 2816.
	const std::vector<std::tuple<CPtr<IImage>, CSize>> cases = {
	    {colour, CSize(2560, 3584)},
	    {grayPage(5000, 7000), CSize(2816, 3840)},
	    {lazy, CSize(512, 512)},
	};
	const CPtr<Image::IImageServices> services = Image::CreateImageServices();
	for (const auto& [page, expected] : cases) {
		const CPtr<const IImage> prepared = preprocessor.PreprocessImage(page.Ptr(), nullptr);
		EXPECT_EQ(sizeOf(prepared.Ptr()), expected);
		EXPECT_EQ(prepared->GetFormat(), Image::IF_Gray);
		EXPECT_FALSE(services->IsLazyOrReadOnly(prepared.Ptr()));
	}
	// The converter learns the stretch.
	const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	preprocessor.PreprocessImage(grayPage(1000, 500).Ptr(), converter.Ptr());
	EXPECT_EQ(converter->GetSourceSize(), CSize(1000, 500));
	EXPECT_EQ(converter->GetTransformedSize(), CSize(1024, 512));
}

TEST(LanguageGroupPreprocessorTests, TextSizeScalesToTwentyPixelTextWithinTheCap)
{
	// The factor is 20 / height, so 10-pixel text doubles the page. Doubling 2000 x 3000 would
	// pass the cap of 3840, so the factor drops to 1.28. A height of -1 asks for no scaling,
	// though the cap still holds. Unlike PreprocessImage, sides are not rounded to the patch grid.
	const std::vector<std::tuple<CSize, int, CSize>> cases = {
	    {CSize(1000, 1500), 10, CSize(2000, 3000)}, {CSize(2000, 3000), 10, CSize(2560, 3840)},
	    {CSize(1000, 1500), 20, CSize(1000, 1500)}, {CSize(1000, 1500), -1, CSize(1000, 1500)},
	    {CSize(5000, 7000), -1, CSize(2743, 3840)},
	};
	for (const auto& [size, height, expected] : cases) {
		const CPtr<const IImage> prepared = preprocessor.PreprocessImageWithTextSize(
		    grayPage(size.cx, size.cy).Ptr(), CTextSizeDescription{height}, nullptr);
		EXPECT_EQ(sizeOf(prepared.Ptr()), expected) << size.cx << " x " << size.cy << ", height " << height;
	}
	// Zero is refused although -1 is accepted above: it would be a divisor, not a sign that the
	// height is absent.
	ExpectInternalError(
	    [] {
		    preprocessor.PreprocessImageWithTextSize(grayPage(100, 100).Ptr(), CTextSizeDescription{0},
		                                             nullptr);
	    },
	    "TextHeight > 0");
}

TEST(LanguageGroupPreprocessorTests, GridOfEveryScaleOnAWholeImageSelection)
{
	const CPtr<IImage> page = grayPage(2560, 3584);
	// At power -1 patches are 128 pixels with a step of 90, which gives 29 columns and 40 rows.
	// The bottom-right patch sees only 40 x 74 pixels of the page, about 18 %, and is dropped:
	// 1160 - 1 = 1159.
	const std::vector<std::tuple<int, int>> counts = {{3, 5}, {2, 19}, {1, 70}, {0, 280}, {-1, 1159}};
	for (const auto& [power, count] : counts) {
		CScaleContext context;
		// A null region selects the whole page; a new context holds a region object instead.
		context.SelectionRegion = nullptr;
		preprocessor.SelectPatchesForScale(power, page.Ptr(), context, false);
		EXPECT_EQ(context.Patches.Size(), count) << "scale " << power;
		EXPECT_EQ(context.ScaleIndex, power + 1);
		for (const CClassifiedPatch& patch : context.Patches) {
			EXPECT_EQ(sizeOf(patch.PatchImage.Ptr()), CSize(256, 256));
			EXPECT_EQ(patch.ScaleIndex, power + 1);
			// Rectangles are in pixels of the page at every scale; only PatchImage is resized.
			EXPECT_EQ(patch.Rect.TopLeft(),
			          LObj::CPoint(patch.Column * context.PatchStep.cx, patch.Row * context.PatchStep.cy));
		}
		if (power == 3) {
			std::vector<std::pair<int, int>> positions;
			for (const CClassifiedPatch& patch : context.Patches) {
				positions.emplace_back(patch.Column, patch.Row);
			}
			// Pairs are column, row. Patches at row 2 start at y = 2868 and see 716 of 2048 rows:
			// 35 % in column 0, which is kept, but 19 % in column 1, where the width is cut as
			// well.
			EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}));
			EXPECT_EQ(context.Patches[1].Rect, CRect(1434, 0, 3482, 2048));
			EXPECT_EQ(context.PatchSize, CSize(2048, 2048));
		}
	}
}

TEST(LanguageGroupPreprocessorTests, PatchNeedsMoreThanThirtyPercentOfItsPixelsSelected)
{
	// round(0.3 * 256 * 256) = 19661 = 256 * 76 + 205 selected pixels in the first patch.
	const CPtr<IImage> page = grayPage(512, 512);
	// Reaching the limit exactly is not enough: 205 pixels in the last row drop the patch, one
	// more keeps it.
	for (const auto& [lastRowWidth, kept] : {std::pair{205, 0}, std::pair{206, 1}}) {
		CScaleContext context;
		context.SelectionRegion = regionOf({CRect(0, 0, 256, 76), CRect(0, 76, lastRowWidth, 77)});
		preprocessor.SelectPatchesForScale(0, page.Ptr(), context, false);
		ASSERT_EQ(context.Patches.Size(), kept) << lastRowWidth;
		if (kept == 1) {
			EXPECT_EQ(context.Patches[0].Rect, CRect(0, 0, 256, 256));
		}
	}
}

TEST(LanguageGroupPreprocessorTests, GridFromRegionBoundsStartsAtTheRegionCorner)
{
	// The next positions to the right and below see 77 of 256 columns (rows) of the region:
	// 19712 pixels, just over the 19661 needed.
	const CPtr<IImage> page = grayPage(1024, 1024);
	CScaleContext context;
	context.SelectionRegion = regionOf({CRect(300, 200, 556, 456)});
	// With true the grid starts at the corner of the region's bounds instead of the page's, and
	// columns and rows count from there. The step is 0.7 * 256, rounded to 179, so the next column
	// starts at 479. The diagonal neighbour sees only 77 x 77 pixels and is left out.
	preprocessor.SelectPatchesForScale(0, page.Ptr(), context, true);
	std::vector<std::tuple<int, int, CRect>> patches;
	for (const CClassifiedPatch& patch : context.Patches) {
		patches.emplace_back(patch.Column, patch.Row, patch.Rect);
	}
	EXPECT_EQ(patches, (std::vector<std::tuple<int, int, CRect>>{{0, 0, CRect(300, 200, 556, 456)},
	                                                             {1, 0, CRect(479, 200, 735, 456)},
	                                                             {0, 1, CRect(300, 379, 556, 635)}}));
}

TEST(LanguageGroupPreprocessorTests, PartialPatchIsTheShrunkVisiblePartOnAWhiteCanvas)
{
	// Dark up to x = 1946, then mid gray: on the patch at x = 1434 shrunk by 1 / 8 the step lies at
	// column 64 and the visible 1126 columns end near column 141.
	const CPtr<IImage> page =
	    TestImages::GrayImage(2560, 3584, [](int x, int) { return x < 1946 ? 0 : 128; });
	const cv::Mat patch =
	    TestImages::MatOf(preprocessor.CutAndStretch(page.Ptr(), CRect(1434, 0, 3482, 2048)).Ptr());
	ASSERT_EQ(patch.cols, 256);
	ASSERT_EQ(patch.rows, 256);
	// The sampled columns stay a little away from both edges, at 64 and 1126 / 8 = 140.75, because
	// resampling blends the levels there.
	for (int y : {0, 128, 255}) {
		EXPECT_EQ(patch.at<uint8_t>(y, 0), 0);
		EXPECT_EQ(patch.at<uint8_t>(y, 62), 0);
		EXPECT_EQ(patch.at<uint8_t>(y, 66), 128);
		EXPECT_EQ(patch.at<uint8_t>(y, 139), 128);
		EXPECT_EQ(patch.at<uint8_t>(y, 142), 255);
		EXPECT_EQ(patch.at<uint8_t>(y, 255), 255);
	}
	// A patch inside the image is the cut part resampled to the patch size.
	const cv::Mat inside =
	    TestImages::MatOf(preprocessor.CutAndStretch(page.Ptr(), CRect(1900, 0, 2028, 128)).Ptr());
	ASSERT_EQ(inside.cols, 256);
	// The 128-pixel cut is doubled, so the dark part ends near column (1946 - 1900) * 2 = 92.
	EXPECT_EQ(inside.at<uint8_t>(10, 0), 0);
	EXPECT_EQ(inside.at<uint8_t>(10, 255), 128);
}

TEST(LanguageGroupPreprocessorTests, NextScaleSelection)
{
	const CSize imageSize(1000, 800);
	const CRect whole(0, 0, 1000, 800);
	const CRect a(0, 0, 300, 300);
	const CRect b(200, 100, 500, 400);
	const CRect outside(900, 700, 1200, 1000);
	struct CCase
	{
		const char* What;
		int ScaleIndex;
		std::vector<CClassifiedPatch> Patches;
		std::vector<CRect> Expected;
	};
	// Only patches of class 0 pass their rectangles on. At indices 3 and 4 the whole page stays
	// selected unless class 0 clearly prevails: one patch of two is too few, two of three are
	// enough. One class 3 patch with a deviation of 0.41 also keeps the whole page, while 0.42 no
	// longer does. At indices 1 and 2 there is no such fallback, so the selection may end up
	// empty. Rectangles are clipped to the image.
	const std::vector<CCase> cases = {
	    {"no scale yet", -1, {classified(a, 0, 1)}, {whole}},
	    {"coarse, half text", 3, {classified(a, 0, 1), classified(b, 3, 1)}, {whole}},
	    {"coarse, mostly text",
	     3,
	     {classified(a, 0, 1), classified(b, 0, 1), classified(outside, 1, 1)},
	     {a, b}},
	    {"coarse, sure no-text patch",
	     4,
	     {classified(a, 0, 1), classified(b, 0, 1), classified(outside, 3, 0.41)},
	     {whole}},
	    {"coarse, unsure no-text patch",
	     4,
	     {classified(a, 0, 1), classified(b, 0, 1), classified(outside, 3, 0.42)},
	     {a, b}},
	    {"fine, no text", 2, {classified(a, 3, 0.1), classified(b, 2, 1)}, {}},
	    {"fine, cropped", 1, {classified(outside, 0, 1)}, {CRect(900, 700, 1000, 800)}},
	    {"coarse, no patches", 4, {}, {whole}},
	};
	for (const CCase& test : cases) {
		CScaleContext context;
		context.ScaleIndex = test.ScaleIndex;
		context.ImageSize = imageSize;
		for (const CClassifiedPatch& patch : test.Patches) {
			context.Patches.Add(patch);
		}
		const CPtr<IRegion> region = preprocessor.CreatePatchSelectionRegion(context);
		const CPtr<IRegion> expected = regionOf(test.Expected);
		// Subtracting changes the region, so it is done on a copy. Nothing left over and equal
		// areas together mean that both regions are the same.
		const CPtr<IRegion> difference = region->Duplicate();
		difference->Subtract(expected.Ptr());
		EXPECT_TRUE(difference->IsEmpty()) << test.What;
		EXPECT_EQ(region->GetArea(), expected->GetArea()) << test.What;
	}
}

TEST(LanguageGroupPreprocessorTests, ScaleHelpersAndContextCopies)
{
	EXPECT_EQ(preprocessor.PatchSizeForScale(-1), CSize(128, 128));
	// Steps are 0.7 of each side, rounded to nearest: 89.6 gives 90 and 1433.6 gives 1434.
	EXPECT_EQ(preprocessor.PatchOffsetStep(CSize(128, 128)), CSize(90, 90));
	EXPECT_EQ(preprocessor.PatchOffsetStep(CSize(2048, 1024)), CSize(1434, 717));
	// Each side is divided by 2 to the power and rounded: 1001 / 4 gives 250 and 6 / 4 gives 2.
	EXPECT_EQ(preprocessor.ImageSizeForScale(2, CSize(1001, 6)), CSize(250, 2));
	EXPECT_EQ(sizeOf(preprocessor.ScaledImageForScale(1, grayPage(101, 50).Ptr()).Ptr()), CSize(51, 25));

	CScaleContext original;
	original.SelectionRegion->SetRect(CRect(0, 0, 10, 10));
	original.Patches.Add(classified(CRect(0, 0, 5, 5), 1, 0));
	CScaleContext copy;
	copy = original;
	// Assignment must copy the region itself, not share it; otherwise this call would shrink the
	// original's selection from 100 pixels to 4.
	copy.SelectionRegion->SetRect(CRect(0, 0, 2, 2));
	EXPECT_EQ(original.SelectionRegion->GetArea(), 100);
	// Collects the patch rectangles by text-size class: the single 5 x 5 patch of class 1 gives 25
	// pixels.
	copy.FillTextRegions();
	EXPECT_EQ(copy.TextRegions[1]->GetArea(), 25);
	EXPECT_TRUE(original.TextRegions[1]->IsEmpty());
	copy.ImageSize = CSize(7, 7);
	// Reset clears the state of the scale but keeps the image size, which belongs to the page.
	copy.Reset();
	EXPECT_EQ(copy.ScaleIndex, -1);
	EXPECT_EQ(copy.ImageSize, CSize(7, 7));
	EXPECT_TRUE(copy.Patches.IsEmpty());
	EXPECT_TRUE(copy.SelectionRegion->IsEmpty());
}

TEST(LanguageGroupPreprocessorTests, BrokenContracts)
{
	const CPtr<IImage> colour = TestImages::ColorImage(300, 300, [](int, int) { return Image::CRGBColor(); });
	const CPtr<IImage> gray = grayPage(300, 300);
	ExpectInternalError([] { preprocessor.PreprocessImage(nullptr, nullptr); }, "image != nullptr");
	ExpectInternalError(
	    [&] {
		    CScaleContext context;
		    preprocessor.SelectPatchesForScale(0, colour.Ptr(), context, false);
	    },
	    "IF_Gray");
	// Powers 4 and -2 lie just outside the accepted range of -1 to 3.
	ExpectInternalError([&] { preprocessor.ScaledImageForScale(4, gray.Ptr()); }, "MaxScalePower");
	ExpectInternalError([&] { preprocessor.ScaledImageForScale(-2, gray.Ptr()); }, "MinScalePower");
	// The rectangle starts at the first column past the 300-pixel page, so there is no visible
	// part to cut; a partial overlap would be padded with white.
	ExpectInternalError([&] { preprocessor.CutAndStretch(gray.Ptr(), CRect(300, 0, 556, 256)); },
	                    "IntersectRect");
}
