/*
 * Turns geometry and numeric codes into the JSON pieces shared by the verbs. A quadrangle is first
 * put into one canonical corner order, then written point by point through JsonPoints and
 * JsonPoint, so the same shape reads the same whichever corner or direction it came with. The name
 * tables are meant to be passed to JsonCode, which looks a name up by position.
 */
#include "Analyse.OutputForms.h"

#include "Analyse.Verbs.h"

#include <algorithm>
#include <numbers>

namespace Analyse {

std::vector<cv::Point2d> ClockwiseFromTopLeft(std::vector<cv::Point2d> corners)
{
	if (corners.empty()) {
		return corners;
	}
	// Twice the signed area; positive is clockwise with y pointing down.
	double area = 0;
	for (size_t i = 0; i < corners.size(); i++) {
		const cv::Point2d& a = corners[i];
		const cv::Point2d& b = corners[(i + 1) % corners.size()];
		area += a.x * b.y - b.x * a.y;
	}
	// A zero area is left unreversed. For (0,0), (0,10), (10,10), (10,0) the sum is -200, so the
	// order is reversed, and the rotation below then gives (0,0), (10,0), (10,10), (0,10).
	if (area < 0) {
		std::reverse(corners.begin(), corners.end());
	}
	const auto topLeft = std::min_element(corners.begin(), corners.end(), [](const auto& a, const auto& b) {
		return a.x + a.y < b.x + b.y || (a.x + a.y == b.x + b.y && a.y < b.y);
	});
	std::rotate(corners.begin(), topLeft, corners.end());
	return corners;
}

std::string JsonPoint(const cv::Point2d& point)
{
	return "[" + JsonNumber(point.x) + ", " + JsonNumber(point.y) + "]";
}

std::string JsonPoints(const std::vector<cv::Point2d>& points)
{
	std::string json = "[";
	for (size_t i = 0; i < points.size(); i++) {
		json += (i == 0 ? "" : ", ") + JsonPoint(points[i]);
	}
	return json + "]";
}

std::string JsonQuadrangle(const std::vector<cv::Point2d>& corners)
{
	return JsonPoints(ClockwiseFromTopLeft(corners));
}

std::string JsonCode(const std::string& key, int code, const std::vector<const char*>& names)
{
	// The bounds test comes before the lookup, and the cast keeps it signed so that a negative
	// code also ends as "unknown".
	const char* name = code >= 0 && code < static_cast<int>(names.size()) ? names[code] : "unknown";
	return "\"" + key + "\": " + std::to_string(code) + ", \"" + key + "_name\": \"" + name + "\"";
}

const std::vector<const char*>& ImageSourceNames()
{
	// The position is the code, so "scan" is 1; reordering entries would misname codes.
	static const std::vector<const char*> names = {"camera_photo", "scan", "digital_born", "undecided",
	                                               "digital_born_not_confirmed"};
	return names;
}

const std::vector<const char*>& VanishPointKindNames()
{
	static const std::vector<const char*> names = {"point", "direction", "none", "unused",
	                                               "point_with_angle"};
	return names;
}

double Degrees(double radians)
{
	return radians * 180 / std::numbers::pi;
}

} // namespace Analyse
