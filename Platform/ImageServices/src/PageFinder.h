#pragma once
// The page finder behind the document crops: a page (a card, a sheet, a mask's shape) as a
// quadrangle in a gray image.

#include <LObj/Values.h>

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace Image::EngineServices {

struct CPageSearchSettings
{
	// Of the box blur before thresholding, in pixels of the image; 0 = none.
	int BlurRadius = 2;
	// Of the polygon approximation, in percent of the outline length; below 1 = the default 2.
	double TolerancePercent = 2;
	// Added around the found page, in percent of its size.
	double MarginPercent = 0;
	// Long side / short side; 0 = any.
	double ExpectedAspect = 0;
	// The smallest page, as a share of the image (a card photographed from afar).
	double MinShare = 0.03;
};

struct CPageSearch
{
	bool Found = false;
	// Clockwise from the top-left; the image corners when nothing was found.
	std::array<CFPoint, 4> Corners{};
	// The corners of a four-corner outline (false: of the minimum-area rectangle).
	std::array<bool, 4> Exact{};
	double Confidence = 0;
};

// The page among the outlines of both polarities of the Otsu threshold and of the edge map, each
// reduced to four corners, and the quadrangles of the image's straight lines. Each has its sides
// fitted to the colour steps along them and is scored by its share of the image, how well it covers
// its outline, how much of its border runs along edges, how clearly and exactly the colour steps
// across its sides and how near its aspect is to the expected one; of the best, one that holds print
// beats a blank sheet, and a slightly larger one that is it grown by a band beats it (the inner
// edge of a band printed along a side; not a line of the background beside the page). Large images are
// searched on a copy of at most 1024 pixels a side.
CPageSearch FindPage(const cv::Mat& gray, const CPageSearchSettings& settings);

// Four points clockwise as the image shows them (y down), from the one nearest the top-left (the
// least x + y; ties to the lower y - x).
std::array<CFPoint, 4> OrderCorners(const std::vector<cv::Point2f>& points);

} // namespace Image::EngineServices
