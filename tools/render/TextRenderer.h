#pragma once
// Rendered text images with their ground truth, deterministic from a seed.
//
// Kinds: "page" (blocks of lines on paper), "scene" (a few words of any size, turned and seen in
// perspective, on photographs or textures), "line" (one line cut tight), "card" (a few lines on a
// coloured card) and "photo" (a scene of faces of at least 28 pixels, so that lower-case letters are
// some 15 pixels high, turned by at most 15 degrees: text that a classical scene-text finder sees). Text
// comes in DejaVu and Noto faces, regular, bold and oblique, 8 to 160 pixels high, dark on light or light on
// dark; images get blur, noise and JPEG artefacts.
//
// Ground truth: every glyph's, word's and line's quadrangle (corners clockwise from the top left of
// the text as written) in image pixels, and the glyph mask (255 where a glyph's ink covers the pixel
// by at least half).

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TextRender {

class CRandom;

enum class TKind
{
	Page,
	Scene,
	Line,
	Card,
	Photo,
};

// "page", "scene", "line", "card" or "photo"; another name is std::invalid_argument.
TKind KindByName(const std::string& name);

using CQuad = std::array<cv::Point2f, 4>;

struct CGlyph
{
	std::string Text;
	CQuad Quad;
};

struct CWord
{
	std::string Text;
	CQuad Quad;
	// The word's glyphs in the sample's glyph list.
	int FirstGlyph = 0;
	int GlyphCount = 0;
};

struct CTextLine
{
	CQuad Quad;
	int FirstWord = 0;
	int WordCount = 0;
};

struct CSample
{
	cv::Mat Image;     // 8-bit, three channels (BGR)
	cv::Mat GlyphMask; // 8-bit, one channel
	std::vector<CGlyph> Glyphs;
	std::vector<CWord> Words;
	std::vector<CTextLine> Lines;
};

// 255 inside every glyph's quadrangle (corners rounded to whole pixels), 0 elsewhere.
cv::Mat GlyphQuadMask(const CSample& sample);

class CTextRenderer
{
public:
	// Fonts from the folders of Debian's font packages; photographs from the files given (images
	// that hold no text), which may be none.
	explicit CTextRenderer(const std::vector<std::filesystem::path>& photographs = {});

	CSample Render(TKind kind, uint64_t seed) const;

private:
	std::vector<cv::Ptr<cv::freetype::FreeType2>> fonts;
	std::vector<cv::Mat> photographs;

	struct CLayout;
	cv::Mat background(TKind kind, cv::Size size, CRandom& random) const;
	// Draws the block unless, once placed, it would not lie wholly inside the image or would overlap
	// a block already drawn (`occupied`, which it joins).
	bool drawBlock(CSample& sample, cv::Mat& occupied, const CLayout& layout, CRandom& random) const;
};

} // namespace TextRender
