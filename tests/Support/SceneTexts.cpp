/*
 * Paints gray canvases with labelled text, drawing its randomness from seeds that the caller
 * gives. Ink goes into the gray picture and a glyph number into a label map of the same size, so a
 * word's box can be measured again from its labels after a warp. Background, clutter and blocks
 * touch only the gray picture and have to be drawn before the words they lie under.
 */
#include "SceneTexts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace TestSupport {

namespace {

// A small deterministic generator (SplitMix64): the same seed draws the same scene on every machine.
uint64_t next(uint64_t& state)
{
	uint64_t z = (state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

// Both ends are included: for -6 and 6 the remainder by 13 is 0 to 12, giving -6 to 6. The range
// must hold at least one value, since high equal to low - 1 would divide by zero.
int uniform(uint64_t& state, int low, int high)
{
	return low + static_cast<int>(next(state) % static_cast<uint64_t>(high - low + 1));
}

// Joins the bounding rects of the word's labels, looking at the whole label map for each. A word
// without glyphs, such as one of spaces, gets an empty box.
void updateBox(CRenderedScene& scene, CRenderedWord& word)
{
	cv::Rect box;
	for (const int glyph : word.Glyphs) {
		const cv::Rect glyphBox = cv::boundingRect(scene.Glyphs == glyph);
		box = box.area() == 0 ? glyphBox : (box | glyphBox);
	}
	word.Box = box;
}

} // namespace

CRenderedScene TexturedScene(cv::Size size, int low, int high, uint64_t seed)
{
	// The grid has about one level per 40 pixels, with two spare so that small canvases still have
	// something to interpolate: 1280 x 960 gives 34 x 26.
	uint64_t state = seed;
	// Coarse random levels smoothly enlarged, plus a little fine grain.
	cv::Mat coarse(size.height / 40 + 2, size.width / 40 + 2, CV_32F);
	for (int y = 0; y < coarse.rows; y++) {
		for (int x = 0; x < coarse.cols; x++) {
			coarse.at<float>(y, x) = static_cast<float>(uniform(state, low, high));
		}
	}
	cv::Mat smooth;
	cv::resize(coarse, smooth, size, 0, 0, cv::INTER_CUBIC);
	cv::Mat grain(size, CV_32F);
	for (int y = 0; y < size.height; y++) {
		for (int x = 0; x < size.width; x++) {
			grain.at<float>(y, x) = static_cast<float>(uniform(state, -6, 6));
		}
	}
	CRenderedScene scene;
	cv::Mat levels = smooth + grain;
	levels.convertTo(scene.Gray, CV_8U);
	// Cubic interpolation overshoots and the grain adds up to 6 either way, so the levels are cut
	// back to the promised range.
	scene.Gray = cv::max(cv::min(scene.Gray, high), low);
	scene.Glyphs = cv::Mat(size, CV_32S, cv::Scalar(0));
	return scene;
}

// The light flag is only recorded with the word; the ink is what decides how it looks.
int DrawWord(CRenderedScene& scene, const std::string& text, cv::Point origin, double scale, int thickness,
             int ink, bool isLight)
{
	CRenderedWord word{text, {}, isLight, {}};
	int x = origin.x;
	for (const char letter : text) {
		const std::string glyph(1, letter);
		int baseline = 0;
		const cv::Size size = cv::getTextSize(glyph, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
		if (letter != ' ') {
			// Each letter gets its own mask, so ink and label cover exactly the same pixels. The
			// unsmoothed line type matters: faint edge pixels would otherwise take full ink, as
			// any nonzero mask value counts.
			cv::Mat mask(scene.Gray.size(), CV_8U, cv::Scalar(0));
			cv::putText(mask, glyph, {x, origin.y}, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255),
			            thickness, cv::LINE_8);
			scene.Gray.setTo(ink, mask);
			scene.Glyphs.setTo(++scene.GlyphCount, mask);
			word.Glyphs.push_back(scene.GlyphCount);
		}
		// A space moves the pen too but uses up no label.
		x += size.width + std::max(1, thickness);
	}
	updateBox(scene, word);
	scene.Words.push_back(word);
	return static_cast<int>(scene.Words.size()) - 1;
}

// The block must lie inside the canvas, or OpenCV throws. Labels under it stay as they were.
void FillBlock(CRenderedScene& scene, const cv::Rect& block, int level)
{
	scene.Gray(block).setTo(level);
}

void DrawClutter(CRenderedScene& scene, int count, uint64_t seed)
{
	uint64_t state = seed;
	const int width = scene.Gray.cols;
	const int height = scene.Gray.rows;
	for (int i = 0; i < count; i++) {
		const cv::Point at(uniform(state, 0, width - 1), uniform(state, 0, height - 1));
		const cv::Scalar level(uniform(state, 0, 255));
		switch (uniform(state, 0, 3)) {
		case 0:
			cv::line(scene.Gray, at, {at.x + uniform(state, -120, 120), at.y + uniform(state, -120, 120)},
			         level, uniform(state, 1, 6));
			break;
		case 1:
			cv::circle(scene.Gray, at, uniform(state, 3, 40), level, cv::FILLED);
			break;
		case 2:
			cv::rectangle(scene.Gray, cv::Rect(at.x, at.y, uniform(state, 4, 150), uniform(state, 4, 90)),
			              level, cv::FILLED);
			break;
		default:
			cv::ellipse(scene.Gray, at, {uniform(state, 5, 60), uniform(state, 2, 20)},
			            uniform(state, 0, 180), 0, 360, level, uniform(state, 1, 3));
		}
	}
}

CRenderedScene Warped(const CRenderedScene& scene, const cv::Mat& homography)
{
	CRenderedScene result = scene;
	cv::warpPerspective(scene.Gray, result.Gray, homography, scene.Gray.size(), cv::INTER_LINEAR,
	                    cv::BORDER_REPLICATE);
	// Labels are numbers, not levels: blending 3 and 5 would give 4, another glyph.
	cv::warpPerspective(scene.Glyphs, result.Glyphs, homography, scene.Glyphs.size(), cv::INTER_NEAREST,
	                    cv::BORDER_CONSTANT, cv::Scalar(0));
	for (CRenderedWord& word : result.Words) {
		updateBox(result, word);
	}
	return result;
}

CRenderedScene LargeStreetScene(uint64_t seed)
{
	CRenderedScene scene = TexturedScene({1280, 960}, 140, 250, seed);
	DrawClutter(scene, 120, seed + 1);
	// Filled after the clutter to cover it. It spans y from 640 to 900, under the baselines 690
	// and 790 of the two light rows.
	FillBlock(scene, {60, 640, 1100, 260}, 30);
	uint64_t state = seed + 4;
	for (int row = 0; row < 8; row++) {
		const bool light = row >= 6;
		// Scales run 0.8, 1.1, 1.4, 1.7 and repeat after four rows.
		const double scale = 0.8 + 0.3 * (row % 4);
		int x = 80;
		for (int w = 0; w < 6 && x < 1100; w++) {
			const int index = DrawWord(scene, RandomWord(state, 3, 7), {x, 90 + 100 * row}, scale,
			                           2 + row % 2, light ? 235 : 20, light);
			x = scene.Words[index].Box.br().x + 4 * scene.Words[index].Box.height;
		}
	}
	return scene;
}

std::string RandomWord(uint64_t& state, int minLength, int maxLength)
{
	static const char letters[] = "ABCDEFGHKLMNOPRSTUVWXYZ0123456789";
	std::string word;
	const int length = uniform(state, minLength, maxLength);
	for (int i = 0; i < length; i++) {
		// The array size counts the closing null as well, so 33 characters give size 34 and a last
		// index of 32.
		word += letters[uniform(state, 0, static_cast<int>(sizeof(letters)) - 2)];
	}
	return word;
}

} // namespace TestSupport
