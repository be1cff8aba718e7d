#include "PageLines.h"
#include "QuadrangleGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace Image::EngineServices {

namespace {

constexpr double degree = CV_PI / 180;
// Segments this far apart in angle and position belong to one line.
const double mergeAngle = std::sin(2 * degree);
constexpr float mergeDistance = 1.5f;
// Opposite sides of a page seen in perspective differ by less than this; neighbouring ones meet
// at no sharper angle than this.
const double parallelAngle = std::sin(25 * degree);
const double crossingAngle = std::sin(55 * degree);
// Of the lines, the longest this many take part.
constexpr size_t maxLines = 48;
// Of one direction (a bin of directionBins to the half turn), at most this many.
constexpr int maxLinesPerDirection = 8;
// Directions are counted in bins of this many to the half turn.
constexpr int directionBins = 18;
// A side is taken only when its line's segments cover this share of it.
constexpr double minCoverage = 0.35;

float cross(const cv::Point2f& a, const cv::Point2f& b)
{
	return a.x * b.y - a.y * b.x;
}

// A line with the segments found on it, as intervals of the position along it.
struct CStraightLine
{
	cv::Point2f Point;
	cv::Point2f Direction; // unit length
	std::vector<std::pair<float, float>> Spans;
	double Length = 0;

	float position(const cv::Point2f& p) const { return (p - Point).dot(Direction); }
	float distance(const cv::Point2f& p) const { return std::abs(cross(Direction, p - Point)); }

	// The spans sorted and joined, and their whole length.
	void join()
	{
		std::sort(Spans.begin(), Spans.end());
		std::vector<std::pair<float, float>> joined;
		for (const auto& span : Spans) {
			if (!joined.empty() && span.first <= joined.back().second) {
				joined.back().second = std::max(joined.back().second, span.second);
			} else {
				joined.push_back(span);
			}
		}
		Spans = std::move(joined);
		Length = 0;
		for (const auto& span : Spans) {
			Length += span.second - span.first;
		}
	}

