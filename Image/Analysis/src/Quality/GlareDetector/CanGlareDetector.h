#pragma once
// The CNN glare detector: "CANGlareDetector.cnnmodel" takes the image itself, through the blob
// filler stored with the network, and its only output is the heat map.

#include "GlareDetector.h"

namespace Image {

class CCanGlareDetector : public CGlareDetector
{
public:
	// The map is replaced by the network's.
	void DetectGlare(const IImage* image, CGlareHeatMap& heatMap) const override;
	float GetGlareThreshold() const override;
};

} // namespace Image
