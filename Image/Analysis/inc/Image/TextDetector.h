#pragma once
// A text detector: the words of an image as text objects in a detected-objects list, in the
// coordinates of the image passed in. Detectors are made by the text-detector builder only.

#include <Image/DetectedObjects.h>
#include <Image/Image.h>

#include <LObj/Object.h>

namespace Image {

class ITextDetector : public virtual LObj::IObject
{
public:
	virtual LObj::CPtr<IDetectedObjects> DetectText(const IImage* image) = 0;
};

} // namespace Image
