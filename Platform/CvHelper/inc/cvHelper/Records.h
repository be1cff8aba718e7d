#pragma once
// What crosses the boundary of the feature helper library by value: key points and image views.

#include <cstdint>
#include <type_traits>

namespace cvHelper {

// A key point of the helper library.
struct CCvKeyPoint
{
	float x;
	float y;
	float size;     // neighbourhood diameter; 0 means none
	float angle;    // orientation in degrees; negative means none
	float response; // detector response
	int32_t octave;
};
static_assert(sizeof(CCvKeyPoint) == 24 && std::is_standard_layout_v<CCvKeyPoint>);

// A gray image handed to the helper: width × height bytes, rows contiguous, no padding. Each byte is
// the complement (255 − v) of the engine's gray value v, whose gray keeps 0 for black and 255 for
// white; the helper complements the bytes back before its algorithms see them, so that they work on
// the picture as it looks.
struct CImageView
{
	int32_t width;
	int32_t height;
	const uint8_t* data; // null when the image is empty
};
static_assert(sizeof(CImageView) == 16 && std::is_standard_layout_v<CImageView>);

// A size in pixels; (0, 0) means no limit where a limit is asked for.
struct CSize
{
	int32_t width;
	int32_t height;
};

} // namespace cvHelper
