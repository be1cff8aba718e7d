#include "PageFinder.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Image::EngineServices {

namespace {

constexpr int searchSide = 1024;
// A candidate is a page only when this share of its border runs along edges.
constexpr double minEdgeSupport = 0.6;

struct CCandidate
{
	std::vector<cv::Point2f> Corners;
	bool Exact = false;
	double Area = 0;
	double Score = 0;
};

double length(const cv::Point2f& a, const cv::Point2f& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

double quadrangleAspect(const std::vector<cv::Point2f>& c)
{
	const double width = (length(c[0], c[1]) + length(c[3], c[2])) / 2;
	const double height = (length(c[0], c[3]) + length(c[1], c[2])) / 2;
	return std::max(width, height) / std::max(1e-9, std::min(width, height));
}

// The share of points along the middle of the sides of the closed polygon (of one segment, for
// two points) that fall on the (dilated) edge map.
double edgeSupport(const std::vector<cv::Point2f>& corners, const cv::Mat& edges)
{
	int hits = 0;
	int samples = 0;
	const size_t sides = corners.size() == 2 ? 1 : corners.size();
	for (size_t i = 0; i < sides; i++) {
		const cv::Point2f& a = corners[i];
		const cv::Point2f& b = corners[(i + 1) % corners.size()];
		const int count = std::max(8, static_cast<int>(length(a, b) / 2));
		for (int k = 0; k < count; k++) {
			const double t = 0.1 + 0.8 * (k + 0.5) / count;
			const int x = static_cast<int>(std::lround(a.x + (b.x - a.x) * t));
			const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * t));
			samples++;
			if (x >= 0 && y >= 0 && x < edges.cols && y < edges.rows && edges.at<uchar>(y, x) != 0) {
				hits++;
			}
		}
	}
	return static_cast<double>(hits) / samples;
}

// The outline's convex hull simplified: four corners give one quadrangle; up to eight (an outline
// that runs into something beside the page) give every quadrangle of four of them; else the
// minimum-area rectangle.
void reduce(const std::vector<cv::Point>& contour, double tolerance, std::vector<CCandidate>& candidates)
{
	std::vector<cv::Point> hull;
	cv::convexHull(contour, hull);
	std::vector<cv::Point> polygon;
	cv::approxPolyDP(hull, polygon, tolerance * cv::arcLength(hull, true), true);
	const int n = static_cast<int>(polygon.size());
	if (n >= 4 && n <= 8) {
		for (int a = 0; a < n; a++) {
			for (int b = a + 1; b < n; b++) {
				for (int c = b + 1; c < n; c++) {
					for (int d = c + 1; d < n; d++) {
						CCandidate candidate;
						candidate.Corners = {polygon[a], polygon[b], polygon[c], polygon[d]};
						candidate.Exact = true;
						candidates.push_back(std::move(candidate));
					}
				}
			}
		}
		return;
	}
	CCandidate candidate;
	cv::Point2f box[4];
	cv::minAreaRect(contour).points(box);
	candidate.Corners.assign(box, box + 4);
	candidates.push_back(std::move(candidate));
}

// The line of the points as (direction, point) by weighted total least squares with Huber weights
// (residuals beyond 1.5 pixels count less and less): edges of print or clutter near a side do not
// pull it.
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

// The line through the edge pixels near the middle part of side a - b, as a point and a direction;
// false when too few are there.
bool fitSide(const cv::Point2f& a, const cv::Point2f& b, const cv::Mat& edges, cv::Vec4f& line)
{
	const double sideLength = length(a, b);
	if (sideLength < 8) {
		return false;
	}
	const cv::Point2f along = (b - a) / static_cast<float>(sideLength);
	const cv::Point2f normal(-along.y, along.x);
	// Wide enough for the inset of a chord across rounded corners.
	const double band = std::max(4.0, 0.03 * sideLength);
	std::vector<cv::Point2f> points;
	const int steps = static_cast<int>(sideLength);
	for (int k = steps / 8; k < steps - steps / 8; k++) {
		const cv::Point2f base = a + along * static_cast<float>(k);
		for (int d = -static_cast<int>(band); d <= static_cast<int>(band); d++) {
			const cv::Point2f p = base + normal * static_cast<float>(d);
			const int x = static_cast<int>(std::lround(p.x));
			const int y = static_cast<int>(std::lround(p.y));
			if (x >= 0 && y >= 0 && x < edges.cols && y < edges.rows && edges.at<uchar>(y, x) != 0) {
				points.emplace_back(static_cast<float>(x), static_cast<float>(y));
			}
		}
	}
	if (points.size() < static_cast<size_t>(steps / 4)) {
		return false;
	}
	line = fitLine(points);
	return true;
}

