#pragma once
// The trainer's parameters ("Image.ImageClassifierWithCnnFeaturesTrainerParams"): strategy (default
// "FastScans"), the quarter turns of "FastScans" (off), the least class size of "PreciseScans" (10).
//
// Archive form: small version 1, the strategy's name (read without regard to case), the rotations
// flag as a byte, the minimal class size (int32; version 0 lacks it and loads 10).

#include <Image/ImageClassifierWithCnnFeaturesTrainer.h>

#include <LObj/Archive.h>

namespace Image {

// The strategies' archive names, closed by a row without a name.
struct CTrainerStrategyName
{
	int Value;
	const wchar_t* Name;
};
extern const CTrainerStrategyName trainerStrategyTable[];

class CImageClassifierModelWithCnnFeaturesTrainerParams : public IImageClassifierWithCnnFeaturesTrainerParams
{
public:
	void SetTrainerStrategy(TTrainerStrategy newStrategy) override { strategy = newStrategy; }
	TTrainerStrategy GetTrainerStrategy() const override { return strategy; }
	void SetEnable90DegreesRotations(bool enable) override { rotations = enable; }
	bool GetEnable90DegreesRotations() const override { return rotations; }
	void SetMinimalClassSizeForPreciseMode(int size) override;
	int GetMinimalClassSizeForPreciseMode() const override { return minimalClassSize; }

	void Serialize(LObj::CArchive& archive) override;

private:
	static constexpr int defaultMinimalClassSize = 10;

	TTrainerStrategy strategy = TS_FastScans;
	bool rotations = false;
	int32_t minimalClassSize = defaultMinimalClassSize;
};

} // namespace Image
