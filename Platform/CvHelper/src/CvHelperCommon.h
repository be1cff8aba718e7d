#pragma once
// What every helper kind of the library shares: the image views turned into OpenCV images, key
// points in both forms, and the checks of indices into the last results.

#include <cvHelper/Records.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace cvHelper {

// The picture as it looks: the view's bytes are complemented back (255 − b). An empty view (width
// or height 0, or no data) gives an empty image.
cv::Mat ToImage(const CImageView* view);

CCvKeyPoint ToCvKeyPoint(const cv::KeyPoint& keyPoint);
cv::KeyPoint ToOpenCvKeyPoint(const CCvKeyPoint& keyPoint);
std::vector<cv::KeyPoint> ToOpenCvKeyPoints(const CCvKeyPoint* keyPoints, int count);

// Refuses an index outside 0 … count − 1 with an exception that names it.
void CheckIndex(int index, size_t count, const char* what);
// Refuses a neighbour count below 1.
void CheckNeighbourCount(int k);

// A parameter record that must be given.
template <class T> const T& Required(const T* params, const char* what)
{
	if (params == nullptr) {
		throw std::invalid_argument(std::string("cvHelper: no ") + what);
	}
	return *params;
}

// Degrees of OpenCV's key points to the radians of described AKAZE and KAZE points.
float DegreesToRadians(float angle);

} // namespace cvHelper
