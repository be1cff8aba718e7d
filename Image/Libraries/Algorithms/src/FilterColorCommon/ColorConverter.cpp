#include <ColorConverter.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

namespace {

// 255 hue units per turn: a sixth of a turn is 42.5.
const double hueSixth = 255.0 / 6;

// A double clamped to 0..255 (not above 0 gives 0), then truncated toward zero.
uint8_t toByte(double value)
{
	if (!(value > 0)) {
		return 0;
	}
	return value > 255 ? 255 : static_cast<uint8_t>(value);
}

// One channel of the HSL-to-RGB conversion at hue position h.
double channelAt(double m1, double m2, double h)
{
	if (h < 0) {
		h += 255;
	} else if (h > 255) {
		h -= 255;
	}
	if (h < hueSixth) {
		return m1 + ((m2 - m1) * h + hueSixth / 2) / hueSixth;
	}
	if (h < 128) {
		return m2;
	}
	if (h < 170) {
		return m1 + ((m2 - m1) * (170 - h) + hueSixth / 2) / hueSixth;
	}
	return m1;
}

} // namespace

void CColorConverter::FromRGBToHSL(const CRGBColor& color, CHSLColor& hsl)
{
	const int red = color.Red;
	const int green = color.Green;
	const int blue = color.Blue;
	const int high = std::max({red, green, blue});
	const int low = std::min({red, green, blue});
	const int sum = high + low;
	hsl.Lightness = static_cast<uint8_t>(std::min(sum >> 1, 255));
	if (high == low) {
		hsl.Hue = 255;
		hsl.Saturation = 0;
		return;
	}
	const int diff = high - low;
	// The two halves of the lightness range meet at a sum of 257 (not 255).
	const double saturation =
	    sum <= 257 ? (255.0 * diff + sum / 2.0) / sum : (255.0 * diff + (510 - sum) / 2.0) / (510 - sum);
	hsl.Saturation = static_cast<uint8_t>(std::clamp(static_cast<int>(saturation), 0, 255));

	// Each component's distance from the maximum in hue units; the added half sum cancels below.
	const auto delta = [&](int component) { return ((high - component) * hueSixth + sum / 2.0) / diff; };
	double hue = 0;
	if (red >= std::max(blue, green)) {
		hue = delta(blue) - delta(green);
	} else if (green == high) {
		hue = 85 + delta(red) - delta(blue);
	} else {
		hue = 170 + delta(green) - delta(red);
	}
	int truncated = static_cast<int>(hue);
	if (truncated < 0) {
		truncated += 255;
	} else if (truncated >= 256) {
		truncated -= 255;
	}
	hsl.Hue = static_cast<uint8_t>(truncated);
}

void CColorConverter::FromHSLToRGB(const CHSLColor& hsl, CRGBColor& color)
{
	const int hue = hsl.Hue;
	const int saturation = hsl.Saturation;
	const int lightness = hsl.Lightness;
	if (saturation == 0) {
		color = CRGBColor(hsl.Lightness, hsl.Lightness, hsl.Lightness);
		return;
	}
	const double m2 = lightness <= 128 ? (saturation + 255) * lightness / 255.0
	                                   : (lightness + saturation) - saturation * lightness / 255.0;
	const double m1 = 2.0 * lightness - m2;
	// The channels sit a third of a turn apart, taken as 256 / 3.
	const double third = 256.0 / 3;
	color.Red = toByte(channelAt(m1, m2, hue + third));
	color.Green = toByte(channelAt(m1, m2, hue));
	color.Blue = toByte(channelAt(m1, m2, hue - third));
}

int CColorConverter::CorrectSat(const CHSLColor& hsl)
{
	const int distance = hsl.Lightness < 129 ? hsl.Lightness : 255 - hsl.Lightness;
	return toByte(hsl.Saturation * distance / 255.0);
}

bool HueIsToBeFiltered(unsigned char hue, TColorToFilter filter)
{
	switch (filter) {
	case CTF_Red:
		return hue >= 212 || hue <= 15;
	case CTF_Green:
		return hue >= 50 && hue <= 140;
	case CTF_Blue:
		return hue >= 120 && hue <= 230;
	case CTF_Yellow:
		return hue >= 16 && hue <= 82;
	default:
		LOBJ_CHECK(false);
		return false;
	}
}

} // namespace Image
