#pragma once
// Classification of images into user-labelled classes by their CNN features:
// "Image.ImageClassifierWithCnnFeaturesModel" is a trained model (the features extractor, a classic
// classifier over its features and the users' labels of the classes), and
// "Image.ImageClassifierWithCnnFeatures" classifies with one. Classifying runs the network of the
// model's extractor in place: a model, with every classifier that shares it, is used by one thread
// at a time.

#include <Image/CnnFeaturesExtractor.h>
#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Object.h>

namespace Image {

class IImageClassifierModelWithCnnFeatures : public virtual LObj::IObject
{
public:
	void Serialize(LObj::CArchive& archive) override = 0;
};

class IImageClassifierWithCnnFeatures : public virtual LObj::IObject
{
public:
	// One class's score.
	struct CResult
	{
		CResult() = default;
		CResult(double probability, int label) : Probability(probability), Label(label)
		{
			LOBJ_CHECK(probability >= -1e-6 && probability <= 1 + 1e-6);
		}

		double Probability = 0;
		int Label = 0;
	};

	// Keeps a reference to the model (not a copy), replacing an earlier one.
	virtual void Initialize(const IImageClassifierModelWithCnnFeatures* model) = 0;
	// One result per class of the model, in class order, neither sorted nor normalised.
	virtual void ClassifyImage(const IImage* image, LObj::CArray<CResult>& results) = 0;
	// A calculator over the model's extractor.
	virtual LObj::CPtr<IImageCnnFeaturesCalculator> GetImageCnnFeaturesCalculator() const = 0;
	// Ready-made features: exactly the extractor's feature vector size of them.
	virtual void ClassifyImage(const LObj::CArray<double>& features, LObj::CArray<CResult>& results) = 0;
	// One accept-or-reject decision of a calibrated model at the required precision in per cent:
	// the preferred class's label and probability, or {0, -1} when the decision rejects the image.
	virtual void ClassifyImage(const IImage* image, int precision, CResult& result) = 0;
};

} // namespace Image
