#pragma once
// Pieces of the text lines of rendered pages that the orientation networks never saw in training
// (render seeds from 100000 on), cut as the detector cuts them: a stretch of a line grown across it
// by 15 % at both sides and rectified upright. And their four turns as the fragment classes stand for
// them.

#include <TextRenderer.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace OrientationTest {

inline double length(const cv::Point2f& a, const cv::Point2f& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

// Up to two pieces per line, eight thicknesses long, from the lines at least 8 pixels thick of the
// first `pages` held-out pages; gray.
inline std::vector<cv::Mat> HeldOutLinePieces(int pages)
{
	const TextRender::CTextRenderer renderer;
	std::vector<cv::Mat> pieces;
	for (int page = 0; page < pages; page++) {
		const TextRender::CSample sample = renderer.Render(TextRender::TKind::Page, 100000 + page);
		cv::Mat gray;
		cv::cvtColor(sample.Image, gray, cv::COLOR_BGR2GRAY);
		for (const TextRender::CTextLine& line : sample.Lines) {
			const TextRender::CQuad& q = line.Quad;
			const double thickness = (length(q[3], q[0]) + length(q[2], q[1])) / 2;
			const double lineLength = (length(q[0], q[1]) + length(q[3], q[2])) / 2;
			if (thickness < 8 || lineLength < 8 * thickness) {
				continue;
			}
			const double share = 8 * thickness / lineLength;
			for (const double start : {0.0, 1 - share}) {
				const auto along = [&](const cv::Point2f& from, const cv::Point2f& to, double t) {
					return from + (to - from) * static_cast<float>(t);
				};
				const cv::Point2f top[2] = {along(q[0], q[1], start), along(q[0], q[1], start + share)};
				const cv::Point2f bottom[2] = {along(q[3], q[2], start), along(q[3], q[2], start + share)};
				const cv::Point2f grow[2] = {(top[0] - bottom[0]) * 0.15f, (top[1] - bottom[1]) * 0.15f};
				const cv::Point2f corners[4] = {top[0] + grow[0], top[1] + grow[1], bottom[1] - grow[1],
				                                bottom[0] - grow[0]};
				const int width = static_cast<int>(std::lround(length(corners[0], corners[1])));
				const int height = static_cast<int>(std::lround(length(corners[0], corners[3])));
				const cv::Point2f target[4] = {{0, 0},
				                               {static_cast<float>(width), 0},
				                               {static_cast<float>(width), static_cast<float>(height)},
				                               {0, static_cast<float>(height)}};
				cv::Mat piece;
				cv::warpPerspective(gray, piece, cv::getPerspectiveTransform(corners, target),
				                    cv::Size(width, height), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
				pieces.push_back(piece);
			}
		}
	}
	return pieces;
}

// Class 0 upright, 1 turned by 180 degrees, 2 a quarter counter-clockwise, 3 a quarter clockwise.
inline cv::Mat Turned(const cv::Mat& piece, int fragmentClass)
{
	if (fragmentClass == 0) {
		return piece.clone();
	}
	cv::Mat turned;
	cv::rotate(piece, turned,
	           fragmentClass == 1   ? cv::ROTATE_180
	           : fragmentClass == 2 ? cv::ROTATE_90_COUNTERCLOCKWISE
	                                : cv::ROTATE_90_CLOCKWISE);
	return turned;
}

} // namespace OrientationTest
