#pragma once
// Detected objects matched with drawn words by the intersection over union of their quadrangles
// (OpenCV's convex intersection as the reference).

#include <Image/DetectedObjects.h>

#include <opencv2/imgproc.hpp>

#include <vector>

namespace TextDetectionTests {

using CWordQuad = std::vector<cv::Point2f>;

inline CWordQuad WordQuadOf(const cv::Rect& box)
{
	return {cv::Point2f(box.x, box.y), cv::Point2f(box.x + box.width, box.y),
	        cv::Point2f(box.x + box.width, box.y + box.height), cv::Point2f(box.x, box.y + box.height)};
}

inline CWordQuad WordQuadOf(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle)
{
	CWordQuad quad;
	for (int i = 0; i < 4; i++) {
		quad.emplace_back(static_cast<float>(quadrangle[i].x), static_cast<float>(quadrangle[i].y));
	}
	return quad;
}

inline double IntersectionOverUnion(const CWordQuad& first, const CWordQuad& second)
{
	CWordQuad common;
	const double intersection = cv::intersectConvexConvex(first, second, common);
	return intersection / (cv::contourArea(first) + cv::contourArea(second) - intersection);
}

// The objects whose quadrangle has an IoU of at least one half with the word.
inline std::vector<int> MatchingObjects(Image::IDetectedObjects& objects, const CWordQuad& word)
{
	std::vector<int> matches;
	for (int i = 0; i < objects.Count(); i++) {
		if (IntersectionOverUnion(WordQuadOf(objects.Item(i)->Quadrangle()), word) >= 0.5) {
			matches.push_back(i);
		}
	}
	return matches;
}

} // namespace TextDetectionTests
