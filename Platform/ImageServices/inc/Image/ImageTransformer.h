#pragma once
// The generic protocol of image operations: a transformer created by registered name turns a
// source image into a new one with a parameter object, and appends the coordinates converter of
// its step to a non-null compound converter.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// A transformer's class name with its parameter object ("Image.AlgorithmClass").
class IAlgorithm : public virtual LObj::IObject
{
public:
	virtual LObj::CUnicodeString GetTransformerClassName() const = 0;
	virtual void SetTransformerClassName(const LObj::CUnicodeString& name) = 0;
	// Null when the transformer runs with its defaults.
	virtual LObj::CPtr<const LObj::IObject> GetParams() const = 0;
	virtual void SetParams(const LObj::IObject* params) = 0;
};

class IImageTransformer : public virtual LObj::IObject
{
public:
	// A new image; params null = the transformer's defaults; converter null records nothing.
	// A parameter object of another class, or an image format the transformer does not take, is the
	// internal error.
	virtual LObj::CPtr<IImage> TransformImage(const IImage* image, const LObj::IObject* params,
	                                          ICompoundCoordinatesConverter* converter) const = 0;

	// Creates the transformer the algorithm names and applies it with the algorithm's parameters.
	static LObj::CPtr<IImage> TransformImage(const IImage* image, const IAlgorithm* algorithm,
	                                         ICompoundCoordinatesConverter* converter);
};

} // namespace Image
