#pragma once
// The image source classifier: EXIF first (a camera's FileSource settles it, else the EXIF
// classifier when confident), then the photo/scan network for images of at least 224 x 224, and for
// its digitally-born answer the digital-born classifier, which must confirm it. Stateless: every
// model comes from the patterns manager on each call.

#include <Image/ImageSourceClassifier.h>

#include <KelpML/Classic/FloatVector.h>
#include <KelpML/Classic/Model.h>

#include <LObj/Strings.h>

namespace Image {

class CImageSourceClassifier : public IImageSourceClassifier, public IDebugSourceClassifier
{
public:
	static const LObj::CUnicodeString ExifClassifierFile;
	static const LObj::CUnicodeString NetworkFile;
	static const LObj::CUnicodeString DigitalClassifierFile;

	CImageSourceResult Classify(const IImage* image, bool exifOnly) override;

	CImageSourceStepResult ClassifyWithExif(const IImage* image) const override;
	KelpML::CFloatVector ExtractExifFeatures(const IImage* image) const override;
	CImageSourceStepResult ClassifyWithNet(const IImage* image) const override;
	LObj::CVector<LObj::CPtr<const IImage>, 11> PreprocessNet(const IImage* image) const override;
	LObj::CSize GetNetMainImageSize() const override;
	LObj::CSize GetNetCropImageSize() const override;
	CImageSourceStepResult ClassifyWithFastDigital(const IImage* image) const override;
	KelpML::CFloatVector ExtractDigitalFeatures(const IImage* image) const override;
};

} // namespace Image
