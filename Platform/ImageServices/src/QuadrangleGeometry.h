#pragma once
// The plane geometry the page finder's steps share: distances, a quadrangle's aspect, the crossing
// of two lines.

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Image::EngineServices {

inline double Distance(const cv::Point2f& a, const cv::Point2f& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

// Long side / short side of the quadrangle, each the mean of two opposite sides.
inline double QuadrangleAspect(const std::vector<cv::Point2f>& c)
{
	const double width = (Distance(c[0], c[1]) + Distance(c[3], c[2])) / 2;
	const double height = (Distance(c[0], c[3]) + Distance(c[1], c[2])) / 2;
	return std::max(width, height) / std::max(1e-9, std::min(width, height));
}

// The crossing of the lines through the points along the unit directions; false for (nearly)
// parallel lines.
inline bool IntersectLines(const cv::Point2f& firstPoint, const cv::Point2f& firstDirection,
                           const cv::Point2f& secondPoint, const cv::Point2f& secondDirection,
                           cv::Point2f& crossing)
{
	const double cross = static_cast<double>(firstDirection.x) * secondDirection.y -
	                     static_cast<double>(firstDirection.y) * secondDirection.x;
	if (std::abs(cross) < 1e-6) {
		return false;
	}
	const double t = ((static_cast<double>(secondPoint.x) - firstPoint.x) * secondDirection.y -
	                  (static_cast<double>(secondPoint.y) - firstPoint.y) * secondDirection.x) /
	                 cross;
	crossing = cv::Point2f(static_cast<float>(firstPoint.x + t * firstDirection.x),
	                       static_cast<float>(firstPoint.y + t * firstDirection.y));
	return true;
}

} // namespace Image::EngineServices
