#include "TextOnNaturalScenesFinderTestAccess.h"

#include <TestImages.h>

#include <gtest/gtest.h>

#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using CAccess = CTextOnNaturalScenesFinderTestAccess;

// A text letter of the region with its supplementary data.
CPtr<const CTextLetter> letterOf(const CPtr<IRegion>& region)
{
	CPtr<CTextLetter> letter(new CTextLetter(region.Ptr(), true));
	letter->Class = LC_Text;
	CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letter.Ptr());
	return letter.Ptr();
}

// Filled squares of the sides, in a row.
CAccess::CLetters squares(const std::vector<int>& sides)
{
	CAccess::CLetters letters;
	int x = 0;
	for (const int side : sides) {
		letters.Add(letterOf(TestImages::RectRegion({x, 0, x + side, side})));
		x += side + 5;
	}
	return letters;
}

// Two rings of 10 x 45 pixels, sparse blobs that count as four letters each at size 10.
void addBlobs(CAccess::CLetters& letters)
{
	for (const int x : {500, 600}) {
		CPtr<IRegion> blob = TestImages::RectRegion({x, 0, x + 45, 10});
		blob->Subtract(TestImages::RectRegion({x + 2, 2, x + 43, 8}).Ptr());
		letters.Add(letterOf(blob));
	}
}

// A word of three letters of the height whose rects are the multiples of it wide.
CPtr<const CTextWordFragment> wordOf(double height, const std::vector<double>& widths)
{
	static const CPtr<const CTextLetter> letter(new CTextLetter);
	CPtr<CTextWordFragment> word(new CTextWordFragment);
	word->MeanLetterHeight = height;
	double x = 0;
	for (const double width : widths) {
		word->Letters.Add(letter);
		word->LetterRects.Add(CFRect(x, 0, x + width * height, height));
		x += width * height + 2;
	}
	return word.Ptr();
}

TEST(LetterSizesTests, CombinedEstimate)
{
	struct CCase
	{
		const char* Name;
		std::vector<CPtr<const CTextWordFragment>> Words;
		bool Blobs;
		int Letters;
		int Size;
		bool Stuck;
		bool MuchLarger;
	};
	const CCase cases[] = {
	    {"nothing to go by", {wordOf(20, {1, 1})}, false, 3, -1, false, false},
	    {"letters only", {}, true, 8, 10, true, false},
	    {"words only", {wordOf(14.6, {3, 1, 1})}, false, 3, 15, true, false},
	    {"words 20, letters 10: the letters' flag", {wordOf(20, {1, 1, 1})}, true, 8, 10, true, true},
	    {"words 20, letters 10, the words stuck", {wordOf(20, {3, 1, 1})}, false, 8, 10, false, true},
	    {"words 12, letters 10: the words' flag", {wordOf(12, {3, 1, 1})}, false, 8, 10, true, false},
	    {"words 12, letters 10, the letters stuck", {wordOf(12, {1, 1, 1})}, true, 8, 10, false, false},
	    {"words 8, letters 10", {wordOf(8, {3, 1, 1}), wordOf(30, {1, 1, 1})}, false, 8, 8, true, false},
	};
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	for (const CCase& testCase : cases) {
		CAccess::CLetters letters = squares(std::vector<int>(testCase.Letters, 10));
		if (testCase.Blobs) {
			addBlobs(letters);
		}
		CAccess::CLetters light;
		// Letters that are not text take no part.
		CPtr<CTextLetter> possible(new CTextLetter(TestImages::RectRegion({900, 0, 903, 3}).Ptr(), false));
		possible->Class = LC_PossiblyText;
		light.Add(LObj::CPtr<const CTextLetter>(possible.Ptr()));
		CAccess::CFragments words;
		for (const CPtr<const CTextWordFragment>& word : testCase.Words) {
			words.Add(word);
		}
		CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult result;
		result.IsWordsLetterSizeMuchLarger = true;
		access.Analyze(letters, light, words, result);
		EXPECT_EQ(result.LetterSize, testCase.Size) << testCase.Name;
		EXPECT_EQ(result.HasStuckTogetherLetters, testCase.Stuck) << testCase.Name;
		EXPECT_EQ(result.IsWordsLetterSizeMuchLarger, testCase.MuchLarger) << testCase.Name;
	}
}