	// The share of the part between the points that the spans cover.
	double coverage(const cv::Point2f& from, const cv::Point2f& to) const
	{
		const float a = std::min(position(from), position(to));
		const float b = std::max(position(from), position(to));
		double covered = 0;
		for (const auto& span : Spans) {
			covered += std::max(0.0f, std::min(b, span.second) - std::max(a, span.first));
		}
		return covered / std::max(1e-3f, b - a);
	}
};

// The segments grouped into lines, longest first: a segment joins the first line it lies on, and
// each line is then fitted to all of its segments.
std::vector<CStraightLine> mergeSegments(std::vector<cv::Vec4f> segments)
{
	const auto length = [](const cv::Vec4f& s) { return std::hypot(s[2] - s[0], s[3] - s[1]); };
	std::sort(segments.begin(), segments.end(),
	          [&](const cv::Vec4f& a, const cv::Vec4f& b) { return length(a) > length(b); });
	std::vector<CStraightLine> lines;
	std::vector<std::vector<cv::Vec4f>> members;
	for (const cv::Vec4f& segment : segments) {
		const cv::Point2f a(segment[0], segment[1]);
		const cv::Point2f b(segment[2], segment[3]);
		const cv::Point2f direction = (b - a) / length(segment);
		size_t host = 0;
		while (host < lines.size() &&
		       !(std::abs(cross(lines[host].Direction, direction)) < mergeAngle &&
		         lines[host].distance(a) < mergeDistance && lines[host].distance(b) < mergeDistance)) {
			host++;
		}
		if (host == lines.size()) {
			lines.push_back({a, direction, {}, 0});
			members.emplace_back();
		}
		members[host].push_back(segment);
	}
	for (size_t i = 0; i < lines.size(); i++) {
		CStraightLine& line = lines[i];
		if (members[i].size() > 1) {
			// The principal axis of the segments, each weighted by its length.
			double n = 0, mx = 0, my = 0, sxx = 0, sxy = 0, syy = 0;
			for (const cv::Vec4f& m : members[i]) {
				const double w = length(m);
				n += 2 * w;
				mx += w * (m[0] + m[2]);
				my += w * (m[1] + m[3]);
			}
			mx /= n;
			my /= n;
			for (const cv::Vec4f& m : members[i]) {
				const double w = length(m);
				for (int e = 0; e < 4; e += 2) {
					sxx += w * (m[e] - mx) * (m[e] - mx);
					sxy += w * (m[e] - mx) * (m[e + 1] - my);
					syy += w * (m[e + 1] - my) * (m[e + 1] - my);
				}
			}
			const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
			line.Point = cv::Point2f(static_cast<float>(mx), static_cast<float>(my));
			line.Direction =
			    cv::Point2f(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
		}
		for (const cv::Vec4f& m : members[i]) {
			const float from = line.position({m[0], m[1]});
			const float to = line.position({m[2], m[3]});
			line.Spans.emplace_back(std::min(from, to), std::max(from, to));
		}
		line.join();
	}
	std::sort(lines.begin(), lines.end(),
	          [](const CStraightLine& a, const CStraightLine& b) { return a.Length > b.Length; });
	return lines;
}

bool intersect(const CStraightLine& first, const CStraightLine& second, cv::Point2f& point)
{
	return IntersectLines(first.Point, first.Direction, second.Point, second.Direction, point);
}

struct CScored
{
	double Score;
	std::vector<cv::Point2f> Corners;
};

} // namespace

std::vector<std::vector<cv::Point2f>> FindLineQuadrangles(const std::vector<cv::Mat>& planes,
                                                          const CLineQuadrangleSettings& settings)
{
	CV_Assert(!planes.empty());
	const cv::Size size = planes[0].size();
	const float shortSide = static_cast<float>(std::min(size.width, size.height));
	// The planes are searched at once, each by a detector of its own, and their segments are taken
	// in the planes' order.
	std::vector<std::vector<cv::Vec4f>> planeSegments(planes.size());
	cv::parallel_for_(cv::Range(0, static_cast<int>(planes.size())), [&](const cv::Range& range) {
		const cv::Ptr<cv::LineSegmentDetector> detector = cv::createLineSegmentDetector(cv::LSD_REFINE_STD);
		for (int i = range.start; i < range.end; i++) {
			detector->detect(planes[i], planeSegments[i]);
		}
	});
	std::vector<cv::Vec4f> segments;
	for (const std::vector<cv::Vec4f>& found : planeSegments) {
		for (const cv::Vec4f& segment : found) {
			if (std::hypot(segment[2] - segment[0], segment[3] - segment[1]) >=
			    std::max(8.0f, 0.02f * shortSide)) {
				segments.push_back(segment);
			}
		}
	}
	std::vector<CStraightLine> lines = mergeSegments(std::move(segments));
	const double minLength = 0.06 * shortSide;
	// The longest lines, but only so many of one direction: the stripes of a texture are many long
	// parallel lines.
	{
		std::array<int, directionBins> taken{};
		std::vector<CStraightLine> kept;
		for (CStraightLine& line : lines) {
			if (line.Length < minLength || kept.size() == maxLines) {
				break;
			}
			double angle = std::atan2(line.Direction.y, line.Direction.x);
			angle = angle < 0 ? angle + CV_PI : angle;
			const int bin = std::min(directionBins - 1, static_cast<int>(angle / CV_PI * directionBins));
			if (taken[bin]++ < maxLinesPerDirection) {
				kept.push_back(std::move(line));
			}
		}
		lines = std::move(kept);
	}

	// Pairs of roughly parallel lines at least a short page side apart.
	std::vector<std::pair<size_t, size_t>> pairs;
	for (size_t i = 0; i < lines.size(); i++) {
		for (size_t j = i + 1; j < lines.size(); j++) {
			if (std::abs(cross(lines[i].Direction, lines[j].Direction)) < parallelAngle &&
			    lines[i].distance(lines[j].Point) >= minLength) {
				pairs.emplace_back(i, j);
			}
		}
	}
	const cv::Rect2f frame(-0.05f * size.width, -0.05f * size.height, 1.1f * size.width, 1.1f * size.height);
	std::vector<CScored> found;
	for (size_t p = 0; p < pairs.size(); p++) {
		for (size_t q = p + 1; q < pairs.size(); q++) {
			const CStraightLine& a = lines[pairs[p].first];
			const CStraightLine& b = lines[pairs[p].second];
			const CStraightLine& c = lines[pairs[q].first];
			const CStraightLine& d = lines[pairs[q].second];
			if (std::abs(cross(a.Direction, c.Direction)) < crossingAngle) {
				continue;
			}
			std::vector<cv::Point2f> corners(4);
			if (!intersect(a, c, corners[0]) || !intersect(c, b, corners[1]) ||
			    !intersect(b, d, corners[2]) || !intersect(d, a, corners[3])) {
				continue;
			}
			bool inside = true;
			for (const cv::Point2f& corner : corners) {
				inside = inside && frame.contains(corner);
			}
			if (!inside || !cv::isContourConvex(corners) || cv::contourArea(corners) < settings.MinArea) {
				continue;
			}
			// Side k runs from corner k to corner k + 1 along c, b, d, a.
			const CStraightLine* sides[4] = {&c, &b, &d, &a};
			double score = 1;
			for (int k = 0; k < 4 && score > 0; k++) {
				const double coverage = std::min(1.0, sides[k]->coverage(corners[k], corners[(k + 1) % 4]));
				score = coverage < minCoverage ? 0 : score * coverage;
			}
			if (score <= 0) {
				continue;
			}
			if (settings.ExpectedAspect > 0) {
				score *=
				    std::exp(-4 * std::abs(std::log(QuadrangleAspect(corners) / settings.ExpectedAspect)));
			}
			found.push_back({score, std::move(corners)});
		}
	}
	const size_t count = std::min(settings.Count, found.size());
	std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count), found.end(),
	                  [](const CScored& x, const CScored& y) { return x.Score > y.Score; });
	std::vector<std::vector<cv::Point2f>> best;
	for (size_t i = 0; i < count; i++) {
		std::vector<cv::Point2f>& corners = found[i].Corners;
		// Clockwise as displayed (y down): a positive signed area.
		if (cv::contourArea(corners, true) < 0) {
			std::reverse(corners.begin(), corners.end());
		}
		best.push_back(std::move(corners));
	}
	return best;
}

} // namespace Image::EngineServices
