#pragma once
// Prepares an image for a network (size, orientation) and appends every transformation it makes to
// the caller's compound converter, so that results on the prepared image map back to the source.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image::Cnn {

class IImagePreprocessor : public virtual LObj::IObject
{
public:
	// The pre-processor's parameter object; each implementation says which class it takes.
	virtual void SetParams(const LObj::IObject* params) = 0;
	// The parameters held, or null.
	virtual LObj::CPtr<const LObj::IObject> GetParams() const = 0;
	// The prepared image; its transformation is appended to the converter unless that is null.
	virtual LObj::CPtr<const IImage> PreprocessImage(const IImage* image,
	                                                 ICompoundCoordinatesConverter* converter) const = 0;
};

} // namespace Image::Cnn
