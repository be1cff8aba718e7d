/*
 * Declares the engine's main image service, a smaller creator and the filling function that both
 * rely on. Neither class has data members, so calls do not depend on one another and the methods
 * can be const. Images are returned through smart pointers, and DrawImage is the one operation
 * that changes an image passed to it.
 */
#pragma once

#include <Image/ImageServices.h>

namespace Image::EngineServices {

class CImageServices : public IImageServices
{
public:
	LObj::CPtr<IImageInfo> CreateImageInfo(TImageFormat format, int width, int height,
	                                       int horizontalResolution, int verticalResolution) const override;
	LObj::CPtr<IImage> CreateBWImage(int width, int height, int resolution) const override;
	// Takes size and both resolutions from the info, while the overload with a single resolution
	// uses it for both axes.
	LObj::CPtr<IImage> CreateBWImage(const IImageInfo* info, bool black) const override;
	LObj::CPtr<IImage> CreateGrayImage(int width, int height, int resolution, int mode) const override;
	LObj::CPtr<IImage> CreateColorImage(int width, int height, int resolution, int mode) const override;
	LObj::CPtr<IImage> CreateFilledGrayImage(int width, int height, int resolution,
	                                         uint8_t level) const override;
	LObj::CPtr<IImage> CreateCanvas(TImageFormat format, int width, int height, int resolution,
	                                const CColorValue& fill) const override;
	LObj::CPtr<IImage> CreateImage(const IImageInfo* info, int mode) const override;
	// Makes a full copy with metadata, and the copy is an in-memory image even if the source
	// fetches its pixels.
	LObj::CPtr<IImage> CreateImage(const IImage* image, int mode) const override;
	LObj::CPtr<IImage> CreateImage(const IGrayImageFetcher* fetcher, int width, int height,
	                               int resolution) const override;
	// True for an image made from a fetcher and for one that gives no writer.
	bool IsLazyOrReadOnly(const IImage* image) const override;
	LObj::CPtr<IImage> FillColorImage(const IImage* image, const CRGBColor& color) const override;
	LObj::CPtr<IImage> FillGrayImage(const IImage* image, uint8_t level) const override;
	LObj::CPtr<IImage> FillBWImage(const IImage* image, bool black) const override;
	// Clips the content to the canvas; the mode must be 0 and the canvas must have a writer.
	void DrawImage(const IImage* content, IImage* canvas, const LObj::CPoint& at, int mode) const override;
	void WriteImage(LObj::CArchive& archive, const IImage* image, int mode) const override;
	// Expects the fields in the order of WriteImage and rejects a format, size or resolution out
	// of range.
	LObj::CPtr<IImage> ReadImage(LObj::CArchive& archive) const override;
	void WriteRegion(LObj::CArchive& archive, const IRegion* region) const override;
	LObj::CPtr<IRegion> ReadRegion(LObj::CArchive& archive) const override;
};

class CImagesCreator : public IImagesCreator
{
public:
	LObj::CPtr<IImage> CreateImage(int width, int height, int resolution, TImageFormat format,
	                               int mode) const override;
	// The overload without a fill comes down to this one with white.
	LObj::CPtr<IImage> CreateImage(int width, int height, int resolution, const CColorValue& fill,
	                               TImageFormat format, int mode) const override;
};

// A new in-memory image of the format filled with the colour's part for it.
LObj::CPtr<IImage> CreateFilledImage(TImageFormat format, int width, int height, int horizontalResolution,
                                     int verticalResolution, const CColorValue& fill);

} // namespace Image::EngineServices
