#pragma once
// Word centroids of a page: the text is smeared into word-sized blobs (smoothing or a closing whose
// size follows the estimated text size), binarised, and each connected black area becomes a point
// at its centre of mass. The points have no descriptors.

#include <ConnectedAreasCalculator.h>

#include <Image/FeaturesExtractor.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Image {

class CWordCentroidDetectorParams : public IWordCentroidDetectorParams
{
public:
	int GetFeaturePointCount() const override;
	void SetFeaturePointCount(int count) override;
	TMethodType GetMethodParameter() const override { return method; }
	void SetMethodParameter(TMethodType value) override { method = value; }
	int GetTextSizeParameter() const override { return textSize; }
	void SetTextSizeParameter(int size) override { textSize = size; }
	// Version 0: the method as its text ("GaussianBlur" or "MorphoFilters", read in any case), then the
	// text size.
	void Serialize(LObj::CArchive& archive) override;

private:
	TMethodType method = MT_MorphoFilters;
	int textSize = -1;
};

// A connected area with the sums that give its centre of mass: the pixel-weighted stroke midpoints
// (integer midpoints) and line indices.
class CConnectedAreaWithCenter final : public CConnectedAreaBase<CConnectedAreaWithCenter>
{
public:
	void OnAddStrokeCalculations(const CRleStroke& stroke) override;
	void OnAbsorb(const CConnectedAreaWithCenter& absorbed) override;
	// Point at the centre of mass, Size 1, no angle.
	CFeaturePoint Center() const;

private:
	int64_t weightedX = 0;
	int64_t weightedY = 0;
};

// Each area of a black-and-white image in the order of creation (internal error for another format).
void CollectConnectedAreas(const IImage* image,
                           const std::function<void(const CConnectedAreaWithCenter&)>& visit);

// The pixel counts of the areas in the most common size range: ten bins over the range of counts (two
// bins of the smallest count's width when the range is below 10), the first fullest one, both ends of
// it included. An area past the last bin counts in the last bin.
std::vector<int> SelectMostCommonAreaSizes(const std::vector<int>& pixelCounts);
// The kept counts summed over (their number − 1); one count alone is its own average, none gives 1.
double GetAverageAreaSize(const std::vector<int>& kept);

class CWordCentroidFeaturesExtractor : public IWordCentroidFeaturesExtractor
{
public:
	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override;
	int GetDescriptorSize() const override;
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override;

	int GetTextSize() const override { return textSize; }

private:
	LObj::CPtr<const IImage> image;
	int textSize = -1;

	int determineTextSize() const;
};

} // namespace Image
