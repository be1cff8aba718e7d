#pragma once
// Synthetic photographs with text for the scene-text finder's tests and benchmarks: words drawn
// letter by letter with OpenCV's Hershey fonts on textured backgrounds, dark on light or light on
// dark, with every glyph's pixels labelled, optionally warped by a homography.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct CRenderedWord
{
	std::string Text;
	// The drawn letters' bounding rect in the scene.
	cv::Rect Box;
	// Light letters on a dark ground.
	bool IsLight = false;
	// The labels of its glyphs in CRenderedScene::Glyphs.
	std::vector<int> Glyphs;
};

struct CRenderedScene
{
	cv::Mat Gray;
	// CV_32S: 0 on the background, k > 0 on the pixels of glyph k.
	cv::Mat Glyphs;
	std::vector<CRenderedWord> Words;
	int GlyphCount = 0;
};

// A canvas of the size with a smooth texture of gray levels in [low, high].
CRenderedScene TexturedScene(cv::Size size, int low, int high, uint64_t seed);
// Draws a word at the baseline origin (Hershey simplex) in the ink level; returns its index. The
// letters of one word are drawn one by one, each glyph labelled on its own.
int DrawWord(CRenderedScene& scene, const std::string& text, cv::Point origin, double scale, int thickness,
             int ink, bool isLight);
// A filled rectangle of the level (a sign or a dark block) under later words.
void FillBlock(CRenderedScene& scene, const cv::Rect& block, int level);
// Clutter that is no text: lines, discs, rectangles and blobs of random levels.
void DrawClutter(CRenderedScene& scene, int count, uint64_t seed);
// The scene warped by the 3 x 3 matrix (labels by nearest neighbour), boxes recomputed from the
// glyph labels.
CRenderedScene Warped(const CRenderedScene& scene, const cv::Mat& homography);

// A 1280 x 960 street scene of the benchmarks: eight rows of dark words of four sizes, four letter
// heights apart, on a cluttered texture, the last two rows light on a dark block.
CRenderedScene LargeStreetScene(uint64_t seed);

// Random words of capitals and digits.
std::string RandomWord(uint64_t& state, int minLength, int maxLength);

} // namespace TestSupport
