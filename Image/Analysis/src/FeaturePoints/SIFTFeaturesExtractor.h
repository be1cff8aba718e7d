/*
 * Declares the SIFT extractor and the settings for its detector; description takes none. The
 * descriptor size and scale factor are static, so other code can use them without creating an
 * extractor, and the virtual getters return the same values.
 */
#pragma once
// SIFT points with 128-float descriptors of unit length; a fresh helper object per call.

#include "HelperExtractorFrame.h"

namespace Image {

// Settings for DetectFeaturePoints; each setter refuses a value out of range and leaves the old
// one in place.
class CSIFTDetectorParams : public ISIFTDetectorParams
{
public:
	int GetFeaturePointCount() const override { return featurePointCount; }
	void SetFeaturePointCount(int count) override;
	int GetOctaveLayerCount() const override { return octaveLayerCount; }
	void SetOctaveLayerCount(int count) override;
	double GetContrastThreshold() const override { return contrastThreshold; }
	void SetContrastThreshold(double threshold) override;
	double GetEdgeThreshold() const override { return edgeThreshold; }
	void SetEdgeThreshold(double threshold) override;
	double GetSigma() const override { return sigma; }
	void SetSigma(double value) override;
	// Version 1; versions 0 and 1 read alike.
	void Serialize(LObj::CArchive& archive) override;

private:
	int featurePointCount = 2000;
	// The layer count, both thresholds and sigma equal the defaults of OpenCV's own SIFT, while
	// the point count above is set here.
	int octaveLayerCount = 3;
	double contrastThreshold = 0.04;
	double edgeThreshold = 10.0;
	double sigma = 1.6;
};

class CSIFTFeaturesExtractor : public IFeaturesExtractor
{
public:
	// Counted in floats, whereas the binary ORB extractor reports its size in bits.
	static int GetSiftDescriptorSize() { return 128; }
	// 7.5·√2 as single-precision products: 10.60660171508789.
	static double GetSiftScaleNormalizationFactor();

	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override { return false; }
	int GetDescriptorSize() const override { return GetSiftDescriptorSize(); }
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override { return GetSiftScaleNormalizationFactor(); }

private:
	// The only state kept between calls; SetImage replaces it.
	CHeldImage image;
};

} // namespace Image