bool intersect(const cv::Vec4f& first, const cv::Vec4f& second, cv::Point2f& point)
{
	const double cross = first[0] * second[1] - first[1] * second[0];
	if (std::abs(cross) < 1e-6) {
		return false;
	}
	const double t = ((second[2] - first[2]) * second[1] - (second[3] - first[3]) * second[0]) / cross;
	point =
	    cv::Point2f(static_cast<float>(first[2] + t * first[0]), static_cast<float>(first[3] + t * first[1]));
	return true;
}

// The corners moved to the crossings of the sides fitted to the edges, where every side fits and
// no corner moves further than a tenth of the shorter neighbouring side.
void refine(std::vector<cv::Point2f>& corners, const cv::Mat& edges)
{
	std::array<cv::Vec4f, 4> sides;
	for (int i = 0; i < 4; i++) {
		if (!fitSide(corners[i], corners[(i + 1) % 4], edges, sides[i])) {
			return;
		}
	}
	std::vector<cv::Point2f> refined(4);
	for (int i = 0; i < 4; i++) {
		const double reach = 0.1 * std::min(length(corners[i], corners[(i + 1) % 4]),
		                                    length(corners[i], corners[(i + 3) % 4]));
		if (!intersect(sides[(i + 3) % 4], sides[i], refined[i]) || length(refined[i], corners[i]) > reach) {
			return;
		}
	}
	if (cv::isContourConvex(refined)) {
		corners = refined;
	}
}

double aspectFit(const std::vector<cv::Point2f>& corners, double expectedAspect)
{
	return expectedAspect > 0 ? std::exp(-2 * std::abs(std::log(quadrangleAspect(corners) / expectedAspect)))
	                          : 1;
}

// A page whose band of colour along a side blends into what lies beside it is found without that
// band: a side moves outward onto a parallel line along edges (at most two fifths of the page
// away) when that brings the aspect clearly nearer the expected one.
void extendSides(std::vector<cv::Point2f>& corners, const cv::Mat& edges, const cv::Mat& linked,
                 double expectedAspect)
{
	const cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
	for (int i = 0; i < 4; i++) {
		const cv::Point2f& a = corners[i];
		const cv::Point2f& b = corners[(i + 1) % 4];
		const cv::Point2f before = corners[(i + 3) % 4];
		const cv::Point2f after = corners[(i + 2) % 4];
		const double sideLength = length(a, b);
		if (sideLength < 8) {
			continue;
		}
		cv::Point2f normal(-(b.y - a.y), b.x - a.x);
		normal *= static_cast<float>(1 / sideLength);
		if (normal.dot(a - centre) < 0) {
			normal = -normal;
		}
		const cv::Vec4f left(a.x - before.x, a.y - before.y, before.x, before.y);
		const cv::Vec4f right(b.x - after.x, b.y - after.y, after.x, after.y);
		const double reach = 0.4 * std::min(length(a, before), length(b, after));
		// The farthest supported line whose aspect is about as good as the best one's: a band's
		// own edges lie inside the page's.
		struct CStep
		{
			std::vector<cv::Point2f> Corners;
			double Fit;
		};
		std::vector<CStep> steps;
		const double baseFit = aspectFit(corners, expectedAspect) * 1.15;
		double bestFit = baseFit;
		for (int d = 2; d <= reach; d += 2) {
			// The parallel line, then the line fitted to the edges near it.
			const cv::Point2f shift = normal * static_cast<float>(d);
			cv::Vec4f moved;
			if (!fitSide(a + shift, b + shift, edges, moved)) {
				continue;
			}
			std::vector<cv::Point2f> extended = corners;
			if (!intersect(left, moved, extended[i]) || !intersect(right, moved, extended[(i + 1) % 4]) ||
			    edgeSupport({extended[i], extended[(i + 1) % 4]}, linked) < 0.75) {
				continue;
			}
			const double fit = aspectFit(extended, expectedAspect);
			bestFit = std::max(bestFit, fit);
			steps.push_back({std::move(extended), fit});
		}
		std::vector<cv::Point2f> best;
		for (CStep& step : steps) {
			if (step.Fit > baseFit && step.Fit >= bestFit - 0.1) {
				best = std::move(step.Corners);
			}
		}
		if (!best.empty() && cv::isContourConvex(best)) {
			corners = best;
		}
	}
}

