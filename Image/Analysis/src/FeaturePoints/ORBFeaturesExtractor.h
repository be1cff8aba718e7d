/*
 * Declares the ORB extractor and its two parameter objects, one for detection and one for
 * description. The extractor keeps only the image between calls; settings are passed in with each
 * call and are not remembered.
 */
#pragma once
// ORB points with 256-bit descriptors; a fresh helper object per call.

#include "HelperExtractorFrame.h"

namespace Image {

// Settings for DetectFeaturePoints. The three counts and thresholds and the scale factor are
// checked when set; the score type is stored as given.
class CORBDetectorParams : public IORBDetectorParams
{
public:
	int GetFeaturePointCount() const override { return featurePointCount; }
	void SetFeaturePointCount(int count) override;
	double GetPyramidScaleFactor() const override { return pyramidScaleFactor; }
	void SetPyramidScaleFactor(double factor) override;
	int GetPyramidLevelCount() const override { return pyramidLevelCount; }
	void SetPyramidLevelCount(int count) override;
	int GetEdgeThreshold() const override { return edgeThreshold; }
	void SetEdgeThreshold(int threshold) override;
	TCornerScoreType GetScoreType() const override { return scoreType; }
	void SetScoreType(TCornerScoreType type) override { scoreType = type; }
	// Version 1; versions 0 and 1 read alike.
	void Serialize(LObj::CArchive& archive) override;

private:
	int featurePointCount = 1000;
	// With 8 levels, a factor of 1.2 per level spans 1.2 to the 7th power, about 3.58, between the
	// first and the last.
	double pyramidScaleFactor = 1.2;
	int pyramidLevelCount = 8;
	// Equal to the default patch size in CORBExtractorParams. The two live in separate objects, so
	// changing one does not adjust the other.
	int edgeThreshold = 31;
	TCornerScoreType scoreType = CST_Harris;
};

// Settings for ComputeDescriptors, which falls back to a default object of this class when given
// null.
class CORBExtractorParams : public IORBExtractorParams
{
public:
	int GetGeneratingPointCount() const override { return generatingPointCount; }
	void SetGeneratingPointCount(int count) override;
	int GetPatchSize() const override { return patchSize; }
	void SetPatchSize(int size) override;
	void Serialize(LObj::CArchive& archive) override;

private:
	int generatingPointCount = 2;
	int patchSize = 31;
};

class CORBFeaturesExtractor : public IFeaturesExtractor
{
public:
	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override { return true; }
	// Counted in bits because the descriptor is binary; the same bytes take up 32.
	int GetDescriptorSize() const override { return 256; }
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override { return 1; }

private:
	CHeldImage image;
};

} // namespace Image
