#pragma once
// The detection and description that AKAZE and KAZE share: key points of the last detection, and
// described points that report the index of the key point they were asked for.

#include "CvHelperCommon.h"

#include <vector>

namespace cvHelper {

class CScaleSpaceDescription
{
public:
	void SetImage(const CImageView* view, cv::Ptr<cv::Feature2D> detector);
	void Detect();
	int GetKeyPointCount() const { return static_cast<int>(keyPoints.size()); }
	CCvKeyPoint GetKeyPoint(int index) const;
	void Describe(const int* indices, int count);
	int GetDescribedCount() const { return static_cast<int>(described.size()); }
	// Described point `index`: the index asked for, the key point (angle in radians) and its row.
	const uchar* GetDescribed(int index, int& id, CCvKeyPoint& keyPoint) const;
	int DescriptorType() const { return descriptors.type(); }

private:
	cv::Mat image;
	cv::Ptr<cv::Feature2D> detector;
	std::vector<cv::KeyPoint> keyPoints;
	std::vector<cv::KeyPoint> described;
	std::vector<int> describedIds;
	cv::Mat descriptors;
};

} // namespace cvHelper
