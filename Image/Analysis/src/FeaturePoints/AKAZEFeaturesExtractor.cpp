/*
 * Finds AKAZE and KAZE key points and computes their descriptors by driving one helper object
 * through three steps: image, detection, description. SetImage settles the parameters and gives
 * the helper the picture, DetectFeaturePoints hands out the key points with tagged ids, and
 * ComputeDescriptors maps those ids back to the helper's indices, has them described and rewrites
 * the caller's points. The helper keeps its detection between the calls, so they must come in that
 * order. The templates in the unnamed namespace hold the steps that both extractors share.
 */
#include "AKAZEFeaturesExtractor.h"

#include <LObj/Archive.h>
#include <LObj/Trace.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Image {

LOBJ_REGISTER_CLASS(CAKAZEFeaturesExtractor, L"Image.Analysis.AKAZEFeaturesExtractor");
LOBJ_REGISTER_CLASS(CKAZEFeaturesExtractor, L"Image.Analysis.KAZEFeaturesExtractor");
// paramsOrDefault asks for its defaults by this name, so the two strings must stay equal.
LOBJ_REGISTER_CLASS(CAKAZEDetectorParams, L"Image.Analysis.AKAZEDetectorParams");

namespace {

cvHelper::CCvKeyPoint inDegrees(const cvHelper::CCvKeyPoint& keyPoint)
{
	cvHelper::CCvKeyPoint adjusted = keyPoint;
	// A negative angle marks a point without orientation, like the -1 that detectTagged sets, and
	// must pass unchanged: scaled, it would become about -57.3. An angle of π/2 becomes 90.
	if (adjusted.angle >= 0) {
		adjusted.angle *= static_cast<float>(180 / std::numbers::pi);
	}
	return adjusted;
}

// A null pointer and an object of another type both fail the cast, and both lead to the default
// parameters rather than to an error.
LObj::CPtr<const IAKAZEDetectorParams> paramsOrDefault(const LObj::IObject* params)
{
	if (const auto* given = dynamic_cast<const IAKAZEDetectorParams*>(params)) {
		return LObj::CPtr<const IAKAZEDetectorParams>(given);
	}
	return CreateDefaultParams<IAKAZEDetectorParams>(L"Image.Analysis.AKAZEDetectorParams");
}

// Detection: every key point of the helper, without orientation, tagged with its index.
template <class Helper> void detectTagged(const Helper& helper, int tag, LObj::CArray<CFeaturePoint>& points)
{
	const CHelperFloatingPointScope floatingPoint;
	helper.Call([](auto& h) { h.Detect(); });
	points.DeleteAll();
	for (int i = 0; i < helper.Call([](auto& h) { return h.GetKeyPointCount(); }); i++) {
		cvHelper::CCvKeyPoint keyPoint = helper.Call([&](auto& h) { return h.GetKeyPoint(i); });
		keyPoint.angle = -1;
		// The id keeps the helper's index i, which names this key point until the next detection
		// replaces the list.
		points.Add(ConvertFeaturePoint(keyPoint, ComposeFeaturePointId(tag, i)));
	}
}

// The helper's indices of the caller's points that come from its last detection: the tag is ours,
// the index names a key point and that key point lies within 0.01 pixel of the point.
template <class Helper>
std::vector<int> ownIndices(const Helper& helper, int tag, const LObj::CArray<CFeaturePoint>& points,
                            const wchar_t* skippedTrace)
{
	std::vector<int> indices;
	int skipped = 0;
	for (const CFeaturePoint& point : points) {
		const int index = point.Id & PointIdIndexMask;
		// The index is compared with the count before GetKeyPoint uses it, so an id from a longer,
		// earlier detection is skipped here.
		if ((point.Id & ~PointIdIndexMask) != tag ||
		    index >= helper.Call([](auto& h) { return h.GetKeyPointCount(); })) {
			skipped++;
			continue;
		}
		const cvHelper::CCvKeyPoint keyPoint = helper.Call([&](auto& h) { return h.GetKeyPoint(index); });
		// An old id can still hold an index in range, so the position decides: a point at x =
		// 10.02 whose index now names a key point at x = 10 is skipped. The helper's floats are
		// widened first, so the subtraction is done in double precision.
		if (std::abs(double{keyPoint.x} - point.Point.x) > 0.01 ||
		    std::abs(double{keyPoint.y} - point.Point.y) > 0.01) {
			skipped++;
			continue;
		}
		// The indices keep the caller's order and repeats: a point given twice puts its index here
		// twice.
		indices.push_back(index);
	}
	if (skipped > 0) {
		LObj::Trace(skippedTrace, skipped);
	}
	return indices;
}

// Returns the count the helper reports after describing, not the number of indices, so the
// callers' loops read just the entries that the helper holds. An empty list is passed as null with
// a count of 0.
template <class Helper> int describe(const Helper& helper, const std::vector<int>& indices)
{
	helper.Call([&](auto& h) {
		h.Describe(indices.empty() ? nullptr : indices.data(), static_cast<int>(indices.size()));
	});
	return helper.Call([](auto& h) { return h.GetDescribedCount(); });
}

} // namespace

