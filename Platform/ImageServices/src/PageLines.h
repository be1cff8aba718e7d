#pragma once
// Page quadrangles from the straight lines of an image: a page whose outline never closes (it
// blends into what lies beside it somewhere, or clutter runs into it) still has four straight sides.

#include <opencv2/core.hpp>

#include <vector>

namespace Image::EngineServices {

struct CLineQuadrangleSettings
{
	// The smallest quadrangle, in pixels.
	double MinArea = 0;
	// Long side / short side; 0 = any.
	double ExpectedAspect = 0;
	// The most quadrangles returned.
	size_t Count = 40;
};

// The quadrangles whose sides lie on line segments of the 8-bit images (of the same size; a gray
// image or the planes of a colour one) — two roughly parallel pairs of lines crossing at roughly
// right angles, each side covered by its line's segments for a good part of its length — best
// covered (and nearest the expected aspect) first. Corners clockwise as the image shows them.
std::vector<std::vector<cv::Point2f>> FindLineQuadrangles(const std::vector<cv::Mat>& planes,
                                                          const CLineQuadrangleSettings& settings);

} // namespace Image::EngineServices
