#pragma once
// Colour image similarity: both images at one size, each pixel's 3 × 3 colour mean compared between
// them, the agreeing pixels weighted by an importance map from both images' gradients.

#include <Image/SimilarityEstimation.h>
#include <LObj/Array.h>

namespace Image {

// One value per cell of 8 × 8 pixels, rows of cells from the top.
using CImportanceWeightMap = LObj::CArray<LObj::CArray<float>>;

// A cell's gradient sum (on the image reduced by 2, or by 3 above 600 pixels) over 64 × the total;
// cells below 16 weigh 0.
void calculateOneImageImportanceWeightMap(const IImage* image, CImportanceWeightMap& map);
// The larger of the two images' cell values, capped at the mean per pixel and scaled so that the
// cap is 1.
void calculateNormalizedImportanceWeightMap(const IImage* first, const IImage* second,
                                            CImportanceWeightMap& map);

class CSimilarityEstimation : public ISimilarityEstimation
{
public:
	int EstimateColorImagesSimilarity(const IImage* first, const IImage* second,
	                                  int maxDifferentPercent) const override;
};

} // namespace Image
