#pragma once
// Photographs of an ID-1 card (85.6 x 54 mm, rounded corners, a portrait, text lines and a printed
// background pattern) seen in perspective on a plain, textured or photograph-like background,
// deterministic from a seed, with the card's corners as drawn.

#include <LObj/Matrix.h>
#include <LObj/Values.h>

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <cstdint>

namespace TestImages {

enum class TCardBackground
{
	Plain,
	Textured,
	Photographic,
};

struct CCardScene
{
	cv::Mat Image; // CV_8UC3, BGR
	// The card's sharp corners (where its rounded corners' sides meet), clockwise from its top-left.
	std::array<cv::Point2f, 4> Corners;
};

// ID-1: long side / short side.
constexpr double CardAspect = 85.6 / 54.0;

// The card tilted by up to `maxTilt` degrees out of the image plane (and turned by up to 15 degrees
// in it), covering a quarter to a half of the scene's width.
CCardScene RenderCardScene(cv::Size size, TCardBackground background, uint64_t seed, double maxTilt = 30);

// The face of the card design `design` (856 x 540 pixels, BGR): each number one design.
cv::Mat CardFace(uint64_t design);
// A photograph of that face, posed as RenderCardScene poses its cards but covering `minCover` to 0.75
// of the scene's width, the pose, background and noise from the seed.
CCardScene PhotographCard(const cv::Mat& face, cv::Size size, TCardBackground background, uint64_t seed,
                          double maxTilt = 30, double minCover = 0.42);

// The corners to the nearest pixel, as a caller gives the reader a page's quadrangle.
inline LObj::CVector<LObj::CPoint, 4> RoundedCorners(const std::array<cv::Point2f, 4>& corners)
{
	LObj::CVector<LObj::CPoint, 4> rounded;
	for (int c = 0; c < 4; c++) {
		rounded[c] = LObj::CPoint(static_cast<int>(std::lround(corners[c].x)),
		                          static_cast<int>(std::lround(corners[c].y)));
	}
	return rounded;
}

} // namespace TestImages
