#pragma once
// A page's border as the colour steps across the sides of a quadrangle: how clearly each side
// separates two regions, and the border line fitted to a fraction of a pixel.

#include <opencv2/core.hpp>

#include <vector>

namespace Image::EngineServices {

// The colour image the borders are measured on: 3-channel float, levels 0 - 255.
cv::Mat BorderTones(const cv::Mat& image);

// The geometric mean over the four sides of the share of points along their middle where the
// colour steps clearly across the side and most right on it (a textured background steps
// everywhere, but its steps lie on the side only by chance).
double SideContrast(const std::vector<cv::Point2f>& corners, const cv::Mat& tones);

// The share of places along the segment a - b where the colour steps so across it.
double StepShare(const cv::Point2f& a, const cv::Point2f& b, const cv::Mat& tones);

// The longest stretch of a side without such a step, as a share of the side, of the worst side: a
// side that runs on beyond the page's corner, along a line of the background, steps only part of
// its way.
double LongestGap(const std::vector<cv::Point2f>& corners, const cv::Mat& tones);

// The corners (clockwise or counter-clockwise) moved to the crossings of the border lines fitted
// near the sides, first within a fiftieth of each side, then within two pixels; unchanged where a
// side finds no border, a corner would move further than a tenth of its shorter side or the
// quadrangle would not stay convex.
void FitBorders(std::vector<cv::Point2f>& corners, const cv::Mat& tones);

} // namespace Image::EngineServices