// The order is the format: version, threshold, descriptor type. Both values go through locals, so
// the members are assigned after everything has been read, and an exception from the archive on
// the way leaves them as they were.
void CAKAZEDetectorParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(1);
	double threshold = detectorThreshold;
	int type = descriptorType;
	archive.Serialize(threshold);
	if (archive.IsStoring()) {
		archive.WriteSmallValue(type);
	} else {
		type = archive.ReadSmallValue();
	}
	detectorThreshold = threshold;
	descriptorType = static_cast<TAKAZEDescriptorType>(type);
}

CAKAZEFeaturesExtractor::CAKAZEFeaturesExtractor() : helper(CreateOpenCVAkazeFeaturePointsExtractor()) {}

cvHelper::CCvKeyPoint CAKAZEFeaturesExtractor::adjustAkazeAngle(const cvHelper::CCvKeyPoint& keyPoint)
{
	return inDegrees(keyPoint);
}

bool CAKAZEFeaturesExtractor::IsBinaryDescriptor() const
{
	LOBJ_CHECK(descriptorType == ADT_Float || descriptorType == ADT_Binary);
	return descriptorType == ADT_Binary;
}

int CAKAZEFeaturesExtractor::GetDescriptorSize() const
{
	// The unit depends on the type: 486 counts bits, 64 counts floats.
	return IsBinaryDescriptor() ? 486 : 64;
}

void CAKAZEFeaturesExtractor::SetImage(const IImage* newImage, const LObj::IObject* newParams)
{
	params = paramsOrDefault(newParams);
	// The type is copied because the parameters object can still be changed by its owner, while
	// the helper stays set up for this type. IsBinaryDescriptor and ComputeDescriptors go by the
	// copy.
	descriptorType = params->GetDescriptorType();
	image.Set(newImage);
	LOBJ_CHECK(descriptorType == ADT_Float || descriptorType == ADT_Binary);
	const cvHelper::CAkazeParams record{params->GetDetectorThreshold(), descriptorType == ADT_Binary ? 1 : 0};
	helper.Call([&](cvHelper::IAKAZEFeaturePointsDetector& h) { h.SetImage(image.View(), record); });
}

// The parameters are ignored here: the threshold already went to the helper with the image in
// SetImage.
void CAKAZEFeaturesExtractor::DetectFeaturePoints(const IFeaturesDetectorParams* /*params*/,
                                                  LObj::CArray<CFeaturePoint>& points)
{
	detectTagged(helper, AkazePointIdTag, points);
}

