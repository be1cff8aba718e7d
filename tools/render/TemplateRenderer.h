#pragma once
// Images for the template finders, deterministic from a seed:
//   "logo": invented logo N (a plate with rings, shapes and lettering in DejaVu and Noto faces, in a
//   few colours; no real brand) photographed: scaled, turned, under uneven light, blurred, noisy,
//   JPEG-compressed, on a photograph or a texture;
//   "logo-page": a rendered page or a photograph with zero to three different logos printed flat on it,
//   at scales 0.5 to 2 and turned by up to 30 degrees either way;
//   "document": a given page image photographed on a photograph: in perspective, relit, shadowed,
//   blurred, noisy, JPEG-compressed.
// The ground truth is each logo's number and quadrangle, or the page's four corners (clockwise from
// the page's top left, in image pixels).

#include "RenderRandom.h"
#include "TextRenderer.h"

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TextRender {

// The invented logos: numbers 0 to LogoCount - 1.
constexpr int LogoCount = 4;

struct CPlacedLogo
{
	int Logo = 0;
	CQuad Quad;
};

struct CTemplateSample
{
	cv::Mat Image; // 8-bit, three channels (BGR)
	std::vector<CPlacedLogo> Logos;
	// "document": the page's corners.
	CQuad Page{};
};

class CTemplateRenderer
{
public:
	explicit CTemplateRenderer(const std::vector<std::filesystem::path>& photographs = {});

	// Logo N drawn flat on its plate, `width` pixels wide (the height follows its shape).
	cv::Mat DrawLogo(int logo, int width) const;
	// "logo": the logo photographed, turned by up to 30 degrees and a little in perspective; upright, square
	// on (as one photographs a logo to build its pattern: its quadrangle is then a rectangle).
	CTemplateSample PhotographLogo(int logo, uint64_t seed, bool upright = false) const;
	// "logo-page": zero to three logos on a page of the text renderer or on a photograph.
	CTemplateSample LogoPage(uint64_t seed) const;
	// "document": the page photographed.
	CTemplateSample PhotographPage(const cv::Mat& page, uint64_t seed) const;

private:
	CTextRenderer text;
	std::vector<cv::Ptr<cv::freetype::FreeType2>> fonts;
	std::vector<cv::Mat> photographs;

	// A photograph (scaled and cut) or, without photographs or now and then, a texture.
	cv::Mat backdrop(cv::Size size, CRandom& random) const;
	// Places the logo on the floating-point image turned, scaled and a little in perspective unless it
	// would leave the image or overlap `occupied` (which it then joins).
	bool placeLogo(cv::Mat& image, cv::Mat& occupied, CTemplateSample& sample, int logo, double width,
	               double degrees, double perspective, CRandom& random) const;
};

} // namespace TextRender
