#pragma once
// Images as the feature verbs hand them to a feature extractor: reduced to a bounded number of pixels
// (the extractors' scale spaces take hundreds of bytes a pixel: KAZE 2 GB on four megapixels), with
// the points found on the reduced copy mapped back to the image's own pixels.

#include <Image/FeaturePoint.h>
#include <Image/Image.h>

namespace Analyse {

// The setting that bounds the pixels a feature extractor works on; 3,000,000 when not set.
inline constexpr const wchar_t* FeatureImagesSetupSection = L"Analyse";
inline constexpr const wchar_t* MaxFeaturePixelsSetupName = L"MaxFeaturePixels";

// The image, or a copy of it reduced to at most the setting's pixels (a black-and-white image goes
// as gray), with the factors its sides were multiplied by (1 for the image itself).
struct CFeatureImage
{
	LObj::CPtr<Image::IImage> Image;
	double ScaleX = 1;
	double ScaleY = 1;

	bool IsReduced() const { return ScaleX != 1 || ScaleY != 1; }
	// A point of the copy, with its size, in the image's own pixels.
	void MapBack(Image::CFeaturePoint& point) const;
};
CFeatureImage ImageForFeatures(const LObj::CPtr<Image::IImage>& image);

} // namespace Analyse
