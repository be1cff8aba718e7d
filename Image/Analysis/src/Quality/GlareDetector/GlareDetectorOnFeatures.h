#pragma once
// The features glare detector: "glareDetector.cnnmodel" takes the quality context of a page, the
// five basic values and the four run histograms of every block as five inputs (1, rows, columns,
// values per block), each normalised per channel over the page, and gives one heat value per block.
// The network's metaparameters give the context collector's parameters; a network exported without
// them (an int left at -1, no feature group set) is the internal error.

#include "GlareDetector.h"

#include <QualityAssessmentContext.h>

namespace Image {

class CGlareDetectorOnFeatures : public CGlareDetector
{
public:
	// A gray or colour image (colour is made gray first); a black-and-white image, or one in which
	// not one block fits, is the internal error. The heat map must be empty.
	void DetectGlare(const IImage* image, CGlareHeatMap& heatMap) const override;
	// From blocks the caller collected: the blocks (of the grid of the image context, row by row)
	// must be of the network's block size, and the heat map empty.
	void DetectGlareOnFeatures(const LObj::CArray<CBlockContext>& blocks, const CImageContext& imageContext,
	                           CGlareHeatMap& heatMap) const;
	float GetGlareThreshold() const override;
};

} // namespace Image
