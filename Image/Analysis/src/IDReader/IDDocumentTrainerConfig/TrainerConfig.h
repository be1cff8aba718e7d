#pragma once
// The settings of one training run of a document model: its log streams, the sources of training
// hypotheses, the classifier kind and whether its parameters are searched first. The trainer keeps a
// duplicate, so that the engine's later changes do not reach a running training.

#include <Image/IDReader.h>

#include <LObj/Object.h>
#include <LObj/TextStream.h>

namespace Image::IDReader {

// "Image.Analysis.IDReader.DocumentReaderTrainerConfig".
class CTrainerConfig : public IDocumentReaderTrainerConfig
{
public:
	void SetMainLog(LObj::CTextStream* log) override;
	LObj::CTextStream* GetMainLog() const override { return mainLog; }
	void SetVerboseKelpMLLog(LObj::CTextStream* log) override { verboseLog = log; }
	LObj::CTextStream* GetVerboseKelpMLLog() const override { return verboseLog; }
	void SetTrainOnCropMarkup(bool enabled) override { trainOnCropMarkup = enabled; }
	bool GetTrainOnCropMarkup() const override { return trainOnCropMarkup; }
	void SetTrainOnCropResult(bool enabled) override { trainOnCropResult = enabled; }
	bool GetTrainOnCropResult() const override { return trainOnCropResult; }
	void SetTrainOnAugmentedCropMarkup(bool enabled) override { trainOnAugmentedCropMarkup = enabled; }
	bool GetTrainOnAugmentedCropMarkup() const override { return trainOnAugmentedCropMarkup; }
	void SetClassifierType(THypothesesClassifier type) override { classifierType = type; }
	THypothesesClassifier GetClassifierType() const override { return classifierType; }
	void SetTuneClassiferParams(bool enabled) override { tuneClassifierParams = enabled; }
	bool GetTuneClassiferParams() const override { return tuneClassifierParams; }
	bool IsCorrect() const override;
	LObj::CPtr<IDocumentReaderTrainerConfig> Duplicate() const override;

private:
	// Not owned.
	LObj::CTextStream* mainLog = nullptr;
	LObj::CTextStream* verboseLog = nullptr;
	bool trainOnCropMarkup = true;
	bool trainOnCropResult = true;
	bool trainOnAugmentedCropMarkup = false;
	THypothesesClassifier classifierType = HC_GradientBoosting;
	bool tuneClassifierParams = false;
};

} // namespace Image::IDReader