void addContours(const cv::Mat& binary, int mode, std::vector<std::vector<cv::Point>>& contours)
{
	std::vector<std::vector<cv::Point>> found;
	cv::findContours(binary, found, mode, cv::CHAIN_APPROX_SIMPLE);
	for (auto& contour : found) {
		contours.push_back(std::move(contour));
	}
}

} // namespace

std::array<CFPoint, 4> OrderCorners(const std::vector<cv::Point2f>& points)
{
	cv::Point2f centre(0, 0);
	for (const cv::Point2f& p : points) {
		centre += p * 0.25f;
	}
	std::vector<cv::Point2f> sorted(points.begin(), points.begin() + 4);
	// With y down, a growing atan2 turns clockwise as displayed.
	std::sort(sorted.begin(), sorted.end(), [&](const cv::Point2f& a, const cv::Point2f& b) {
		return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
	});
	int first = 0;
	for (int i = 1; i < 4; i++) {
		const double sum = sorted[i].x + sorted[i].y;
		const double best = sorted[first].x + sorted[first].y;
		if (sum < best || (sum == best && sorted[i].y - sorted[i].x < sorted[first].y - sorted[first].x)) {
			first = i;
		}
	}
	std::array<CFPoint, 4> corners{};
	for (int i = 0; i < 4; i++) {
		const cv::Point2f& p = sorted[(first + i) % 4];
		corners[i] = CFPoint(p.x, p.y);
	}
	return corners;
}

