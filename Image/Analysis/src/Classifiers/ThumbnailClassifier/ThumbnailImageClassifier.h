#pragma once
// The thumbnail classifier and its classification parameters.

#include "ThumbnailImageClassifierPattern.h"
#include "ThumbnailImageProcessor.h"

#include <Image/ThumbnailImageClassifier.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CThumbnailImageClassificationParams : public IThumbnailImageClassificationParams
{
public:
	// Any value is kept; only 0..2 can be archived.
	void SetAlignmentMode(TThumbnailsAlignmentMode mode) override { alignmentMode = mode; }
	TThumbnailsAlignmentMode GetAlignmentMode() const override { return alignmentMode; }
	void SetEnable90DegreesRotations(bool enable) override { enableRotations = enable; }
	bool GetEnable90DegreesRotations() const override { return enableRotations; }

	// Version 1: the alignment mode as a small value, then the rotations flag (absent in version 0).
	void Serialize(LObj::CArchive& archive) override;

private:
	TThumbnailsAlignmentMode alignmentMode = TAM_Coarse;
	bool enableRotations = false;
};

class CThumbnailImageClassifier : public IThumbnailImageClassifier
{
public:
	void Initialize(const IThumbnailImageClassifierPattern* pattern) override;
	void Classify(const IImage* image, const IThumbnailImageClassificationParams* params,
	              LObj::CArray<CResult>& results, const IThumbnailClassifierCallback* callback) override;

	// The processor whose caches keep the pattern's thumbnails between calls; null before Initialize.
	const CThumbnailImageProcessor* GetProcessor() const { return processor.Ptr(); }

private:
	LObj::CPtr<const CThumbnailImageClassifierPattern> pattern;
	int alignmentMode = 2;
	LObj::CPtr<CThumbnailImageProcessor> processor;

	double calcOneClassAssignmentConfidence(const CThumbnailImageClassifierSingleClassPattern& classPattern,
	                                        const LObj::CArray<LObj::CPtr<const CThumbnailImage>>& queries);
};

} // namespace Image
