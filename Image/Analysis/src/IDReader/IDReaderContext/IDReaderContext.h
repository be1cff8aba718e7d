#pragma once
// What every stage of the reader shares while one image is read: the caller's image and, for each
// document page in page order, where the page lies on it, the page cut out and rectified, and the
// converter that maps page points back. The processor makes a new image context for every image.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image::IDReader {

class CPageContext : public LObj::IObject
{
public:
	// Corners on the original image: top-left, top-right, bottom-right, bottom-left. The source is the
	// crop hypothesis the page was cut from (null for a page given by its corners); the converter
	// recorded the cut. Nothing is tested here.
	CPageContext(const LObj::CVector<LObj::CPoint, 4>& quadrangle, const LObj::IObject* sourceObject,
	             const IImage* croppedImage, const ICompoundCoordinatesConverter* converter);

	const LObj::CVector<LObj::CPoint, 4>& GetQuadrangle() const { return quadrangle; }
	const LObj::IObject* GetSourceObject() const { return sourceObject.Ptr(); }
	const IImage* GetCroppedImage() const { return croppedImage.Ptr(); }
	// Backward: page -> original; forward the other way.
	const ICompoundCoordinatesConverter* GetConverter() const { return converter.Ptr(); }
	// The cropped image's width and height; a page without an image is the internal error.
	LObj::CSize GetCroppedImageSize() const;

private:
	LObj::CVector<LObj::CPoint, 4> quadrangle;
	LObj::CPtr<const LObj::IObject> sourceObject;
	LObj::CPtr<const IImage> croppedImage;
	LObj::CPtr<const ICompoundCoordinatesConverter> converter;
};

class CImageContext : public LObj::IObject
{
public:
	// The image must be given; no pages yet.
	explicit CImageContext(const IImage* image);

	const IImage* GetImage() const { return image.Ptr(); }
	// Appends the next page; it must be given.
	void AddPageContext(CPageContext* page);
	int GetPagesCount() const { return pages.Size(); }
	// Page i of [0, GetPagesCount()).
	const CPageContext* GetPageContext(int i) const;
	CPageContext* GetPageContext(int i);

private:
	LObj::CPtr<const IImage> image;
	LObj::CArray<LObj::CPtr<CPageContext>> pages;
};

class CContext : public LObj::IObject
{
public:
	// Replaces the current image context (and with it every page of the previous image); it must be
	// given.
	void SetCurrentImageContext(CImageContext* imageContext);
	// Null before the first image.
	CImageContext* GetCurrentImageContext() const { return currentImageContext.Ptr(); }

private:
	LObj::CPtr<CImageContext> currentImageContext;
};

} // namespace Image::IDReader
