#pragma once
// Photographs of an ID-1 card (85.6 x 54 mm, rounded corners, a portrait, text lines and a printed
// background pattern) seen in perspective on a plain, textured or photograph-like background,
// deterministic from a seed, with the card's corners as drawn.

#include <opencv2/core.hpp>

#include <array>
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

} // namespace TestImages
