#include "PageFinder.h"
#include "PageBorders.h"
#include "PageLines.h"
#include "QuadrangleGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Image::EngineServices {

namespace {

constexpr int searchSide = 1024;
// A candidate is a page only when the colour steps across its sides at this share of their points
// (noise steps anywhere).
constexpr double minSideContrast = 0.5;
// The best this many distinct quadrangles are weighed by their print.
constexpr size_t finalistCount = 12;
// A quadrangle with this share of edge pixels inside holds print; one with none counts this much.
constexpr double printShare = 0.02;
constexpr double blankWeight = 0.25;
// A band printed along a page's side covers at most this share of the page.
constexpr double maxBandGrowth = 1.35;
// The two edges of a band differ in direction by less than this (the sine of the angle).
const double maxBandTilt = std::sin(5 * CV_PI / 180);
// The page's sides step across at this share of their places along a band.
constexpr double minBandSideSteps = 0.5;

struct CCandidate
{
	std::vector<cv::Point2f> Corners;
	bool Exact = false;
	// How much of its outline the quadrangle covers (1 for one of straight lines).
	double Cover = 1;
	double Area = 0;
	double Contrast = 0;
	double Score = 0;
};

// The share of points along the middle of the quadrangle's sides that fall on the (dilated) edge
// map.
double edgeSupport(const std::vector<cv::Point2f>& corners, const cv::Mat& edges)
{
	int hits = 0;
	int samples = 0;
	for (size_t i = 0; i < 4; i++) {
		const cv::Point2f& a = corners[i];
		const cv::Point2f& b = corners[(i + 1) % 4];
		const int count = std::max(8, static_cast<int>(Distance(a, b) / 2));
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

// The share of edge pixels in the middle of the quadrangle (its corners drawn a fifth of the way
// towards its centre).
double innerEdgeShare(const std::vector<cv::Point2f>& corners, const cv::Mat& edges)
{
	const cv::Point2f centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
	std::vector<cv::Point> inner;
	for (const cv::Point2f& corner : corners) {
		const cv::Point2f p = centre + (corner - centre) * 0.8f;
		inner.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
	}
	const cv::Rect bounds = cv::boundingRect(inner) & cv::Rect(0, 0, edges.cols, edges.rows);
	if (bounds.area() == 0) {
		return 0;
	}
	cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
	for (cv::Point& p : inner) {
		p -= bounds.tl();
	}
	cv::fillConvexPoly(mask, inner, cv::Scalar(255));
	const double area = cv::countNonZero(mask);
	return area > 0 ? cv::countNonZero(edges(bounds) & mask) / area : 0;
}

// Whether every corner of one lies within a few pixels of some corner of the other.
bool sameQuadrangle(const std::vector<cv::Point2f>& first, const std::vector<cv::Point2f>& second)
{
	const double tolerance = 0.02 * Distance(first[0], first[2]);
	for (const cv::Point2f& a : first) {
		double nearest = tolerance + 1;
		for (const cv::Point2f& b : second) {
			nearest = std::min(nearest, Distance(a, b));
		}
		if (nearest > tolerance) {
			return false;
		}
	}
	return true;
}

double aspectFit(const std::vector<cv::Point2f>& corners, double expectedAspect)
{
	return expectedAspect > 0 ? std::exp(-2 * std::abs(std::log(QuadrangleAspect(corners) / expectedAspect)))
	                          : 1;
}

// Of candidates sorted best first, the first ones unlike every better one.
std::vector<CCandidate> bestDistinct(const std::vector<CCandidate>& sorted)
{
	std::vector<CCandidate> distinct;
	for (const CCandidate& candidate : sorted) {
		if (distinct.size() == finalistCount) {
			break;
		}
		const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const CCandidate& kept) {
			return sameQuadrangle(candidate.Corners, kept.Corners);
		});
		if (!seen) {
			distinct.push_back(candidate);
		}
	}
	return distinct;
}

// The distance of the point from the line through a and b.
double lineDistance(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b)
{
	const cv::Point2f d = b - a;
	return std::abs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / std::max(1e-9, Distance(a, b));
}

// Whether the segments a - b and c - d lie on one line: the ends of each near the other's line.
bool onOneLine(const cv::Point2f& a, const cv::Point2f& b, const cv::Point2f& c, const cv::Point2f& d,
               double tolerance)
{
	return lineDistance(c, a, b) <= tolerance && lineDistance(d, a, b) <= tolerance &&
	       lineDistance(a, c, d) <= tolerance && lineDistance(b, c, d) <= tolerance;
}

// Which sides of the first quadrangle lie on the lines of sides of the second, as a bit mask.
int sharedSides(const std::vector<cv::Point2f>& first, const std::vector<cv::Point2f>& second,
                double tolerance)
{
	int shared = 0;
	for (int i = 0; i < 4; i++) {
		for (int j = 0; j < 4; j++) {
			if (onOneLine(first[i], first[(i + 1) % 4], second[j], second[(j + 1) % 4], tolerance)) {
				shared |= 1 << i;
			}
		}
	}
	return shared;
}

// Whether the outer quadrangle is the inner one grown by a band along one side: three sides on
// the same lines and the fourth moved outwards nearly parallel to itself (the two edges of a band
// printed along a page's side, seen in perspective), with the page's sides running on along the
// band: they step across from the inner corners towards the outer ones (which may be rounded
// off). That last is not asked where the outer sides step along more of their length than the
// inner ones (whose side then runs along a panel of the page rather than its band).
bool isBandAround(const std::vector<cv::Point2f>& inner, const std::vector<cv::Point2f>& outer,
                  const cv::Mat& tones)
{
	const double tolerance = std::max(1.5, 0.01 * Distance(inner[0], inner[2]));
	const int innerShared = sharedSides(inner, outer, tolerance);
	const int outerShared = sharedSides(outer, inner, tolerance);
	const auto loneFree = [](int shared) {
		int free = -1;
		for (int i = 0; i < 4; i++) {
			if ((shared & (1 << i)) == 0) {
				if (free >= 0) {
					return -1;
				}
				free = i;
			}
		}
		return free;
	};
	const int free = loneFree(innerShared);
	const int outerFree = loneFree(outerShared);
	if (free < 0 || outerFree < 0) {
		return false;
	}
	const cv::Point2f& a = inner[free];
	const cv::Point2f& b = inner[(free + 1) % 4];
	const cv::Point2f& c = outer[outerFree];
	const cv::Point2f& d = outer[(outerFree + 1) % 4];
	const cv::Point2f direction = (b - a) / static_cast<float>(Distance(a, b));
	const cv::Point2f outerDirection = (d - c) / static_cast<float>(Distance(c, d));
	if (std::abs(direction.x * outerDirection.y - direction.y * outerDirection.x) >= maxBandTilt) {
		return false;
	}
	if (LongestGap(outer, tones) < LongestGap(inner, tones)) {
		return true;
	}
	for (const cv::Point2f& end : {a, b}) {
		const cv::Point2f& corner = Distance(end, c) < Distance(end, d) ? c : d;
		if (Distance(end, corner) >= 4 &&
		    StepShare(end + (corner - end) * 0.1f, end + (corner - end) * 0.6f, tones) < minBandSideSteps) {
			return false;
		}
	}
	return true;
}

// A page's border is its outermost edge, and a band printed along a side has an edge of its own
// inside it: of the quadrangles that are the chosen one grown by a band (or by a band around a
// band), a little larger, that step about as clearly across their sides and fit the aspect about
// as well, the largest. A quadrangle that takes in a line of the background beside the page is
// no band around it.
CCandidate outermost(const CCandidate& chosen, std::vector<CCandidate> others, double expectedAspect,
                     const cv::Mat& tones)
{
	std::sort(others.begin(), others.end(),
	          [](const CCandidate& a, const CCandidate& b) { return a.Area < b.Area; });
	CCandidate best = chosen;
	for (const CCandidate& outer : others) {
		if (outer.Area <= best.Area || outer.Area > maxBandGrowth * chosen.Area ||
		    outer.Contrast < 0.9 * chosen.Contrast ||
		    aspectFit(outer.Corners, expectedAspect) < 0.8 * aspectFit(chosen.Corners, expectedAspect)) {
			continue;
		}
		if (isBandAround(best.Corners, outer.Corners, tones)) {
			best = outer;
		}
	}
	return best;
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
	const cv::Mat colourWork = image.channels() == 3 ? prepare(image) : smoothed;
	const cv::Mat tones = BorderTones(colourWork);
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
		cv::Canny(colourWork, channelEdges, high / 2, high, 3, true);
		edges |= channelEdges;
	}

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