void CAKAZEFeaturesExtractor::ComputeDescriptors(
    const LObj::IObject* /*params*/, LObj::CArray<CFeaturePoint>& points,
    LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	const bool binary = IsBinaryDescriptor();
	const CHelperFloatingPointScope floatingPoint;
	// The caller's points must be read before the loop below overwrites them with the described
	// ones.
	const std::vector<int> indices =
	    ownIndices(helper, AkazePointIdTag, points,
	               L"CAKAZEFeaturesExtractor::ComputeDescriptors, WARNING: %i points skipped\n");
	const int described = describe(helper, indices);
	PrepareDescribedPoints(described, points, descriptors);
	for (int i = 0; i < described; i++) {
		int id = 0;
		cvHelper::CCvKeyPoint keyPoint{};
		if (binary) {
			uint8_t bytes[cvHelper::IAKAZEFeaturePointsDetector::BinaryDescriptorBytes];
			helper.Call([&](cvHelper::IAKAZEFeaturePointsDetector& h) {
				h.GetDescribedBinaryPoint(i, id, keyPoint, bytes);
			});
			// The helper's bits come least significant first within a byte; ours most significant first.
			unsigned char buffer[486] = {};
			// Bit 10, for example, is bit 2 of byte 1 in the helper's order and is written here as
			// 0x80 >> 2 = 0x20 in byte 1. The 486 bits fill 60 bytes and the six high bits of the
			// next one; the rest of the buffer stays zero.
			for (int j = 0; j < 486; j++) {
				if ((bytes[j / 8] >> (j % 8)) & 1) {
					buffer[j / 8] |= static_cast<unsigned char>(0x80 >> (j % 8));
				}
			}
			descriptors.Add(BinaryDescriptor(buffer, 486, 486));
		} else {
			float values[cvHelper::IAKAZEFeaturePointsDetector::FloatDescriptorSize];
			helper.Call([&](cvHelper::IAKAZEFeaturePointsDetector& h) {
				h.GetDescribedFloatPoint(i, id, keyPoint, values);
			});
			descriptors.Add(
			    FloatDescriptor(values, cvHelper::IAKAZEFeaturePointsDetector::FloatDescriptorSize));
		}
		// Points and descriptors stay paired by i. The new id is built from the helper's id, and
		// the angle, missing after detection, is now taken from the described key point.
		points[i] =
		    ConvertFeaturePoint(adjustAkazeAngle(keyPoint), ComposeFeaturePointId(AkazePointIdTag, id));
	}
}

CKAZEFeaturesExtractor::CKAZEFeaturesExtractor() : helper(CreateOpenCVKazeFeaturePointsExtractor()) {}

cvHelper::CCvKeyPoint CKAZEFeaturesExtractor::adjustKazeAngle(const cvHelper::CCvKeyPoint& keyPoint)
{
	return inDegrees(keyPoint);
}

void CKAZEFeaturesExtractor::SetImage(const IImage* newImage, const LObj::IObject* newParams)
{
	params = paramsOrDefault(newParams);
	image.Set(newImage);
	// KAZE shares the AKAZE parameter class but takes just the threshold from it; the descriptor
	// type set there has no effect, as the descriptors are floats.
	const cvHelper::CKazeParams record{params->GetDetectorThreshold()};
	helper.Call([&](cvHelper::IKAZEFeaturePointsDetector& h) { h.SetImage(image.View(), record); });
}

void CKAZEFeaturesExtractor::DetectFeaturePoints(const IFeaturesDetectorParams* /*params*/,
                                                 LObj::CArray<CFeaturePoint>& points)
{
	detectTagged(helper, KazePointIdTag, points);
}

// Takes the same path as the AKAZE version without the binary branch. Points whose tag is not
// KazePointIdTag are dropped, so the output can be shorter than the input.
void CKAZEFeaturesExtractor::ComputeDescriptors(const LObj::IObject* /*params*/,
                                                LObj::CArray<CFeaturePoint>& points,
                                                LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	const CHelperFloatingPointScope floatingPoint;
	const std::vector<int> indices =
	    ownIndices(helper, KazePointIdTag, points,
	               L"CKAZEFeaturesExtractor::ComputeDescriptors, WARNING: %i points skipped\n");
	const int described = describe(helper, indices);
	PrepareDescribedPoints(described, points, descriptors);
	for (int i = 0; i < described; i++) {
		int id = 0;
		cvHelper::CCvKeyPoint keyPoint{};
		float values[cvHelper::IKAZEFeaturePointsDetector::DescriptorSize];
		helper.Call(
		    [&](cvHelper::IKAZEFeaturePointsDetector& h) { h.GetDescribedPoint(i, id, keyPoint, values); });
		descriptors.Add(FloatDescriptor(values, cvHelper::IKAZEFeaturePointsDetector::DescriptorSize));
		points[i] = ConvertFeaturePoint(adjustKazeAngle(keyPoint), ComposeFeaturePointId(KazePointIdTag, id));
	}
}

} // namespace Image
