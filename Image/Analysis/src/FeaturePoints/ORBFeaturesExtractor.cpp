/*
 * Finds ORB points on the image held by the last SetImage and computes their binary descriptors.
 * Detection and description each create their own helper and hand it the gray view again, so the
 * held image is all that links the calls. SetImage must therefore come first, while the points to
 * describe may come from elsewhere than DetectFeaturePoints.
 */
#include "ORBFeaturesExtractor.h"

#include <OpenCVManager.h>

namespace Image {

LOBJ_REGISTER_CLASS(CORBFeaturesExtractor, L"Image.Analysis.ORBFeaturesExtractor");

void CORBFeaturesExtractor::SetImage(const IImage* newImage, const LObj::IObject* /*params*/)
{
	image.Set(newImage);
}

void CORBFeaturesExtractor::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                LObj::CArray<CFeaturePoint>& points)
{
	// Emptied before the parameters are checked, so the old points are gone even if the call then
	// fails.
	points.DeleteAll();
	const auto* orb = dynamic_cast<const IORBDetectorParams*>(params);
	LOBJ_CHECK(orb != nullptr);
	const auto helper = CreateOpenCVOrbFeaturePointsExtractor();
	helper.Call([&](cvHelper::IORBFeaturePointsExtractor& h) { h.SetImage(image.View()); });
	// The score type is reduced to a flag for the helper: zero stays 0, and anything else becomes
	// 1.
	const cvHelper::COrbDetectionParams record{orb->GetFeaturePointCount(), orb->GetPyramidScaleFactor(),
	                                           orb->GetPyramidLevelCount(), orb->GetEdgeThreshold(),
	                                           orb->GetScoreType() != 0 ? 1 : 0};
	helper.Call([&](cvHelper::IORBFeaturePointsExtractor& h) { h.Detect(&record); });
	AppendDetectedPoints(helper, points);
}

void CORBFeaturesExtractor::ComputeDescriptors(const LObj::IObject* params,
                                               LObj::CArray<CFeaturePoint>& points,
                                               LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	LObj::CPtr<const IORBExtractorParams> description;
	if (params != nullptr) {
		description = dynamic_cast<const IORBExtractorParams*>(params);
		LOBJ_CHECK(description != nullptr);
	} else {
		// Null parameters mean the registered defaults, 2 generating points and a patch size of
		// 31.
		description = CreateDefaultParams<IORBExtractorParams>(L"Image.Analysis.ORBExtractorParams");
	}
	const cvHelper::COrbDescriptionParams record{description->GetGeneratingPointCount(),
	                                             description->GetPatchSize()};
	const auto helper = CreateOpenCVOrbFeaturePointsExtractor();
	helper.Call([&](cvHelper::IORBFeaturePointsExtractor& h) { h.SetImage(image.View()); });
	const std::vector<cvHelper::CCvKeyPoint> keyPoints = ToKeyPoints(points);
	helper.Call([&](cvHelper::IORBFeaturePointsExtractor& h) {
		// An empty list is passed as null with a count of 0, as data() of an empty vector has no
		// specified value.
		h.Describe(&record, keyPoints.empty() ? nullptr : keyPoints.data(),
		           static_cast<int>(keyPoints.size()));
	});
	const int described =
	    helper.Call([](cvHelper::IORBFeaturePointsExtractor& h) { return h.GetDescribedCount(); });
	// The helper's own count sets the size of the output, not the number of points passed in.
	PrepareDescribedPoints(described, points, descriptors);
	for (int j = 0; j < described; j++) {
		cvHelper::CCvKeyPoint keyPoint{};
		unsigned char bytes[cvHelper::IORBFeaturePointsExtractor::DescriptorBytes];
		helper.Call(
		    [&](cvHelper::IORBFeaturePointsExtractor& h) { h.GetDescribedPoint(j, keyPoint, bytes); });
		// The point is read back together with its descriptor, so the pair stays matched even if
		// the helper's list differs from the one it was given.
		points[j] = ConvertFeaturePoint(keyPoint);
		// 32 bytes of 8 bits make the 256 that GetDescriptorSize reports.
		descriptors.Add(BinaryDescriptor(bytes, 32, 256));
	}
}

} // namespace Image
