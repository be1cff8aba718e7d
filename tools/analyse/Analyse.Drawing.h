#pragma once
// What the verbs' --draw writes: a colour copy of the input image with the verb's geometry drawn on it
// in the input image's pixels, outlines in red and points in green; match puts its two images side by
// side.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace Analyse {

// The points of a polygon, polyline or array of the module (indexed, with x and y) as drawn.
template <class TPoints> std::vector<cv::Point2d> DrawnPoints(const TPoints& points)
{
	std::vector<cv::Point2d> drawn;
	for (int i = 0; i < points.Size(); i++) {
		drawn.emplace_back(points[i].x, points[i].y);
	}
	return drawn;
}
template <class TPoint, size_t Count> std::vector<cv::Point2d> DrawnPoints(const TPoint (&points)[Count])
{
	std::vector<cv::Point2d> drawn;
	for (const TPoint& point : points) {
		drawn.emplace_back(point.x, point.y);
	}
	return drawn;
}

// The four corners of a crop hypothesis (GetCorner 0 … 3) as drawn.
template <class THypothesis> std::vector<cv::Point2d> DrawnCorners(const THypothesis& hypothesis)
{
	std::vector<cv::Point2d> drawn;
	for (int corner = 0; corner < 4; corner++) {
		drawn.emplace_back(hypothesis.GetCorner(corner).x, hypothesis.GetCorner(corner).y);
	}
	return drawn;
}

// The usage error of a --draw given with more than one image.
void RequireOneImageToDraw(const std::string& drawing, size_t images);

class CDrawing
{
public:
	// The image of the file in colour; the error naming the file when it cannot be read.
	explicit CDrawing(const std::string& image);
	// The two images side by side, the second to the right of the first (its geometry drawn with
	// SecondOffset added).
	CDrawing(const std::string& first, const std::string& second);

	cv::Point2d SecondOffset() const { return secondOffset; }
	cv::Size Size() const { return picture.size(); }

	void Outline(const std::vector<cv::Point2d>& corners, const cv::Scalar& colour = Red, int thickness = 2);
	// The polygon filled with the colour at 30 % over the picture, then outlined in it.
	void Tint(const std::vector<cv::Point2d>& corners, const cv::Scalar& colour);
	void Rectangle(const cv::Rect& rectangle, const cv::Scalar& colour = Red);
	void Line(const cv::Point2d& from, const cv::Point2d& to, const cv::Scalar& colour = Green,
	          int thickness = 1);
	void Dot(const cv::Point2d& at, double radius, const cv::Scalar& colour = Green);
	void Circle(const cv::Point2d& at, double radius, const cv::Scalar& colour = Red);

	// Writes the picture (its format by the extension); the error naming the file when it cannot.
	void Write(const std::string& output) const;

	static const cv::Scalar Red;
	static const cv::Scalar Green;
	static const cv::Scalar Blue;

private:
	cv::Mat picture;
	cv::Point2d secondOffset;
};

} // namespace Analyse
