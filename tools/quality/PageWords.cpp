/*
 * Reads a page's words and their boxes from a marked-up text file and finds the part of the page
 * with the most text. ReadPageWords scans for the page and word elements by plain string search
 * and throws on what it cannot use. DensestWindow scales the boxes to the image's pixels and
 * compares overlapping windows.
 */
#include "PageWords.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace QualityTraining {

namespace {

std::string unescaped(const std::string& text)
{
	// The ampersand comes last, so that "&amp;lt;" ends as "&lt;" and is not unescaped a second
	// time into "<".
	static const std::pair<const char*, const char*> entities[] = {
	    {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
	std::string result = text;
	for (const auto& [entity, character] : entities) {
		// The search goes on behind the character put in, so "&amp;amp;" becomes "&amp;" and no
		// further.
		for (size_t at = result.find(entity); at != std::string::npos;
		     at = result.find(entity, at + std::string(character).size())) {
			result.replace(at, std::string(entity).size(), character);
		}
	}
	return result;
}

// The number of the element's attribute `name="..."` between `begin` and `end`.
double attribute(const std::string& text, size_t begin, size_t end, const std::string& name,
                 const std::string& path)
{
	// The leading space keeps a longer name ending in this one from matching. A match behind the
	// end belongs to a later element, so the attribute counts as missing.
	const size_t at = text.find(" " + name + "=\"", begin);
	if (at == std::string::npos || at > end) {
		throw std::runtime_error("no " + name + " in the words of " + path);
	}
	try {
		// The 3 skips the space, the equals sign and the opening quote; stod stops by itself at
		// the closing quote.
		return std::stod(text.substr(at + name.size() + 3, end - at));
	} catch (const std::exception&) {
		throw std::runtime_error("no number in " + name + " in the words of " + path);
	}
}

} // namespace

CPageWords ReadPageWords(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::ostringstream content;
	content << file.rdbuf();
	const std::string text = content.str();
	const size_t page = text.find("<page ");
	if (!file || page == std::string::npos) {
		throw std::runtime_error("no page in the words of " + path);
	}
	const size_t pageEnd = text.find('>', page);
	CPageWords words;
	words.Width = attribute(text, page, pageEnd, "width", path);
	words.Height = attribute(text, page, pageEnd, "height", path);
	for (size_t at = text.find("<word ", pageEnd); at != std::string::npos;
	     at = text.find("<word ", at + 1)) {
		const size_t open = text.find('>', at);
		const size_t close = text.find("</word>", at);
		// When the opening tag lacks its own ">", the search finds the one of "</word>", which
		// lies behind close.
		if (open == std::string::npos || close == std::string::npos || close < open) {
			throw std::runtime_error("a word without its end in " + path);
		}
		const double left = attribute(text, at, open, "xMin", path);
		const double top = attribute(text, at, open, "yMin", path);
		const double right = attribute(text, at, open, "xMax", path);
		const double bottom = attribute(text, at, open, "yMax", path);
		words.Words.push_back({cv::Rect2d(left, top, right - left, bottom - top),
		                       unescaped(text.substr(open + 1, close - open - 1))});
	}
	return words;
}

CReadWindow DensestWindow(const CPageWords& words, cv::Size image)
{
	const double scale = words.Width > 0 ? image.width / words.Width : 1;
	const cv::Size size(image.width / 3, image.height / 4);
	CReadWindow best;
	size_t bestCharacters = 0;
	for (int row = 0; row <= 9; row++) {
		for (int column = 0; column <= 8; column++) {
			// The window is 4 twelfths wide and 3 high and moves by one twelfth, so column 8 and
			// row 9 end at the image's edge. An image of 1200 x 1600 gets windows of 400 x 400.
			const cv::Rect window(column * image.width / 12, row * image.height / 12, size.width,
			                      size.height);
			std::string text;
			size_t characters = 0;
			for (const CPageWord& word : words.Words) {
				const cv::Rect2d box(word.Box.x * scale, word.Box.y * scale, word.Box.width * scale,
				                     word.Box.height * scale);
				// Only words wholly inside count, as a word cut by the edge could not be read in
				// full.
				if ((box & cv::Rect2d(window)) == box) {
					text += (text.empty() ? "" : " ") + word.Text;
					characters += word.Text.size();
				}
			}
			// On a tie the earlier window stays, the upper one first and then the one further
			// left.
			if (characters > bestCharacters) {
				bestCharacters = characters;
				best = {window, text};
			}
		}
	}
	return best;
}

} // namespace QualityTraining
