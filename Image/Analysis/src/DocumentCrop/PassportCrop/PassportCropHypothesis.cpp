/*
 * Holds the two page quadrangles of a passport and produces upright page images from them. Corners
 * arrive through SetPage, are moved between coordinate systems by the conversion, stretching and
 * turning methods, and are finally handed to a perspective remover per page. Turning and
 * stretching move the points but keep their indices; only ShiftCorners changes which corner is
 * which. The image of both pages is a single canvas with page 0 above page 1, made in one common
 * page size, and pages of confidence 0 are left out of it.
 */
#include "PassportCropHypothesis.h"

#include <ImageServicesFacades.h>

#include <Image/ImageServices.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cmath>

namespace Image {

namespace {

// Height / width of a passport page.
constexpr double pageAspect = 1.42;

// The remover works out its own output size from the corners and the aspect ratio unless
// SetOutputSize is called on it afterwards, as the two-page image does.
LObj::CPtr<IRemovePerspectiveDistortion> initPerspectiveRemover(const ICropHypothesis& page)
{
	LObj::CPtr<IRemovePerspectiveDistortion> remover =
	    FacadesDetail::CreateByName<IRemovePerspectiveDistortion>(L"Image.RemovePerspectiveDistortion");
	remover->SetBottomLeft(CFPoint(page.GetCorner(QC_BottomLeft)));
	remover->SetBottomRight(CFPoint(page.GetCorner(QC_BottomRight)));
	remover->SetTopLeft(CFPoint(page.GetCorner(QC_TopLeft)));
	remover->SetTopRight(CFPoint(page.GetCorner(QC_TopRight)));
	remover->SetAspectRatio(pageAspect);
	return remover;
}

LObj::CSize sizeOf(const IImage* image)
{
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}

} // namespace

// Both pages exist from the start, so corners can be set without a SetPage before.
CPassportCropHypothesis::CPassportCropHypothesis()
{
	for (int i = 0; i < 2; i++) {
		pages.Add(FacadesDetail::CreateByName<ICropHypothesis>(L"Image.CropHypothesis"));
	}
}

// The checks are needed after a load, which may bring another number of pages. The result is
// writable although the method is const, because constness doesn't reach through the stored
// pointers.
ICropHypothesis& CPassportCropHypothesis::page(int index) const
{
	LOBJ_CHECK(index >= 0 && index < pages.Size());
	LOBJ_CHECK(pages[index] != nullptr);
	return *pages[index];
}

// Works on the requested page whatever its confidence, unlike the two-page form below.
LObj::CPtr<IImage> CPassportCropHypothesis::ApplyToImage(const IImage* image, TPassportPage pageNumber,
                                                         ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	return initPerspectiveRemover(page(pageNumber))->Apply(image, converter);
}

LObj::CPtr<IImage> CPassportCropHypothesis::ApplyToImage(const IImage* image,
                                                         ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CSize inputSize = sizeOf(image);
	LObj::CPtr<IRemovePerspectiveDistortion> removers[2];
	LObj::CSize outputSizes[2];
	for (int i = 0; i < 2; i++) {
		if (page(i).GetConfidence() > 0) {
			removers[i] = initPerspectiveRemover(page(i));
			// Asks only for the size the page would get; no pixels are transformed yet, since the
			// common size depends on both pages.
			outputSizes[i] = removers[i]->CreateConverter(inputSize)->GetTransformedSize();
		}
	}
	// With no usable page nothing is appended to the converter either, which fits an unchanged
	// image.
	if (removers[0] == nullptr && removers[1] == nullptr) {
		// The interface hands images out as writable references; the input is returned unchanged.
		return LObj::CPtr<IImage>(const_cast<IImage*>(image));
	}
	if (removers[0] == nullptr || removers[1] == nullptr) {
		return (removers[0] != nullptr ? removers[0] : removers[1])->Apply(image, converter);
	}

	// One page size for both: the wider page's width, the mean of the heights at that width.
	const int width = std::max(outputSizes[0].cx, outputSizes[1].cx);
	// Sizes of 1000 x 1420 and 800 x 1120 give the width 1000 and the heights 1420 and 1120 * 1000
	// / 800 = 1400, hence pages of 1000 x 1410 and a canvas of 1000 x 2820. The division is safe
	// from truncation because the product is already a double.
	const double heights = static_cast<double>(outputSizes[0].cy) * width / outputSizes[0].cx +
	                       static_cast<double>(outputSizes[1].cy) * width / outputSizes[1].cx;
	const LObj::CSize pageSize(width, rounded(heights / 2));
	for (const auto& remover : removers) {
		remover->SetOutputSize(pageSize);
	}

	// A two-level input is transformed in gray levels and reduced to two levels again at the end.
	// The variable work owns the gray image that source merely points to, so it must live as long
	// as source is used.
	const bool blackAndWhite = image->GetFormat() == IF_BlackAndWhite;
	const LObj::CPtr<IImage> work = blackAndWhite ? ConvertToGrayImage(image, nullptr) : LObj::CPtr<IImage>();
	const IImage* source = blackAndWhite ? work.Ptr() : image;
	const IImageInfo* info = source->GetImageInfo();
	// The canvas is created with one resolution for both directions.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	LOBJ_CHECK(source->GetFormat() == IF_Gray || source->GetFormat() == IF_Color);
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const int resolution = info->GetHorizontalResolution();
	const LObj::CPtr<IImage> canvas =
	    source->GetFormat() == IF_Gray
	        ? services->CreateGrayImage(pageSize.cx, 2 * pageSize.cy, resolution, 4)
	        : services->CreateColorImage(pageSize.cx, 2 * pageSize.cy, resolution, 4);
	LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>> chains;
	for (int i = 0; i < 2; i++) {
		// Each page gets a chain of its own, because the two are transformed differently; the
		// stacking converter then joins them into the single step the caller's converter receives.
		const LObj::CPtr<ICompoundCoordinatesConverter> chain = CreateConverter();
		const LObj::CPtr<IImage> upright = removers[i]->Apply(source, chain.Ptr());
		services->DrawImage(upright.Ptr(), canvas.Ptr(), LObj::CPoint(0, i * pageSize.cy), 0);
		chains.Add(LObj::CPtr<const ICompoundCoordinatesConverter>(chain.Ptr()));
	}
	if (converter != nullptr) {
		converter->Append(
		    CreateConvertersCreator()->CreateStackingConverter(chains, inputSize, pageSize).Ptr());
	}
	if (!blackAndWhite) {
		return canvas;
	}
	// Back to black and white with the input's polarity: levels of 127 and below are black (the
	// conversion blackens levels above its threshold, so the canvas is inverted first).
	return ConvertToBWImage(InvertImage(canvas.Ptr(), nullptr, nullptr).Ptr(), 127, nullptr);
}

// Hands out the stored object itself, so changes made through it change this hypothesis.
LObj::CPtr<ICropHypothesis> CPassportCropHypothesis::GetPage(TPassportPage pageNumber)
{
	LOBJ_CHECK(pageNumber >= 0 && pageNumber < pages.Size());
	return pages[pageNumber];
}

LObj::CPtr<const ICropHypothesis> CPassportCropHypothesis::GetPage(TPassportPage pageNumber) const
{
	LOBJ_CHECK(pageNumber >= 0 && pageNumber < pages.Size());
	return LObj::CPtr<const ICropHypothesis>(pages[pageNumber].Ptr());
}

void CPassportCropHypothesis::SetPage(TPassportPage pageNumber, const ICropHypothesis* hypothesis)
{
	LOBJ_CHECK(pageNumber >= 0 && pageNumber < pages.Size());
	LOBJ_CHECK(hypothesis != nullptr);
	// A copy is stored, so later conversions and turns here don't touch the caller's object.
	LObj::CPtr<ICropHypothesis> copy = LObj::DuplicateObjectOf<ICropHypothesis>(hypothesis);
	LOBJ_CHECK(copy != nullptr);
	pages[pageNumber] = copy;
}

void CPassportCropHypothesis::ConvertCoordinates(const ICoordinatesConverter* converter,
                                                 TPassportPage pageNumber)
{
	LOBJ_CHECK(converter != nullptr);
	ICropHypothesis& corners = page(pageNumber);
	for (int i = 0; i < 4; i++) {
		const LObj::CPoint corner = corners.GetCorner(i);
		// The centre of the pixel is converted and the pixel it falls into is taken. If the
		// converter halves coordinates, corner 5 goes as 5.5 to 2.75 and ends as 2.
		CFPoint centre(corner.x + 0.5, corner.y + 0.5);
		converter->ConvertBackward(centre);
		corners.SetCorner(
		    i, LObj::CPoint(static_cast<int>(std::floor(centre.x)), static_cast<int>(std::floor(centre.y))));
	}
}

void CPassportCropHypothesis::ConvertCoordinates(const ICompoundCoordinatesConverter* converter,
                                                 TPassportPage pageNumber)
{
	LOBJ_CHECK(converter != nullptr);
	ICropHypothesis& corners = page(pageNumber);
	for (int i = 0; i < 4; i++) {
		LObj::CPoint corner = corners.GetCorner(i);
		// The whole pixel is handed over here, without the half-pixel shift of the other overload.
		converter->ConvertPoint(corner, true);
		corners.SetCorner(i, corner);
	}
}

void CPassportCropHypothesis::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive.WriteCount(pages.Size());
		for (const auto& stored : pages) {
			archive.WriteObject(stored.Ptr());
		}
		return;
	}
	// An object is at least its class name's length.
	const int count = archive.ReadCount(4);
	// Objects are collected apart and moved in after the last one, so an exception halfway can't
	// leave a mixture of old and new pages.
	LObj::CArray<LObj::CPtr<ICropHypothesis>> read;
	for (int i = 0; i < count; i++) {
		read.Add(archive.ReadObjectOf<ICropHypothesis>());
	}
	pages = std::move(read);
}

