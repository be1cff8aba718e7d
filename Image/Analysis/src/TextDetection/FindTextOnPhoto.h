#pragma once
// Find text on photo ("Image.Analysis.FindTextOnPhoto"): prepares the photograph (gray, reduced by
// the parameters' integer factor), rejects blank ones, runs a new scene-text finder on it and turns
// its word boxes into records in the caller's image coordinates. Keeps nothing between calls.

#include <TextOnNaturalScenesFinder.h>

#include <Image/FindTextOnPhoto.h>

namespace Image {

class CFindTextOnPhoto : public IFindTextOnPhoto
{
public:
	void FindTextAreasOnNaturalScenes(const IImage* image, const ITextOnNaturalScenesFinderParams* params,
	                                  LObj::CArray<CTextAreaOnPhoto>& areas,
	                                  TTextSizeEstimate& estimate) const override;
	bool DetectTextOnNaturalScenesImage(const IImage* image, double seedCoef) const override;

private:
	friend class CFindTextOnPhotoTestAccess;

	static TTextSizeEstimate
	makeTextSizeEstimate(const CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult& result);
	// The gray image, reduced by the factor when it is 2 or more.
	static LObj::CPtr<IImage> preprocessImage(const IImage* image,
	                                          const ITextOnNaturalScenesFinderParams* params);
	// A copy of the parameters for the reduced image: factor 1 and the clip region reduced too.
	static LObj::CPtr<ITextOnNaturalScenesFinderParams>
	adjustParams(const ITextOnNaturalScenesFinderParams* params);
	// The record of a word box found on the image reduced by the factor.
	static void fillTextAreaParameters(const CTextWordBoundingBox* box, const IImage* image, int factor,
	                                   bool omit, CTextAreaOnPhoto& area);
	// The record scaled from the reduced image up to the caller's.
	static void upscaleTextArea(int factor, CTextAreaOnPhoto& area);
	static void upscalePoint(int factor, CFPoint& point);
	static void upscaleLine(int factor, CFPoint line[2]);
	// The conjugate of the matrix by the scaling diag(f, f, 1).
	static void upscaleProjectionMatrix(int factor, LObj::CMatrix<double, 3, 3>& matrix);
	static void upscaleSize(int factor, LObj::CSize& size);
};

} // namespace Image
