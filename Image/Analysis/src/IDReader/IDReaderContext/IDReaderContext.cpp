/*
 * Keeps the image being read together with its cropped pages. Page contexts are appended to an
 * image context, which then becomes the current one of the reader context; a page's index is its
 * place in the order of the AddPageContext calls.
 */
#include "IDReaderContext.h"

#include <LObj/Errors.h>

namespace Image::IDReader {

CPageContext::CPageContext(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
                           const LObj::IObject* sourceObject, const IImage* croppedImage,
                           const ICompoundCoordinatesConverter* converter)
    : quadrangle(quadrangle), sourceObject(sourceObject), croppedImage(croppedImage), converter(converter)
{
}

LObj::CSize CPageContext::GetCroppedImageSize() const
{
	// The constructor accepts a null cropped image, so the test has to stand here, before the
	// dereference.
	LOBJ_CHECK(croppedImage != nullptr);
	const IImageInfo* info = croppedImage->GetImageInfo();
	return LObj::CSize(info->GetWidth(), info->GetHeight());
}

CImageContext::CImageContext(const IImage* image) : image(image)
{
	LOBJ_CHECK(image != nullptr);
}

void CImageContext::AddPageContext(CPageContext* page)
{
	LOBJ_CHECK(page != nullptr);
	pages.Add(LObj::CPtr<CPageContext>(page));
}

const CPageContext* CImageContext::GetPageContext(int i) const
{
	LOBJ_CHECK(i >= 0 && i < pages.Size());
	return pages[i].Ptr();
}

CPageContext* CImageContext::GetPageContext(int i)
{
	LOBJ_CHECK(i >= 0 && i < pages.Size());
	return pages[i].Ptr();
}

void CContext::SetCurrentImageContext(CImageContext* imageContext)
{
	LOBJ_CHECK(imageContext != nullptr);
	// Replaces the previous image context; as null is refused above, this call cannot clear it.
	currentImageContext = imageContext;
}

} // namespace Image::IDReader
