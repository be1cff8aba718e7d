/*
 * Draws random words of eleven writing classes as a single line or a page, with the box of each
 * word and line as ground truth. The table in scripts() lists each class's font files and
 * alphabets, and the constructor loads the installed fonts in the same order, so a class number
 * indexes both. rendered() seeds one random stream, makes the paper, has words() invent the text
 * and drawLine() gather its ink in a mask, and at last paints the mask onto the paper and degrades
 * the image. Since the steps share that stream, adding, removing or moving a draw changes what a
 * seed yields.
 */
#include "WritingRenderer.h"

#include "RenderShared.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace TextRender {

namespace {

struct CFace
{
	std::string File;
	int Index; // the face in a collection
};

// Both ends belong to the range: 0x05D0 to 0x05EA holds 27 characters.
struct CRange
{
	char32_t First;
	char32_t Last;
};

// One alphabet: its letters, the signs that may follow a letter, and the distance from a small
// letter to its capital (0: no capitals).
struct CAlphabet
{
	std::vector<CRange> Letters;
	std::vector<CRange> Signs;
	double SignChance = 0;
	char32_t CapitalOffset = 0;
	int ShortestWord = 2;
	int LongestWord = 9;
};

// A script's position in the table is its class number. A script without alphabets gets numbers
// instead of words.
struct CScript
{
	const char* Name;
	std::vector<CFace> Faces;
	std::vector<CAlphabet> Alphabets; // a line takes one
};

const char* const noto = "/usr/share/fonts/truetype/noto/";
const char* const cjk = "/usr/share/fonts/opentype/noto/";
const char* const dejavu = "/usr/share/fonts/truetype/dejavu/";

std::string path(const char* folder, const char* file)
{
	return std::string(folder) + file;
}

const std::vector<CScript>& scripts()
{
	// Built once, on the first call. The order must stay that of the class numbers, and the table
	// must hold WritingClassCount entries, because WritingClassName checks against that constant
	// and then indexes the table.
	static const std::vector<CScript> table = [] {
		const auto faces = [](const char* folder, std::initializer_list<const char*> files, int index = 0) {
			std::vector<CFace> result;
			for (const char* file : files) {
				result.push_back({path(folder, file), index});
			}
			return result;
		};
		const auto join = [](std::vector<CFace> first, const std::vector<CFace>& second) {
			first.insert(first.end(), second.begin(), second.end());
			return first;
		};
		const std::vector<CFace> latinFaces = join(
		    faces(dejavu, {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"}),
		    faces(noto, {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Italic.ttf",
		                 "NotoSerif-Regular.ttf", "NotoSerif-Bold.ttf"}));
		// Collections of Japanese, Korean and Chinese faces: 0 is the Japanese one, 1 the Korean one.
		const auto cjkFaces = [&](int index) {
			return faces(cjk,
			             {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", "NotoSerifCJK-Regular.ttc",
			              "NotoSerifCJK-Bold.ttc"},
			             index);
		};
		std::vector<CScript> result;
		result.push_back({"arabic",
		                  faces(noto, {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf",
		                               "NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf",
		                               "NotoKufiArabic-Regular.ttf"}),
		                  {{{{0x0627, 0x063A}, {0x0641, 0x064A}}, {}, 0, 0, 2, 8}}});
		result.push_back({"armenian",
		                  join(faces(noto, {"NotoSansArmenian-Regular.ttf", "NotoSansArmenian-Bold.ttf",
		                                    "NotoSerifArmenian-Regular.ttf", "NotoSerifArmenian-Bold.ttf"}),
		                       faces(dejavu, {"DejaVuSans.ttf"})),
		                  {{{{0x0561, 0x0586}}, {}, 0, 0x30, 2, 9}}});
		result.push_back({"bangla",
		                  faces(noto, {"NotoSansBengali-Regular.ttf", "NotoSansBengali-Bold.ttf",
		                               "NotoSerifBengali-Regular.ttf", "NotoSerifBengali-Bold.ttf"}),
		                  {{{{0x0985, 0x098C}, {0x0995, 0x09A8}, {0x09AA, 0x09B0}, {0x09B6, 0x09B9}},
		                    {{0x09BE, 0x09C2}, {0x09C7, 0x09C8}, {0x09CB, 0x09CC}},
		                    0.4,
		                    0,
		                    2,
		                    7}}});
		result.push_back({"burmese",
		                  faces(noto, {"NotoSansMyanmar-Regular.ttf", "NotoSansMyanmar-Bold.ttf",
		                               "NotoSerifMyanmar-Regular.ttf", "NotoSerifMyanmar-Bold.ttf"}),
		                  {{{{0x1000, 0x1020}}, {{0x102B, 0x1032}, {0x1036, 0x1038}}, 0.4, 0, 2, 7}}});
		// Three alphabets, so a line is wholly Latin, Cyrillic or Greek. The Greek ranges skip
		// 0x03C2, the final sigma, which has no capital 0x20 below it.
		result.push_back({"cgl",
		                  latinFaces,
		                  {{{{U'a', U'z'}}, {}, 0, 0x20, 2, 10},
		                   {{{0x0430, 0x044F}}, {}, 0, 0x20, 2, 10},
		                   {{{0x03B1, 0x03C1}, {0x03C3, 0x03C9}}, {}, 0, 0x20, 2, 10}}});
		result.push_back({"cj",
		                  cjkFaces(0),
		                  {{{{0x4E00, 0x7FFF}}, {}, 0, 0, 3, 12},
		                   {{{0x4E00, 0x7FFF}, {0x3041, 0x3093}, {0x30A1, 0x30F3}}, {}, 0, 0, 3, 12}}});
		result.push_back({"georgian",
		                  join(faces(noto, {"NotoSansGeorgian-Regular.ttf", "NotoSansGeorgian-Bold.ttf",
		                                    "NotoSerifGeorgian-Regular.ttf", "NotoSerifGeorgian-Bold.ttf"}),
		                       faces(dejavu, {"DejaVuSans.ttf"})),
		                  {{{{0x10D0, 0x10F0}}, {}, 0, 0, 2, 9}}});
		result.push_back({"hebrew",
		                  join(faces(noto, {"NotoSansHebrew-Regular.ttf", "NotoSansHebrew-Bold.ttf",
		                                    "NotoSerifHebrew-Regular.ttf", "NotoSerifHebrew-Bold.ttf",
		                                    "NotoRashiHebrew-Regular.ttf"}),
		                       faces(dejavu, {"DejaVuSans.ttf"})),
		                  {{{{0x05D0, 0x05EA}}, {}, 0, 0, 2, 8}}});
		result.push_back({"korean", cjkFaces(1), {{{{0xAC00, 0xD7A3}}, {}, 0, 0, 1, 5}}});
		result.push_back(
		    {"thai",
		     faces(noto, {"NotoSansThai-Regular.ttf", "NotoSansThai-Bold.ttf", "NotoSerifThai-Regular.ttf",
		                  "NotoSerifThai-Bold.ttf", "NotoLoopedThai-Regular.ttf"}),
		     {{{{0x0E01, 0x0E2E}, {0x0E40, 0x0E44}},
		       {{0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4C}},
		       0.35,
		       0,
		       3,
		       10}}});
		// With no alphabets here, words() calls number() for every item.
		result.push_back({"numeric", latinFaces, {}});
		return result;
	}();
	return table;
}

// Writes one to three bytes, enough for code points up to 0xFFFF; the highest in the table is
// 0xD7A3. For example, 0x05D0 becomes the bytes D7 90. A range beyond 0xFFFF would need a
// four-byte branch.
void appendUtf8(std::string& text, char32_t c)
{
	if (c < 0x80) {
		text += static_cast<char>(c);
	} else if (c < 0x800) {
		text += static_cast<char>(0xC0 | (c >> 6));
		text += static_cast<char>(0x80 | (c & 0x3F));
	} else {
		text += static_cast<char>(0xE0 | (c >> 12));
		text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
		text += static_cast<char>(0x80 | (c & 0x3F));
	}
}

// Chooses evenly among the characters, not among the ranges, so a long range is chosen more often
// than a short one. The Arabic ranges hold 20 and 10 characters: index 23 passes the first, leaves
// 3 and gives 0x0644. The ranges must not be empty.
char32_t pick(const std::vector<CRange>& ranges, CRandom& random)
{
	int count = 0;
	for (const CRange& range : ranges) {
		count += static_cast<int>(range.Last - range.First) + 1;
	}
	int index = random.Int(0, count - 1);
	for (const CRange& range : ranges) {
		const int size = static_cast<int>(range.Last - range.First) + 1;
		if (index < size) {
			return range.First + static_cast<char32_t>(index);
		}
		index -= size;
	}
	// Not reached while the index is below the count, since the sizes of the ranges add up to it.
	return ranges.back().Last;
}

// The length counts letters only; signs come on top, so a Thai word of ten letters can have up to
// twenty code points.
std::string word(const CAlphabet& alphabet, CRandom& random)
{
	std::string text;
	// A quarter of the words in alphabets with capitals begin with one, and 0.3 of those, 7.5
	// percent of all, are capitals throughout. Alphabets without capitals skip both draws.
	const bool capital = alphabet.CapitalOffset != 0 && random.Chance(0.25);
	const bool allCapitals = capital && random.Chance(0.3);
	for (int i = random.Int(alphabet.ShortestWord, alphabet.LongestWord); i > 0; i--) {
		char32_t letter = pick(alphabet.Letters, random);
		// The text is empty only before the first letter, which is how a merely capitalised word
		// changes that letter alone.
		if (allCapitals || (capital && text.empty())) {
			letter -= alphabet.CapitalOffset;
		}
		appendUtf8(text, letter);
		if (!alphabet.Signs.empty() && random.Chance(alphabet.SignChance)) {
			appendUtf8(text, pick(alphabet.Signs, random));
		}
	}
	return text;
}

// Numbers as documents write them: amounts, dates, telephone numbers, plain counts.
std::string number(CRandom& random)
{
	const auto digits = [&](int count) {
		std::string text;
		for (int i = 0; i < count; i++) {
			text += static_cast<char>('0' + random.Int(0, 9));
		}
		return text;
	};
	// 3 and 4 both reach the default, so plain counts come twice as often as each of the other
	// forms.
	switch (random.Int(0, 4)) {
	case 0:
		return digits(random.Int(1, 6)) + (random.Chance(0.5) ? "." : ",") + digits(2);
	case 1:
		return digits(2) + "." + digits(2) + "." + digits(random.Chance(0.5) ? 4 : 2);
	case 2:
		return (random.Chance(0.5) ? "+" : "") + digits(random.Int(1, 3)) + "-" + digits(3) + "-" + digits(4);
	default:
		return digits(random.Int(2, 9));
	}
}

std::vector<std::string> words(int writingClass, int count, CRandom& random)
{
	const CScript& script = scripts()[static_cast<size_t>(writingClass)];
	std::vector<std::string> result;
	// Chosen once for the whole call, so the words of a line share an alphabet. The pointer leads
	// into the static table and stays valid.
	const CAlphabet* alphabet = script.Alphabets.empty() ? nullptr : &random.Pick(script.Alphabets);
	for (int i = 0; i < count; i++) {
		result.push_back(alphabet == nullptr ? number(random) : word(*alphabet, random));
	}
	return result;
}

} // namespace

const char* WritingClassName(int writingClass)
{
	if (writingClass < 0 || writingClass >= WritingClassCount) {
		throw std::out_of_range("no such writing class: " + std::to_string(writingClass));
	}
	return scripts()[static_cast<size_t>(writingClass)].Name;
}

CWritingRenderer::CWritingRenderer()
{
	for (const CScript& script : scripts()) {
		// Added before any file is looked for, so that the position in `faces` remains the class
		// number.
		std::vector<cv::Ptr<cv::freetype::FreeType2>>& own = faces.emplace_back();
		for (const CFace& face : script.Faces) {
			// Missing files are skipped; a class needs only one installed face. Which faces are
			// installed therefore affects which one a seed picks.
			if (std::filesystem::exists(face.File)) {
				own.push_back(cv::freetype::createFreeType2());
				own.back()->loadFontData(face.File, face.Index);
			}
		}
		if (own.empty()) {
			throw std::runtime_error(std::string("no face of the writing class ") + script.Name +
			                         " is installed (fonts-noto-core, fonts-noto-cjk)");
		}
	}
}

// Draws each word on a canvas of its own, crops it to its ink and merges it into the mask, so the
// boxes enclose the ink rather than the advance width. The pen's x is the left edge of the next
// word's ink, its y the baseline. Words go from left to right in list order in every script.
void CWritingRenderer::drawLine(cv::freetype::FreeType2& face, const std::vector<std::string>& text, int size,
                                cv::Point pen, cv::Mat& ink, CSample& sample) const
{
	CTextLine line;
	line.FirstWord = static_cast<int>(sample.Words.size());
	cv::Rect lineBox;
	cv::Mat canvas;
	cv::Mat scratch;
	for (const std::string& item : text) {
		int baseline = 0;
		const cv::Size extent = face.getTextSize(item, size, -1, &baseline);
		// Room on every side: marks and swashes reach past the advance box.
		canvas = cv::Mat::zeros(cv::Size(extent.width + 2 * size + 8, 3 * size + 8), CV_8UC3);
		// At size 20 the canvas is 68 rows high with the baseline at row 44, leaving 24 rows
		// beneath it.
		const cv::Point origin(size + 4, 2 * size + 4);
		// FreeType draws on colour images only.
		face.putText(canvas, item, origin, size, cv::Scalar(255, 255, 255), -1, cv::LINE_AA, true);
		cv::extractChannel(canvas, scratch, 0);
		const cv::Rect drawn = cv::boundingRect(scratch);
		// A word that left no ink is not recorded, and the pen stays where it is.
		if (drawn.empty()) {
			continue;
		}
		// Moves the ink from the canvas's baseline to the pen's. With the pen at y 100, the origin
		// at 44 and the ink's top at row 30, the box begins at 86. Clipping to the image changes
		// the box's size exactly when part of the word would fall outside.
		const cv::Rect box = cv::Rect(pen.x, pen.y - origin.y + drawn.y, drawn.width, drawn.height) &
		                     cv::Rect(cv::Point(), ink.size());
		if (box.width != drawn.width || box.height != drawn.height) {
			break; // the line is full
		}
		cv::Mat destination = ink(box);
		// The destination is a view into the mask. Taking the maximum keeps ink already there
		// where boxes of neighbouring lines overlap; a plain copy would erase it with the canvas's
		// black.
		cv::max(destination, scratch(drawn), destination);
		sample.Words.push_back({item, QuadOf(box), 0, 0});
		lineBox = lineBox.empty() ? box : (lineBox | box);
		// The gap between words is 0.35 of the size, 7 pixels at size 20.
		pen.x += drawn.width + static_cast<int>(std::lround(size * 0.35));
	}
	line.WordCount = static_cast<int>(sample.Words.size()) - line.FirstWord;
	// If not even the first word fitted, no line is recorded, so every listed line has a word and
	// a box.
	if (line.WordCount > 0) {
		line.Quad = QuadOf(lineBox);
		sample.Lines.push_back(line);
	}
}

CSample CWritingRenderer::rendered(int writingClass, uint64_t seed, bool page) const
{
	// Must come before the class is used as an index below, as it throws for one out of range.
	WritingClassName(writingClass); // checks the class
	// The product wraps modulo 2^64, which is harmless for unsigned numbers. Adding the class
	// gives the same seed a different stream in each class.
	CRandom random(seed * 0x9E3779B97F4A7C15ULL + 0x5157 + static_cast<uint64_t>(writingClass));
	cv::freetype::FreeType2& face = *random.Pick(faces[static_cast<size_t>(writingClass)]);
	const int size = page ? random.Int(14, 30) : random.Int(10, 56);
	const int lineCount = page ? random.Int(8, 14) : 1;
	const double spacing = random.Uniform(1.5, 2.0);
	const int margin = size;
	// With size 20, spacing 1.5 and 10 lines, a page is 340 pixels high and its last baseline lies
	// at 320, one margin above the lower edge.
	const cv::Size imageSize =
	    page ? cv::Size(random.Int(600, 900), static_cast<int>(2 * margin + lineCount * spacing * size))
	         : cv::Size(random.Int(10, 16) * size, 3 * size);
	const bool darkPaper = random.Chance(0.15);
	CSample sample;
	sample.Image = darkPaper ? Texture(imageSize, random, 10, 70) : Texture(imageSize, random, 170, 255);
	sample.GlyphMask = cv::Mat::zeros(imageSize, CV_8UC1);
	for (int l = 0; l < lineCount; l++) {
		const int baseline =
		    page ? margin + static_cast<int>(std::lround((l + 1) * spacing * size)) : 2 * size;
		// A page line asks for 14 words, and drawLine leaves out those from the first that does
		// not fit.
		drawLine(face, words(writingClass, page ? 14 : random.Int(2, 7), random), size,
		         cv::Point(margin / 2 + random.Int(0, margin / 2), baseline), sample.GlyphMask, sample);
	}
	// Paint needs the mask's soft edges, so the threshold that makes it strictly 0 or 255 follows.
	// Degrade then gets only the image and leaves the mask as drawn.
	Paint(sample.Image, sample.GlyphMask, Contrasting(cv::mean(sample.Image), random));
	cv::threshold(sample.GlyphMask, sample.GlyphMask, 127, 255, cv::THRESH_BINARY);
	Degrade(sample.Image, random);
	return sample;
}

CSample CWritingRenderer::RenderLine(int writingClass, uint64_t seed) const
{
	return rendered(writingClass, seed, false);
}

CSample CWritingRenderer::RenderPage(int writingClass, uint64_t seed) const
{
	return rendered(writingClass, seed, true);
}

} // namespace TextRender
