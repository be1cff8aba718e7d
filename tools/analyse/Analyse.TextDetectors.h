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
// values by default, but for the source, which is the image's own as the engine takes it.
struct CTextDetectorOptions
{
	// Where the source of an image came from, and the source.
	struct CSource
	{
		int Source;
		std::string From;

		// The builder's detector for the source: "craft" for camera photographs, "fast" otherwise.
		const char* DetectorName() const;
	};
	static constexpr int SourceOfTheImage = -1;
	int Source = SourceOfTheImage;
	int Content = 11;
	int TextSize = -1;

	// Takes the option at arguments[i] (and its value, moving i on) when it is one of these; a
	// malformed value is the usage error.
	bool Parse(const std::vector<std::string>& arguments, size_t& i);
	// The builder's detector for an image of that size and source, made by registered name.
	LObj::CPtr<Image::ITextDetector> Build(const LObj::CSize& imageSize, int source) const;
	// The source given, or else the image source classifier's answer for the image (a camera photograph
	// when its EXIF names a camera); undecided (3) when the classifier has no answer, its model
	// missing.
	CSource SourceOf(const Image::IImage* image) const;
	// The text objects that the builder's detector for the image's size and source finds on it.
	LObj::CPtr<Image::IDetectedObjects> DetectText(const Image::IImage* image) const;
	LObj::CPtr<Image::IDetectedObjects> DetectText(const Image::IImage* image, const CSource& source) const;
};

// detect-text --detector seglinks: the areas of the SegLinks detector ("Image.Analysis.SegLinks").
int DetectSegLinksText(const std::vector<std::string>& arguments);

// Quadrangle, central polyline, upper and lower base segments, vertical flag (null when unknown)
// and quality.
std::string TextObjectJson(const Image::IDetectedObject& object);

} // namespace Analyse
