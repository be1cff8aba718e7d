#pragma once
// The identity-document pre-processor ("Image.Analysis.IdentityDocumentPreprocessor"). Every
// Preprocess makes the document crop, the SegLinks detector and the vanishing-point finder by their
// registered names and overwrites the whole working state below, so that no call reads what an
// earlier one left.

#include <Image/DocumentCrop.h>
#include <Image/IdentityDocumentPreprocessor.h>
#include <Image/SegLinks.h>
#include <Image/VanishPointFinder.h>

#include <LObj/Array.h>

namespace Image::IDReader {

class CIdentityDocumentPreprocessor : public IIdentityDocumentPreprocessor,
                                      public IIdentityDocumentPreprocessingReport
{
public:
	CIDPreprocessingResult Preprocess(const IImage* image, bool usePerspective) override;
	LObj::CPtr<IImage> Transform(const IImage* image, const CIDPreprocessingResult& result,
	                             ICompoundCoordinatesConverter* converter) const override;
	LObj::CPtr<IImage> PreprocessAndTransform(const IImage* image, bool usePerspective,
	                                          ICompoundCoordinatesConverter* converter) override;
	int GetCropStatus() const override { return cropStatus; }
	int GetPerspectiveVerdict() const override { return perspectiveVerdict; }

	// The vanishing-point finder's verdict on the perspective.
	enum TPerspectiveVerdict
	{
		PV_NoPerspective = 0,
		PV_FinitePoint = 1,
		PV_NoEvidence = 2,
		PV_Invalid = 3,
		PV_NotSet = 4,
	};
	// How the crop went.
	enum TCropStatus
	{
		CS_CropUsed = 0,
		CS_CropNotNeeded = 1,
		CS_CropRejected = 2,
		CS_NotSet = 3,
	};
	// Which quadrangle answers.
	enum TAnswer
	{
		A_CropCorners = 0,
		A_PerspectiveCorners = 1,
		A_WholeImage = 2,
	};

private:
	using CCorners = LObj::CVector<LObj::CPoint, 4>;

	LObj::CPtr<const IImage> sourceImage;
	// The crop or the source, possibly turned, and its mapping back to the source.
	LObj::CPtr<const IImage> currentImage;
	LObj::CPtr<ICompoundCoordinatesConverter> currentConverter;
	LObj::CPtr<const IImage> croppedImage;
	LObj::CPtr<ICompoundCoordinatesConverter> cropConverter;
	LObj::CPtr<ICropHypothesis> cropHypothesis;
	// On the source image; renumbered when the current image is turned.
	CCorners cropCorners;
	// On the current image.
	LObj::CArray<CSegLinksTextArea> textAreas;
	int perspectiveVerdict = PV_NotSet;
	int cropStatus = CS_NotSet;

	void crop();
	bool checkNeedCrop(const ICropHypothesis* hypothesis) const;
	void findText();
	void correctOrientation();
	CCorners removePerspective();
	CCorners calcImageWithPerspectiveCorners(const CVanishPoints& points);
	static int determineVPFinderResult(const CVanishPoints& points);
	TAnswer selectPreproccesingResult(bool usePerspective) const;
	static CIDPreprocessingResult buildResult(LObj::CSize size, CCorners corners);

	LObj::CSize currentSize() const;

	friend class CIdentityDocumentPreprocessorTestAccess;
};

} // namespace Image::IDReader