TEST(LetterSizesTests, LetterEstimates)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	// Ten squares 11 to 20: the third smallest; thirty 11 to 40: the mean of the 7th to the 10th.
	std::vector<int> sides;
	for (int side = 11; side <= 40; side++) {
		sides.push_back(side);
	}
	bool stuck = true;
	EXPECT_EQ(access.FromLetters(squares({20, 11, 19, 12, 18, 13, 17, 14, 16, 15}), false, stuck), 13);
	EXPECT_FALSE(stuck);
	EXPECT_EQ(access.FromLetters(squares(sides), false, stuck), 19) << "18.5 rounded up";
	EXPECT_EQ(access.FromLetters(squares({10, 10, 10}), false, stuck), -1);

	// Stuck-together components at size 10: a ring of 10 x 45 counts 4, a filled bar 1 or 0.
	struct CCase
	{
		LObj::CSize Box;
		int Area;
		int Count;
	};
	const CCase cases[] = {
	    {{45, 10}, 172, 4}, {{10, 45}, 172, 4}, {{3, 20}, 60, -1},   {{10, 10}, 100, 1},
	    {{10, 15}, 150, 1}, {{10, 16}, 160, 0}, {{13, 20}, 100, -1}, {{8, 11}, 40, 1},
	};
	for (const CCase& testCase : cases) {
		EXPECT_EQ(CAccess::StuckCount(testCase.Box, testCase.Area, 10), testCase.Count)
		    << testCase.Box.cx << " x " << testCase.Box.cy;
	}
	EXPECT_EQ(CAccess::LetterSize({10, 40}, 100), 10);
	EXPECT_EQ(CAccess::LetterSize({10, 20}, 100), 13);
	EXPECT_EQ(CAccess::LetterSize({10, 12}, 100), 12);

	// The oriented box of a bar turned by 45 degrees is long and thin.
	CPtr<IRegion> diagonal = TestImages::RegionOf(60, 60, [](int x, int y) { return std::abs(x - y) <= 2; });
	const LObj::CSize oriented = CAccess::BoxSize(letterOf(diagonal).Ptr(), true);
	EXPECT_GT(std::max(oriented.cx, oriented.cy), 80);
	EXPECT_LT(std::min(oriented.cx, oriented.cy), 8);
	EXPECT_EQ(CAccess::BoxSize(letterOf(diagonal).Ptr(), false), LObj::CSize(60, 60));
}

TEST(LetterSizesTests, WordsSetTheFlagWhenWideLettersAbound)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	bool stuck = false;
	// Widths 3, 1 and 1 heights: total 5, wide 3, threshold 1.
	EXPECT_EQ(access.FromWords({wordOf(19.6, {3, 1, 1})}, stuck), 20);
	EXPECT_TRUE(stuck);
	// Eight letters 1 wide and one 2 wide: total 10, wide 2 = the threshold of 10 / 4.
	EXPECT_EQ(access.FromWords({wordOf(20, {1, 1, 1, 1, 1, 1, 1, 1, 2})}, stuck), 20);
	EXPECT_TRUE(stuck);
	EXPECT_EQ(access.FromWords({wordOf(20, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2})}, stuck), 20);
	EXPECT_FALSE(stuck) << "wide 2 below 13 / 4 = 3";
	EXPECT_EQ(access.FromWords({}, stuck), -1);
}

TEST(LetterSizesTests, SparseLettersAreFilteredOut)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	// Three squares whose centres lie 14 apart and one far away: windows of 3 x 10 around each centre.
	CAccess::CLetters letters = squares({10, 10, 10});
	letters = {letters[0], letterOf(TestImages::RectRegion({14, 0, 24, 10})),
	           letterOf(TestImages::RectRegion({28, 0, 38, 10})),
	           letterOf(TestImages::RectRegion({200, 0, 210, 10}))};
	CAccess::CLetters dense;
	access.FilterDense(letters, 0, dense);
	ASSERT_EQ(dense.Size(), 3);
	EXPECT_EQ(dense[2], letters[2]);
	// Spaced 15 apart, the first no longer sees the last (right edges exclusive); the last still sees
	// the first (left edges inclusive).
	letters = {letters[0], letterOf(TestImages::RectRegion({15, 0, 25, 10})),
	           letterOf(TestImages::RectRegion({30, 0, 40, 10}))};
	access.FilterDense(letters, 0, dense);
	ASSERT_EQ(dense.Size(), 2);
	EXPECT_EQ(dense[0], letters[1]);
	// A larger minimum size widens the windows.
	access.FilterDense(letters, 12, dense);
	EXPECT_EQ(dense.Size(), 3);
}

} // namespace
} // namespace Image
