/*
 * Copies gray pixels into a colour image in place. Both public functions first let pasteTarget
 * check formats, sizes and bounds, then go through the rows, fetching a gray and a colour line,
 * filling them through paste, and releasing the one and committing the other. Colour rows are
 * addressed in image coordinates, gray rows relative to the rectangle's corner.
 */
#include "StampCleanerPaste.h"

#include <LObj/Errors.h>

namespace Image::StampCleaning {

namespace {

// Raw pointers into the two images, which must outlive it.
struct CPasteTarget
{
	const IGrayImageReader* Gray;
	IRGBImageWriter* Colour;
};

// Makes all the checks before the first pixel is written, so a refused call leaves the colour
// image as it was.
CPasteTarget pasteTarget(const IImage* gray, IImage* colour, const LObj::CRect& rect)
{
	LOBJ_CHECK(gray != nullptr && colour != nullptr);
	LOBJ_CHECK(gray->GetFormat() == IF_Gray && colour->GetFormat() == IF_Color);
	LOBJ_CHECK(gray->GetImageInfo()->GetWidth() == rect.Width() &&
	           gray->GetImageInfo()->GetHeight() == rect.Height());
	LOBJ_CHECK(rect.left >= 0 && rect.top >= 0 && rect.right <= colour->GetImageInfo()->GetWidth() &&
	           rect.bottom <= colour->GetImageInfo()->GetHeight());
	const auto* reader = dynamic_cast<const IGrayImageReader*>(gray->GetReader());
	auto* writer = dynamic_cast<IRGBImageWriter*>(colour->GetWriter());
	LOBJ_CHECK(reader != nullptr && writer != nullptr);
	return {reader, writer};
}

// Columns from (included) to to (excluded) are image columns. With left 100, column 103 takes its
// level from grayRow[3].
void paste(const uint8_t* grayRow, CRGBColor* colourRow, int from, int to, int left)
{
	for (int x = from; x < to; x++) {
		const uint8_t level = grayRow[x - left];
		colourRow[x] = CRGBColor(level, level, level);
	}
}

} // namespace

void PasteGrayIntoRect(const IImage* gray, IImage* colour, const LObj::CRect& rect)
{
	const CPasteTarget target = pasteTarget(gray, colour, rect);
	for (int y = rect.top; y < rect.bottom; y++) {
		const uint8_t* grayRow = target.Gray->GetLine(y - rect.top);
		paste(grayRow, target.Colour->GetLineBuffer(y), rect.left, rect.right, rect.left);
		target.Gray->ReleaseLine(y - rect.top);
		target.Colour->CommitLine(y);
	}
}

void PasteGrayIntoRegion(const IImage* gray, IImage* colour, const IRegion* region)
{
	LOBJ_CHECK(region != nullptr);
	const LObj::CRect bounds = region->GetBoundingRect();
	const CPasteTarget target = pasteTarget(gray, colour, bounds);
	// This comes after pasteTarget, so even an empty region needs a gray image of its bounds'
	// size.
	if (region->IsEmpty()) {
		return;
	}
	for (int y = bounds.top; y < bounds.bottom; y++) {
		const uint8_t* grayRow = target.Gray->GetLine(y - bounds.top);
		CRGBColor* colourRow = target.Colour->GetLineBuffer(y);
		// A row may hold several runs or none; the pixels between them are not written.
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			paste(grayRow, colourRow, run->Start, run->End, bounds.left);
		}
		target.Gray->ReleaseLine(y - bounds.top);
		target.Colour->CommitLine(y);
	}
}

} // namespace Image::StampCleaning
