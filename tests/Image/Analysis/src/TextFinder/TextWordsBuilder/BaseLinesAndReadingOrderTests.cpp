#include "TextWordsBuilderTestAccess.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace Image {
namespace {

using Cobalt::GeometryOld::CHomogeneousPoint;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::CScene;
using CWordArray = LObj::CArray<CPtr<const CTextWordFragment>>;

// A word of the given height around the centre, along the x axis, 20 wide.
CPtr<const CTextWordFragment> wordAt(double x, double y, double height = 20)
{
	CPtr<CTextWordFragment> word(new CTextWordFragment);
	word->Center = CFPoint(x, y);
	word->CentralLine = {0, 1, -y};
	word->Frame = Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation(0, 1, CFPoint(x, y));
	word->RectInFrame = CFRect(-10, -height / 2, 10, height / 2);
	word->MeanLetterHeight = height;
	word->AreParametersCalculated = true;
	return word;
}

// The words' centres, in their order.
std::vector<std::pair<double, double>> centres(const CWordArray& words)
{
	std::vector<std::pair<double, double>> result;
	for (const CPtr<const CTextWordFragment>& word : words) {
		result.emplace_back(word->Center.x, word->Center.y);
	}
	return result;
}

TEST(BaseLinesAndReadingOrderTests, ReadingOrder)
{
	struct CCase
	{
		const char* Name;
		std::vector<std::pair<double, double>> Words;
		std::vector<std::pair<double, double>> Expected;
	};
	const CCase cases[] = {
	    {"two lines of three words",
	     {{150, 62}, {30, 12}, {90, 60}, {90, 10}, {30, 61}, {150, 9}},
	     {{30, 12}, {90, 10}, {150, 9}, {30, 61}, {90, 60}, {150, 62}}},
	    // Within 0.8 letter heights: one row, left to right.
	    {"one slanted row", {{90, 20}, {30, 5}, {150, 35}}, {{30, 5}, {90, 20}, {150, 35}}},
	    // Rows at 0, 0.5 and 1.0 letter heights: split at the first of the two equal gaps.
	    {"a run split at its widest gap", {{30, 20}, {10, 10}, {50, 0}}, {{50, 0}, {10, 10}, {30, 20}}},
	};
	for (const CCase& testCase : cases) {
		// A builder that never ran, as the neural detectors use it.
		const CTextWordsBuilder::CLetters none;
		const CTextWordsBuilder builder(none, none, nullptr);
		CWordArray words;
		for (const auto& [x, y] : testCase.Words) {
			words.Add(wordAt(x, y));
		}
		builder.SortResults(words);
		EXPECT_EQ(centres(words), testCase.Expected) << testCase.Name;
	}

	// A vertical vanishing direction reads columns: the rows run across it.
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	builder.SetVanishingPoints({CHomogeneousPoint(0, 1, 0, false)});
	CWordArray words = {wordAt(100, 10), wordAt(10, 50), wordAt(10, 10), wordAt(100, 50)};
	builder.SortResults(words);
	EXPECT_EQ(centres(words),
	          (std::vector<std::pair<double, double>>{{100, 10}, {100, 50}, {10, 10}, {10, 50}}));

	// Fewer than two words: nothing is read.
	CWordArray one = {CPtr<const CTextWordFragment>(new CTextWordFragment)};
	builder.SortResults(one);
	CWordArray two = {wordAt(10, 10), CPtr<const CTextWordFragment>(new CTextWordFragment)};
	ExpectInternalError([&] { builder.SortResults(two); }, "AreParametersCalculated");
	CWordArray flat = {wordAt(10, 10, 0), wordAt(50, 10, 0)};
	ExpectInternalError([&] { builder.SortResults(flat); }, "meanHeight > 0");
}

TEST(BaseLinesAndReadingOrderTests, ReliableVanishingPoints)
{
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	const CTextWordsBuilderTestAccess access(builder);
	const CHomogeneousPoint horizontal(1, 0, 0, false);
	struct CCase
	{
		const char* Name;
		CWordArray Words;
		bool Reliable;
	};
	const CCase cases[] = {
	    {"two words", {wordAt(10, 10), wordAt(10, 100)}, false},
	    {"three lines", {wordAt(10, 10), wordAt(60, 50), wordAt(10, 100)}, true},
	    {"two lines of three words", {wordAt(10, 10), wordAt(60, 10), wordAt(10, 100)}, false},
	    {"lines closer than a letter height", {wordAt(10, 10), wordAt(60, 15), wordAt(10, 25)}, false},
	    // The middle line must lie more than half the tallest height inside the outer ones.
	    {"a middle line near an outer one", {wordAt(10, 10), wordAt(60, 19), wordAt(10, 40)}, false},
	    {"a middle line half a height inside", {wordAt(10, 10), wordAt(60, 20), wordAt(10, 40)}, false},
	    {"a middle line well inside", {wordAt(10, 10), wordAt(60, 21), wordAt(10, 40)}, true},
	};
	for (const CCase& testCase : cases) {
		EXPECT_EQ(access.Reliable(testCase.Words, horizontal), testCase.Reliable) << testCase.Name;
	}
	// Lines to a point through which the cross line also passes never meet it: not reliable.
	EXPECT_FALSE(access.Reliable({wordAt(10, 10), wordAt(10, 50), wordAt(10, 100)},
	                             CHomogeneousPoint(0, 1, 0, false)));
}

TEST(BaseLinesAndReadingOrderTests, BaseLinesThroughTheVanishingPoint)
{
	// Three rows of two-letter words on one image.
	std::vector<cv::Rect> rects;
	for (const int top : {10, 60, 110}) {
		rects.emplace_back(10, top, 10, 20);
		rects.emplace_back(25, top + 1, 10, 20);
	}
	const CScene scene(100, 160, rects);
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	// The letters of one left edge differ by row: pick each row's pair.
	CWordArray words;
	for (const int top : {10, 60, 110}) {
		CPtr<CTextWordFragment> word(new CTextWordFragment);
		word->Letters = {CPtr<const CTextLetter>(scene.At(10, top)),
		                 CPtr<const CTextLetter>(scene.At(25, top + 1))};
		word->Id = CTextWordFragmentPropertiesCalculator::calcFragmentId(word.Ptr());
		access.Calculator()->CalcFragmentParameters(word.Ptr(), false);
		words.Add(CPtr<const CTextWordFragment>(word.Ptr()));
	}
	// Points on either side: the lines' normals agree with the central line's either way.
	for (const CHomogeneousPoint& point :
	     {CHomogeneousPoint(2000, 100, 1, false), CHomogeneousPoint(-2000, 100, 1, false)}) {
		scene.Builder->SetVanishingPoints({point});
		CWordArray found = words;
		access.FindBaseLines(found);
		ASSERT_EQ(found.Size(), 3);
		for (int i = 0; i < 3; i++) {
			const CTextWordFragment* word = found[i].Ptr();
			EXPECT_NE(word, words[i].Ptr());
			EXPECT_FALSE(words[i]->AreBaseLinesFound);
			ASSERT_TRUE(word->AreBaseLinesFound);
			EXPECT_EQ(word->UpperBaseLine.c, word->UpperSupplBaseLine.c);
			EXPECT_EQ(word->LowerBaseLine.c, word->LowerSupplBaseLine.c);
			for (const auto* line : {&word->UpperBaseLine, &word->LowerBaseLine}) {
				EXPECT_NEAR(line->a * point.x + line->b * point.y + line->c, 0, 1e-6);
				EXPECT_GT(line->a * word->CentralLine.a + line->b * word->CentralLine.b, 0);
			}
			// The lines touch the letters' extreme hull points and hold the letters between them.
			double upperMin = 1e9;
			double lowerMax = -1e9;
			for (const CPtr<const CTextLetter>& letter : word->Letters) {
				for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
					const CFPoint p(vertex.x / 2.0, vertex.y / 2.0);
					upperMin = std::min(upperMin,
					                    Cobalt::GeometryOld::GetSignedDistanceToLine(p, word->UpperBaseLine));
					lowerMax = std::max(lowerMax,
					                    Cobalt::GeometryOld::GetSignedDistanceToLine(p, word->LowerBaseLine));
				}
			}
			EXPECT_NEAR(upperMin, 0, 1e-6);
			EXPECT_NEAR(lowerMax, 0, 1e-6);
		}
	}

	// Two of the words alone do not trust the point: the finder's lines, and found ones are kept.
	scene.Builder->SetVanishingPoints({CHomogeneousPoint(2000, 100, 1, false)});
	CWordArray pair = {words[0], words[1]};
	access.FindBaseLines(pair);
	ASSERT_TRUE(pair[0]->AreBaseLinesFound && pair[1]->AreBaseLinesFound);
	const Cobalt::GeometryOld::CTwoDimensionalLine kept = pair[0]->LowerSupplBaseLine;
	CWordArray again = {pair[0], pair[1]};
	access.FindBaseLines(again);
	EXPECT_NE(again[0].Ptr(), pair[0].Ptr());
	EXPECT_EQ(again[0]->LowerSupplBaseLine.c, kept.c);
	EXPECT_EQ(again[0]->LowerSupplBaseLine.a, kept.a);
}

} // namespace
} // namespace Image
