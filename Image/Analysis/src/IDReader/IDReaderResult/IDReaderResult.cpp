/*
 * Holds what was read from an image and answers questions about it on either the original or the
 * preview. Field corners are kept unrounded on the original, and preview positions are computed
 * through the shared converter when asked for. Crops are taken from the original, also when the
 * corners were given on the preview. StoreTo and LoadFrom must stay in step value by value; the
 * images are not stored, so loading needs them again and compares their sizes with the
 * converter's.
 */
#include "IDReaderResult.h"

#include <IDReaderUtils.h>
#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.Vector.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <utility>

namespace Image::IDReader {

namespace {

using Cobalt::Geometry::Detail::RoundHalfAwayFromZero;

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(RoundHalfAwayFromZero(point.x), RoundHalfAwayFromZero(point.y));
}

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return LObj::CSize(info->GetWidth(), info->GetHeight());
}

// The width of a crop `height` high of a quadrangle of the given proportions: at least 1.
int widthAtHeight(double width, double quadrangleHeight, int height)
{
	// A 400x50 quadrangle at height 25 becomes 400 * 25 / 50 = 200 wide. The lower bound on the
	// divisor keeps a flattened quadrangle from dividing by zero, and the outer one keeps a thin
	// one visible: 2x100 at height 10 gives 0.2, which becomes 1.
	return std::max(1, RoundHalfAwayFromZero(width * height / std::max(quadrangleHeight, 1.0)));
}

// -1 keeps the quadrangle's own size; another height must be positive.
void checkHeight(int height)
{
	LOBJ_CHECK(height == -1 || height > 0);
}

} // namespace

CImageInformation::CImageInformation(const IImage* originalImage, const IImage* uiImage,
                                     const ICoordinatesConverter* converter)
    : originalImage(originalImage), uiImage(uiImage), converter(converter)
{
	// Checked once here, so the fields and results that share this object use its pointers without
	// further checks.
	LOBJ_CHECK(originalImage != nullptr && uiImage != nullptr && converter != nullptr);
}

// ---------------------------------------------------------------------------------------------------

CFieldInformation::CFieldInformation(const LObj::CUnicodeString& name,
                                     const LObj::CVector<CFPoint, 4>& quadrangle,
                                     const CImageInformation* imageInformation, double confidence)
    : name(name), quadrangle(quadrangle), imageInformation(imageInformation), confidence(confidence)
{
	LOBJ_CHECK(imageInformation != nullptr);
	// The region is made once from the rounded corners, while the quadrangle member keeps the
	// exact ones for conversion and storing.
	region = CreateRegion();
	const Utils::CQuadrangle corners = Utils::RoundQuadrangleCorners(quadrangle);
	region->FromPolygon(corners.GetPtr(), 4);
}

CFPoint CFieldInformation::GetFCornerOnOriginal(TQuadrangleCorner corner) const
{
	return quadrangle[corner];
}

LObj::CPoint CFieldInformation::GetCornerOnOriginal(TQuadrangleCorner corner) const
{
	return rounded(quadrangle[corner]);
}

CFPoint CFieldInformation::GetFCornerOnUiImage(TQuadrangleCorner corner) const
{
	// A copy, because the converter changes the point in place.
	CFPoint point = quadrangle[corner];
	imageInformation->GetConverter()->ConvertForward(point);
	return point;
}

LObj::CPoint CFieldInformation::GetCornerOnUiImage(TQuadrangleCorner corner) const
{
	// Rounds after the conversion, so the rounding error is not scaled. On a preview twice as
	// large, 10.4 maps to 20.8 and gives 21; rounding first would give 20.
	return rounded(GetFCornerOnUiImage(corner));
}

// With height -1 the exact corners go to the cut. With a given height the proportions still come
// from the exact corners, but the cut itself uses rounded ones.
LObj::CPtr<IImage> CFieldInformation::CropByQuadrangle(int height,
                                                       ICompoundCoordinatesConverter* converter) const
{
	checkHeight(height);
	const IImage* original = imageInformation->GetOriginalImage();
	if (height == -1) {
		return Utils::CropByQuadrangle(original, converter, quadrangle);
	}
	const CFSize size = Utils::CalcCropDestinationSize(quadrangle);
	return Utils::CropByQuadrangle(original, converter, Utils::RoundQuadrangleCorners(quadrangle),
	                               LObj::CSize(widthAtHeight(size.cx, size.cy, height), height));
}

// ---------------------------------------------------------------------------------------------------

CResult::CResult(const LObj::CUnicodeString& documentName, const CImageInformation* imageInformation,
                 const LObj::CArray<LObj::CPtr<const CFieldInformation>>& fields, TIDReaderStatus status)
    : documentName(documentName), fields(fields), imageInformation(imageInformation), status(status)
{
	LOBJ_CHECK(imageInformation != nullptr);
}

// An index outside the fields is an error, not a null result. The pointer returned is owned by the
// result, so a caller must keep the result alive while using it.
const IFieldInformation* CResult::GetField(int index) const
{
	LOBJ_CHECK(index >= 0 && index < fields.Size());
	return fields[index].Ptr();
}

LObj::CPtr<IImage> CResult::CropByQuadrangleOnOriginal(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
                                                       int height,
                                                       ICompoundCoordinatesConverter* converter) const
{
	checkHeight(height);
	const IImage* original = imageInformation->GetOriginalImage();
	if (height == -1) {
		return Utils::CropByQuadrangle(original, converter, quadrangle);
	}
	// The size is taken from the quadrangle's own proportions, so a given height scales the crop
	// without stretching it.
	const LObj::CSize size = Utils::CalcCropDestinationSize(quadrangle);
	return Utils::CropByQuadrangle(original, converter, quadrangle,
	                               LObj::CSize(widthAtHeight(size.cx, size.cy, height), height));
}

