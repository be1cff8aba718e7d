#pragma once
// Training of CNN-feature image classifiers from labelled images or ready-made features:
// "Image.ImageClassifierWithCnnFeaturesTrainerParams" chooses a strategy (a feature network and a
// family of candidate classifiers), "Image.ImageClassifierWithCnnFeaturesTrainer" collects the
// samples, optionally searches the candidates by cross-validation, and trains models for
// "Image.ImageClassifierWithCnnFeatures". A trainer, and the models it returns (which share its
// features extractor), are used by one thread at a time.

#include <Image/CnnFeaturesExtractor.h>
#include <Image/ImageClassifierWithCnnFeatures.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

class IImageClassifierTrainerCallback : public virtual LObj::IObject
{
public:
	// Progress in per cent, with a message.
	virtual void ReportInfo(int progress, const LObj::CUnicodeString& message) const = 0;
};

class IImageClassifierWithCnnFeaturesTrainerParams : public virtual LObj::IObject
{
public:
	enum TTrainerStrategy : int
	{
		// "ResNet 50 compressed" features.
		TS_CompressedMobile = 0,
		// "Fast ConvNet" features, with the images' quarter turns when enabled.
		TS_FastScans = 1,
		// "ResNet 18" features; small classes widened by distorted copies.
		TS_PreciseScans = 2,
	};

	virtual void SetTrainerStrategy(TTrainerStrategy strategy) = 0;
	virtual TTrainerStrategy GetTrainerStrategy() const = 0;
	virtual void SetEnable90DegreesRotations(bool enable) = 0;
	virtual bool GetEnable90DegreesRotations() const = 0;
	// At least 0.
	virtual void SetMinimalClassSizeForPreciseMode(int size) = 0;
	virtual int GetMinimalClassSizeForPreciseMode() const = 0;
};

class IImageClassifierWithCnnFeaturesTrainer : public virtual LObj::IObject
{
public:
	// Starts a new training: loads the strategy's network and takes its default candidate.
	virtual void Initialize(const IImageClassifierWithCnnFeaturesTrainerParams* params) = 0;
	virtual void AddImage(const IImage* image, int label) = 0;
	// Above 0, for a label already added.
	virtual void SetClassWeight(int label, double weight) = 0;
	virtual LObj::CPtr<IImageCnnFeaturesCalculator> GetImageCnnFeaturesCalculator() const = 0;
	// Features of the calculator's size; not in the precise strategy.
	virtual void AddImageFeatures(const LObj::CArray<double>& features, int label) = 0;
	// Chooses the candidate by cross-validation on the samples; the callback may be null.
	virtual void FindBestClassifierParams(const IImageClassifierTrainerCallback* callback) = 0;
	// A new model trained on the samples; the callback is not used.
	virtual LObj::CPtr<IImageClassifierModelWithCnnFeatures>
	TrainModel(const IImageClassifierTrainerCallback* callback) = 0;
};

} // namespace Image
