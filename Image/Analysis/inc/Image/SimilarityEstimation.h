#pragma once
// How alike two colour images are pixel by pixel, in percent, with the detailed parts of the images
// weighing more than flat background ("Image.Analysis.SimilarityEstimation").

#include <Image/Image.h>
#include <LObj/Object.h>

namespace Image {

class ISimilarityEstimation : public virtual LObj::IObject
{
public:
	// 0 … 100; 0 as soon as more than maxDifferentPercent (1 … 100) percent of the pixels are clearly
	// different.
	virtual int EstimateColorImagesSimilarity(const IImage* first, const IImage* second,
	                                          int maxDifferentPercent) const = 0;
	~ISimilarityEstimation() override = default;
};

} // namespace Image
