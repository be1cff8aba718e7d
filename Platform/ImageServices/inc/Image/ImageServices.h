#pragma once
// Creation, copying, filling, drawing and archiving of images ("Image.ImageServices") and the
// older images creator ("Image.ImagesCreator").
//
// Creation modes: 4 = writable, in memory; 0 = the default, also writable and in memory.
// New images are white (black-and-white: no black runs).

#include <Image/Image.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace LObj {
class CArchive;
}

namespace Image {

class IRegion;

class IImageServices : public virtual LObj::IObject
{
public:
	// Descriptions.
	virtual LObj::CPtr<IImageInfo> CreateImageInfo(TImageFormat format, int width, int height,
	                                               int horizontalResolution,
	                                               int verticalResolution) const = 0;

	// New images.
	virtual LObj::CPtr<IImage> CreateBWImage(int width, int height, int resolution) const = 0;
	// Shaped like the description, every pixel black (true) or white (false).
	virtual LObj::CPtr<IImage> CreateBWImage(const IImageInfo* info, bool black) const = 0;
	virtual LObj::CPtr<IImage> CreateGrayImage(int width, int height, int resolution, int mode) const = 0;
	virtual LObj::CPtr<IImage> CreateColorImage(int width, int height, int resolution, int mode) const = 0;
	virtual LObj::CPtr<IImage> CreateFilledGrayImage(int width, int height, int resolution,
	                                                 uint8_t level) const = 0;
	// A canvas of any format filled with the colour (its part for that format).
	virtual LObj::CPtr<IImage> CreateCanvas(TImageFormat format, int width, int height, int resolution,
	                                        const CColorValue& fill) const = 0;
	// A new image of the description's format, size and resolutions.
	virtual LObj::CPtr<IImage> CreateImage(const IImageInfo* info, int mode) const = 0;
	// A copy of the image (writable and in memory with modes 0 and 4).
	virtual LObj::CPtr<IImage> CreateImage(const IImage* image, int mode) const = 0;
	// A gray image whose rows are pulled from the fetcher on first reading.
	virtual LObj::CPtr<IImage> CreateImage(const IGrayImageFetcher* fetcher, int width, int height,
	                                       int resolution) const = 0;
	// True for an image fetched lazily or one that cannot be written (make a copy with mode 4).
	virtual bool IsLazyOrReadOnly(const IImage* image) const = 0;

	// New images of the image's shape and format filled with the value.
	virtual LObj::CPtr<IImage> FillColorImage(const IImage* image, const CRGBColor& color) const = 0;
	virtual LObj::CPtr<IImage> FillGrayImage(const IImage* image, uint8_t level) const = 0;
	virtual LObj::CPtr<IImage> FillBWImage(const IImage* image, bool black) const = 0;

	// Draws content into the writable canvas with content's top-left corner at `at` (clipped to the
	// canvas), converting content to the canvas's format. Mode 0 copies the pixels.
	virtual void DrawImage(const IImage* content, IImage* canvas, const LObj::CPoint& at, int mode) const = 0;

	// Archives (layouts of this library; version first). Mode 1 = lossless.
	virtual void WriteImage(LObj::CArchive& archive, const IImage* image, int mode) const = 0;
	virtual LObj::CPtr<IImage> ReadImage(LObj::CArchive& archive) const = 0;
	virtual void WriteRegion(LObj::CArchive& archive, const IRegion* region) const = 0;
	virtual LObj::CPtr<IRegion> ReadRegion(LObj::CArchive& archive) const = 0;
};

class IImagesCreator : public virtual LObj::IObject
{
public:
	// (width, height, resolution, format, mode): a new white image.
	virtual LObj::CPtr<IImage> CreateImage(int width, int height, int resolution, TImageFormat format,
	                                       int mode) const = 0;
	// (width, height, resolution, fill, format, mode): a new image filled with the colour.
	virtual LObj::CPtr<IImage> CreateImage(int width, int height, int resolution, const CColorValue& fill,
	                                       TImageFormat format, int mode) const = 0;
};

} // namespace Image
