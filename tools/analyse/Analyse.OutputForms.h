#pragma once
// The forms every verb's JSON shares (docs/output.md): points in the input image's pixels,
// quadrangles clockwise from their top-left corner, angles in degrees and codes with their names.

#include "Analyse.Drawing.h"
#include "Analyse.Verbs.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace Analyse {

// The corners in the order the output gives every quadrangle: clockwise as seen on the image (y
// down), starting at the corner nearest the image's top-left (the least x + y, the upper one of a
// tie). Fewer or more than four points, or no area, keep their order but for the start.
std::vector<cv::Point2d> ClockwiseFromTopLeft(std::vector<cv::Point2d> corners);

// [x, y]
std::string JsonPoint(const cv::Point2d& point);
// [[x, y], ...] in the order given.
std::string JsonPoints(const std::vector<cv::Point2d>& points);
// [[x, y], ...] clockwise from the top-left (ClockwiseFromTopLeft).
std::string JsonQuadrangle(const std::vector<cv::Point2d>& corners);
// The same of a polygon or array of the module's points.
template <class TPoints> std::string JsonQuadrangle(const TPoints& corners)
{
	return JsonQuadrangle(DrawnPoints(corners));
}

// A code of the module as the output gives it, its name beside the number:
// "KEY": CODE, "KEY_name": "NAME" (the name "unknown" for a code outside names).
std::string JsonCode(const std::string& key, int code, const std::vector<const char*>& names);

// The names of codes that several verbs give, by code: the image sources (Image::TImageSource) and
// the kinds of vanishing point (Image::TVanishPointType).
const std::vector<const char*>& ImageSourceNames();
const std::vector<const char*>& VanishPointKindNames();

double Degrees(double radians);

// A similarity transformation (scale, rotation in radians, shift) as
// {"scale": S, "angle": DEGREES, "shift_x": X, "shift_y": Y}.
template <class TSimilarity> std::string JsonSimilarity(const TSimilarity& similarity)
{
	return "{\"scale\": " + JsonNumber(similarity.Scale) +
	       ", \"angle\": " + JsonNumber(Degrees(similarity.Angle)) +
	       ", \"shift_x\": " + JsonNumber(similarity.ShiftX) +
	       ", \"shift_y\": " + JsonNumber(similarity.ShiftY) + "}";
}

} // namespace Analyse