	cv::Mat linked;
	cv::dilate(edges, linked, cv::Mat::ones(3, 3, CV_8U));
	const double tolerance = (settings.TolerancePercent < 1 ? 2 : settings.TolerancePercent) / 100;
	const double frameArea = static_cast<double>(smoothed.cols) * smoothed.rows;
	const double minArea = settings.MinShare * frameArea;
	std::vector<CCandidate> candidates;
	for (const auto& contour : contours) {
		const cv::Rect bounds = cv::boundingRect(contour);
		// A page is neither a speck nor the whole frame.
		if (bounds.area() < minArea ||
		    (bounds.width >= smoothed.cols - 1 && bounds.height >= smoothed.rows - 1)) {
			continue;
		}
		const double outlineArea = cv::contourArea(contour);
		if (outlineArea < minArea || outlineArea > 0.98 * frameArea) {
			continue;
		}
		std::vector<CCandidate> quadrangles;
		reduce(contour, tolerance, quadrangles);
		for (CCandidate& candidate : quadrangles) {
			candidate.Cover = std::min(outlineArea, cv::contourArea(candidate.Corners)) /
			                  std::max(outlineArea, cv::contourArea(candidate.Corners));
			candidates.push_back(std::move(candidate));
		}
	}
	// The quadrangles of the straight lines, for pages whose outline never closes.
	std::vector<cv::Mat> planes;
	cv::split(colourWork, planes);
	CLineQuadrangleSettings lineSettings;
	lineSettings.MinArea = minArea;
	lineSettings.ExpectedAspect = settings.ExpectedAspect;
	for (std::vector<cv::Point2f>& corners : FindLineQuadrangles(planes, lineSettings)) {
		CCandidate candidate;
		candidate.Corners = std::move(corners);
		candidate.Exact = true;
		candidates.push_back(std::move(candidate));
	}

