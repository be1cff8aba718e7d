#include "PageBorders.h"
#include "QuadrangleGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace Image::EngineServices {

namespace {

// A step of this many levels (colour distance) marks a page's border.
constexpr float borderStep = 12;

// The colour at (x, y), bilinearly interpolated, the border repeated.
cv::Vec3f colourAt(const cv::Mat& tones, float x, float y)
{
	x = std::clamp(x, 0.0f, static_cast<float>(tones.cols - 1));
	y = std::clamp(y, 0.0f, static_cast<float>(tones.rows - 1));
	const int x0 = static_cast<int>(x);
	const int y0 = static_cast<int>(y);
	const int x1 = std::min(x0 + 1, tones.cols - 1);
	const int y1 = std::min(y0 + 1, tones.rows - 1);
	const float fx = x - static_cast<float>(x0);
	const float fy = y - static_cast<float>(y0);
	const cv::Vec3f top = tones.at<cv::Vec3f>(y0, x0) * (1 - fx) + tones.at<cv::Vec3f>(y0, x1) * fx;
	const cv::Vec3f bottom = tones.at<cv::Vec3f>(y1, x0) * (1 - fx) + tones.at<cv::Vec3f>(y1, x1) * fx;
	return top * (1 - fy) + bottom * fy;
}

// How far apart the colours `reach` pixels to either side of the point along the normal lie.
float stepAcross(const cv::Mat& tones, const cv::Point2f& point, const cv::Point2f& normal, float reach)
{
	const cv::Point2f in = point - normal * reach;
	const cv::Point2f out = point + normal * reach;
	return static_cast<float>(cv::norm(colourAt(tones, in.x, in.y) - colourAt(tones, out.x, out.y)));
}

cv::Point2f unitNormal(const cv::Point2f& a, const cv::Point2f& b)
{
	const float sideLength = static_cast<float>(Distance(a, b));
	return cv::Point2f(-(b.y - a.y) / sideLength, (b.x - a.x) / sideLength);
}

// The place along the middle eight tenths of a side: k of count.
cv::Point2f along(const cv::Point2f& a, const cv::Point2f& b, int k, int count)
{
	const float t = 0.1f + 0.8f * (static_cast<float>(k) + 0.5f) / static_cast<float>(count);
	return a + (b - a) * t;
}

// Whether the colour steps clearly across side a - b, and most right on it (a textured background
// steps everywhere, but its steps lie on the side only by chance), at `count` places evenly spread
// between the shares `from` and `to` of its length.
std::vector<bool> stepsAlong(const cv::Point2f& a, const cv::Point2f& b, const cv::Mat& tones, float from,
                             float to, int count)
{
	const cv::Point2f normal = unitNormal(a, b);
	std::vector<bool> hits(count);
	for (int k = 0; k < count; k++) {
		const float t = from + (to - from) * (static_cast<float>(k) + 0.5f) / static_cast<float>(count);
		const cv::Point2f p = a + (b - a) * t;
		const float here = stepAcross(tones, p, normal, 1.5f);
		hits[k] = here >= borderStep && here >= stepAcross(tones, p + normal * 2.5f, normal, 1.5f) &&
		          here >= stepAcross(tones, p - normal * 2.5f, normal, 1.5f);
	}
	return hits;
}

// The share of the sampled points that found a step.
double shareOfHits(const std::vector<bool>& hits)
{
	return static_cast<double>(std::count(hits.begin(), hits.end(), true)) / static_cast<double>(hits.size());
}

// The steps along each of the four sides between the shares `from` and `to`, at a place every two
// pixels (8 to 200 of them); none when a side is shorter than 4 pixels.
std::vector<std::vector<bool>> stepsAlongSides(const std::vector<cv::Point2f>& corners, const cv::Mat& tones,
                                               float from, float to)
{
	std::vector<std::vector<bool>> sides;
	for (size_t i = 0; i < 4; i++) {
		const cv::Point2f& a = corners[i];
		const cv::Point2f& b = corners[(i + 1) % 4];
		if (Distance(a, b) < 4) {
			return {};
		}
		sides.push_back(
		    stepsAlong(a, b, tones, from, to, std::clamp(static_cast<int>(Distance(a, b) / 2), 8, 200)));
	}
	return sides;
}

// The line of the points as (direction, point) by weighted total least squares with Huber weights
// (residuals beyond 1.5 pixels count less and less): print or clutter near a side does not pull it.
cv::Vec4f fitLine(const std::vector<cv::Point2f>& points)
{
	std::vector<double> weights(points.size(), 1.0);
	cv::Vec4f line;
	for (int round = 0; round < 8; round++) {
		double n = 0, mx = 0, my = 0;
		for (size_t i = 0; i < points.size(); i++) {
			n += weights[i];
			mx += weights[i] * points[i].x;
			my += weights[i] * points[i].y;
		}
		mx /= n;
		my /= n;
		double sxx = 0, sxy = 0, syy = 0;
		for (size_t i = 0; i < points.size(); i++) {
			const double dx = points[i].x - mx;
			const double dy = points[i].y - my;
			sxx += weights[i] * dx * dx;
			sxy += weights[i] * dx * dy;
			syy += weights[i] * dy * dy;
		}
		const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
		line = cv::Vec4f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)),
		                 static_cast<float>(mx), static_cast<float>(my));
		for (size_t i = 0; i < points.size(); i++) {
			const double residual =
			    std::abs((points[i].y - my) * std::cos(angle) - (points[i].x - mx) * std::sin(angle));
			weights[i] = residual <= 1.5 ? 1.0 : 1.5 / residual;
		}
	}
	return line;
}

