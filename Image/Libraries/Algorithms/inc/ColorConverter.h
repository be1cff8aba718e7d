#pragma once
// Conversions between the engine's colour pixel and a byte-valued HSL colour, and the four fixed
// hue sets of the colour filters.
//
// Hue runs over 255 units per turn: red 0, yellow 42, green 85, cyan 127, blue 170, magenta 213;
// a grey pixel has hue 255 and saturation 0.

#include <Image/ImageTypes.h>

#include <cstdint>

namespace Image {

struct CHSLColor
{
	uint8_t Hue = 0;
	uint8_t Saturation = 0;
	uint8_t Lightness = 0;

	bool operator==(const CHSLColor&) const = default;
};

// Hue sets of the colour filters (bounds inclusive); the brightness histogram also takes CTF_None.
enum TColorToFilter : int
{
	CTF_Red = 0,    // 212..255 and 0..15: reds and magentas, and the grey hue 255
	CTF_Green = 1,  // 50..140: greens and cyans
	CTF_Blue = 2,   // 120..230: cyans, blues and magentas
	CTF_Yellow = 3, // 16..82: yellows and oranges
	CTF_None = 4,   // no hue filter
};

class CColorConverter
{
public:
	// (max + min) / 2 of the three components, truncated.
	static int CalcLum(const CRGBColor& color)
	{
		const int high = color.Red > color.Green ? (color.Red > color.Blue ? color.Red : color.Blue)
		                                         : (color.Green > color.Blue ? color.Green : color.Blue);
		const int low = color.Red < color.Green ? (color.Red < color.Blue ? color.Red : color.Blue)
		                                        : (color.Green < color.Blue ? color.Green : color.Blue);
		return (high + low) >> 1;
	}
	static void FromRGBToHSL(const CRGBColor& color, CHSLColor& hsl);
	static void FromHSLToRGB(const CHSLColor& hsl, CRGBColor& color);
	// The saturation scaled by the lightness' distance from the nearer end (L below 129, else 255 - L).
	static int CorrectSat(const CHSLColor& hsl);
};

// True when the hue lies in the set; a set other than CTF_Red .. CTF_Yellow is an internal error.
bool HueIsToBeFiltered(unsigned char hue, TColorToFilter filter);

// The bytes packed into one value, converting nothing: blue in bits 16..23, green 8..15, red 0..7.
inline uint32_t GetHSLColor(const CRGBColor& color)
{
	return uint32_t{color.Blue} << 16 | uint32_t{color.Green} << 8 | color.Red;
}
// Hue in bits 16..23, saturation 8..15, lightness 0..7.
inline uint32_t GetRGBColor(const CHSLColor& hsl)
{
	return uint32_t{hsl.Hue} << 16 | uint32_t{hsl.Saturation} << 8 | hsl.Lightness;
}

} // namespace Image
