/*
 * Detects SIFT key points and describes key points given by the caller, scaling each descriptor to
 * unit length. Describe takes whole key points, not indices, so it needs an image but no earlier
 * Detect.
 */
#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <cstring>

namespace cvHelper {

namespace {

// Descriptors are scaled to unit Euclidean length, the scale that the callers' float thresholds
// assume.
class CSiftExtractor final : public ISIFTFeaturePointsExtractor
{
public:
	void SetImage(const CImageView* view) override
	{
		image = ToImage(view);
		keyPoints.clear();
		// Old descriptor rows may remain, but with no described points GetDescribedPoint refuses
		// every index before reading them.
		described.clear();
	}
	void Detect(const CSiftDetectionParams* given) override
	{
		const CSiftDetectionParams& params = Required(given, "detection parameters");
		// The new object also serves later Describe calls, which thus use the settings of the last
		// detection.
		sift = cv::SIFT::create(params.featureCount, params.octaveLayerCount, params.contrastThreshold,
		                        params.edgeThreshold, params.sigma);
		keyPoints.clear();
		if (!image.empty()) {
			sift->detect(image, keyPoints);
		}
	}
	int GetKeyPointCount() const override { return static_cast<int>(keyPoints.size()); }
	CCvKeyPoint GetKeyPoint(int index) const override
	{
		CheckIndex(index, keyPoints.size(), "key point");
		return ToCvKeyPoint(keyPoints[index]);
	}
	void Describe(const CCvKeyPoint* given, int count) override
	{
		described = ToOpenCvKeyPoints(given, count);
		descriptors.release();
		if (image.empty()) {
			described.clear();
			return;
		}
		if (!described.empty()) {
			// OpenCV may alter the list it is given, so the count reported later is that of
			// described, not the count asked.
			sift->compute(image, described, descriptors);
		}
		for (int row = 0; row < descriptors.rows; row++) {
			const double length = cv::norm(descriptors.row(row));
			// A row beginning 3, 4 with zeros after has length 5 and becomes 0.6, 0.8; an all-zero
			// row stays as it is, since it has no length to divide by.
			if (length > 0) {
				descriptors.row(row) *= 1 / length;
			}
		}
	}
	int GetDescribedCount() const override { return static_cast<int>(described.size()); }
	void GetDescribedPoint(int index, CCvKeyPoint& keyPoint, float* values) const override
	{
		CheckIndex(index, described.size(), "described point");
		keyPoint = ToCvKeyPoint(described[index]);
		std::memcpy(values, descriptors.ptr<float>(index), DescriptorSize * sizeof(float));
	}

private:
	cv::Mat image;
	// A default SIFT, so that Describe works before any Detect.
	cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
	std::vector<cv::KeyPoint> keyPoints;
	std::vector<cv::KeyPoint> described;
	cv::Mat descriptors;
};

} // namespace

std::unique_ptr<ISIFTFeaturePointsExtractor> NewSiftExtractor()
{
	return std::make_unique<CSiftExtractor>();
}

} // namespace cvHelper
