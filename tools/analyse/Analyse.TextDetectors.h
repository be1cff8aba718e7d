#pragma once
// What the verbs that detect text share: the builder's options on the command line, the detector
// for one image, and text objects as JSON.

#include <Image/DetectedObjects.h>
#include <Image/Image.h>
#include <Image/TextDetector.h>

#include <string>
#include <vector>

namespace Analyse {

// --source N, --content N, --text-size N and --detector craft|fast (source 0 or 3); a new builder's
// values by default.
struct CTextDetectorOptions
{
	int Source = 3;
	int Content = 11;
	int TextSize = -1;

	// Takes the option at arguments[i] (and its value, moving i on) when it is one of these; a
	// malformed value is the usage error.
	bool Parse(const std::vector<std::string>& arguments, size_t& i);
	// The builder's detector for an image of that size, made by registered name.
	LObj::CPtr<Image::ITextDetector> Build(const LObj::CSize& imageSize) const;
	// The text objects that the builder's detector for the image's size finds on it.
	LObj::CPtr<Image::IDetectedObjects> DetectText(const Image::IImage* image) const;
};

// detect-text --detector seglinks: the areas of the SegLinks detector ("Image.Analysis.SegLinks").
int DetectSegLinksText(const std::vector<std::string>& arguments);

std::string QuadrangleJson(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle);
// Quadrangle, central polyline, upper and lower base segments, vertical flag (null when unknown)
// and quality.
std::string TextObjectJson(const Image::IDetectedObject& object);

} // namespace Analyse
