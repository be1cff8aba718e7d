#pragma once
// The frame-quality features of a page as the quality assessment computes them: the module's own
// context collector and features calculator with the given grid parameters (no border), the page's
// global vector and the vectors of some of its text blocks.

#include <FrameQualityFeatures.h>

#include <opencv2/core.hpp>

#include <vector>

namespace QualityTraining {

struct CCollectorParams
{
	int BlockSize = 32;
	int UnsharpCoeff = 50;
	int BlackThreshold = 90;
};

struct CPageFeatures
{
	// False when not one block fits: the assessment then gives its preset verdict, no features.
	bool HasBlocks = false;
	Image::CFrameQualityFeatures Global{};
	std::vector<Image::CFrameQualityFeatures> Blocks;
};

// At most `maxBlocks` text blocks, drawn by the generator when the page has more.
CPageFeatures ComputePageFeatures(const cv::Mat& gray, const CCollectorParams& params, int maxBlocks,
                                  cv::RNG& random);

} // namespace QualityTraining
