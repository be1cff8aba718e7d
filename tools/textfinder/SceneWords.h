#pragma once
// The scene-text finder run on a photograph, its words as quadrangles, and the matching of found words
// against annotated ones that the evaluations score.

#include <TextOnNaturalScenesFinder.h>

#include <opencv2/core.hpp>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TextClassifiers {

using CQuad = std::array<cv::Point2f, 4>;

struct CFoundWord
{
	CQuad Quad;
	// Light letters on a dark ground.
	bool IsInverted = false;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine UpperSupplBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine LowerSupplBaseLine;
};

struct CSceneWords
{
	std::vector<CFoundWord> Words;
	Image::CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult LettersQuality;
};

// The full search on a colour (BGR) or gray image with the parameters; the classifiers come from the
// patterns manager.
CSceneWords FindSceneWords(const cv::Mat& image, const Image::ITextOnNaturalScenesFinderParams* params);

// The found words' quadrangles with the word boxes' margin taken off (every edge moved inward by it),
// so that they hold their letters as tightly as boxed words do: what the evaluations match.
std::vector<CQuad> LetterQuadsOf(const CSceneWords& found);

// A convex quadrangle with every edge moved inward by the distance.
CQuad ShrunkQuad(const CQuad& quad, double distance);

// Intersection over union of two convex quadrangles.
double QuadOverlap(const CQuad& first, const CQuad& second);

// An annotated word with the line it stands on; the words of a line follow each other in reading order.
struct CAnnotatedWord
{
	CQuad Quad;
	int Line = 0;
};

struct CMatchCounts
{
	int Annotated = 0;
	int Found = 0;
	int MatchedAnnotated = 0;
	int MatchedFound = 0;

	void Add(const CMatchCounts& other);
	double Recall() const;
	double Precision() const;
	double FMeasure() const;
};

// Found boxes paired with annotated words, the most overlapping pair first, while their overlap (the
// intersection over the union) is at least the least one. The finder joins the words of a line that
// stand less than about half a letter height apart, so a found box pairs with one word or with a run of
// neighbouring words of one line (their hull); it finds every word of the run.
CMatchCounts MatchWords(const std::vector<CQuad>& found, const std::vector<CAnnotatedWord>& annotated,
                        double leastOverlap = 0.5);

// Words boxed by hand: a JSON object of image file names, each with a list of {"text", "line", "box":
// [left, top, right, bottom]} in reading order, the boxes as quadrangles clockwise from the top left.
// A file that does not read so is std::runtime_error.
std::map<std::string, std::vector<CAnnotatedWord>> ReadAnnotatedWords(const std::filesystem::path& file);

} // namespace TextClassifiers
