#pragma once
// The pre-processors that bring an image into the input geometry of the image-type networks
// ("Image.Analysis.TypeClassifier.ResizePreprocessor", "….BeforeCropPreprocessor",
// "….CropPreprocessor"). Each takes its own parameter object and keeps a reference to it: later
// changes to that object apply to the next Preprocess.

#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image::ImageType {

class IPreprocessor : public virtual LObj::IObject
{
public:
	// The pre-processor's own parameter class; a null or foreign object is the internal error and
	// leaves the pre-processor without parameters.
	virtual void SetParams(const LObj::IObject* params) = 0;
	// The prepared image; may be the image itself.
	virtual LObj::CPtr<const IImage> Preprocess(const IImage* image) const = 0;
};

} // namespace Image::ImageType
