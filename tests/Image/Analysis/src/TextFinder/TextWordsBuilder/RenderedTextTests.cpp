#include "TextWordsBuilderTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using TextWordsBuilderTests::CScene;
using CGraph = CTextWordsBuilder::CGraph;

// Black text lines rendered on white, each from its baseline's left end.
cv::Mat renderLines(const std::vector<std::pair<std::string, cv::Point>>& lines, cv::Size size)
{
	cv::Mat gray(size, CV_8U, cv::Scalar(255));
	for (const auto& [text, origin] : lines) {
		cv::putText(gray, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(0), 2, cv::LINE_8);
	}
	return gray;
}

// The letters of each word: growing, admitting neighbours, extending, filling gaps and collecting,
// as the word collection runs them on the pruned graph of one polarity.
std::vector<std::vector<int>> wordsOf(const cv::Mat& gray, bool fillGaps = true)
{
	const CScene scene(gray);
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CWordFragmentsGrid* grid = scene.Grid();
	const CPtr<CGraph> pruned = access.PrunedGraph(grid);
	const CPtr<CGraph> graph = pruned->MakeCleanCopy(true);
	access.BuildWords(graph.Ptr(), 0.75);
	access.AddInactive(graph.Ptr());
	for (int joined = -1; access.GrowOne(graph.Ptr(), joined);) {
		if (joined != -1) {
			access.AddInactive(graph.Ptr(), joined);
		}
	}
	if (fillGaps) {
		access.FillGaps(graph.Ptr(), grid);
	}
	CTextWordsBuilder::CComponents components;
	access.Collect(graph.Ptr(), components, false);
	std::vector<std::vector<int>> words;
	for (const CPtr<CGraph>& component : components) {
		words.emplace_back();
		for (int v = 0; v < component->GetNumberOfVertices(); v++) {
			words.back().push_back(component->GetVertexLetter(v)->RegionId);
		}
	}
	return words;
}

TEST(RenderedTextTests, WordsOfTextLines)
{
	struct CCase
	{
		const char* Name;
		std::vector<std::pair<std::string, cv::Point>> Lines;
		size_t Words;
		size_t GrownWords;
	};
	const CCase cases[] = {
	    {"one word", {{"WORDS", {20, 50}}}, 1, 1},
	    // Growing stops at the gap of two spaces; filling gaps joins the halves.
	    {"a row with a wide gap", {{"TEX  TURE", {20, 50}}}, 1, 2},
	    {"a gap of a word space", {{"TEX    TURE", {20, 50}}}, 2, 2},
	    {"two rows", {{"HOUSE", {20, 50}}, {"GARDEN", {20, 120}}}, 2, 2},
	};
	for (const CCase& testCase : cases) {
		const cv::Mat gray = renderLines(testCase.Lines, {320, 160});
		const std::vector<std::vector<int>> words = wordsOf(gray);
		EXPECT_EQ(words.size(), testCase.Words) << testCase.Name;
		EXPECT_EQ(wordsOf(gray), words) << testCase.Name;
		EXPECT_EQ(wordsOf(gray, false).size(), testCase.GrownWords) << testCase.Name;
	}
}

} // namespace
} // namespace Image
