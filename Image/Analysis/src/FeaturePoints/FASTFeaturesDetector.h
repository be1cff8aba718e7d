#pragma once
// FAST-9 corners of an image reduced to at most MaxImageSize pixels on its larger side. A detector
// only: it computes no descriptors.

#include <Image/FeaturesExtractor.h>

#include <vector>

namespace Image {

class CFASTDetectorParams : public IFASTDetectorParams
{
public:
	int GetFeaturePointCount() const override { return featurePointCount; }
	void SetFeaturePointCount(int count) override;
	int GetMaxImageSize() const override { return maxImageSize; }
	void SetMaxImageSize(int size) override;
	void GetFASTThresholds(LObj::CArray<int>& result) const override { thresholds.CopyTo(result); }
	// Stores the list, then refuses a value outside 0 … 255.
	void SetFASTThresholds(const LObj::CArray<int>& values) override;
	// Version 1; versions 0 and 1 read alike; loaded values are not checked.
	void Serialize(LObj::CArchive& archive) override;

private:
	int maxImageSize = 640;
	int featurePointCount = 2000;
	LObj::CArray<int> thresholds{50, 25, 10, 5};
};

class CFASTFeaturesDetector : public IFeaturesExtractor
{
public:
	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override;
	int GetDescriptorSize() const override;
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override { return 1.0; }

	// The rows of a gray image, width × height bytes without padding.
	static void copyGrayImageToBuffer(const IImage* image, std::vector<unsigned char>& buffer);

private:
	LObj::CPtr<const IImage> image;
};

// The point of a corner found on the image reduced by `ratio` (1: not reduced): its position
// scaled back and floored, the size 31 on that scale.
CFeaturePoint FastCornerToFeaturePoint(int x, int y, double ratio);

} // namespace Image
