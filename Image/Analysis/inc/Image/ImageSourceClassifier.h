#pragma once
// The image source classifier ("Image.Analysis.ImageSourceClassifier"): how an image came into
// being, decided by its EXIF metadata, then a photo/scan network on a reduced copy and ten patches,
// then, for a network answer of digitally born, a classifier of pixel statistics that must confirm
// it. The debugging interface runs each step and each feature extractor alone.

#include <Image/Image.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Matrix.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// The engine's source values.
enum TImageSource
{
	IS_CameraPhoto = 0,
	IS_Scan = 1,
	IS_DigitalBorn = 2,
	IS_Undecided = 3,
	// Inside the digital-born step only: digitally born not confirmed.
	IS_DigitalBornNotConfirmed = 4,
};

struct CImageSourceResult
{
	TImageSource Source;
	float Confidence;
};

struct CImageSourceStepResult
{
	TImageSource Source;
	float Confidence;
	// Set by the EXIF step when its answer is not undecided.
	bool IsDecided;
};

class IImageSourceClassifier : public virtual LObj::IObject
{
public:
	// With exifOnly, the EXIF step alone. Models are fetched on each call; a missing one raises the
	// patterns manager's file exception naming it.
	virtual CImageSourceResult Classify(const IImage* image, bool exifOnly) = 0;
};

class IDebugSourceClassifier : public virtual LObj::IObject
{
public:
	virtual CImageSourceStepResult ClassifyWithExif(const IImage* image) const = 0;
	virtual KelpML::CFloatVector ExtractExifFeatures(const IImage* image) const = 0;
	virtual CImageSourceStepResult ClassifyWithNet(const IImage* image) const = 0;
	// The main image, then the ten patches.
	virtual LObj::CVector<LObj::CPtr<const IImage>, 11> PreprocessNet(const IImage* image) const = 0;
	virtual LObj::CSize GetNetMainImageSize() const = 0;
	virtual LObj::CSize GetNetCropImageSize() const = 0;
	// Source 2 when the digital-born classifier confirms it, else 4; the confidence is the
	// digital-born probability either way.
	virtual CImageSourceStepResult ClassifyWithFastDigital(const IImage* image) const = 0;
	virtual KelpML::CFloatVector ExtractDigitalFeatures(const IImage* image) const = 0;
};

} // namespace Image
