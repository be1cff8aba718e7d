#pragma once
// The FAST text detector for pages that are not photographs: scales the page so that its text gets
// the network's target height, runs the FAST network ("Image.FASTTextDetector.cnnmodel": a kernel
// and a text probability per input pixel) and turns the maps into FAST text objects in source
// coordinates. Immutable: one detector may serve several threads, each call on the calling
// thread's own copy of the network.

#include "FASTTextMetaparams.h"

#include <Image/Cnn/Storage.h>
#include <Image/CoordinatesConverters.h>
#include <Image/TextDetector.h>

#include <LObj/Rational.h>
#include <LObj/Values.h>

namespace Image {

class CFASTTextDetector : public ITextDetector
{
public:
	static const wchar_t* const FASTPatternFilename;

	explicit CFASTTextDetector(LObj::rational sourceScale) : sourceScale(sourceScale) {}

	// The network's target text height over the text size (unscaled when the size is negative,
	// ERR_DIVIDE_ZERO for 0); the page is then brought within 3840 x 2160 pixels in either
	// orientation, and a page of less than 400 x 400 pixels doubled. Reads the network's
	// metaparameters.
	static LObj::rational CalculateSourceImageScale(const LObj::CSize& sourceSize, int textSize);

	// A null image is the internal error.
	LObj::CPtr<IDetectedObjects> DetectText(const IImage* image) override;

private:
	LObj::rational sourceScale;

	// The scaled size, each side at the nearest multiple of the network's size multiple (at least one).
	LObj::CSize calculateImageSizeForDetection(LObj::CSize sourceSize,
	                                           const CFASTTextMataparms* metaparams) const;
	// The image stretched to the size, its resolutions in proportion; an image of that size as it is,
	// with an identity step, so that the converter always holds one step.
	LObj::CPtr<const IImage> resizeImage(const IImage* image, const LObj::CSize& size,
	                                     ICompoundCoordinatesConverter* converter) const;

	friend class CFASTTextDetectorTestAccess;
};

} // namespace Image
