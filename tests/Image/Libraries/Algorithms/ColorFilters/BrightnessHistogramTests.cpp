/*
 * Checks the histogram of lightness over a region of a colour image, counting only pixels whose
 * hue, read from a second image, belongs to the chosen filter. The fixture draws both images from
 * the same pixel formula, so the expected bins can be recounted pixel by pixel and then smoothed
 * like the real result. The remaining tests cover an empty region and the arguments that must be
 * refused.
 */
#include <ImageHistogramHelper.h>

#include <Image/ImageServices.h>
#include <Image/Region.h>
#include <LObj/Registry.h>

#include <TestImages.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Image::CImageHistogramHelper;
using Image::CRGBColor;
using CHistogram = CImageHistogramHelper::CHistogram;

LObj::CPtr<Image::IImageServices> services()
{
	const auto result =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	// EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
	// in a function that has to return one.
	EXPECT_NE(result, nullptr);
	return result;
}

// Eight hues across, darker to lighter downwards.
CRGBColor scenePixel(int x, int y)
{
	const CRGBColor bases[] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0},   {0, 255, 255},
	                           {0, 0, 255}, {255, 0, 255}, {255, 128, 0}, {200, 200, 200}};
	const CRGBColor base = bases[x % 8];
	// Multiplies before dividing, in int. Rows 0 to 5 scale by 2/8 to 7/8, so 255 becomes 63 at
	// the top and 223 at the bottom and fits a byte.
	const auto scaled = [&](int component) { return static_cast<uint8_t>(component * (y + 2) / 8); };
	return CRGBColor(scaled(base.Red), scaled(base.Green), scaled(base.Blue));
}

// The hue of each pixel in the red byte, as the histogram reads it.
CRGBColor huePixel(int x, int y)
{
	Image::CHSLColor hsl;
	Image::CColorConverter::FromRGBToHSL(scenePixel(x, y), hsl);
	return CRGBColor(hsl.Hue, 0, 0);
}

class BrightnessHistogramTest : public testing::Test
{
protected:
	LObj::CPtr<Image::IImage> image = TestImages::ColorImage(8, 6, scenePixel);
	LObj::CPtr<Image::IImage> hues = TestImages::ColorImage(8, 6, huePixel);
};

TEST_F(BrightnessHistogramTest, CountsTheLightnessOfTheRegionsPixelsInTheHueSet)
{
	// Three separate rects of 8, 12 and 1 pixels; the second touches the right and bottom edges of
	// the image.
	const auto region = TestImages::RegionOfRects({{1, 1, 5, 3}, {2, 4, 8, 6}, {0, 0, 1, 1}});
	const Image::TColorToFilter filters[] = {Image::CTF_Red, Image::CTF_Green, Image::CTF_Blue,
	                                         Image::CTF_Yellow, Image::CTF_None};
	for (const Image::TColorToFilter filter : filters) {
		SCOPED_TRACE(filter);
		CHistogram expected;
		int counted = 0;
		for (int y = 0; y < 6; y++) {
			for (int x = 0; x < 8; x++) {
				// CTF_None is tested first, so without a filter each pixel of the region counts
				// and its hue is not consulted.
				if (region->ContainsPoint({x, y}) &&
				    (filter == Image::CTF_None || Image::HueIsToBeFiltered(huePixel(x, y).Red, filter))) {
					expected[Image::CColorConverter::CalcLum(scenePixel(x, y))]++;
					counted++;
				}
			}
		}
		// Each filter has to match something, or two empty histograms would agree and prove
		// nothing.
		EXPECT_GT(counted, 0);
		CImageHistogramHelper::SmoothHistogram(expected);

		CHistogram histogram;
		// A leftover count shows that the histogram is reset and not added to.
		histogram[17] = 5;
		CImageHistogramHelper::CalculateBrightnessHistogram(image.Ptr(), hues.Ptr(), region.Ptr(), filter,
		                                                    histogram);
		EXPECT_EQ(histogram, expected);
	}
}

TEST_F(BrightnessHistogramTest, EmptyRegionGivesZerosWhateverTheFilter)
{
	// With no pixels to count, even filter 9 is accepted, though unknown filters throw for a
	// region that has some. The old count in bin 3 must still be cleared.
	const auto empty = TestImages::RegionOfRects({});
	CHistogram histogram;
	histogram[3] = 1;
	CImageHistogramHelper::CalculateBrightnessHistogram(image.Ptr(), hues.Ptr(), empty.Ptr(),
	                                                    static_cast<Image::TColorToFilter>(9), histogram);
	EXPECT_EQ(histogram, CHistogram());
}

TEST_F(BrightnessHistogramTest, RejectsOtherImagesRegionsOutsideAndUnknownFilters)
{
	const auto inside = TestImages::RegionOfRects({{2, 2, 4, 4}});
	const auto gray = services()->CreateGrayImage(8, 6, 300, 4);
	const auto smallHues = TestImages::ColorImage(3, 3, huePixel);
	CHistogram histogram;
	// Takes the filter as an int so that values outside the enumeration can be passed.
	const auto calculate = [&](const Image::IImage* first, const Image::IImage* second,
	                           const Image::IRegion* region, int filter) {
		CImageHistogramHelper::CalculateBrightnessHistogram(
		    first, second, region, static_cast<Image::TColorToFilter>(filter), histogram);
	};
	EXPECT_THROW(calculate(gray.Ptr(), hues.Ptr(), inside.Ptr(), 4), LObj::CInternalError);
	EXPECT_THROW(calculate(image.Ptr(), gray.Ptr(), inside.Ptr(), 4), LObj::CInternalError);
	EXPECT_THROW(calculate(image.Ptr(), hues.Ptr(), nullptr, 4), LObj::CInternalError);
	EXPECT_THROW(calculate(image.Ptr(), hues.Ptr(), inside.Ptr(), 5), LObj::CInternalError);
	EXPECT_THROW(calculate(image.Ptr(), hues.Ptr(), inside.Ptr(), -1), LObj::CInternalError);
	// Regions reaching outside either image.
	EXPECT_THROW(calculate(image.Ptr(), hues.Ptr(), TestImages::RegionOfRects({{6, 4, 9, 6}}).Ptr(), 4),
	             LObj::CInternalError);
	// The region before reaches x = 8, one column past the width; this one starts one column
	// before the image.
	EXPECT_THROW(calculate(image.Ptr(), hues.Ptr(), TestImages::RegionOfRects({{-1, 0, 2, 2}}).Ptr(), 4),
	             LObj::CInternalError);
	// The region needs column and row 3, but the hue image ends at 2.
	EXPECT_THROW(calculate(image.Ptr(), smallHues.Ptr(), inside.Ptr(), 4), LObj::CInternalError);
	// The valid call shows that each failure above comes from the one argument changed.
	EXPECT_NO_THROW(calculate(image.Ptr(), hues.Ptr(), inside.Ptr(), 4));
}

} // namespace
