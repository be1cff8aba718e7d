#pragma once
// The Lantern ID crop ("Image.Analysis.LanternIDCrop"): the outlines of identity cards on a
// photograph or scan, as quadrangles in the input image's coordinates.

#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class ILanternIDCrop : public virtual LObj::IObject
{
public:
	// Appends the cards found at the cutting threshold 0.5; the array is not cleared first.
	virtual void FindBestCropHypothesis(const IImage* image,
	                                    LObj::CArray<LObj::CVector<LObj::CPoint, 4>>& hypotheses) const = 0;
	// Three lists, for the thresholds 0.5, 0.95 and 0.2: list i holds what thresholds 0 to i found,
	// in that order.
	virtual void
	CreateCropHypotheses(const IImage* image,
	                     LObj::CArray<LObj::CArray<LObj::CVector<LObj::CPoint, 4>>>& hypotheses) const = 0;
};

} // namespace Image
