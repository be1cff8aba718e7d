#pragma once
// The legacy thumbnail trainer and classifier, and the thumbnail they make of a page: the page
// squared (centred, the odd pixel to the right or the bottom), then every pixel of an n × n gray
// image the share of black in one of n overlapping windows per side, about 25 % wider than their
// spacing.

#include "LegacyThumbnailImageClassifierPattern.h"
#include "StretchedImageClassifier.h"

#include <Image/ThumbnailImageClassifierTrainer.h>

#include <LObj/Array.h>
#include <LObj/Map.h>

namespace Image {

// Null for a page whose square side is 500 pixels or less. The page must be black and white.
LObj::CPtr<const IImage> createThumbnailImage(const IImage* page);

class CLegacyThumbnailImageClassifierTrainer : public IThumbnailImageClassifierTrainer
{
public:
	// The thumbnail size and the cluster limits are fixed: the parameters are not used.
	void Initialize(const IThumbnailImageClassifierTrainingParams* params) override;
	// A page too small for a thumbnail still makes its class (which then has no cluster image).
	void AddImage(const IImage* image, int classId) override;
	// The callback is never called.
	LObj::CPtr<IThumbnailImageClassifierPattern>
	Train(const IThumbnailClassifierCallback* callback) const override;

private:
	LObj::CPointerArray<CTrainingImagesForClass> classes;
	LObj::CMap<int, int> classIndices;
};

class CLegacyThumbnailImageClassifier : public IThumbnailImageClassifier
{
public:
	void Initialize(const IThumbnailImageClassifierPattern* pattern) override;
	// The results must be empty; the parameters and the callback are not used.
	void Classify(const IImage* image, const IThumbnailImageClassificationParams* params,
	              LObj::CArray<CResult>& results, const IThumbnailClassifierCallback* callback) override;

private:
	LObj::CPtr<const CThumbnailImageTrainingResult> pattern;
};

} // namespace Image
