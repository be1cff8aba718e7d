#pragma once
// The CNN features of an image's quarter turns.

#include <CnnFeaturesExtractor.h>

namespace Image {

class CCnnRotatedImagesFeatures
{
public:
	// Appends the features of the image turned by 90, 180 and 270 degrees, in that order.
	void GetRotatedImagesFeatures(const IImage* image, const CCnnFeaturesExtractor* extractor,
	                              LObj::CArray<KelpML::CSparseFloatVector>& vectors) const;
};

} // namespace Image