CPageSearch FindPage(const cv::Mat& image, const CPageSearchSettings& settings)
{
	CV_Assert((image.type() == CV_8UC1 || image.type() == CV_8UC3) && !image.empty());
	cv::Mat gray = image;
	if (image.channels() == 3) {
		cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
	}
	CPageSearch search;
	const double w = gray.cols;
	const double h = gray.rows;
	search.Corners = {CFPoint(0, 0), CFPoint(w, 0), CFPoint(w, h), CFPoint(0, h)};

	const double scale = std::min(1.0, static_cast<double>(searchSide) / std::max(gray.cols, gray.rows));
	const cv::Size workSize(std::max(1, static_cast<int>(std::lround(w * scale))),
	                        std::max(1, static_cast<int>(std::lround(h * scale))));
	const int blurRadius = static_cast<int>(std::lround(settings.BlurRadius * scale));
	// The source may be the caller's own pixels: the blur writes into a matrix of its own.
	const auto prepare = [&](const cv::Mat& source) {
		cv::Mat work = source;
		if (scale < 1) {
			cv::resize(source, work, workSize, 0, 0, cv::INTER_AREA);
		}
		if (blurRadius > 0) {
			cv::Mat blurred;
			cv::blur(work, blurred, cv::Size(2 * blurRadius + 1, 2 * blurRadius + 1), cv::Point(-1, -1),
			         cv::BORDER_REPLICATE);
			work = blurred;
		}
		return work;
	};
	const cv::Mat smoothed = prepare(gray);
	const cv::Mat& work = smoothed;
	double darkest = 0;
	double brightest = 0;
	cv::minMaxLoc(smoothed, &darkest, &brightest);
	if (brightest - darkest < 16) { // no contrast, no page
		return search;
	}

	cv::Mat bright;
	cv::threshold(smoothed, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
	const double darkMean = cv::mean(smoothed, bright == 0)[0];
	const double brightMean = cv::mean(smoothed, bright)[0];
	// Edges of a part of the contrast between the two classes, and any strong edge.
	const double high = std::clamp(0.75 * (brightMean - darkMean), 20.0, 120.0);
	cv::Mat edges;
	cv::Canny(smoothed, edges, high / 2, high, 3, true);
	if (image.channels() == 3) {
		// Colour edges too: a page may differ from what lies beside it in hue alone.
		cv::Mat channelEdges;
		cv::Canny(prepare(image), channelEdges, high / 2, high, 3, true);
		edges |= channelEdges;
	}
	cv::Mat linked;
	cv::dilate(edges, linked, cv::Mat::ones(3, 3, CV_8U));

	std::vector<std::vector<cv::Point>> contours;
	addContours(bright, cv::RETR_EXTERNAL, contours);
	addContours(255 - bright, cv::RETR_EXTERNAL, contours);
	// Outlines of the edge map with its gaps of a few pixels closed.
	cv::Mat closed;
	cv::dilate(edges, closed, cv::Mat::ones(5, 5, CV_8U));
	addContours(closed, cv::RETR_LIST, contours);
	// The two classes cut apart along the edges: a page that touches something of its own
	// brightness.
	addContours(bright & ~closed, cv::RETR_EXTERNAL, contours);
	addContours(~(bright | closed), cv::RETR_EXTERNAL, contours);

	const double tolerance = (settings.TolerancePercent < 1 ? 2 : settings.TolerancePercent) / 100;
	const double frameArea = static_cast<double>(work.cols) * work.rows;
	CCandidate best;
	for (const auto& contour : contours) {
		const cv::Rect bounds = cv::boundingRect(contour);
		// A page is neither a speck nor the whole frame.
		if (bounds.area() < settings.MinShare * frameArea ||
		    (bounds.width >= work.cols - 1 && bounds.height >= work.rows - 1)) {
			continue;
		}
		const double outlineArea = cv::contourArea(contour);
		if (outlineArea < settings.MinShare * frameArea || outlineArea > 0.98 * frameArea) {
			continue;
		}
		std::vector<CCandidate> quadrangles;
		reduce(contour, tolerance, quadrangles);
		for (CCandidate& candidate : quadrangles) {
			refine(candidate.Corners, edges);
			candidate.Area = cv::contourArea(candidate.Corners);
			const double support = edgeSupport(candidate.Corners, linked);
			if (support < minEdgeSupport || candidate.Area < settings.MinShare * frameArea) {
				continue;
			}
			const double cover =
			    std::min(outlineArea, candidate.Area) / std::max(outlineArea, candidate.Area);
			candidate.Score = std::sqrt(candidate.Area / frameArea) * cover * support * support *
			                  aspectFit(candidate.Corners, settings.ExpectedAspect);
			if (candidate.Score > best.Score) {
				best = std::move(candidate);
			}
		}
	}
	if (best.Corners.empty()) {
		return search;
	}
	if (settings.ExpectedAspect > 0) {
		extendSides(best.Corners, edges, linked, settings.ExpectedAspect);
		refine(best.Corners, edges);
		best.Area = cv::contourArea(best.Corners);
	}
	for (cv::Point2f& corner : best.Corners) {
		corner *= static_cast<float>(1 / scale);
	}
	search.Corners = OrderCorners(best.Corners);
	search.Exact.fill(best.Exact);
	if (settings.MarginPercent > 0) {
		const CFPoint centre((search.Corners[0].x + search.Corners[2].x) / 2,
		                     (search.Corners[0].y + search.Corners[2].y) / 2);
		const double grow = 1 + settings.MarginPercent / 100;
		for (CFPoint& corner : search.Corners) {
			corner =
			    CFPoint(centre.x + (corner.x - centre.x) * grow, centre.y + (corner.y - centre.y) * grow);
		}
	}
	double confidence = best.Area / frameArea;
	if (settings.ExpectedAspect > 0) {
		confidence *=
		    std::exp(-4 * std::abs(std::log(quadrangleAspect(best.Corners) / settings.ExpectedAspect)));
	}
	search.Found = true;
	search.Confidence = std::clamp(confidence, 0.0, 1.0);
	return search;
}

} // namespace Image::EngineServices