void CPassportCropHypothesis::SetCorner(TPassportPage pageNumber, TQuadrangleCorner corner,
                                        const LObj::CPoint& point)
{
	LOBJ_CHECK(corner >= 0 && corner < 4);
	page(pageNumber).SetCorner(corner, point);
}

void CPassportCropHypothesis::Stretch(double scaleX, double scaleY)
{
	for (int p = 0; p < pages.Size(); p++) {
		for (int i = 0; i < 4; i++) {
			const LObj::CPoint corner = page(p).GetCorner(i);
			page(p).SetCorner(i, LObj::CPoint(rounded(corner.x * scaleX), rounded(corner.y * scaleY)));
		}
	}
}

void CPassportCropHypothesis::RotateRight(LObj::CSize size, int count)
{
	// In an image of 100 x 60 the corner (10, 20) goes to (40, 10); the image is now 60 x 100, and
	// the second turn gives (100 - 10, 40) = (90, 40). Without the swap the second turn would use
	// the wrong height. Four turns lead back to (10, 20).
	for (int turn = 0; turn < count; turn++) {
		rotate90Right(size);
		std::swap(size.cx, size.cy);
	}
}

void CPassportCropHypothesis::ShiftCorners(int count)
{
	for (int i = 0; i < count % 4; i++) {
		shiftCornersOnce();
	}
}

void CPassportCropHypothesis::rotate90Right(const LObj::CSize& size)
{
	for (int p = 0; p < 2; p++) {
		for (int i = 0; i < 4; i++) {
			const LObj::CPoint corner = page(p).GetCorner(i);
			page(p).SetCorner(i, LObj::CPoint(size.cy - corner.y, corner.x));
		}
	}
}

void CPassportCropHypothesis::shiftCornersOnce()
{
	for (int p = 0; p < 2; p++) {
		const LObj::CPoint last = page(p).GetCorner(3);
		// Runs downwards so that each corner is read before it is overwritten; corner 3 is saved
		// above for the place of corner 0.
		for (int i = 3; i > 0; i--) {
			page(p).SetCorner(i, page(p).GetCorner(i - 1));
		}
		page(p).SetCorner(0, last);
	}
}

LOBJ_REGISTER_CLASS(CPassportCropHypothesis, L"Image.Analysis.PassportCropHypothesis");

} // namespace Image
