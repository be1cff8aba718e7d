#pragma once
// The text-detector builder ("Image.Analysis.TextDetectorBuilder"): told what is known of a page, it
// makes the detector for it: the CRAFT detector for photographs (the receipt preset for receipts,
// the A4 preset otherwise), the FAST detector for every other source.

#include <Image/ImageContentClassifier.h>
#include <Image/ImageSourceClassifier.h>
#include <Image/TextDetector.h>

#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class ITextDetectorBuilder : public virtual LObj::IObject
{
public:
	// The height of the page's text in source pixels; negative when unknown.
	virtual void SetTextSize(int textSize) = 0;
	// The size of the images the detector will be given.
	virtual void SetSourceImageSize(LObj::CSize size) = 0;
	virtual void SetImageContent(TImageContent content) = 0;
	virtual void SetImageSource(TImageSource source) = 0;
	// The source image size has both sides above 0.
	virtual bool Check() const = 0;
	// A new detector; a builder that fails Check is the internal error.
	virtual LObj::CPtr<ITextDetector> Build() = 0;
};

} // namespace Image
