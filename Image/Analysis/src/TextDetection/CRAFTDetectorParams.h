#pragma once
// The CRAFT detector's parameters: thresholds on its score maps and the smallest word.

#include <LObj/Rational.h>

#include <cstdint>

namespace Image {

struct CCRAFTDetectorParams
{
	// The normalised region score that makes a pixel a character pixel.
	double RegionThreshold = 0.3;
	// The normalised affinity score that makes a pixel a link pixel.
	double AffinityThreshold = 0.25;
	// A word is kept only when one of its pixels has a region score above this.
	double MinTextScore = 0.75;
	// The smallest pixel area of a word, in pixels of the source image.
	int32_t MinWordArea = 20;
	// The threshold on the combined map that gives the text map; below 0 the text map is the union
	// of the region and affinity pixels.
	double TextMapThreshold = 0.4;
	// From the source image to the network input.
	LObj::rational SourceScale = 1;
};

} // namespace Image
