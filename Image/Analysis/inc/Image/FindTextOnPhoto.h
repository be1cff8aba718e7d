#pragma once
// Find text on photo ("Image.Analysis.FindTextOnPhoto"): the engine's entry to the classical
// scene-text finder. A quick test for text around the image centre, and the words of a photograph,
// each with its geometry and the projective transformation that straightens it, in the coordinates
// of the caller's image.

#include <Image/Image.h>
#include <Image/TextOnNaturalScenesFinderParams.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// One word found on a photograph.
struct CTextAreaOnPhoto
{
	// In the finder's corner order.
	CFPoint Quadrangle[4];
	// The parts of the word's lower and upper base lines inside the quadrangle.
	CFPoint LowerBaseSegment[2];
	CFPoint UpperBaseSegment[2];
	// The unit direction of the bisector of the base lines, to the right for a horizontal word.
	double DirectionX = 0;
	double DirectionY = 0;
	// Light letters on a darker ground.
	bool IsLightText = false;
	// The word's axis is closer to the vertical.
	bool IsVertical = false;
	double LetterHeight = 0;
	// Maps the word onto an upright rectangle of the normalised size, and back.
	LObj::CMatrix<double, 3, 3> Transformation;
	LObj::CMatrix<double, 3, 3> InverseTransformation;
	LObj::CSize NormalizedSize;
	// The upright word image; null when the caller asked to omit it.
	LObj::CPtr<IImage> NormalizedImage;
};

class IFindTextOnPhoto : public virtual LObj::IObject
{
public:
	enum TTextSizeEstimate
	{
		// At most 9 pixels, or 12 when the letters are stuck together or the words' letters much larger.
		TSE_Small = 0,
		// Below 36 pixels.
		TSE_Medium = 1,
		TSE_Unknown = 2,
		TSE_Large = 3,
	};

	// The words of a gray or colour image (else, or with null parameters, the internal error) and
	// the letter-size estimate. `areas` is emptied first; on a blank image it stays empty and
	// `estimate` is not written, so callers initialise it. After an internal error `areas` holds the
	// records completed so far.
	virtual void FindTextAreasOnNaturalScenes(const IImage* image,
	                                          const ITextOnNaturalScenesFinderParams* params,
	                                          LObj::CArray<CTextAreaOnPhoto>& areas,
	                                          TTextSizeEstimate& estimate) const = 0;
	// Whether the finder's quick test sees text around the image centre (the seed rect's share of the
	// image sides).
	virtual bool DetectTextOnNaturalScenesImage(const IImage* image, double seedCoef) const = 0;
};

} // namespace Image
