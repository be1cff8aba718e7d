/*
 * Pins the exact integer results of converting between RGB and HSL, of saturation correction, of
 * the hue sets used as colour filters and of packing colours into one number. All components are
 * bytes, with a full turn of hue spread over that range and greys given hue 255. Since values are
 * compared exactly, a change in rounding shows up as a failure.
 */
#include <ColorConverter.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

namespace {

using Image::CColorConverter;
using Image::CHSLColor;
using Image::CRGBColor;

TEST(ColorConverterTest, RgbToHsl)
{
	// Lightness is half the sum of the largest and smallest channel, rounded down: 255 and 0 give
	// 127. Magenta has a hue of -42.5, which truncates to -42 and wraps to 213. Saturation is
	// rounded instead: (10, 200, 30) gives 255 · 190 / 210 = 230.7, hence 231.
	const struct
	{
		CRGBColor Rgb; // red, green, blue
		CHSLColor Hsl; // hue, saturation, lightness
	} cases[] = {
	    {{0, 0, 0}, {255, 0, 0}},
	    {{255, 255, 255}, {255, 0, 255}},
	    {{128, 128, 128}, {255, 0, 128}},
	    {{255, 0, 0}, {0, 255, 127}},
	    {{255, 255, 0}, {42, 255, 127}},
	    {{0, 255, 0}, {85, 255, 127}},
	    {{0, 255, 255}, {127, 255, 127}},
	    {{0, 0, 255}, {170, 255, 127}},
	    {{255, 0, 255}, {213, 255, 127}},
	    // A negative hue wraps around: -1.67 truncates to -1, then 254.
	    {{255, 0, 10}, {254, 255, 127}},
	    {{10, 200, 30}, {89, 231, 105}},
	    // The two halves of the saturation formula meet at a sum of 257: 142 below, 144 above.
	    {{200, 57, 57}, {0, 142, 128}},
	    {{200, 58, 58}, {0, 144, 129}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message()
		             << int(c.Rgb.Red) << ", " << int(c.Rgb.Green) << ", " << int(c.Rgb.Blue));
		// Starts with values that no case expects, so a component left unwritten is noticed.
		CHSLColor hsl{1, 2, 3};
		CColorConverter::FromRGBToHSL(c.Rgb, hsl);
		// Compared as int, since a failing uint8_t would be printed as a character.
		EXPECT_EQ(int(hsl.Hue), int(c.Hsl.Hue));
		EXPECT_EQ(int(hsl.Saturation), int(c.Hsl.Saturation));
		EXPECT_EQ(int(hsl.Lightness), int(c.Hsl.Lightness));
		EXPECT_EQ(CColorConverter::CalcLum(c.Rgb), int(c.Hsl.Lightness));
	}
}

TEST(ColorConverterTest, HslToRgb)
{
	// Converting there and back is not exact: pure red becomes (0, 255, 127) above, which returns
	// here as (254, 0, 2).
	const struct
	{
		CHSLColor Hsl;
		CRGBColor Rgb;
	} cases[] = {
	    // Channels a third of a turn (256 / 3) apart, the middle bound at 128.
	    {{0, 255, 127}, {254, 0, 2}},     {{85, 255, 200}, {145, 255, 145}},
	    {{170, 128, 64}, {32, 31, 96}},   {{42, 100, 150}, {191, 190, 108}},
	    {{213, 255, 128}, {255, 0, 255}}, {{254, 37, 129}, {147, 110, 112}},
	    {{30, 200, 10}, {17, 13, 2}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message()
		             << int(c.Hsl.Hue) << ", " << int(c.Hsl.Saturation) << ", " << int(c.Hsl.Lightness));
		CRGBColor rgb;
		CColorConverter::FromHSLToRGB(c.Hsl, rgb);
		EXPECT_EQ(int(rgb.Red), int(c.Rgb.Red));
		EXPECT_EQ(int(rgb.Green), int(c.Rgb.Green));
		EXPECT_EQ(int(rgb.Blue), int(c.Rgb.Blue));
	}
	// No saturation: a grey of the lightness whatever the hue.
	for (int hue : {0, 100, 255}) {
		CRGBColor rgb;
		CColorConverter::FromHSLToRGB({uint8_t(hue), 0, 77}, rgb);
		EXPECT_EQ(rgb, CRGBColor(77, 77, 77)) << hue;
	}
}

TEST(ColorConverterTest, SaturationCorrectionScalesByTheNearerEnd)
{
	EXPECT_EQ(CColorConverter::CorrectSat({0, 200, 128}), 100); // 200 · 128 / 255
	EXPECT_EQ(CColorConverter::CorrectSat({0, 200, 129}), 98);  // 200 · 126 / 255
	// Up to 128 the factor is the lightness itself, above it 255 minus the lightness, so the
	// factor steps from 128 to 126.
	EXPECT_EQ(CColorConverter::CorrectSat({0, 255, 128}), 128);
	EXPECT_EQ(CColorConverter::CorrectSat({0, 255, 0}), 0);
	EXPECT_EQ(CColorConverter::CorrectSat({0, 255, 255}), 0);
}

TEST(ColorConverterTest, HueSetsIncludeTheirBounds)
{
	// The sets overlap: hues 50 to 82 are both yellow and green, 120 to 140 both green and blue.
	const struct
	{
		Image::TColorToFilter Filter;
		int Low;
		int High;
	} sets[] = {
	    {Image::CTF_Green, 50, 140},
	    {Image::CTF_Blue, 120, 230},
	    {Image::CTF_Yellow, 16, 82},
	};
	for (const auto& set : sets) {
		// The counter is an int because a uint8_t would wrap before reaching 256 and the loop
		// would not end.
		for (int hue = 0; hue < 256; hue++) {
			EXPECT_EQ(Image::HueIsToBeFiltered(uint8_t(hue), set.Filter), hue >= set.Low && hue <= set.High)
			    << set.Filter << ": " << hue;
		}
	}
	// Reds wrap around, the grey hue 255 included.
	for (int hue = 0; hue < 256; hue++) {
		EXPECT_EQ(Image::HueIsToBeFiltered(uint8_t(hue), Image::CTF_Red), hue >= 212 || hue <= 15) << hue;
	}
	for (const int filter : {-1, 4, 5}) {
		EXPECT_THROW(Image::HueIsToBeFiltered(0, static_cast<Image::TColorToFilter>(filter)),
		             LObj::CInternalError)
		    << filter;
	}
}

TEST(ColorConverterTest, PackingKeepsTheByteOrder)
{
	// Red goes to the lowest byte in the first function, while in the second Hue goes to the
	// highest of the three.
	EXPECT_EQ(Image::GetHSLColor(CRGBColor(0x11, 0x22, 0x33)), 0x332211u);
	EXPECT_EQ(Image::GetRGBColor(CHSLColor{0x11, 0x22, 0x33}), 0x112233u);
}

} // namespace