// The border line near side a - b: at each place along the side, the step across it nearest the
// side within `reach` (the page's own edge, not a band printed along it), to a fraction of a
// pixel by the parabola through the step and its neighbours; false when too few places step.
bool fitBorder(const cv::Point2f& a, const cv::Point2f& b, const cv::Mat& tones, int reach, cv::Vec4f& line)
{
	if (Distance(a, b) < 8) {
		return false;
	}
	const cv::Point2f normal = unitNormal(a, b);
	const int count = std::clamp(static_cast<int>(Distance(a, b) / 2), 8, 150);
	std::vector<cv::Point2f> points;
	std::vector<float> steps(2 * reach + 1);
	for (int k = 0; k < count; k++) {
		const cv::Point2f base = along(a, b, k, count);
		for (int d = -reach; d <= reach; d++) {
			steps[d + reach] = stepAcross(tones, base + normal * static_cast<float>(d), normal, 1);
		}
		int best = -1;
		for (int i = 0; i <= 2 * reach; i++) {
			const bool peak =
			    (i == 0 || steps[i] >= steps[i - 1]) && (i == 2 * reach || steps[i] >= steps[i + 1]);
			const int distance = std::abs(i - reach);
			if (peak && steps[i] >= borderStep / 2 &&
			    (best < 0 || distance < std::abs(best - reach) ||
			     (distance == std::abs(best - reach) && steps[i] > steps[best]))) {
				best = i;
			}
		}
		if (best < 0) {
			continue;
		}
		float offset = 0;
		if (best > 0 && best < 2 * reach) {
			const float curvature = steps[best - 1] - 2 * steps[best] + steps[best + 1];
			offset = curvature < 0 ? 0.5f * (steps[best - 1] - steps[best + 1]) / curvature : 0;
		}
		points.push_back(base + normal * (static_cast<float>(best - reach) + offset));
	}
	if (points.size() < static_cast<size_t>(count) * 3 / 10) {
		return false;
	}
	line = fitLine(points);
	return true;
}

// Lines as cv::fitLine gives them: direction, then a point.
bool intersect(const cv::Vec4f& first, const cv::Vec4f& second, cv::Point2f& point)
{
	return IntersectLines({first[2], first[3]}, {first[0], first[1]}, {second[2], second[3]},
	                      {second[0], second[1]}, point);
}

} // namespace

cv::Mat BorderTones(const cv::Mat& image)
{
	cv::Mat colour = image;
	if (image.channels() == 1) {
		cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
	}
	cv::Mat tones;
	colour.convertTo(tones, CV_32FC3);
	return tones;
}

double SideContrast(const std::vector<cv::Point2f>& corners, const cv::Mat& tones)
{
	const std::vector<std::vector<bool>> sides = stepsAlongSides(corners, tones, 0.1f, 0.9f);
	if (sides.empty()) {
		return 0;
	}
	double product = 1;
	for (const std::vector<bool>& hits : sides) {
		product *= std::max(0.02, shareOfHits(hits));
	}
	return std::sqrt(std::sqrt(product));
}

double StepShare(const cv::Point2f& a, const cv::Point2f& b, const cv::Mat& tones)
{
	const int count = std::max(2, static_cast<int>(Distance(a, b) / 2));
	return shareOfHits(stepsAlong(a, b, tones, 0, 1, count));
}

double LongestGap(const std::vector<cv::Point2f>& corners, const cv::Mat& tones)
{
	const std::vector<std::vector<bool>> sides = stepsAlongSides(corners, tones, 0.03f, 0.97f);
	if (sides.empty()) {
		return 1;
	}
	double longest = 0;
	for (const std::vector<bool>& hits : sides) {
		int run = 0;
		int worst = 0;
		for (const bool hit : hits) {
			run = hit ? 0 : run + 1;
			worst = std::max(worst, run);
		}
		longest = std::max(longest, 0.94 * worst / static_cast<double>(hits.size()));
	}
	return longest;
}

void FitBorders(std::vector<cv::Point2f>& corners, const cv::Mat& tones)
{
	for (const bool coarse : {true, false}) {
		std::array<cv::Vec4f, 4> sides;
		for (int i = 0; i < 4; i++) {
			const cv::Point2f& a = corners[i];
			const cv::Point2f& b = corners[(i + 1) % 4];
			const int reach = coarse ? std::max(3, static_cast<int>(0.02 * Distance(a, b))) : 2;
			if (!fitBorder(a, b, tones, reach, sides[i])) {
				return;
			}
		}
		std::vector<cv::Point2f> fitted(4);
		for (int i = 0; i < 4; i++) {
			const double limit = 0.1 * std::min(Distance(corners[i], corners[(i + 1) % 4]),
			                                    Distance(corners[i], corners[(i + 3) % 4]));
			if (!intersect(sides[(i + 3) % 4], sides[i], fitted[i]) ||
			    Distance(fitted[i], corners[i]) > limit) {
				return;
			}
		}
		if (!cv::isContourConvex(fitted)) {
			return;
		}
		corners = fitted;
	}
}

} // namespace Image::EngineServices
