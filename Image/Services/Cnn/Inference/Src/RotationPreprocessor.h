#pragma once
// Turns the image by a fixed angle through the image services' rotation (default fill colour).

#include "ImagePreprocessor.h"

#include <LObj/Rational.h>

namespace Image::Cnn {

// The angle in degrees; whole degrees such as 0, 90, 180 or 270 in practice.
class CRotationPreprocessorParams : public virtual LObj::IObject
{
public:
	explicit CRotationPreprocessorParams(const LObj::rational& angle) : angle(angle) {}

	const LObj::rational& GetAngle() const { return angle; }

private:
	LObj::rational angle;
};

class CImageRotationPreprocessor : public IImagePreprocessor
{
public:
	// Takes a CRotationPreprocessorParams; null or another class is the internal error and leaves
	// no parameters held.
	void SetParams(const LObj::IObject* params) override;
	LObj::CPtr<const LObj::IObject> GetParams() const override { return params.Ptr(); }
	// The parameters must be set.
	LObj::CPtr<const IImage> PreprocessImage(const IImage* image,
	                                         ICompoundCoordinatesConverter* converter) const override;

private:
	LObj::CPtr<const CRotationPreprocessorParams> params;
};

} // namespace Image::Cnn
