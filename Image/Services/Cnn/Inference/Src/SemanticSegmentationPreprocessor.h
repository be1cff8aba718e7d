#pragma once
// Resizes an image to the input a segmentation network accepts: the longer side at most the
// network's maximal side, both sides positive multiples of its side step (the longer side exactly
// the maximal side when the image is too large). An image that already fits is kept as it is, with
// an unchanged-image step appended to the converter.

#include "ImagePreprocessor.h"

#include <Image/Cnn/Metaparams.h>

#include <LObj/Values.h>

namespace Image::Cnn {

class CSemanticSegmentationPreprocessor : public IImagePreprocessor
{
public:
	// Takes the network's ISegmentationMetaParameters; null or another class is the internal error
	// and leaves no metaparameters held.
	void SetParams(const LObj::IObject* params) override;
	LObj::CPtr<const LObj::IObject> GetParams() const override { return metaparams.Ptr(); }
	// The metaparameters must be set.
	LObj::CPtr<const IImage> PreprocessImage(const IImage* image,
	                                         ICompoundCoordinatesConverter* converter) const override;

	// The network input size for an image of that size.
	LObj::CSize calculateNewSize(const LObj::CSize& size) const;

private:
	LObj::CPtr<const ISegmentationMetaParameters> metaparams;
};

} // namespace Image::Cnn
