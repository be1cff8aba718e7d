/*
 * Turns one rendered sample into a JSON object, written to the stream piece by piece without a
 * JSON library. WriteGroundTruth sends each string through JsonString and each quadrangle through
 * one of two formatters: two decimals, or whole numbers for pages and fields. Glyphs, words and
 * lines are written for each sample, even as empty lists; the later sections appear only when the
 * sample has cards, keypoints or pages.
 */
#include "GroundTruth.h"

#include <cmath>
#include <cstdio>

namespace TextRender {

namespace {

std::string quad(const CQuad& corners)
{
	std::string result = "[";
	for (size_t i = 0; i < corners.size(); i++) {
		char point[64];
		// snprintf stops at the buffer's end, so a huge coordinate is cut short and cannot overrun
		// it.
		std::snprintf(point, sizeof(point), "%s%.2f, %.2f", i == 0 ? "" : ", ", corners[i].x, corners[i].y);
		result += point;
	}
	return result + "]";
}

// Whole numbers, as train-id's markup takes them.
std::string wholeQuad(const CQuad& corners)
{
	std::string result = "[";
	for (size_t i = 0; i < corners.size(); i++) {
		// lround takes halves away from zero: 12.5 becomes 13.
		result += (i == 0 ? "" : ", ") + std::to_string(std::lround(corners[i].x)) + ", " +
		          std::to_string(std::lround(corners[i].y));
	}
	return result + "]";
}

} // namespace

std::string JsonString(const std::string& text)
{
	std::string result = "\"";
	for (const char c : text) {
		if (c == '"' || c == '\\') {
			result += '\\';
			result += c;
		} else if (static_cast<unsigned char>(c) < 0x20) {
			char escaped[8];
			std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
			result += escaped;
		} else {
			result += c;
		}
	}
	return result + "\"";
}

void WriteGroundTruth(std::ostream& out, const CSample& sample, const std::string& imageName,
                      const std::string& maskName)
{
	out << "{\"image\": " << JsonString(imageName) << ", \"mask\": " << JsonString(maskName)
	    << ", \"width\": " << sample.Image.cols << ", \"height\": " << sample.Image.rows
	    << ",\n \"glyphs\": [";
	for (size_t i = 0; i < sample.Glyphs.size(); i++) {
		out << (i == 0 ? "" : ", ") << "{\"text\": " << JsonString(sample.Glyphs[i].Text)
		    << ", \"quad\": " << quad(sample.Glyphs[i].Quad) << "}";
	}
	out << "],\n \"words\": [";
	for (size_t i = 0; i < sample.Words.size(); i++) {
		// A word names its glyphs by first index and count, so the glyph list must keep its order.
		const CWord& word = sample.Words[i];
		out << (i == 0 ? "" : ", ") << "{\"text\": " << JsonString(word.Text)
		    << ", \"quad\": " << quad(word.Quad) << ", \"glyphs\": [" << word.FirstGlyph << ", "
		    << word.GlyphCount << "]}";
	}
	out << "],\n \"lines\": [";
	for (size_t i = 0; i < sample.Lines.size(); i++) {
		const CTextLine& line = sample.Lines[i];
		out << (i == 0 ? "" : ", ") << "{\"quad\": " << quad(line.Quad) << ", \"words\": [" << line.FirstWord
		    << ", " << line.WordCount << "]}";
	}
	out << "]";
	if (!sample.Cards.empty()) {
		out << ",\n \"cards\": [";
		for (size_t i = 0; i < sample.Cards.size(); i++) {
			out << (i == 0 ? "" : ", ") << quad(sample.Cards[i]);
		}
		out << "], \"touching\": [";
		for (size_t i = 0; i < sample.TouchingCards.size(); i++) {
			out << (i == 0 ? "" : ", ") << "[" << sample.TouchingCards[i].first << ", "
			    << sample.TouchingCards[i].second << "]";
		}
		out << "]";
	}
	if (!sample.Keypoints.empty()) {
		out << ",\n \"keypoints\": [";
		for (size_t i = 0; i < sample.Keypoints.size(); i++) {
			char point[64];
			std::snprintf(point, sizeof(point), "%s%.2f, %.2f", i == 0 ? "" : ", ", sample.Keypoints[i].x,
			              sample.Keypoints[i].y);
			out << point;
		}
		out << "]";
	}
	if (!sample.Pages.empty()) {
		out << ",\n \"pages\": [";
		for (size_t i = 0; i < sample.Pages.size(); i++) {
			out << (i == 0 ? "" : ", ") << wholeQuad(sample.Pages[i]);
		}
		out << "],\n \"fields\": [";
		// One flag spans both loops, because a field may have several lines or none and its index
		// cannot tell where a comma belongs.
		bool first = true;
		for (const CCardField& field : sample.Fields) {
			for (const CQuad& line : field.Lines) {
				out << (first ? "" : ", ") << "{\"name\": " << JsonString(field.Name)
				    << ", \"page\": 0, \"polygon\": " << wholeQuad(line) << "}";
				first = false;
			}
		}
		out << "]";
	}
	// No newline or comma follows; the caller separates the entries.
	out << "}";
}

} // namespace TextRender
