#pragma once
// AKAZE (64 floats or 486 bits) and KAZE (64 floats) on one helper object per extractor. Their
// points carry a tag and the helper's index in Id, by which ComputeDescriptors finds the key point
// of the last detection that each point came from.

#include "HelperExtractorFrame.h"

#include <OpenCVManager.h>

namespace Image {

class CAKAZEDetectorParams : public IAKAZEDetectorParams
{
public:
	double GetDetectorThreshold() const override { return detectorThreshold; }
	void SetDetectorThreshold(double threshold) override { detectorThreshold = threshold; }
	TAKAZEDescriptorType GetDescriptorType() const override { return descriptorType; }
	void SetDescriptorType(TAKAZEDescriptorType type) override { descriptorType = type; }
	// Version 1; versions 0 and 1 read alike.
	void Serialize(LObj::CArchive& archive) override;

private:
	double detectorThreshold = 0.001;
	TAKAZEDescriptorType descriptorType = ADT_Binary;
};

class CAKAZEFeaturesExtractor : public IFeaturesExtractor
{
public:
	CAKAZEFeaturesExtractor();

	// A non-negative angle in degrees: the product with 180/π, both in single precision.
	static cvHelper::CCvKeyPoint adjustAkazeAngle(const cvHelper::CCvKeyPoint& keyPoint);

	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override;
	int GetDescriptorSize() const override;
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override { return 12; }

private:
	CHeldImage image;
	TAKAZEDescriptorType descriptorType = ADT_Binary;
	LObj::CPtr<const IAKAZEDetectorParams> params;
	COpenCvObjectHolder<cvHelper::IAKAZEFeaturePointsDetector> helper;
};

class CKAZEFeaturesExtractor : public IFeaturesExtractor
{
public:
	CKAZEFeaturesExtractor();

	static cvHelper::CCvKeyPoint adjustKazeAngle(const cvHelper::CCvKeyPoint& keyPoint);

	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override { return false; }
	int GetDescriptorSize() const override { return 64; }
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override { return 12; }

private:
	CHeldImage image;
	LObj::CPtr<const IAKAZEDetectorParams> params;
	COpenCvObjectHolder<cvHelper::IKAZEFeaturePointsDetector> helper;
};

} // namespace Image
