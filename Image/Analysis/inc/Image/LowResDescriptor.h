#pragma once
// Low-resolution descriptors ("Image.Analysis.LowResDescriptorProcessor"): an image as a tiny gray
// thumbnail quantised to a few gray levels, optionally shifted first so that its mean brightness is
// 128; a pool cuts several rectangles out of one thumbnail and quantises each with several level
// counts and flag sets in one pass.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// Bit 0 of the flags: the brightness is normalised to a mean of 128.
constexpr unsigned LRDF_NormalizeBrightness = 1;

struct CLowResImageDescriptor
{
	LObj::CSize ThumbnailSize;
	// Within the thumbnail, right and bottom exclusive.
	LObj::CRect Rect;
	// 2 … 256.
	int Levels = 2;
	unsigned Flags = 0;
	// One value in 0 … Levels − 1 per pixel of the rectangle, row by row.
	LObj::CFastArray<unsigned char, 256> Values;

	CLowResImageDescriptor() = default;
	// A thumbnail of at least 1 × 1, a rectangle inside it with left < right and top < bottom, and a
	// level count in 2 … 256 (internal errors); the values are zeros.
	CLowResImageDescriptor(LObj::CSize thumbnailSize, LObj::CRect rect, int levels, unsigned flags);

	// The value of thumbnail pixel (x, y), which must lie in the rectangle, below the level count.
	void SetValue(int x, int y, unsigned char value);
	unsigned char GetValue(int x, int y) const;
};

class ILowResDescriptorProcessor : public virtual LObj::IObject
{
public:
	// The whole thumbnail of the size.
	virtual CLowResImageDescriptor BuildLowResDescriptor(const IImage* image, LObj::CSize size, int levels,
	                                                     unsigned flags) const = 0;
	// One descriptor per rectangle (outer), level count and flag set (inner): the descriptor of
	// rectangle r, level count j and flag set k is element (r · levels + j) · flag sets + k.
	virtual void BuildLowResDescriptorsPool(const IImage* image, LObj::CSize size,
	                                        const LObj::CArray<LObj::CRect>& rects,
	                                        const LObj::CArray<int>& levels,
	                                        const LObj::CArray<unsigned>& flags,
	                                        LObj::CArray<CLowResImageDescriptor>& result) const = 0;
	~ILowResDescriptorProcessor() override = default;
};

} // namespace Image
