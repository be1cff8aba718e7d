#pragma once
// Synthetic logos and pages for the logo finder's tests and benchmark: a logo drawn from shapes and
// letters, its pattern made by the extractor of the pattern type, and pages that show it scaled and
// turned on a cluttered background, with the true corners.

#include <Image/Logos.h>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace LogoScenes {

// A gray logo of the size, different for every seed.
cv::Mat LogoImage(int width, int height, uint32_t seed);

// The pattern of the logo: its points and descriptors by the extractor of the type, on the logo image.
LObj::CPtr<Image::ILogoPattern> MakePattern(const cv::Mat& logo, Image::TLogoPatternType type,
                                            const wchar_t* id);

// A page-like background: light paper with lines of text and a few boxes, seeded.
cv::Mat Background(int width, int height, uint32_t seed);

struct CPlacement
{
	double Scale = 1;
	double AngleDegrees = 0; // clockwise as displayed
	cv::Point2d Centre;
};

// The 2 × 3 matrix that maps logo coordinates onto the page.
cv::Mat PlacementMatrix(const cv::Mat& logo, const CPlacement& placement);
// Draws the logo onto the page (in place).
void DrawLogo(cv::Mat& page, const cv::Mat& logo, const CPlacement& placement);
// The logo's corners (0, 0), (w, 0), (w, h), (0, h) on the page.
std::array<cv::Point2d, 4> Corners(const cv::Mat& logo, const CPlacement& placement);

// A photograph-like training image of a logo for pattern builds: the logo placed on its own
// background, lit by gain and offset, with Gaussian noise of σ 3; in area the largest upright
// rectangle inside the turned logo, so that no background enters the pattern (a builder keeps every
// point of the area that its image's own modifications confirm).
struct CTrainingScene
{
	cv::Mat Logo;
	CPlacement Placement;
	cv::Mat Image;
	std::array<int, 4> Area{}; // left, top, right, bottom
};
CTrainingScene TrainingScene(const cv::Mat& logo, const CPlacement& placement, double gain, double offset,
                             uint32_t seed, int width = 800, int height = 600);
// Five training images of 800 × 600 with logos of 300 × 200, both times the scale: four of the logo of
// seed 3 under small similarities and lighting, and the fourth (index 3) of another logo.
std::vector<CTrainingScene> FiveTrainingScenes(double scale = 1);

} // namespace LogoScenes
