#pragma once
// BRISK points with 512-bit descriptors. Instead of a fixed threshold the caller may ask for a number
// of points, optionally with an upper boundary: the extractor then searches the threshold that gives
// that many, and can spread the points over the image by thinning them on a grid.

#include "BriskPointsGrid.h"
#include "HelperExtractorFrame.h"

#include <OpenCVManager.h>

#include <functional>

namespace Image {

// No archive form.
class CBriskDetectorParams : public IBriskDetectorParams
{
public:
	int GetFeaturePointCount() const override { return featurePointCount; }
	void SetFeaturePointCount(int count) override { featurePointCount = count; }
	int GetFeaturePointCountUpperBoundary() const override { return upperBoundary; }
	void SetFeaturePointCountUpperBoundary(int boundary) override { upperBoundary = boundary; }
	int GetThreshold() const override { return threshold; }
	void SetThreshold(int value) override { threshold = value; }
	int GetNOctaves() const override { return octaves; }
	void SetNOctaves(int value) override { octaves = value; }
	bool GetOnlyPointsWithDescriptors() const override { return onlyPointsWithDescriptors; }
	void SetOnlyPointsWithDescriptors(bool only) override { onlyPointsWithDescriptors = only; }
	bool GetEnableUniformPointsDetection() const override { return uniformPointsDetection; }
	void SetEnableUniformPointsDetection(bool enable) override { uniformPointsDetection = enable; }

private:
	int featurePointCount = -1;
	int upperBoundary = -1;
	int threshold = 30;
	int octaves = 4;
	bool onlyPointsWithDescriptors = true;
	bool uniformPointsDetection = false;
};

// What the threshold search aims at: with uniform detection three times the count, up to three times
// the boundary or, without one, four times the count.
struct CBriskSearchTargets
{
	int Count;
	int UpperBoundary; // -1: none
};
CBriskSearchTargets GetBriskSearchTargets(int count, int upperBoundary, bool uniform);

// Probes the thresholds 100, 50, 10 and 7, then bisects between the last two, until a detection
// holds the target count (or lies within the boundary). `probe` detects at a threshold and returns
// the number of points; the last probe made is the detection to keep, and its threshold is returned:
// the first one in range, else the highest one that gave at least the count, else 7.
int SearchBriskThreshold(const CBriskSearchTargets& targets, const std::function<int(int)>& probe);

class CBRISKFeaturesExtractor : public IFeaturesExtractor
{
public:
	using CScoredPointRef = Image::CScoredPointRef;
	using CFeatureBox = Image::CFeatureBox;

	static int GetBriskDescriptorSize() { return 512; }
	static double GetBriskScaleNormalizationFactor() { return 31.0 / 12; }

	CBRISKFeaturesExtractor();

	void SetImage(const IImage* image, const LObj::IObject* params) override;
	void DetectFeaturePoints(const IFeaturesDetectorParams* params,
	                         LObj::CArray<CFeaturePoint>& points) override;
	bool IsBinaryDescriptor() const override { return true; }
	int GetDescriptorSize() const override { return GetBriskDescriptorSize(); }
	void ComputeDescriptors(const LObj::IObject* params, LObj::CArray<CFeaturePoint>& points,
	                        LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	double GetScaleNormalizationFactor() const override { return GetBriskScaleNormalizationFactor(); }

	// The points that can be described on the image of the last SetImage; an empty input leaves
	// `result` as it was.
	void FilterPointsWithoutDescriptors(const LObj::CArray<CFeaturePoint>& points,
	                                    LObj::CArray<CFeaturePoint>& result);

private:
	COpenCvObjectHolder<cvHelper::IBRISKFeaturePointsDetector> helper;
	CHeldImage image;
};

} // namespace Image
