#pragma once
// Whole-image computations that are no transformer ("Image.ImageTransformationServices").

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// What an image holds, as far as pixels tell.
enum TImageKind
{
	IK_Empty = 0,         // one level everywhere
	IK_BlackAndWhite = 1, // only black and white (any format)
	IK_Gray = 2,          // gray levels, no colour
	IK_Color = 3,
};

class IImageTransformationServices : public virtual LObj::IObject
{
public:
	// For a black-and-white image: per pixel (row-major) the index y · width + x of the nearest
	// black pixel and its Euclidean distance. Metric 1 = exact Euclidean. An image without black
	// pixels is the internal error.
	virtual void DistanceTransform(const IImage* image, int metric, LObj::CArray<int>& nearestIndices,
	                               LObj::CArray<float>& distances) const = 0;
	// The 3 x 3 matrix (row-major) that maps the four source points onto the four destination points;
	// false when the points are degenerate.
	virtual bool GetProjectiveMatrix(const CFPoint source[4], const CFPoint destination[4],
	                                 double matrix[9]) const = 0;
	// A copy of the gray or colour image in which every pixel outside the mask's black pixels takes
	// the value of the nearest pixel inside (Euclidean). The flags, as callers pass them (1, 1, 1):
	// the fill reaches along rows and columns (both must be set: the nearest-pixel fill does both),
	// and the filled margin is smoothed by a 5 x 5 mean. A mask without black pixels or of another
	// size is the internal error.
	virtual LObj::CPtr<IImage> FillMargins(const IImage* image, const IImage* mask, bool rows, bool columns,
	                                       bool smooth) const = 0;
	// A black-and-white page as a gray signal image: black 255, white 0.
	virtual LObj::CPtr<IImage> ConvertPageToSignal(const IImage* image) const = 0;
	// The signal image reduced to the size by area averaging; its resolutions in proportion, one for
	// both axes (the longer side's) when the image has one for both.
	virtual LObj::CPtr<IImage> ReduceToSize(const IImage* image, const LObj::CSize& size) const = 0;
	virtual TImageKind GetImageKind(const IImage* image) const = 0;
};

} // namespace Image
