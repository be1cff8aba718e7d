#pragma once
// Black-and-white page layouts for the thumbnail classifier's pattern and its tests: seven kinds of
// document page drawn with text in Debian's DejaVu fonts, rules, boxes and logo-like blobs, each
// page varied by its seed (text, shifts of a few percent, scale, a degree of skew, speckle and stroke
// width). Deterministic from the seed.

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace LayoutPages {

enum class TLayout
{
	Letter,      // letterhead with a logo, address block, paragraphs, signature
	Invoice,     // header, ruled table of items, totals box
	Form,        // rows of labelled boxes and check boxes
	Article,     // heading across the page over two columns of text
	TitlePage,   // large centred title, subtitle, a rule and a name at the foot
	Receipt,     // one narrow centred column of short lines
	Certificate, // framed page, centred lines and a round seal
};

inline constexpr int LayoutCount = 7;
// "letter", "invoice", "form", "article", "title-page", "receipt", "certificate".
const char* LayoutName(TLayout layout);

class CPageRenderer
{
public:
	// Loads the fonts from Debian's fonts-dejavu; a missing font is std::runtime_error.
	CPageRenderer();

	// An A4 page at 100 dpi (827 x 1169), 255 where there is ink, 0 for paper.
	cv::Mat Render(TLayout layout, uint64_t seed) const;

private:
	std::vector<cv::Ptr<cv::freetype::FreeType2>> fonts;
};

} // namespace LayoutPages
