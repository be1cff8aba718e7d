/*
 * Turns one image context into a preview with its coordinates converter, then hangs fields and
 * results on that shared pair. The constructor picks the single-page or the stacked path by the
 * page count and keeps the outcome in imageInformation; AddField and Build pass on that same
 * object, so field entries and results refer to one preview. The stacked path settles a common
 * page size, creates a canvas to suit the pixel format, then crops the pages into their slots
 * while gathering one converter per page.
 */
#include "ResultBuilder.h"

#include <IDReaderUtils.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

namespace Image::IDReader {

namespace {

// S / P rounded half away from zero, in integers.
int roundedMean(int sum, int count)
{
	// Integer division cuts toward zero, so half the count is first added in the direction of the
	// sign: 7 over 2 gives (7 + 1) / 2 = 4, and -7 over 2 gives (-7 - 1) / 2 = -4.
	return sum > 0 ? (sum + count / 2) / count : (sum - count / 2) / count;
}

} // namespace

CResultBuilder::CResultBuilder(const CContext* context)
{
	LOBJ_CHECK(context != nullptr && context->GetCurrentImageContext() != nullptr);
	const CImageContext& imageContext = *context->GetCurrentImageContext();
	LOBJ_CHECK(imageContext.GetPagesCount() >= 1);
	imageInformation = imageContext.GetPagesCount() == 1 ? makePreviewOnePage(imageContext)
	                                                     : makePreviewMultiplePages(imageContext);
}

void CResultBuilder::AddField(const LObj::CUnicodeString& name, const LObj::CVector<CFPoint, 4>& quadrangle,
                              double confidence)
{
	fields.Add(LObj::CPtr<const CFieldInformation>(
	    new CFieldInformation(name, quadrangle, imageInformation.Ptr(), confidence)));
}

LObj::CPtr<CResult> CResultBuilder::Build(const LObj::CUnicodeString& documentName,
                                          TIDReaderStatus status) const
{
	// Nothing is reset here, so further fields can be added and another result built from the
	// longer list.
	return LObj::CPtr<CResult>(new CResult(documentName, imageInformation.Ptr(), fields, status));
}

LObj::CPtr<CImageInformation> CResultBuilder::makePreviewOnePage(const CImageContext& imageContext)
{
	LOBJ_CHECK(imageContext.GetPagesCount() == 1);
	// Created empty and filled by the crop below, so it has to go through the crop before the
	// image information takes it.
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	// The page cut out of the original again, at its quadrangle's own size.
	const LObj::CPtr<IImage> preview = Utils::CropByQuadrangle(
	    imageContext.GetImage(), converter.Ptr(), imageContext.GetPageContext(0)->GetQuadrangle());
	return LObj::CPtr<CImageInformation>(
	    new CImageInformation(imageContext.GetImage(), preview.Ptr(), converter.Ptr()));
}

LObj::CPtr<CImageInformation> CResultBuilder::makePreviewMultiplePages(const CImageContext& imageContext)
{
	const int pageCount = imageContext.GetPagesCount();
	LOBJ_CHECK(pageCount > 1);
	int widths = 0;
	int heights = 0;
	for (int i = 0; i < pageCount; i++) {
		const LObj::CSize size =
		    Utils::CalcCropDestinationSize(imageContext.GetPageContext(i)->GetQuadrangle());
		widths += size.cx;
		heights += size.cy;
	}
	// Widths and heights are averaged separately: pages 800 and 803 wide give (1603 + 1) / 2 =
	// 802.
	const LObj::CSize pageSize(roundedMean(widths, pageCount), roundedMean(heights, pageCount));

	const IImage* original = imageContext.GetImage();
	const IImageInfo* info = original->GetImageInfo();
	// The canvas is created with a single resolution for both axes, so an image whose two
	// resolutions differ is refused.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	const int resolution = info->GetHorizontalResolution();
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	LObj::CPtr<IImage> canvas;
	LObj::CPtr<const IImage> source(original);
	switch (original->GetFormat()) {
	case IF_Color:
		canvas = services->CreateColorImage(pageSize.cx, pageCount * pageSize.cy, resolution, 4);
		break;
	case IF_Gray:
		canvas = services->CreateGrayImage(pageSize.cx, pageCount * pageSize.cy, resolution, 4);
		break;
	// Black-and-white pages are drawn on a gray canvas, so the source is converted first to match
	// it. The image information still receives the unconverted original.
	case IF_BlackAndWhite:
		canvas = services->CreateGrayImage(pageSize.cx, pageCount * pageSize.cy, resolution, 4);
		source = ConvertToGrayImage(original, nullptr);
		break;
	default:
		LOBJ_CHECK(false);
	}
	LOBJ_CHECK(canvas != nullptr);

	LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>> pageConverters;
	for (int i = 0; i < pageCount; i++) {
		const LObj::CPtr<ICompoundCoordinatesConverter> pageConverter = CreateConverter();
		// Cropping straight to the common size makes page i fill its slot exactly: with a page
		// height of 500, page 2 starts at row 1000.
		const LObj::CPtr<IImage> page = Utils::CropByQuadrangle(
		    source.Ptr(), pageConverter.Ptr(), imageContext.GetPageContext(i)->GetQuadrangle(), pageSize);
		services->DrawImage(page.Ptr(), canvas.Ptr(), LObj::CPoint(0, i * pageSize.cy), 0);
		// Converters are added in the order in which the pages are stacked, so index i here and
		// slot i on the canvas mean the same page.
		pageConverters.Add(LObj::CPtr<const ICompoundCoordinatesConverter>(pageConverter.Ptr()));
	}
	const LObj::CPtr<ICoordinatesConverter> converter = CreateConvertersCreator()->CreateStackingConverter(
	    pageConverters, LObj::CSize(info->GetWidth(), info->GetHeight()), pageSize);
	LOBJ_CHECK(converter != nullptr);
	return LObj::CPtr<CImageInformation>(new CImageInformation(original, canvas.Ptr(), converter.Ptr()));
}

} // namespace Image::IDReader
