/*
 * Translates between the records of the library boundary and OpenCV's types, and holds the
 * argument checks that the helper objects share. The checks throw standard exceptions whose
 * messages name the offending value.
 */
#include "CvHelperCommon.h"

#include <numbers>
#include <stdexcept>

namespace cvHelper {

// The complement is written to a newly allocated matrix, so the result owns its pixels and the
// caller's buffer is only read, which is why the const_cast does no harm. A byte of 255 becomes 0,
// black.
cv::Mat ToImage(const CImageView* view)
{
	if (view == nullptr || view->width <= 0 || view->height <= 0 || view->data == nullptr) {
		return cv::Mat();
	}
	const cv::Mat complemented(view->height, view->width, CV_8U, const_cast<uint8_t*>(view->data));
	cv::Mat image;
	cv::bitwise_not(complemented, image);
	return image;
}

CCvKeyPoint ToCvKeyPoint(const cv::KeyPoint& keyPoint)
{
	return CCvKeyPoint{keyPoint.pt.x,  keyPoint.pt.y,     keyPoint.size,
	                   keyPoint.angle, keyPoint.response, keyPoint.octave};
}

cv::KeyPoint ToOpenCvKeyPoint(const CCvKeyPoint& keyPoint)
{
	return cv::KeyPoint(keyPoint.x, keyPoint.y, keyPoint.size, keyPoint.angle, keyPoint.response,
	                    keyPoint.octave);
}

std::vector<cv::KeyPoint> ToOpenCvKeyPoints(const CCvKeyPoint* keyPoints, int count)
{
	// Tested before reserve, where a negative count would turn into a huge size. Null is accepted
	// with a count of 0.
	if (count < 0 || (count > 0 && keyPoints == nullptr)) {
		throw std::invalid_argument("cvHelper: key-point count " + std::to_string(count) +
		                            " without key points");
	}
	std::vector<cv::KeyPoint> result;
	result.reserve(count);
	for (int i = 0; i < count; i++) {
		result.push_back(ToOpenCvKeyPoint(keyPoints[i]));
	}
	return result;
}

void CheckIndex(int index, size_t count, const char* what)
{
	if (index < 0 || static_cast<size_t>(index) >= count) {
		// The signed cast lets an empty set print as 0..-1 instead of wrapping around.
		throw std::out_of_range(std::string("cvHelper: ") + what + " index " + std::to_string(index) +
		                        " outside 0.." + std::to_string(static_cast<long long>(count) - 1));
	}
}

void CheckNeighbourCount(int k)
{
	if (k < 1) {
		throw std::invalid_argument("cvHelper: neighbour count k = " + std::to_string(k) + " below 1");
	}
}

float DegreesToRadians(float angle)
{
	// A negative angle means no orientation and passes unscaled; 90 becomes about 1.571.
	return angle < 0 ? angle : static_cast<float>(angle * std::numbers::pi / 180);
}

} // namespace cvHelper
