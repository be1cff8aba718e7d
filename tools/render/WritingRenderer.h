#pragma once
// Text in the writing systems the writing-type network tells apart, for its training and tests:
// random words of each script's letters (and its combining signs) drawn whole, so that HarfBuzz
// shapes joined and combining scripts as a reader sees them, in Debian's Noto faces (fonts-noto-core,
// fonts-noto-cjk) and DejaVu. Deterministic from a seed.
//
// Classes, as the network numbers them: 0 Arabic, 1 Armenian, 2 Bangla, 3 Burmese, 4 Cyrillic, Greek
// and Latin, 5 Chinese and Japanese, 6 Georgian, 7 Hebrew, 8 Korean, 9 Thai, 10 digits.

#include "TextRenderer.h"

#include <opencv2/freetype.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace TextRender {

constexpr int WritingClassCount = 11;

// The class's lower-case name ("arabic", "cgl", "numeric", ...); std::out_of_range for another one.
const char* WritingClassName(int writingClass);

class CWritingRenderer
{
public:
	// std::runtime_error when a class has no installed face.
	CWritingRenderer();

	// One line of two to seven words, 10 to 56 pixels high, on paper or card, with its margin; the
	// words and the line in the sample's lists (no glyphs).
	CSample RenderLine(int writingClass, uint64_t seed) const;
	// A page of eight to fourteen lines of body text, every line's words in the sample's lists.
	CSample RenderPage(int writingClass, uint64_t seed) const;

private:
	std::vector<std::vector<cv::Ptr<cv::freetype::FreeType2>>> faces; // per class

	// Draws one line of words starting at the pen into the ink mask and adds its words and the line
	// to the sample.
	void drawLine(cv::freetype::FreeType2& face, const std::vector<std::string>& words, int size,
	              cv::Point pen, cv::Mat& ink, CSample& sample) const;
	CSample rendered(int writingClass, uint64_t seed, bool page) const;
};

} // namespace TextRender
