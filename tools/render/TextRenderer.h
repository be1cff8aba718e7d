#pragma once
// Rendered text images with their ground truth, deterministic from a seed.
//
// Kinds: "page" (blocks of lines on paper), "scene" (a few words of any size, turned and seen in
// perspective, on photographs or textures), "line" (one line cut tight), "card" (a few lines on a
// coloured card) and "photo" (a scene of faces of at least 28 pixels, so that lower-case letters are
// some 15 pixels high, on one plane turned by at most 15 degrees and seen in perspective, each block a
// little askew on it: text that a classical scene-text finder sees). Other
// kinds: "cards", identity cards of ID-1 proportions (a card face with a photo box and a drawn face,
// rounded corners) alone, in touching pairs or beside bright paper, seen in perspective on photographs
// or textures under uneven light; "passport", an opened passport, two pages one above the other (text
// lines, a photo box with a drawn face on page 1, its machine-readable zone, fine line patterns) on its
// cover, in any quarter turn and in perspective; "passport-scan", such a spread scanned flat (150 to
// 300 dpi, a little askew on a white or dark bed, even light, slight blur and noise); "idface", the
// face of such an identity card filling the image (a header of the issuing country and the document's title,
// the photo box on one side, label and value fields on the other, perhaps a line of codes or a signature at
// the bottom), seen at any resolution from its own up to a quarter of it, as a card cut out of a photograph
// is; "idcard", a photograph of one identity card of a fixed layout (IdCardRenderer.cpp) filling much of
// the image, photographed as the cards of "cards" are, with its corners and its fields' value lines. The
// cards of "cards" wear the same faces as "idface", their text in the ground truth. Text comes in DejaVu
// and Noto faces, regular, bold and oblique, 8 to 160 pixels high, dark on light or light on dark; images
// get blur, noise and JPEG artefacts.
//
// Ground truth: every glyph's, word's and line's quadrangle (corners clockwise from the top left of
// the text as written) in image pixels, and the glyph mask (255 where a glyph's ink covers the pixel
// by at least half).

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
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
	IdCards,
	Passport,
	IdFace,
	PassportScan,
	IdCard,
};

// "page", "scene", "line", "card", "photo", "cards", "passport", "passport-scan", "idface" or "idcard";
// another name is std::invalid_argument.
TKind KindByName(const std::string& name);

// The layouts of "idcard".
constexpr int IdCardLayoutCount = 3;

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

// A field of an identity card: its name and the quadrangle of each of its value lines.
struct CCardField
{
	std::string Name;
	std::vector<CQuad> Lines;
};

struct CSample
{
	cv::Mat Image;     // 8-bit, three channels (BGR)
	cv::Mat GlyphMask; // 8-bit, one channel
	std::vector<CGlyph> Glyphs;
	std::vector<CWord> Words;
	std::vector<CTextLine> Lines;
	// "cards": each card's sharp corners (where the sides of its rounded corners meet), clockwise
	// from the top left of its face, and the pairs of cards that touch (indexes, lower first).
	std::vector<CQuad> Cards;
	std::vector<std::pair<int, int>> TouchingCards;
	// "passport": the six keypoints of the spread: 0 and 5 the far corners of page 0 (its top left
	// and top right as the pages read), 1 and 4 the ends of the fold (1 on the left), 2 and 3 the far
	// corners of page 1 (its bottom left and bottom right).
	std::vector<cv::Point2f> Keypoints;
	// "idcard": the card's sharp corners (as for "cards") and its fields in the layout's order.
	std::vector<CQuad> Pages;
	std::vector<CCardField> Fields;
};

// The regular, bold and oblique DejaVu and Noto faces that are installed; std::runtime_error for none.
// A face draws on one thread at a time.
std::vector<cv::Ptr<cv::freetype::FreeType2>> LoadFonts();
// The same of the given font files.
std::vector<cv::Ptr<cv::freetype::FreeType2>> LoadFonts(std::span<const char* const> files);
// The characters of UTF-8 text, each as its bytes.
std::vector<std::string> Characters(const std::string& text);

// 255 inside every glyph's quadrangle (corners rounded to whole pixels), 0 elsewhere.
cv::Mat GlyphQuadMask(const CSample& sample);

class CTextRenderer
{
public:
	// Fonts from the folders of Debian's font packages; photographs from the files given (images
	// that hold no text), which may be none.
	explicit CTextRenderer(const std::vector<std::filesystem::path>& photographs = {});

	// `layout` chooses the layout of "idcard" (0 to IdCardLayoutCount - 1); other kinds have none.
	CSample Render(TKind kind, uint64_t seed, int layout = 0) const;

private:
	std::vector<cv::Ptr<cv::freetype::FreeType2>> fonts;
	std::vector<cv::Mat> photographs;

	struct CLayout;
	cv::Mat background(TKind kind, cv::Size size, CRandom& random) const;
	// Draws the block unless, once placed, it would not lie wholly inside the image or would overlap
	// a block already drawn (`occupied`, which it joins).
	bool drawBlock(CSample& sample, cv::Mat& occupied, const CLayout& layout, CRandom& random) const;
	// A card face of ID-1 proportions, `width` pixels wide, with its text's ground truth; its text
	// comes from a stream of its own, seeded from `random`.
	CSample cardFace(int width, CRandom& random) const;
	// An identity card's face of the size with its text's ground truth: its band, photo box, drawn
	// face and line pattern drawn from `look`, its paper and text from `content`.
	CSample idFace(cv::Size size, CRandom& look, CRandom& content) const;
	// The face of the layout, of the size, with its fields' value lines.
	CSample layoutFace(int layout, cv::Size size, CRandom& random) const;
	// One line of text beginning at x (or centred on it), centred on y, shrunk until it is no wider
	// than `room`, and shrunk further while it reaches out of the card; false when it never fits.
	bool writeLine(CSample& card, const std::string& text, int font, double pixels, cv::Point2d at,
	               double room, bool centred, CRandom& random) const;
	// The face of the layout photographed onto the sample's background.
	void photographCard(CSample& sample, int layout, CRandom& random) const;
	void drawCards(CSample& sample, CRandom& random) const;
	// An opened passport's spread drawn flat on its cover and turned by a random quarter, with its
	// six keypoints and its size.
	struct CSpread
	{
		cv::Mat Image;
		std::vector<cv::Point2f> Keypoints;
		cv::Size Size;
	};
	CSpread flatSpread(CRandom& random) const;
	void drawPassport(CSample& sample, CRandom& random) const;
	void drawPassportScan(CSample& sample, CRandom& random) const;
};

} // namespace TextRender
