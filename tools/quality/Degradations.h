#pragma once
// Degradations of known strength for the quality estimators' training and figures, with the one table
// that maps each degradation and strength to a severity class (0 clean ... 3 unreadable) and the
// target quality the page estimator learns. Blurs are measured in letter heights (the median height of
// the page's ink components), so that a strength means the same on a 200-dpi page as on a 300-dpi one
// or on a render of large type; levels in gray levels of 0 ... 255. Every degradation is deterministic
// from the generator it is given.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace QualityTraining {

enum class TDegradation
{
	Clean,
	GaussianBlur,  // sigma, in letter heights
	MotionBlur,    // length of the smear, in letter heights, at an angle drawn from the generator
	Defocus,       // radius of the disc, in letter heights
	GaussianNoise, // sigma, in gray levels
	LowContrast,   // the share of the levels' spread around their mean that is left (camera noise added)
	UnderExposure, // the share of every level that is left (camera noise added)
	OverExposure,  // the share of every level's distance from white that is left (camera noise added)
	Jpeg,          // the JPEG quality
	NearBlank,     // the number of text lines left, all else the paper's level
	Blank,         // the paper's level with camera noise
};

// "clean", "gaussian-blur", "motion-blur", "defocus", "gaussian-noise", "low-contrast",
// "under-exposure", "over-exposure", "jpeg", "near-blank", "blank".
std::string NameOf(TDegradation kind);
// std::invalid_argument for another name.
TDegradation DegradationByName(const std::string& name);

struct CDegradationLevel
{
	TDegradation Kind = TDegradation::Clean;
	double Strength = 0;
	int Severity = 0;
	// What the page estimator learns for a page of this level (its raw output is 1 - quality).
	float Quality = 1.f;
};

// The table: the clean level first, then every kind's levels from the mildest.
const std::vector<CDegradationLevel>& DegradationTable();
// The levels of one kind, from the mildest.
std::vector<CDegradationLevel> LevelsOf(TDegradation kind);

// The median height of the ink components of a gray page (dark on light or light on dark, whichever
// covers less), in pixels; 20 when the page holds none.
double LetterHeight(const cv::Mat& gray);

// The gray page degraded at the level; the letter height scales the blurs.
cv::Mat Degrade(const cv::Mat& gray, const CDegradationLevel& level, double letterHeight, cv::RNG& random);

} // namespace QualityTraining
