#pragma once
// The images the digital-born classifier learns from, deterministic from a seed: images made on a
// computer (screens, charts and diagrams of flat colours with text and icons, kept lossless), and
// captured ones (photographs cropped and rescaled; rendered pages and computer-made images seen
// through a camera or a scanner: turned, blurred, shaded, noisy and JPEG-compressed).

#include <TextRenderer.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace SourceModels {

class CSourceImages
{
public:
	// Photographs for the captured images (none allowed: captured images are then rendered only).
	explicit CSourceImages(const std::vector<std::filesystem::path>& photographs);

	// BGR images.
	cv::Mat Digital(uint64_t seed) const;
	cv::Mat Captured(uint64_t seed) const;

private:
	TextRender::CTextRenderer renderer;
	cv::Ptr<cv::freetype::FreeType2> font;
	std::vector<cv::Mat> photographs;
};

// The photographs listed in a file, one path a line ('#' starts a comment).
std::vector<std::filesystem::path> ReadPhotographList(const std::filesystem::path& list);

} // namespace SourceModels
