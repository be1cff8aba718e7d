/*
 * Offers OpenCV's AKAZE and KAZE through the helper interfaces. Both classes pass the image and a
 * newly made detector to a CScaleSpaceDescription, which detects, describes and holds the results;
 * what remains here is the choice of settings and the copying of descriptor rows into the caller's
 * buffers. Calls go SetImage, Detect, Describe, then the getters, as Describe takes indices into
 * the last detection and SetImage drops all results.
 */
#include "HelperObjects.h"
#include "ScaleSpaceDescription.h"

#include <cstring>
#include <stdexcept>

namespace cvHelper {

namespace {

// MLDB descriptors keep all 486 bits of three channels (OpenCV's layout: least significant bit
// first within a byte); KAZE-type descriptors are 64 floats of unit length.
class CAkazeDetector final : public IAKAZEFeaturePointsDetector
{
public:
	void SetImage(const CImageView* image, const CAkazeParams& params) override
	{
		// Checked before anything changes, so a refused type leaves the earlier image and results
		// in place.
		if (params.descriptorType != 0 && params.descriptorType != 1) {
			throw std::invalid_argument("cvHelper: AKAZE descriptor type " +
			                            std::to_string(params.descriptorType));
		}
		binary = params.descriptorType == 1;
		// Size 0 asks for the full descriptor and 3 is the number of channels; the threshold is
		// narrowed to the float OpenCV takes.
		points.SetImage(image,
		                cv::AKAZE::create(binary ? cv::AKAZE::DESCRIPTOR_MLDB : cv::AKAZE::DESCRIPTOR_KAZE, 0,
		                                  3, static_cast<float>(params.threshold)));
	}
	void Detect() override { points.Detect(); }
	int GetKeyPointCount() const override { return points.GetKeyPointCount(); }
	CCvKeyPoint GetKeyPoint(int index) const override { return points.GetKeyPoint(index); }
	void Describe(const int* indices, int count) override { points.Describe(indices, count); }
	int GetDescribedCount() const override { return points.GetDescribedCount(); }
	void GetDescribedBinaryPoint(int index, int& id, CCvKeyPoint& keyPoint, uint8_t* bytes) const override
	{
		// The kind is checked first, then the index inside GetDescribed, so a refused call writes
		// none of the outputs.
		checkKind(true);
		// The caller's buffer must hold BinaryDescriptorBytes. 486 bits need 61 bytes, which
		// leaves 2 of the 488 bits over.
		std::memcpy(bytes, points.GetDescribed(index, id, keyPoint), BinaryDescriptorBytes);
	}
	void GetDescribedFloatPoint(int index, int& id, CCvKeyPoint& keyPoint, float* values) const override
	{
		checkKind(false);
		std::memcpy(values, points.GetDescribed(index, id, keyPoint), FloatDescriptorSize * sizeof(float));
	}

private:
	// The kind chosen by the last accepted SetImage.
	bool binary = true;
	CScaleSpaceDescription points;

	// Keeps a row from being read as the other kind: 64 floats are 256 bytes, far past the end of
	// a 61-byte binary row.
	void checkKind(bool asked) const
	{
		if (asked != binary) {
			throw std::logic_error(asked ? "cvHelper: AKAZE described binary point of float descriptors"
			                             : "cvHelper: AKAZE described float point of binary descriptors");
		}
	}
};

// KAZE with its default settings: 64 floats of unit length per point.
class CKazeDetector final : public IKAZEFeaturePointsDetector
{
public:
	void SetImage(const CImageView* image, const CKazeParams& params) override
	{
		// The first false keeps 64 components instead of the extended 128; the second has an
		// orientation computed for each point instead of treating it as upright.
		points.SetImage(image, cv::KAZE::create(false, false, static_cast<float>(params.threshold)));
	}
	void Detect() override { points.Detect(); }
	int GetKeyPointCount() const override { return points.GetKeyPointCount(); }
	CCvKeyPoint GetKeyPoint(int index) const override { return points.GetKeyPoint(index); }
	void Describe(const int* indices, int count) override { points.Describe(indices, count); }
	int GetDescribedCount() const override { return points.GetDescribedCount(); }
	void GetDescribedPoint(int index, int& id, CCvKeyPoint& keyPoint, float* values) const override
	{
		std::memcpy(values, points.GetDescribed(index, id, keyPoint), DescriptorSize * sizeof(float));
	}

private:
	CScaleSpaceDescription points;
};

} // namespace

std::unique_ptr<IAKAZEFeaturePointsDetector> NewAkazeDetector()
{
	return std::make_unique<CAkazeDetector>();
}

std::unique_ptr<IKAZEFeaturePointsDetector> NewKazeDetector()
{
	return std::make_unique<CKazeDetector>();
}

} // namespace cvHelper
