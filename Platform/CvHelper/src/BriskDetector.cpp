#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <algorithm>
#include <cstring>

namespace cvHelper {

namespace {

// A key point is describable when BRISK's description keeps it (not too near the border for the
// sampling pattern). BRISK's detection already drops the points that its description would and sets
// their orientation as the description does, so the detected points are the describable ones: none
// is described before it is asked for.
class CBriskDetector final : public IBRISKFeaturePointsDetector
{
public:
	void SetImage(const CImageView* view) override
	{
		cv::Mat next = ToImage(view);
		// The extractor hands its picture over before every operation: when it is the same one, what
		// was found on it stays valid.
		if (next.size() == image.size() && next.type() == image.type() &&
		    (next.empty() || std::equal(next.datastart, next.dataend, image.datastart))) {
			return;
		}
		image = next;
		keyPoints.clear();
	}
	void Detect(int threshold, int octaveCount) override
	{
		octaveCount = octavesHeld(octaveCount);
		// Changing the threshold or octaves keeps the sampling pattern; only the first makes it.
		if (!brisk) {
			brisk = cv::BRISK::create(threshold, octaveCount);
		} else {
			brisk->setThreshold(threshold);
			brisk->setOctaves(octaveCount);
		}
		keyPoints.clear();
		if (!image.empty()) {
			brisk->detect(image, keyPoints);
		}
	}
	int GetKeyPointCount() const override { return static_cast<int>(keyPoints.size()); }
	CCvKeyPoint GetKeyPoint(int index) const override
	{
		CheckIndex(index, keyPoints.size(), "key point");
		return ToCvKeyPoint(keyPoints[index]);
	}
	int GetDescribableKeyPointCount() const override { return GetKeyPointCount(); }
	CCvKeyPoint GetDescribableKeyPoint(int index) const override
	{
		CheckIndex(index, keyPoints.size(), "describable key point");
		return ToCvKeyPoint(keyPoints[index]);
	}
	void Describe(const CCvKeyPoint* given, int count) override
	{
		described = ToOpenCvKeyPoints(given, count);
		descriptors.release();
		describe(described, descriptors);
	}
	int GetDescribedCount() const override { return static_cast<int>(described.size()); }
	void GetDescribedPoint(int index, CCvKeyPoint& keyPoint, uint8_t* bytes) const override
	{
		CheckIndex(index, described.size(), "described point");
		keyPoint = ToCvKeyPoint(described[index]);
		std::memcpy(bytes, descriptors.ptr(index), DescriptorBytes);
	}
	int Filter(const CCvKeyPoint* given, int count, CCvKeyPoint* result) const override
	{
		std::vector<cv::KeyPoint> kept = ToOpenCvKeyPoints(given, count);
		cv::Mat unused;
		describe(kept, unused);
		for (size_t i = 0; i < kept.size(); i++) {
			result[i] = ToCvKeyPoint(kept[i]);
		}
		return static_cast<int>(kept.size());
	}

private:
	cv::Mat image;
	// Made by the first detection or description (building BRISK's sampling pattern is costly).
	mutable cv::Ptr<cv::BRISK> brisk;
	std::vector<cv::KeyPoint> keyPoints;
	std::vector<cv::KeyPoint> described;
	cv::Mat descriptors;

	// The most octaves, up to those asked, whose layers the image holds: OpenCV's scale space fails on
	// a layer it would halve to nothing, which takes a side of 3 pixels for up to two octaves and twice
	// as many for each further one. The layers left out are too small to hold a point.
	int octavesHeld(int asked) const
	{
		const int side = std::min(image.cols, image.rows);
		int octaves = asked;
		while (octaves > 0 && side < (octaves <= 2 ? 3 : 3 << (octaves - 2))) {
			octaves--;
		}
		return octaves;
	}
	// Keeps the key points that BRISK describes.
	void describe(std::vector<cv::KeyPoint>& points, cv::Mat& result) const
	{
		if (image.empty()) {
			points.clear();
		} else if (!points.empty()) {
			if (!brisk) {
				brisk = cv::BRISK::create();
			}
			brisk->compute(image, points, result);
		}
	}
};

} // namespace

std::unique_ptr<IBRISKFeaturePointsDetector> NewBriskDetector()
{
	return std::make_unique<CBriskDetector>();
}

} // namespace cvHelper