	std::vector<CCandidate> scored;
	for (CCandidate& candidate : candidates) {
		FitBorders(candidate.Corners, tones);
		candidate.Area = cv::contourArea(candidate.Corners);
		if (candidate.Area < minArea || candidate.Area > 0.98 * frameArea) {
			continue;
		}
		candidate.Contrast = SideContrast(candidate.Corners, tones);
		if (candidate.Contrast < minSideContrast) {
			continue;
		}
		candidate.Score = std::sqrt(candidate.Area / frameArea) * candidate.Cover * candidate.Contrast *
		                  edgeSupport(candidate.Corners, linked) *
		                  aspectFit(candidate.Corners, settings.ExpectedAspect);
		scored.push_back(std::move(candidate));
	}
	if (scored.empty()) {
		return search;
	}
	std::sort(scored.begin(), scored.end(),
	          [](const CCandidate& a, const CCandidate& b) { return a.Score > b.Score; });
	const std::vector<CCandidate> finalists = bestDistinct(scored);
	// Of those, the one that holds print: a blank sheet beside a document is no document.
	CCandidate best;
	for (CCandidate candidate : finalists) {
		candidate.Score *=
		    blankWeight +
		    (1 - blankWeight) * std::min(1.0, innerEdgeShare(candidate.Corners, edges) / printShare);
		if (candidate.Score > best.Score) {
			best = std::move(candidate);
		}
	}
	best = outermost(best, scored, settings.ExpectedAspect, tones);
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
		    std::exp(-4 * std::abs(std::log(QuadrangleAspect(best.Corners) / settings.ExpectedAspect)));
	}
	search.Found = true;
	search.Confidence = std::clamp(confidence, 0.0, 1.0);
	return search;
}

} // namespace Image::EngineServices
