#pragma once
// The reader result of one image: the document name, the status and the found field lines, with the
// image that was read, the preview shown to a user (the UI image) and the converter from the first to
// the second, which every field shares. Results are immutable; they store into an archive and load
// back against the same two images.

#include <Image/CoordinatesConverters.h>
#include <Image/IDReader.h>
#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

namespace Image::IDReader {

class CImageInformation : public LObj::IObject
{
public:
	// All three must be given; the converter's forward direction maps the original onto the preview.
	CImageInformation(const IImage* originalImage, const IImage* uiImage,
	                  const ICoordinatesConverter* converter);

	const IImage* GetOriginalImage() const { return originalImage.Ptr(); }
	const IImage* GetUiImage() const { return uiImage.Ptr(); }
	const ICoordinatesConverter* GetConverter() const { return converter.Ptr(); }

private:
	LObj::CPtr<const IImage> originalImage;
	LObj::CPtr<const IImage> uiImage;
	LObj::CPtr<const ICoordinatesConverter> converter;
};

class CFieldInformation : public IFieldInformation
{
public:
	// The quadrangle lies on the original; the image information must be given.
	CFieldInformation(const LObj::CUnicodeString& name, const LObj::CVector<CFPoint, 4>& quadrangle,
	                  const CImageInformation* imageInformation, double confidence);

	LObj::CUnicodeString GetName() const override { return name; }
	CFPoint GetFCornerOnOriginal(TQuadrangleCorner corner) const override;
	LObj::CPoint GetCornerOnOriginal(TQuadrangleCorner corner) const override;
	CFPoint GetFCornerOnUiImage(TQuadrangleCorner corner) const override;
	LObj::CPoint GetCornerOnUiImage(TQuadrangleCorner corner) const override;
	const IRegion* GetRegion() const override { return region.Ptr(); }
	double GetConfidence() const override { return confidence; }
	LObj::CPtr<IImage> CropByQuadrangle(int height, ICompoundCoordinatesConverter* converter) const override;

	const LObj::CVector<CFPoint, 4>& GetQuadrangle() const { return quadrangle; }

private:
	LObj::CUnicodeString name;
	LObj::CVector<CFPoint, 4> quadrangle;
	LObj::CPtr<IRegion> region;
	LObj::CPtr<const CImageInformation> imageInformation;
	double confidence;
};

class CResult : public IIDReaderResult
{
public:
	// The image information must be given.
	CResult(const LObj::CUnicodeString& documentName, const CImageInformation* imageInformation,
	        const LObj::CArray<LObj::CPtr<const CFieldInformation>>& fields, TIDReaderStatus status);

	// Reads what StoreTo wrote; the stored converter must map the original onto the UI image.
	static LObj::CPtr<CResult> LoadFrom(LObj::CArchive& archive, const IImage* originalImage,
	                                    const IImage* uiImage);

	LObj::CUnicodeString GetDocumentName() const override { return documentName; }
	int GetFieldsCount() const override { return fields.Size(); }
	const IFieldInformation* GetField(int index) const override;
	TIDReaderStatus GetStatus() const override { return status; }
	LObj::CPtr<IImage> CropByQuadrangleOnOriginal(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
	                                              int height,
	                                              ICompoundCoordinatesConverter* converter) const override;
	LObj::CPtr<IImage> CropByQuadrangleOnUiImage(const LObj::CVector<LObj::CPoint, 4>& quadrangle, int height,
	                                             ICompoundCoordinatesConverter* converter) const override;
	const IImage* GetUiImage() const override { return imageInformation->GetUiImage(); }
	const IImage* GetOriginalImage() const override { return imageInformation->GetOriginalImage(); }
	void StoreTo(LObj::CArchive& archive) const override;

	const CImageInformation* GetImageInformation() const { return imageInformation.Ptr(); }

private:
	LObj::CUnicodeString documentName;
	LObj::CArray<LObj::CPtr<const CFieldInformation>> fields;
	LObj::CPtr<const CImageInformation> imageInformation;
	TIDReaderStatus status;
};

} // namespace Image::IDReader
