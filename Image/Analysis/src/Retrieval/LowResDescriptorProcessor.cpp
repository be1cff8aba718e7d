/*
 * Turns an image into a small grid of quantized gray levels. The image is made gray and scaled to
 * a thumbnail, the pixels are copied out along with their mean, and each one passes an optional
 * brightness shift and the level scaling before a descriptor stores it. The pool variant makes the
 * thumbnail once and fills from it a descriptor for every combination of rectangle, level count
 * and flag set. A descriptor checks its geometry when built, and position and value on each write.
 */
#include "LowResDescriptorProcessor.h"

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CLowResDescriptorProcessor, L"Image.Analysis.LowResDescriptorProcessor");

CLowResImageDescriptor::CLowResImageDescriptor(LObj::CSize thumbnailSize, LObj::CRect rect, int levels,
                                               unsigned flags)
    : ThumbnailSize(thumbnailSize), Rect(rect), Levels(levels), Flags(flags)
{
	LOBJ_CHECK(thumbnailSize.cx >= 1 && thumbnailSize.cy >= 1);
	// An inverted rectangle is refused like one outside the thumbnail.
	LOBJ_CHECK(rect.left < rect.right && rect.top < rect.bottom);
	LOBJ_CHECK(rect.left >= 0 && rect.top >= 0 && rect.right <= thumbnailSize.cx &&
	           rect.bottom <= thumbnailSize.cy);
	LOBJ_CHECK(levels >= 2 && levels <= 256);
	// One zero per cell of the rectangle, so that SetValue can write by index in any order.
	Values.Add(0, (rect.right - rect.left) * (rect.bottom - rect.top));
}

void CLowResImageDescriptor::SetValue(int x, int y, unsigned char value)
{
	LOBJ_CHECK(x >= Rect.left && x < Rect.right && y >= Rect.top && y < Rect.bottom);
	LOBJ_CHECK(value < Levels);
	// Rows count from the rectangle's own corner: in a rectangle from (2, 1) to (5, 4), 3 wide,
	// the point (3, 2) lands at 1 * 3 + 1 = 4.
	Values[(y - Rect.top) * (Rect.right - Rect.left) + (x - Rect.left)] = value;
}

unsigned char CLowResImageDescriptor::GetValue(int x, int y) const
{
	LOBJ_CHECK(x >= Rect.left && x < Rect.right && y >= Rect.top && y < Rect.bottom);
	return Values[(y - Rect.top) * (Rect.right - Rect.left) + (x - Rect.left)];
}

std::vector<unsigned char> CLowResDescriptorProcessor::thumbnailOf(const IImage* image, LObj::CSize size,
                                                                   int& mean)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(size.cx >= 1 && size.cy >= 1);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	const LObj::CPtr<IImage> thumbnail = StretchImage(gray.Ptr(), size, 0, 0, SM_Default, nullptr);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(thumbnail->GetReader());
	LOBJ_CHECK(reader != nullptr);
	std::vector<unsigned char> pixels;
	pixels.reserve(static_cast<size_t>(size.cx) * size.cy);
	long long sum = 0;
	for (int y = 0; y < size.cy; y++) {
		const uint8_t* line = reader->GetLine(y);
		for (int x = 0; x < size.cx; x++) {
			pixels.push_back(line[x]);
			sum += line[x];
		}
		reader->ReleaseLine(y);
	}
	// The division drops the fraction: 10, 11, 12 and 12 sum to 45 and give 11.
	mean = static_cast<int>(sum / (static_cast<long long>(size.cx) * size.cy));
	return pixels;
}

unsigned char CLowResDescriptorProcessor::valueOf(unsigned char gray, int mean, int levels, unsigned flags)
{
	int level = gray;
	if ((flags & LRDF_NormalizeBrightness) != 0) {
		// Moves the mean to 128. With a mean of 100, gray 90 becomes 118; gray 250 would become
		// 278, which the cast to a byte would wrap, so it stops at 255.
		level = std::clamp(level + 128 - mean, 0, 255);
	}
	// A level of at most 255 keeps the result below levels, as SetValue demands: with 4 levels 118
	// gives 472 / 256 = 1 and 255 gives 3.
	return getScaledGrayLevel(static_cast<unsigned char>(level), levels);
}

CLowResImageDescriptor CLowResDescriptorProcessor::BuildLowResDescriptor(const IImage* image,
                                                                         LObj::CSize size, int levels,
                                                                         unsigned flags) const
{
	LOBJ_CHECK(levels >= 2 && levels <= 256);
	int mean = 0;
	const std::vector<unsigned char> pixels = thumbnailOf(image, size, mean);
	CLowResImageDescriptor descriptor(size, LObj::CRect(0, 0, size.cx, size.cy), levels, flags);
	for (int y = 0; y < size.cy; y++) {
		for (int x = 0; x < size.cx; x++) {
			descriptor.SetValue(x, y,
			                    valueOf(pixels[static_cast<size_t>(y) * size.cx + x], mean, levels, flags));
		}
	}
	return descriptor;
}

void CLowResDescriptorProcessor::BuildLowResDescriptorsPool(
    const IImage* image, LObj::CSize size, const LObj::CArray<LObj::CRect>& rects,
    const LObj::CArray<int>& levels, const LObj::CArray<unsigned>& flags,
    LObj::CArray<CLowResImageDescriptor>& result) const
{
	result.DeleteAll();
	int mean = 0;
	// The mean covers the whole thumbnail, so all rectangles are normalized against the same
	// brightness.
	const std::vector<unsigned char> pixels = thumbnailOf(image, size, mean);
	// This nesting fixes the place of each descriptor, which the filling loop relies on. With 2
	// level counts and 3 flag sets, rectangle 1, level count 1 and flag set 2 sit at 1 * 6 + 1 * 3
	// + 2 = 11.
	for (const LObj::CRect& rect : rects) {
		for (const int levelCount : levels) {
			for (const unsigned flagSet : flags) {
				result.Add(CLowResImageDescriptor(size, rect, levelCount, flagSet));
			}
		}
	}
	// One pass over the thumbnail.
	const int combinations = levels.Size() * flags.Size();
	for (int y = 0; y < size.cy; y++) {
		for (int x = 0; x < size.cx; x++) {
			const unsigned char gray = pixels[static_cast<size_t>(y) * size.cx + x];
			for (int r = 0; r < rects.Size(); r++) {
				const LObj::CRect& rect = rects[r];
				// Rectangles may overlap, so a pixel is tried against each of them; right and
				// bottom are exclusive.
				if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) {
					continue;
				}
				for (int c = 0; c < combinations; c++) {
					CLowResImageDescriptor& descriptor = result[r * combinations + c];
					descriptor.SetValue(x, y, valueOf(gray, mean, descriptor.Levels, descriptor.Flags));
				}
			}
		}
	}
}

} // namespace Image
