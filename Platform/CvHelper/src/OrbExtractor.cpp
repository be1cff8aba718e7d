#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cvHelper {

namespace {

class COrbExtractor final : public IORBFeaturePointsExtractor
{
public:
	void SetImage(const CImageView* view) override
	{
		image = ToImage(view);
		keyPoints.clear();
		described.clear();
	}
	void Detect(const COrbDetectionParams* given) override
	{
		const COrbDetectionParams& params = Required(given, "detection parameters");
		orb = cv::ORB::create(featureCountFor(params), static_cast<float>(params.scaleFactor),
		                      levelsHeld(params), params.edgeThreshold, 0, 2,
		                      params.scoreType == 0 ? cv::ORB::HARRIS_SCORE : cv::ORB::FAST_SCORE);
		keyPoints.clear();
		if (!image.empty()) {
			orb->detect(image, keyPoints);
		}
	}
	// OpenCV takes memory for the count asked. A level keeps the best of its share of the count, and
	// with pyramid levels that shrink no level's share of pixels x levels is below its pixels, so
	// that count finds every point a larger one would.
	int featureCountFor(const COrbDetectionParams& params) const
	{
		if (params.scaleFactor <= 1) {
			return params.featureCount;
		}
		const double enough = static_cast<double>(image.total()) * std::max(params.levelCount, 1);
		return static_cast<int>(std::min<double>(params.featureCount, std::max(enough, 1.0)));
	}
	// The most pyramid levels, up to those asked, of at least a pixel: OpenCV fails on a level that
	// rounds to none. Far larger levels are already too small for a FAST circle.
	int levelsHeld(const COrbDetectionParams& params) const
	{
		const double side = std::min(image.cols, image.rows);
		int levels = std::max(params.levelCount, 1);
		while (levels > 1 && std::lround(side / std::pow(params.scaleFactor, levels - 1)) < 1) {
			levels--;
		}
		return levels;
	}
	int GetKeyPointCount() const override { return static_cast<int>(keyPoints.size()); }
	CCvKeyPoint GetKeyPoint(int index) const override
	{
		CheckIndex(index, keyPoints.size(), "key point");
		return ToCvKeyPoint(keyPoints[index]);
	}
	void Describe(const COrbDescriptionParams* givenParams, const CCvKeyPoint* given, int count) override
	{
		const COrbDescriptionParams& params = Required(givenParams, "description parameters");
		described = ToOpenCvKeyPoints(given, count);
		descriptors.release();
		if (image.empty()) {
			described.clear();
		} else if (!described.empty()) {
			orb->setWTA_K(params.generatingPointCount);
			orb->setPatchSize(params.patchSize);
			for (cv::KeyPoint& keyPoint : described) {
				keyPoint.octave = pyramidLevel(keyPoint);
			}
			orb->compute(image, described, descriptors);
		}
	}
	int GetDescribedCount() const override { return static_cast<int>(described.size()); }
	void GetDescribedPoint(int index, CCvKeyPoint& keyPoint, uint8_t* bytes) const override
	{
		CheckIndex(index, described.size(), "described point");
		keyPoint = ToCvKeyPoint(described[index]);
		std::memcpy(bytes, descriptors.ptr(index), DescriptorBytes);
	}

private:
	// ORB describes a key point on the pyramid level of its octave. A key point of another detector,
	// whose octave names no level of the pyramid, goes to the level nearest its size.
	int pyramidLevel(const cv::KeyPoint& keyPoint) const
	{
		const int levels = orb->getNLevels();
		if (keyPoint.octave >= 0 && keyPoint.octave < levels) {
			return keyPoint.octave;
		}
		if (keyPoint.size <= 0) {
			return 0;
		}
		const double level = std::log(keyPoint.size / orb->getPatchSize()) / std::log(orb->getScaleFactor());
		return std::clamp(static_cast<int>(std::lround(level)), 0, levels - 1);
	}

	cv::Mat image;
	cv::Ptr<cv::ORB> orb = cv::ORB::create();
	std::vector<cv::KeyPoint> keyPoints;
	std::vector<cv::KeyPoint> described;
	cv::Mat descriptors;
};

} // namespace

std::unique_ptr<IORBFeaturePointsExtractor> NewOrbExtractor()
{
	return std::make_unique<COrbExtractor>();
}

} // namespace cvHelper
