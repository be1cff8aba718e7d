#pragma once
// Which rendered cards a card crop found: a card is found when some quadrangle of the crop overlaps
// it by an intersection over union of at least 0.8.

#include <TextRenderer.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

#include <opencv2/imgproc.hpp>

#include <vector>

namespace CardMatches {

constexpr double LeastIoU = 0.8;

inline double QuadrangleIoU(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
	std::vector<cv::Point2f> overlap;
	const double shared = cv::intersectConvexConvex(a, b, overlap);
	const double joined = cv::contourArea(a) + cv::contourArea(b) - shared;
	return joined > 0 ? shared / joined : 0;
}

struct CMatches
{
	// One flag per card, one per quadrangle.
	std::vector<bool> CardFound;
	std::vector<bool> QuadrangleMatched;
};

inline CMatches Match(const LObj::CArray<LObj::CVector<LObj::CPoint, 4>>& quadrangles,
                      const std::vector<TextRender::CQuad>& cards)
{
	std::vector<std::vector<cv::Point2f>> outlines;
	for (const LObj::CVector<LObj::CPoint, 4>& quadrangle : quadrangles) {
		std::vector<cv::Point2f> points;
		for (int corner = 0; corner < 4; corner++) {
			points.emplace_back(static_cast<float>(quadrangle[corner].x),
			                    static_cast<float>(quadrangle[corner].y));
		}
		std::vector<cv::Point2f> hull;
		cv::convexHull(points, hull);
		outlines.push_back(hull);
	}
	CMatches matches{std::vector<bool>(cards.size(), false), std::vector<bool>(outlines.size(), false)};
	for (size_t c = 0; c < cards.size(); c++) {
		const std::vector<cv::Point2f> truth(cards[c].begin(), cards[c].end());
		for (size_t k = 0; k < outlines.size(); k++) {
			if (QuadrangleIoU(truth, outlines[k]) >= LeastIoU) {
				matches.CardFound[c] = true;
				matches.QuadrangleMatched[k] = true;
			}
		}
	}
	return matches;
}

} // namespace CardMatches
