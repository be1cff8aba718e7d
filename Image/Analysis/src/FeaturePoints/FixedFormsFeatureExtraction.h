#pragma once
// The fixed-form extractors: "Image.Analysis.FixedFormsFeaturesExtractor" gives text-region centres
// or ruling-line junctions with their SRIF descriptors, "Image.Analysis.FixedFormsMarkupFeaturesExtractor"
// the centres of the form's field regions. Both take an IFixedFormsFeaturesDetectorParams.

#include <Image/FeaturesExtractor.h>

namespace Image {

// The centre of each field region's rotated rectangle, as default points in region order; empty
// field regions are the internal error.
LObj::CArray<CFeaturePoint> ExtractMarkupFeaturePoints(const IFixedFormsFeaturesDetectorParams* params);

class CSRIFFeatureExtraction : public IFeaturesExtractor
{
public:
	void SetImage(const IImage* image, const LObj::IObject* params) override;
	// Appends the centres of the text regions when set, else the junctions of the ruling lines.
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override { return false; }
	int GetDescriptorSize() const override;
	// Appends one SRIF descriptor per point, in point order.
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override;

private:
	LObj::CPtr<const IImage> image;
};

class CFixedFormsMarkupFeatureExtraction : public IFeaturesExtractor
{
public:
	void SetImage(const IImage* image, const LObj::IObject* params) override;
	// Replaces the points with the markup points; the image is not read.
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override { return false; }
	int GetDescriptorSize() const override;
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override;

private:
	LObj::CPtr<const IImage> image;
};

} // namespace Image
