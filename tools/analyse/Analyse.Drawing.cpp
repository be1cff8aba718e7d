/*
 * Draws geometry over a colour copy of an image file and saves the result. A constructor loads one
 * picture, or pastes two onto a shared canvas; the drawing calls then change that picture in
 * place, so later shapes cover earlier ones, and Write encodes what has accumulated. Real-valued
 * coordinates are rounded to whole pixels before they reach OpenCV.
 */
#include "Analyse.Drawing.h"
#include "Analyse.Verbs.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Analyse {

// OpenCV keeps channels in blue, green, red order, so red is the last number.
const cv::Scalar CDrawing::Red(0, 0, 255);
const cv::Scalar CDrawing::Green(0, 200, 0);
const cv::Scalar CDrawing::Blue(255, 120, 0);

namespace {

cv::Mat readColour(const std::string& image)
{
	// imread reports failure by an empty matrix; on success the picture has three 8-bit channels,
	// the type the two-image canvas relies on.
	cv::Mat picture = cv::imread(image, cv::IMREAD_COLOR);
	if (picture.empty()) {
		throw std::runtime_error("cannot read " + image + " for drawing");
	}
	return picture;
}

cv::Point rounded(const cv::Point2d& point)
{
	return {static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y))};
}

} // namespace

void RequireOneImageToDraw(const std::string& drawing, size_t images)
{
	if (!drawing.empty() && images != 1) {
		throw CUsageError("--draw takes one image");
	}
}

CDrawing::CDrawing(const std::string& image) : picture(readColour(image)) {}

CDrawing::CDrawing(const std::string& first, const std::string& second)
{
	const cv::Mat left = readColour(first);
	const cv::Mat right = readColour(second);
	// The canvas takes the taller height; white stays below the shorter image.
	picture = cv::Mat(std::max(left.rows, right.rows), left.cols + right.cols, CV_8UC3, cv::Scalar::all(255));
	left.copyTo(picture(cv::Rect(0, 0, left.cols, left.rows)));
	right.copyTo(picture(cv::Rect(left.cols, 0, right.cols, right.rows)));
	// With a first image 300 wide, x = 10 of the second is drawn at 310.
	secondOffset = cv::Point2d(left.cols, 0);
}

void CDrawing::Outline(const std::vector<cv::Point2d>& corners, const cv::Scalar& colour, int thickness)
{
	std::vector<cv::Point> points;
	for (const cv::Point2d& corner : corners) {
		points.push_back(rounded(corner));
	}
	cv::polylines(picture, points, true, colour, thickness, cv::LINE_AA);
}

void CDrawing::Tint(const std::vector<cv::Point2d>& corners, const cv::Scalar& colour)
{
	std::vector<cv::Point> points;
	for (const cv::Point2d& corner : corners) {
		points.push_back(rounded(corner));
	}
	cv::Mat tint = picture.clone();
	cv::fillPoly(tint, std::vector<std::vector<cv::Point>>{points}, colour);
	// Outside the polygon both inputs are equal, so pixels stay; inside, a channel of 200 under a
	// colour's 0 becomes 140.
	cv::addWeighted(picture, 0.7, tint, 0.3, 0, picture);
	Outline(corners, colour);
}

void CDrawing::Rectangle(const cv::Rect& rectangle, const cv::Scalar& colour)
{
	cv::rectangle(picture, rectangle, colour, 2);
}

void CDrawing::Line(const cv::Point2d& from, const cv::Point2d& to, const cv::Scalar& colour, int thickness)
{
	cv::line(picture, rounded(from), rounded(to), colour, thickness, cv::LINE_AA);
}

void CDrawing::Dot(const cv::Point2d& at, double radius, const cv::Scalar& colour)
{
	cv::circle(picture, rounded(at), static_cast<int>(std::lround(radius)), colour, cv::FILLED, cv::LINE_AA);
}

void CDrawing::Circle(const cv::Point2d& at, double radius, const cv::Scalar& colour)
{
	cv::circle(picture, rounded(at), static_cast<int>(std::lround(radius)), colour, 1, cv::LINE_AA);
}

void CDrawing::Write(const std::string& output) const
{
	if (!cv::imwrite(output, picture)) {
		throw std::runtime_error("cannot write " + output);
	}
}

} // namespace Analyse
