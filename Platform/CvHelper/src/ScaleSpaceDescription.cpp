#include "ScaleSpaceDescription.h"

#include <algorithm>
#include <stdexcept>

namespace cvHelper {

void CScaleSpaceDescription::SetImage(const CImageView* view, cv::Ptr<cv::Feature2D> newDetector)
{
	image = ToImage(view);
	detector = std::move(newDetector);
	keyPoints.clear();
	described.clear();
	describedIds.clear();
	descriptors.release();
}

void CScaleSpaceDescription::Detect()
{
	keyPoints.clear();
	// A point's derivatives need a neighbour on each side; AKAZE's scale space fails on an image one
	// pixel across, which holds none.
	if (std::min(image.cols, image.rows) >= 2 && detector) {
		detector->detect(image, keyPoints);
	}
}

CCvKeyPoint CScaleSpaceDescription::GetKeyPoint(int index) const
{
	CheckIndex(index, keyPoints.size(), "key point");
	return ToCvKeyPoint(keyPoints[index]);
}

void CScaleSpaceDescription::Describe(const int* indices, int count)
{
	described.clear();
	describedIds.clear();
	descriptors.release();
	if (count < 0 || (count > 0 && indices == nullptr)) {
		throw std::invalid_argument("cvHelper: " + std::to_string(count) +
		                            " key-point indices without indices");
	}
	std::vector<cv::KeyPoint> asked;
	asked.reserve(count);
	for (int i = 0; i < count; i++) {
		CheckIndex(indices[i], keyPoints.size(), "key point");
		asked.push_back(keyPoints[indices[i]]);
		// The position in the request travels in the response, which description does not use
		// (the class id holds the detector's scale level), so that dropped points cannot mix up ids.
		asked.back().response = static_cast<float>(i);
	}
	if (asked.empty() || image.empty()) {
		return;
	}
	detector->compute(image, asked, descriptors);
	for (cv::KeyPoint& keyPoint : asked) {
		const int asking = indices[static_cast<int>(keyPoint.response)];
		keyPoint.response = keyPoints[asking].response;
		keyPoint.angle = DegreesToRadians(keyPoint.angle);
		describedIds.push_back(asking);
		described.push_back(keyPoint);
	}
}

const uchar* CScaleSpaceDescription::GetDescribed(int index, int& id, CCvKeyPoint& keyPoint) const
{
	CheckIndex(index, described.size(), "described point");
	id = describedIds[index];
	keyPoint = ToCvKeyPoint(described[index]);
	return descriptors.ptr(index);
}

} // namespace cvHelper