LObj::CPtr<IImage> CResult::CropByQuadrangleOnUiImage(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
                                                      int height,
                                                      ICompoundCoordinatesConverter* converter) const
{
	// Corners are positions between pixels: each maps as the point it is.
	LObj::CVector<LObj::CPoint, 4> onOriginal;
	for (int i = 0; i < 4; i++) {
		CFPoint corner(quadrangle[i]);
		// Converts in place from the preview back to the original. Rounding follows the
		// conversion, so the corner loses precision once, in pixels of the original.
		imageInformation->GetConverter()->ConvertBackward(corner);
		onOriginal[i] = rounded(corner);
	}
	// Cutting the original instead of the preview gives the crop the resolution of the image that
	// was read; the height is that of the crop and needs no conversion.
	return CropByQuadrangleOnOriginal(onOriginal, height, converter);
}

// ---------------------------------------------------------------------------------------------------
// Archive: version, the UI converter's object record, document name, status, field count, fields.
// A field: version, name, confidence, the four corners on the original.

void CResult::StoreTo(LObj::CArchive& archive) const
{
	LOBJ_CHECK(archive.IsStoring());
	archive.WriteSmallValue(0);
	// The converter stands in for the images: it carries both of their sizes, by which LoadFrom
	// recognises the right pair.
	archive.WriteObject(imageInformation->GetConverter());
	archive << documentName;
	// Stored as a number, so renumbering the status values would change the meaning of results
	// already stored.
	archive.WriteSmallValue(status);
	archive.WriteSmallValue(fields.Size());
	for (const LObj::CPtr<const CFieldInformation>& field : fields) {
		// Every field has its own version, so its record can change apart from that of the result.
		archive.WriteSmallValue(0);
		archive << field->GetName() << field->GetConfidence();
		for (int i = 0; i < 4; i++) {
			archive << field->GetQuadrangle()[i];
		}
	}
}

namespace {

// Serves the result record and each field record, both of which know version 0 alone. A later
// version is reported as such, while a negative one fails the check.
void readVersion(LObj::CArchive& archive)
{
	const int version = archive.ReadSmallValue();
	LOBJ_CHECK(version >= 0);
	if (version > 0) {
		archive.ThrowBadArchiveVersion();
	}
}

// A stored corner of a field of the original lies on it, or at most the image's own size outside:
// anything further (or not a number) is a damaged record, whose region could not even be made.
bool isCornerOn(const CFPoint& corner, const LObj::CSize& image)
{
	// For a side of 1000 the accepted range is -1000 to 2000. A value that is not a number fails
	// both comparisons and is refused, and the factor 2.0 keeps the doubling out of integer
	// arithmetic.
	const auto within = [](double value, int side) { return value >= -side && value <= 2.0 * side; };
	return within(corner.x, image.cx) && within(corner.y, image.cy);
}

} // namespace

LObj::CPtr<CResult> CResult::LoadFrom(LObj::CArchive& archive, const IImage* originalImage,
                                      const IImage* uiImage)
{
	LOBJ_CHECK(archive.IsLoading() && originalImage != nullptr && uiImage != nullptr);
	readVersion(archive);
	const LObj::CPtr<LObj::IObject> stored = archive.ReadObject();
	const LObj::CPtr<ICoordinatesConverter> converter = LObj::CheckedCast<ICoordinatesConverter>(stored);
	LOBJ_CHECK(converter != nullptr);
	// Corners would land in wrong places if the result were loaded against other images. A result
	// stored with a 500x350 preview is refused when a 400x280 one is given.
	if (converter->GetSourceSize() != sizeOf(originalImage) ||
	    converter->GetTransformedSize() != sizeOf(uiImage)) {
		archive.ThrowBadArchive();
	}
	// Made before the fields, since each of them and the result itself refer to this one object.
	const LObj::CPtr<CImageInformation> information(
	    new CImageInformation(originalImage, uiImage, converter.Ptr()));
	LObj::CUnicodeString documentName;
	archive >> documentName;
	const int status = archive.ReadSmallValue();
	// The range is tested while the status is still a plain number, because the cast to the
	// enumeration at the end checks nothing. IDRS_Reserved itself is accepted.
	if (status < 0 || status > IDRS_Reserved) {
		archive.ThrowBadArchive();
	}
	// One by one: the count sizes nothing up front.
	const int count = archive.ReadSmallValue();
	LObj::CArray<LObj::CPtr<const CFieldInformation>> fields;
	for (int i = 0; i < count; i++) {
		readVersion(archive);
		LObj::CUnicodeString name;
		double confidence = 0;
		archive >> name >> confidence;
		LObj::CVector<CFPoint, 4> quadrangle;
		for (int corner = 0; corner < 4; corner++) {
			archive >> quadrangle[corner];
			// Tested before the field is constructed, since the constructor makes a region of
			// these corners right away.
			if (!isCornerOn(quadrangle[corner], sizeOf(originalImage))) {
				archive.ThrowBadArchive();
			}
		}
		// The region is not in the archive; the constructor makes it anew from the corners that
		// were read.
		fields.Add(LObj::CPtr<const CFieldInformation>(
		    new CFieldInformation(name, quadrangle, information.Ptr(), confidence)));
	}
	return LObj::CPtr<CResult>(
	    new CResult(documentName, information.Ptr(), fields, static_cast<TIDReaderStatus>(status)));
}

} // namespace Image::IDReader
