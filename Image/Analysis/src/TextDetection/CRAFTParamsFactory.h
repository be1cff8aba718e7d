#pragma once
// The CRAFT detector's presets: thresholds for receipts, A4 pages and the default, each with the
// scale that makes text of the given height (source pixels; below 1 when unknown) the preset's
// target height at the network input.

#include "CRAFTDetectorParams.h"

#include <LObj/Values.h>

namespace Image {

class CCRAFTParamsFactory
{
public:
	CCRAFTDetectorParams CreateDefaultParams(const LObj::CSize& sourceImageSize, int textSize) const;
	CCRAFTDetectorParams CreateReceiptParams(const LObj::CSize& sourceImageSize, int textSize) const;
	CCRAFTDetectorParams CreateA4Params(const LObj::CSize& sourceImageSize, int textSize) const;
	// An unchanged copy.
	CCRAFTDetectorParams readDtParams(const CCRAFTDetectorParams& params) const { return params; }

private:
	// The target height over the text size (at least 3), or the network's default shorter side
	// over the image's when the size is unknown; lowered so that the input stays within 2048 squared
	// pixels and 32512 pixels a side. Reads the network's metaparameters.
	LObj::rational calcOptimalScale(const LObj::CSize& sourceImageSize, int textSize,
	                                int targetTextHeight) const;

	friend class CCRAFTParamsFactoryTestAccess;
};

} // namespace Image
