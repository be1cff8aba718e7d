/*
 * Finds SIFT points on the held image and describes them with float vectors, and also holds the
 * checks and the archive form of the detector's settings. Detection and description each build a
 * new helper, give it the gray view and run it inside a floating-point scope. SetImage must come
 * before either of them.
 */
#include "SIFTFeaturesExtractor.h"

#include <OpenCVManager.h>

#include <LObj/Archive.h>

#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CSIFTFeaturesExtractor, L"Image.Analysis.SIFTFeaturesExtractor");
LOBJ_REGISTER_CLASS(CSIFTDetectorParams, L"Image.Analysis.SIFTDetectorParams");

void CSIFTDetectorParams::SetFeaturePointCount(int count)
{
	LOBJ_CHECK(count >= 1);
	featurePointCount = count;
}

void CSIFTDetectorParams::SetOctaveLayerCount(int count)
{
	LOBJ_CHECK(count >= 1);
	octaveLayerCount = count;
}

void CSIFTDetectorParams::SetContrastThreshold(double threshold)
{
	// Zero is allowed for both thresholds, unlike the counts and sigma, which must be above it.
	LOBJ_CHECK(threshold >= 0);
	contrastThreshold = threshold;
}

void CSIFTDetectorParams::SetEdgeThreshold(double threshold)
{
	LOBJ_CHECK(threshold >= 0);
	edgeThreshold = threshold;
}

void CSIFTDetectorParams::SetSigma(double value)
{
	LOBJ_CHECK(value > 0);
	sigma = value;
}

// Works in both directions, by way of locals that are copied back at the end. The sequence of
// calls fixes the stored layout: count, layers, contrast, edge, sigma.
void CSIFTDetectorParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	int32_t count = featurePointCount;
	int32_t layers = octaveLayerCount;
	double contrast = contrastThreshold;
	double edge = edgeThreshold;
	double storedSigma = sigma;
	archive.Serialize(count);
	archive.Serialize(layers);
	archive.Serialize(contrast);
	archive.Serialize(edge);
	archive.Serialize(storedSigma);
	featurePointCount = count;
	octaveLayerCount = layers;
	contrastThreshold = contrast;
	edgeThreshold = edge;
	sigma = storedSigma;
}

// The products are taken in float and widened only for the last doubling: 1.5 times the root is
// about 2.1213, times 5 about 10.6066, halved about 5.3033, doubled about 10.6066. Regrouping them
// or computing in double could change the last digits, and with them the scales derived from this
// factor.
double CSIFTFeaturesExtractor::GetSiftScaleNormalizationFactor()
{
	const float root2 = std::sqrt(2.f);
	const float half = 5.f * (1.5f * root2) * 0.5f;
	return 2 * static_cast<double>(half);
}

void CSIFTFeaturesExtractor::SetImage(const IImage* newImage, const LObj::IObject* /*params*/)
{
	image.Set(newImage);
}

void CSIFTFeaturesExtractor::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                 LObj::CArray<CFeaturePoint>& points)
{
	const auto* sift = dynamic_cast<const ISIFTDetectorParams*>(params);
	LOBJ_CHECK(sift != nullptr);
	const auto helper = CreateOpenCVSiftFeaturePointsExtractor();
	helper.Call([&](cvHelper::ISIFTFeaturePointsExtractor& h) { h.SetImage(image.View()); });
	const cvHelper::CSiftDetectionParams record{sift->GetFeaturePointCount(), sift->GetOctaveLayerCount(),
	                                            sift->GetContrastThreshold(), sift->GetEdgeThreshold(),
	                                            sift->GetSigma()};
	// Stays in force to the end of the method, so reading the points back runs in the helper's
	// environment too. Being declared after the helper, it ends before the helper is destroyed.
	const CHelperFloatingPointScope floatingPoint;
	helper.Call([&](cvHelper::ISIFTFeaturePointsExtractor& h) { h.Detect(&record); });
	// Cleared only once detection has succeeded; if the helper throws, the caller keeps the old
	// points.
	points.DeleteAll();
	AppendDetectedPoints(helper, points);
}

// The parameters are ignored, as SIFT description has no settings here.
void CSIFTFeaturesExtractor::ComputeDescriptors(const LObj::IObject* /*params*/,
                                                LObj::CArray<CFeaturePoint>& points,
                                                LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	const auto helper = CreateOpenCVSiftFeaturePointsExtractor();
	helper.Call([&](cvHelper::ISIFTFeaturePointsExtractor& h) { h.SetImage(image.View()); });
	const std::vector<cvHelper::CCvKeyPoint> keyPoints = ToKeyPoints(points);
	const CHelperFloatingPointScope floatingPoint;
	const int given = static_cast<int>(keyPoints.size());
	helper.Call([&](cvHelper::ISIFTFeaturePointsExtractor& h) {
		h.Describe(keyPoints.empty() ? nullptr : keyPoints.data(), given);
	});
	const int described =
	    helper.Call([](cvHelper::ISIFTFeaturePointsExtractor& h) { return h.GetDescribedCount(); });
	// The helper may drop points but must not add any. With 5 given and 4 described, the arrays
	// below end up with 4 entries each.
	LOBJ_CHECK(described <= given);
	PrepareDescribedPoints(described, points, descriptors);
	for (int j = 0; j < described; j++) {
		cvHelper::CCvKeyPoint keyPoint{};
		float values[cvHelper::ISIFTFeaturePointsExtractor::DescriptorSize];
		helper.Call(
		    [&](cvHelper::ISIFTFeaturePointsExtractor& h) { h.GetDescribedPoint(j, keyPoint, values); });
		// Replaces the caller's point with the one the helper described, since after a drop the
		// old entry j may be a different point.
		points[j] = ConvertFeaturePoint(keyPoint);
		descriptors.Add(FloatDescriptor(values, cvHelper::ISIFTFeaturePointsExtractor::DescriptorSize));
	}
}

} // namespace Image
