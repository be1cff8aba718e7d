#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace Image {
namespace {

using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::CScene;

// 10 x 20 letters on rows: each left edge gives one letter at the row's top.
std::vector<cv::Rect> row(std::initializer_list<int> lefts, int top)
{
	std::vector<cv::Rect> rects;
	for (const int left : lefts) {
		rects.emplace_back(left, top, 10, 20);
	}
	return rects;
}

std::vector<cv::Rect> operator+(std::vector<cv::Rect> first, const std::vector<cv::Rect>& second)
{
	first.insert(first.end(), second.begin(), second.end());
	return first;
}

TEST(MergeEdgeWeightsTests, TwoLetters)
{
	const CScene scene(200, 40, row({10, 25, 72}, 10));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CTextWordFragment> first = scene.Word({10});
	const CPtr<CTextWordFragment> near = scene.Word({25});
	const CPtr<CTextWordFragment> far = scene.Word({72});

	// Boxes of side 1.4 x 20 whose centres are 62 apart: only the rough gap, well below 0.1.
	const double x = (62 - 28) / 28.0;
	const double roughGap = std::exp(-0.5 * std::pow((x - 0.5) / 0.3, 2)) / (1 + 0.5 * x);
	ASSERT_LT(roughGap, 0.1);
	EXPECT_NEAR(access.TwoLetters(first.Ptr(), far.Ptr()), roughGap, 1e-6);

	// Next to each other: the merged pair's gap, ordinary for text and strict with a factor of 0.8
	// for a possibly-text letter; every other term is the same.
	const CPtr<CTextWordFragment> pair = access.Merge(first.Ptr(), near.Ptr());
	ASSERT_EQ(pair->LetterRects.Size(), 2);
	const CFSize size(pair->LetterRects[0].Width(), pair->LetterRects[0].Height());
	const double gap = access.Gap(pair->MeanGap, size, size);
	const double strictGap = access.StrictGap(pair->MeanGap, size, size);
	ASSERT_GT(gap, strictGap);
	const double text = access.TwoLetters(first.Ptr(), near.Ptr());
	EXPECT_GT(text, 0.5);
	scene.At(25)->Class = LC_PossiblyText;
	const double possible = access.TwoLetters(first.Ptr(), near.Ptr());
	EXPECT_NEAR(possible, text / gap * strictGap * 0.8, 1e-5);
	EXPECT_NEAR(access.TwoLetters(near.Ptr(), first.Ptr()), possible, 1e-5);

	const CPtr<CTextWordFragment> both = scene.Word({10, 25});
	ExpectInternalError([&] { access.TwoLetters(both.Ptr(), far.Ptr()); }, "Letters.Size() == 1");
}

TEST(MergeEdgeWeightsTests, WordAndLetter)
{
	const CScene scene(200, 100, row({10, 25, 40, 55}, 10) + row({70}, 60));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CTextWordFragment> word = scene.Word({10, 25, 40});
	const CPtr<CTextWordFragment> next = scene.Word({55});
	const CTextLetter* end = scene.At(40);
	const CTextLetter* letter = scene.At(55);

	const CPtr<CTextWordFragment> merged = access.Merge(word.Ptr(), next.Ptr());
	const CLettersGeometricAlignment parts = access.Alignment(merged.Ptr(), word.Ptr(), next.Ptr());
	EXPECT_NEAR(parts.Gap, 5, 1e-9);
	EXPECT_NEAR(parts.FirstPartLetterSize.cx, 10, 1e-9);
	EXPECT_NEAR(parts.SecondPartLetterSize.cy, 20, 1e-9);
	const double gap = access.Gap(parts.Gap, parts.FirstPartLetterSize, parts.SecondPartLetterSize);
	const double strictGap =
	    access.StrictGap(parts.Gap, parts.FirstPartLetterSize, parts.SecondPartLetterSize);
	const double text = access.WordToLetter(word.Ptr(), end, next.Ptr());
	EXPECT_GT(text, 0.8);
	scene.At(55)->Class = LC_PossiblyText;
	EXPECT_NEAR(access.WordToLetter(word.Ptr(), end, next.Ptr()), text / gap * strictGap * 0.8, 1e-5);
	scene.At(55)->Class = LC_Text;

	// Stepping back over the word from its first letter is hopeless: the placement terms alone.
	const CTextLetter* start = scene.At(10);
	const double placement = access.CentralLine(word.Ptr(), letter) *
	                         access.SurroundingRects(word.Ptr(), letter) *
	                         access.NewEdgeDirection(word.Ptr(), start, letter);
	ASSERT_LT(placement, 0.2);
	EXPECT_NEAR(access.WordToLetter(word.Ptr(), start, next.Ptr()), placement, 1e-6);
	// A letter off the line, likewise.
	const CPtr<CTextWordFragment> below = scene.Word({70});
	const CTextLetter* low = scene.At(70);
	const double offLine = access.CentralLine(word.Ptr(), low) * access.SurroundingRects(word.Ptr(), low) *
	                       access.NewEdgeDirection(word.Ptr(), end, low);
	ASSERT_LT(offLine, 0.2);
	EXPECT_NEAR(access.WordToLetter(word.Ptr(), end, below.Ptr()), offLine, 1e-6);

	ExpectInternalError([&] { access.WordToLetter(word.Ptr(), end, merged.Ptr()); }, "Letters.Size() == 1");
	ExpectInternalError([&] { access.Alignment(merged.Ptr(), word.Ptr(), below.Ptr()); },
	                    "secondPart.Letters.Has(letter)");
	const CPtr<CTextWordFragment> lone = scene.Word({55});
	ExpectInternalError([&] { access.Alignment(lone.Ptr(), lone.Ptr(), next.Ptr()); }, "Letters.Size() >= 2");
}

TEST(MergeEdgeWeightsTests, TwoWords)
{
	const CScene scene(200, 40, row({10, 25, 40, 55}, 10));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CTextWordFragment> left = scene.Word({10, 25});
	const CPtr<CTextWordFragment> right = scene.Word({40, 55});
	const double facing = access.WordToWord(left.Ptr(), scene.At(25), right.Ptr(), scene.At(40));
	EXPECT_GT(facing, 0.5);
	// Each word must continue towards the other's end letter.
	EXPECT_LT(access.WordToWord(left.Ptr(), scene.At(10), right.Ptr(), scene.At(40)), 1e-6);
	EXPECT_LT(access.WordToWord(left.Ptr(), scene.At(25), right.Ptr(), scene.At(55)), 1e-6);
	// The ordinary gap even for possibly-text letters.
	scene.At(40)->Class = LC_PossiblyText;
	EXPECT_NEAR(access.WordToWord(left.Ptr(), scene.At(25), right.Ptr(), scene.At(40)), facing, 1e-6);
}

TEST(MergeEdgeWeightsTests, GapMergeBeforeTheLineTerms)
{
	// Two four-letter words with a letter spacing of 15, a letter inside the first's span on the
	// row below and one after its end.
	const CScene scene(
	    300, 100, row({10, 25, 40, 55}, 10) + row({120, 135, 150, 165}, 10) + row({32}, 60) + row({71}, 10));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CTextWordFragment> first = scene.Word({10, 25, 40, 55});
	const CPtr<CTextWordFragment> second = scene.Word({120, 135, 150, 165});
	ASSERT_NEAR(first->MeanLetterSpacing, 15, 1e-9);

	// Twice the letter spacing: E = 1 and a gap score of 1 / 1.25, identical lines leave it so.
	EXPECT_NEAR(access.MergeGap(first.Ptr(), second.Ptr(), 30), 0.8, 1e-5);
	// Closer words score higher, farther ones fall off quickly.
	EXPECT_NEAR(access.MergeGap(first.Ptr(), second.Ptr(), 15), 1 / 1.125, 1e-5);
	EXPECT_LT(access.MergeGap(first.Ptr(), second.Ptr(), 75), 0.5);
	EXPECT_FALSE(first->AreBaseLinesFound || second->AreBaseLinesFound);

	const CPtr<CTextWordFragment> inside = scene.Word({32});
	const CPtr<CTextWordFragment> after = scene.Word({71});
	const CPtr<CTextWordFragment> alone = scene.Word({120});
	EXPECT_EQ(access.MergeGap(first.Ptr(), inside.Ptr(), 20).ToDouble(), 0);
	EXPECT_EQ(access.MergeGap(inside.Ptr(), first.Ptr(), 20).ToDouble(), 0);
	EXPECT_EQ(access.MergeGap(after.Ptr(), alone.Ptr(), 15).ToDouble(), 0);
	// A letter after the word's end: spacing 2 x 15 against the distance 16.
	EXPECT_NEAR(access.MergeGap(first.Ptr(), after.Ptr(), 16), 1 / (1 + 0.25 * 16 / 30), 1e-4);
}

TEST(MergeEdgeWeightsTests, GapMergeLineTerms)
{
	struct CCase
	{
		int Shift;
		double LowZ;
		double HighZ;
		bool FindsBaseLines;
	};
	// The second word lower by the shift: the strict central-line score decides alone outside
	// [0.2, 0.8], the base lines inside.
	const CCase cases[] = {{3, 0.8, 1, false}, {8, 0.2, 0.8, true}};
	for (const CCase& testCase : cases) {
		const CScene scene(300, 60,
		                   row({10, 25, 40, 55}, 10) + row({120, 135, 150, 165}, 10 + testCase.Shift));
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		const CPtr<CTextWordFragment> first = scene.Word({10, 25, 40, 55});
		const CPtr<CTextWordFragment> second = scene.Word({120, 135, 150, 165});
		const double z = access.StrictCenterLines(first.Ptr(), second.Ptr());
		ASSERT_GT(z, testCase.LowZ) << testCase.Shift;
		ASSERT_LT(z, testCase.HighZ) << testCase.Shift;

		const double weight = access.MergeGap(first.Ptr(), second.Ptr(), 30);
		EXPECT_EQ(first->AreBaseLinesFound, testCase.FindsBaseLines) << testCase.Shift;
		EXPECT_EQ(second->AreBaseLinesFound, testCase.FindsBaseLines) << testCase.Shift;
		const double lineTerm =
		    testCase.FindsBaseLines ? access.BaseLines(first.Ptr(), second.Ptr()).ToDouble() : z;
		EXPECT_NEAR(weight, 0.8 * lineTerm, 1e-5) << testCase.Shift;
	}
}

} // namespace
} // namespace Image
