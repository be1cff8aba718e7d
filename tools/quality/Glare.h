#pragma once
// Glare painted onto pages and photographs, for the glare networks' training and figures. A page is
// first seen as a camera sees it (its levels dimmed to a paper level below white, with uneven light
// and sensor noise), so that glare shows as light added over it: bright, soft-edged ellipses and
// streaks that bleach text, paper and pictures toward white and clip to white at their cores. The
// truth is the pixels where the glare's strength reaches one half. Deterministic from the generator.

#include <opencv2/core.hpp>

#include <vector>

namespace QualityTraining {

struct CGlareSpot
{
	cv::Point2d Centre;
	// Semi-axes in pixels and the major axis' angle in radians.
	double Major = 0;
	double Minor = 0;
	double Angle = 0;
	// The share of the radius at full strength; the strength falls smoothly to 0 at the rim.
	double Core = 0.5;
	// The level the glare pulls toward at full strength; above 255 it clips to white.
	double Peak = 255;
};

// One to three spots (ellipses, or long thin streaks) over an image of the size, or none for about
// one image in five.
std::vector<CGlareSpot> DrawGlareSpots(cv::Size size, cv::RNG& random);

// The glare's strength over the image, 0 ... 1 (CV_32F): spots combine as 1 - prod(1 - strength).
cv::Mat GlareStrength(cv::Size size, const std::vector<CGlareSpot>& spots);

// The image (8-bit, gray or colour) as photographed: every level scaled to a paper level drawn below
// white, a gentle gradient of light across it, and sensor noise.
cv::Mat Photographed(const cv::Mat& image, cv::RNG& random);

// The image with the spots' light added: each pixel's channels move toward the spot's peak by its
// strength, one spot after the other, clipped to 255.
cv::Mat PaintGlare(const cv::Mat& image, const std::vector<CGlareSpot>& spots);

// The truth per pixel (CV_8U, 255 for glare): strength at least 0.5.
cv::Mat GlareTruth(const cv::Mat& strength);

} // namespace QualityTraining
