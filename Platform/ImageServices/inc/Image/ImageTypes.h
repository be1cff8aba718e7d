#pragma once
// Pixel and colour values of the engine's images.

#include <cstdint>

namespace Image {

// Pixel formats of an image.
enum TImageFormat
{
	IF_BlackAndWhite = 0, // rows of black CRleStroke runs
	IF_Gray = 1,          // uint8 per pixel, 0 black, 255 white
	IF_Color = 2,         // CRGBColor per pixel
};

// One colour pixel: blue, green, red in memory.
struct CRGBColor
{
	uint8_t Blue = 0;
	uint8_t Green = 0;
	uint8_t Red = 0;

	constexpr CRGBColor() = default;
	constexpr CRGBColor(uint8_t red, uint8_t green, uint8_t blue) : Blue(blue), Green(green), Red(red) {}
	constexpr bool operator==(const CRGBColor&) const = default;
};

static_assert(sizeof(CRGBColor) == 3);

// A fill or paint colour for images of any format, in three words:
// - Color: the colour part, RGB in the low 24 bits (0xRRGGBB), and in the high byte the gray part
//   as an ink level (0 white, 255 black): a gray pixel painted with it gets 255 - level;
// - BlackAndWhite: the black-and-white part, 1 white, 0 black;
// - Reserved: unused.
// White is {0xFFFFFF, 1, 0xFFFFFF}, black {0xFF000000, 0, 0}.
struct CColorValue
{
	uint32_t Color = 0xFFFFFF;
	uint32_t BlackAndWhite = 1;
	uint32_t Reserved = 0xFFFFFF;

	constexpr CColorValue() = default;
	constexpr CColorValue(uint32_t color, uint32_t blackAndWhite, uint32_t reserved)
	    : Color(color), BlackAndWhite(blackAndWhite), Reserved(reserved)
	{
	}
	constexpr bool operator==(const CColorValue&) const = default;

	constexpr CRGBColor Rgb() const
	{
		return CRGBColor(static_cast<uint8_t>(Color >> 16), static_cast<uint8_t>(Color >> 8),
		                 static_cast<uint8_t>(Color));
	}
	constexpr uint8_t Gray() const { return static_cast<uint8_t>(255 - (Color >> 24)); }
	constexpr bool IsBlack() const { return BlackAndWhite == 0; }

	static constexpr CColorValue White() { return {0xFFFFFF, 1, 0xFFFFFF}; }
	static constexpr CColorValue Black() { return {0xFF000000, 0, 0}; }
};

} // namespace Image
