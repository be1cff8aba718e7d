#pragma once
// Writing a cleaned gray image into the colour result: each pixel's gray value into its red, green
// and blue bytes, over a rectangle or over the runs of a region.

#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Values.h>

namespace Image::StampCleaning {

// The gray image must have the rectangle's size; the colour image must be writable.
void PasteGrayIntoRect(const IImage* gray, IImage* colour, const LObj::CRect& rect);
// The gray image must have the size of the region's bounds; only the region's pixels change, and an
// empty region changes nothing.
void PasteGrayIntoRegion(const IImage* gray, IImage* colour, const IRegion* region);

} // namespace Image::StampCleaning
