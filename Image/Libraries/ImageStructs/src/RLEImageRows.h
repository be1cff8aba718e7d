#pragma once
// Inner helpers of the run-length image: size rules, row lookup and access to bodies that the
// image's own code builds (valid by construction, so not checked again).

#include <RLEImage.h>

#include "RLELineWalk.h"

namespace RleRows {

using Image::CRleStroke;

inline constexpr int MaxSize = 32766;

inline void CheckImageSize(int width, int height)
{
	LOBJ_CHECK(width >= 1 && width <= MaxSize && height >= 1 && height <= MaxSize);
}

// Slots for any rows of the size: (width + 3) / 2 per row.
inline int FullCapacity(int width, int height)
{
	return height * ((width + 3) / 2);
}

// Slots of count rows, terminators included.
inline int UsedSlots(const CRleStroke* lines, int count)
{
	const CRleStroke* end = lines;
	for (int y = 0; y < count; y++) {
		end = RLELine::Walk::SkipLine(end);
	}
	return static_cast<int>(end - lines);
}

// The start of row index.
inline const CRleStroke* Row(const CRleStroke* lines, int index)
{
	for (int y = 0; y < index; y++) {
		lines = RLELine::Walk::SkipLine(lines);
	}
	return lines;
}

} // namespace RleRows

class CRLEImageAccess
{
public:
	static CRLEImage Adopt(const LObj::CPtr<CRLEImageData>& data) { return CRLEImage::adopt(data); }
};
