#pragma once
// The images the visual vocabularies are made from, deterministic from a seed: rendered pages,
// cards and scenes of text in Debian's fonts, photo-like scenes of shapes, gradients, textures and
// noise, and pieces of freely licensed photographs that Debian packages ship, each seen at its own
// scale, turn, blur, flip and colours.

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Vocabularies {

// One photograph of the list: the package that ships it, the file, its licence (from the package's
// copyright file) and whether training may see it (the others are held out for the benchmark).
struct CPhotograph
{
	std::string Package;
	std::filesystem::path File;
	std::string Licence;
	bool Training = false;
};

// The list's lines are "package<TAB>file<TAB>licence<TAB>training|held-out"; '#' starts a comment.
// A malformed line is std::runtime_error naming it.
std::vector<CPhotograph> ReadPhotographList(const std::filesystem::path& list);
// The files of the photographs of one side of the split; a missing file is std::runtime_error that
// names the package to install.
std::vector<std::filesystem::path> PhotographFiles(const std::vector<CPhotograph>& photographs,
                                                   bool training);

class CTrainingImages
{
public:
	// Decodes the photographs (each reduced so that its longer side is at most 2048 pixels) and
	// renders `renderedBase` images that the small images are cut from; `threads` work at once.
	CTrainingImages(const std::vector<std::filesystem::path>& photographs, uint64_t seed, int renderedBase,
	                int threads);

	// Image `index` for feature points: a rendered page, card or scene, a scene of shapes or a
	// piece of a photograph, 8-bit BGR, its longer side 320 to 900 pixels.
	cv::Mat FeatureImage(int index) const;
	// Image `index` for a whole-image descriptor: a crop of a photograph or of a rendered base
	// image, scaled, maybe flipped and with changed colours; 8-bit BGR, its longer side 160 to 400.
	cv::Mat WholeImage(int index) const;

	// "seed S, P photographs, R rendered images": what the images are made from.
	std::string Description() const;
	int PhotographCount() const { return static_cast<int>(photographs.size()); }
	int RenderedCount() const { return static_cast<int>(rendered.size()); }

private:
	uint64_t seed;
	std::vector<cv::Mat> photographs;
	std::vector<cv::Mat> rendered;
};

// The image scaled so that its longer side is `side` pixels (by area averaging when it shrinks).
cv::Mat ScaledToSide(const cv::Mat& image, int side);

// A photo-like scene: a gradient, textured and noisy background under filled and outlined shapes.
cv::Mat ShapesScene(cv::Size size, uint64_t seed);

} // namespace Vocabularies
