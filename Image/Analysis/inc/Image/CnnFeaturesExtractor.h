#pragma once
// CNN features of images: "Image.Analysis.CnnFeaturesExtractorClass" turns an image into the output of
// one of the five pretrained networks, run on the whole image or on fourteen crops of it; a features
// calculator hands those values out as doubles, also for the image's quarter turns.

#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// The architectures, by the names of ImageAnalysis.CnnArchitectures.h.
enum TCnnName : int
{
	CN_FastConvolutionalNet = 0,
	CN_ResNet50Compressed = 1,
	CN_ResNet18 = 2,
	CN_MobileNetV3ImageNet = 3,
	CN_MobileNetV3Docs = 4,
};

enum TFeaturesExtractorType : int
{
	// Fourteen crops of a copy stretched to the scan size: the crops' outputs one after another.
	FET_MultiCrop = 0,
	// The image stretched to the network's input size.
	FET_WholeImage = 1,
};

class ICnnFeaturesExtractor : public virtual LObj::IObject
{
public:
	// Loads the network of the architecture and runs it once on a blank input. Once per object.
	virtual void Initialize(const LObj::CUnicodeString& architecture) = 0;
	virtual void Initialize(TCnnName name) = 0;
	virtual int GetFeatureVectorSize() const = 0;
	// `features` gets GetFeatureVectorSize() values.
	virtual void ExtractRawFeatures(const IImage* image, LObj::CFastArray<float, 1>& features) const = 0;
	// Only after initialisation; the feature vector size follows the type.
	virtual void SetExtractorType(TFeaturesExtractorType type) = 0;
};

class IImageCnnFeaturesCalculator : public virtual LObj::IObject
{
public:
	virtual int GetNumberOfFeatures() const = 0;
	// Replaces the contents of `features` by the image's GetNumberOfFeatures() values.
	virtual void GetImageFeatures(const IImage* image, LObj::CArray<double>& features) const = 0;
	// Four arrays: the image, then the image turned by 90, 180 and 270 degrees.
	virtual void GetImageWithRotationFeatures(const IImage* image,
	                                          LObj::CArray<LObj::CArray<double>>& features) const = 0;
};

} // namespace Image
