#pragma once
// The identity-document pre-processor ("Image.Analysis.IdentityDocumentPreprocessor"): where an
// ID-1 card lies on an image and how to rectify it. It chooses between the document crop's
// quadrangle, a quadrangle from the vanishing points of the card's lines and text, and the whole
// image; its result is shared with the engine's identity-document reader.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/ImageTypes.h>

#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

namespace IDReader {

// The ID-1 card in inches: 85.6 x 53.98 mm.
inline constexpr double IDWidthInch = 85.6 / 25.4;
inline constexpr double IDHeightInch = 53.98 / 25.4;
// What turning the image uncovers.
inline constexpr CColorValue BackgroundColor{0xFF000000, 0, 0};

} // namespace IDReader

struct CIDPreprocessingResult
{
	// The size of the rectified image.
	LObj::CSize Size;
	// The document's corners in the input image: top-left, top-right, bottom-right, bottom-left.
	LObj::CVector<LObj::CPoint, 4> Corners;
	// The size over the card's size in inches, the card's long side along the longer side of Size.
	double PixelsPerInchX = 0;
	double PixelsPerInchY = 0;
};

// One call at a time.
class IIdentityDocumentPreprocessor : public virtual LObj::IObject
{
public:
	// usePerspective prefers the quadrangle of the vanishing points when they are finite points.
	// A null image is the internal error.
	virtual CIDPreprocessingResult Preprocess(const IImage* image, bool usePerspective) = 0;
	// The document cut from the image given to Preprocess by the result's corners, made
	// result.Size; the step is appended to the converter (null allowed).
	virtual LObj::CPtr<IImage> Transform(const IImage* image, const CIDPreprocessingResult& result,
	                                     ICompoundCoordinatesConverter* converter) const = 0;
	virtual LObj::CPtr<IImage> PreprocessAndTransform(const IImage* image, bool usePerspective,
	                                                  ICompoundCoordinatesConverter* converter) = 0;
};

// How the last Preprocess went, for diagnostics: the pre-processor implements it beside its own
// interface.
class IIdentityDocumentPreprocessingReport : public virtual LObj::IObject
{
public:
	// 0 the crop was used, 1 it was not needed, 2 it was rejected; 3 before the first call.
	virtual int GetCropStatus() const = 0;
	// From the first vanishing point: 0 no perspective, 1 a finite point, 2 too little evidence, 3 no
	// usable quadrangle; 4 before the first call.
	virtual int GetPerspectiveVerdict() const = 0;
};

} // namespace Image
