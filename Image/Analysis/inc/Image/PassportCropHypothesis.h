#pragma once
// The two facing pages of a passport spread, one quadrangle each ("Image.Analysis.PassportCropHypothesis"):
// made by the passport crop, read by the post-classifier and the identity-document reader.

#include <Image/CoordinatesConverters.h>
#include <Image/DocumentCrop.h>
#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image {

// The pages of a spread: 0 and 1. In the keypoint crop page 0's corners 3 and 2 are page 1's
// corners 0 and 1 (the pages share that edge).
enum TPassportPage
{
	PP_First = 0,
	PP_Second = 1,
};

// Corners of a page, clockwise from its top-left in the upright page.
enum TQuadrangleCorner
{
	QC_TopLeft = 0,
	QC_TopRight = 1,
	QC_BottomRight = 2,
	QC_BottomLeft = 3,
};

// Quarter turns of a passport image (0 to 3), or the arrangement of its page centres; 5 =
// undetermined.
enum TPassportOrientation
{
	PO_0 = 0,
	PO_1 = 1,
	PO_2 = 2,
	PO_3 = 3,
	PO_Undetermined = 5,
};

class IPassportCropHypothesis : public virtual LObj::IObject
{
public:
	// One page cut out of the image with its perspective removed (the page's confidence is not
	// consulted); the remover's step is appended to the converter.
	virtual LObj::CPtr<IImage> ApplyToImage(const IImage* image, TPassportPage page,
	                                        ICompoundCoordinatesConverter* converter) const = 0;
	// Both pages of positive confidence, page 1 under page 0 at one common page size; one page alone
	// when only it has a positive confidence; the image itself when neither has.
	virtual LObj::CPtr<IImage> ApplyToImage(const IImage* image,
	                                        ICompoundCoordinatesConverter* converter) const = 0;
	// The stored page itself (changes through it change the hypothesis).
	virtual LObj::CPtr<ICropHypothesis> GetPage(TPassportPage page) = 0;
	virtual LObj::CPtr<const ICropHypothesis> GetPage(TPassportPage page) const = 0;
	// Stores a copy of the hypothesis.
	virtual void SetPage(TPassportPage page, const ICropHypothesis* hypothesis) = 0;
	// The page's corners, as pixel positions of a transformed image, mapped back to the source: the
	// pixel the pixel's centre lands in.
	virtual void ConvertCoordinates(const ICoordinatesConverter* converter, TPassportPage page) = 0;
	virtual void ConvertCoordinates(const ICompoundCoordinatesConverter* converter, TPassportPage page) = 0;
	// Version 0: a count, then each page as an object by registered name (null allowed).
	void Serialize(LObj::CArchive& archive) override = 0;
};

} // namespace Image
