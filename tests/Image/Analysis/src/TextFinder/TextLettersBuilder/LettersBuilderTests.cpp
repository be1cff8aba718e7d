/*
 * Tests how the letters builder joins the parts of broken glyphs, both as a whole and in single
 * steps. The whole build runs on drawn brackets whose class, stroke or gray level is varied, and
 * the outcome is read from the number and the identity of the resulting letters. The greedy pass
 * runs instead on graphs with hand-set edge weights over bars too far apart to merge by
 * themselves, so the order of merging depends on those weights. Collecting enclosed parts and
 * building a merged letter are called directly.
 */
#include "LettersBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

using Image::CLettersBuilder;
using Image::CLettersBuilderTestAccess;
using LettersBuilderTests::constLetters;
using LettersBuilderTests::drawnLetters;
using LettersBuilderTests::fill;
using LettersBuilderTests::rawLetters;
using TestSupport::ExpectInternalError;

namespace {

using CGraph = Image::CUndirectedWeightedLettersGraph;

// "[" and "]" 2 pixels apart, the two halves of one square glyph.
void drawBrackets(cv::Mat& gray, int left)
{
	// The left part covers the columns left to left + 9 and the right part left + 11 to left + 20,
	// so together they fill a 20 x 20 box, and each has the same area.
	fill(gray, left, 10, 3, 20);
	fill(gray, left, 10, 9, 3);
	fill(gray, left, 27, 9, 3);
	fill(gray, left + 17, 10, 3, 20);
	fill(gray, left + 11, 10, 9, 3);
	fill(gray, left + 11, 27, 9, 3);
}

// Vertical bars 3 pixels wide, far enough apart that no two of them could merge.
void drawBars(cv::Mat& gray, int count)
{
	for (int i = 0; i < count; i++) {
		// A step of 28 leaves 25 empty pixels between bars. Five bars are the most that fit, as
		// the fifth ends at 5 + 28 x 4 + 3 = 120, the image width.
		fill(gray, 5 + 28 * i, 10, 3, 20);
	}
}

LObj::CPtr<CGraph> graphWithTracker(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	LObj::CPtr<CGraph> graph(new CGraph());
	// The graph is given raw pointers, so the caller has to keep the letters alive while it uses
	// the graph.
	graph->SetVertices(rawLetters(letters), true);
	return graph;
}

LObj::CArray<LObj::CPtr<const Image::CTextLetter>>
build(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> input = constLetters(letters);
	CLettersBuilder builder(input);
	LObj::CArray<LObj::CPtr<const Image::CTextLetter>> result;
	// A letter already in the result shows that Build replaces the content: if it appended, every
	// expected count would be off by one. This needs at least one input letter.
	result.Add(input[0]);
	builder.Build(result);
	return result;
}

} // namespace

TEST(LettersBuilderTests, TwoPartsOfOneGlyphMergeIntoOneLetter)
{
	const LObj::CArray<LObj::CPtr<Image::CTextLetter>> parts = drawnLetters([](cv::Mat& gray) {
		drawBrackets(gray, 10);
		fill(gray, 80, 10, 3, 20);
	});
	ASSERT_EQ(parts.Size(), 3);
	parts[0]->RegionId = 7;
	parts[1]->RegionId = 3;
	parts[1]->IsDark = false;
	parts[1]->StrokeWidth = 3.8;
	parts[1]->MeanGrayLevel = 60;
	parts[1]->Contrast = 170;
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> result = build(parts);
	ASSERT_EQ(result.Size(), 2);
	// The merged letter is a new object that takes the place of its parts, ahead of the untouched
	// bar. Region id and darkness come from the left part, 7 and dark rather than 3 and light,
	// while stroke width and contrast are the larger of the two values. The gray level is the
	// mean, (40 + 60) / 2 = 50.
	const Image::CTextLetter* merged = result[0].Ptr();
	EXPECT_NE(merged, parts[0].Ptr());
	EXPECT_EQ(merged->Class, Image::LC_Text);
	EXPECT_EQ(merged->RegionId, 7);
	EXPECT_TRUE(merged->IsDark);
	EXPECT_EQ(merged->StrokeWidth, 3.8);
	EXPECT_EQ(merged->Region->GetArea(), parts[0]->Region->GetArea() + parts[1]->Region->GetArea());
	EXPECT_NEAR(merged->MeanGrayLevel, 50, 1e-9);
	EXPECT_EQ(merged->Contrast, 170);
	EXPECT_EQ(merged->ClassifierVerdict, 0);
	EXPECT_TRUE(merged->HasSupplementaryData);
	EXPECT_EQ(result[1].Ptr(), parts[2].Ptr());
}

// The first pass joins only text letters; the lenient second pass runs only where a text letter is.
TEST(LettersBuilderTests, SecondPassOnlyInComponentsWithText)
{
	struct CCase
	{
		Image::TLetterClass Left;
		Image::TLetterClass Right;
		int Letters;
		Image::TLetterClass MergedClass;
	};
	// The shapes are the same in all cases, so the class alone decides. One text letter on either
	// side is enough for the merge, and the result is then text; without one the parts stay as
	// they are.
	const CCase cases[] = {
	    {Image::LC_PossiblyText, Image::LC_PossiblyText, 2, Image::LC_PossiblyText},
	    {Image::LC_Text, Image::LC_PossiblyText, 1, Image::LC_Text},
	    {Image::LC_PossiblyText, Image::LC_Text, 1, Image::LC_Text},
	};
	for (const CCase& test : cases) {
		const LObj::CArray<LObj::CPtr<Image::CTextLetter>> parts =
		    drawnLetters([](cv::Mat& gray) { drawBrackets(gray, 10); });
		parts[0]->Class = test.Left;
		parts[1]->Class = test.Right;
		const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> result = build(parts);
		ASSERT_EQ(result.Size(), test.Letters) << test.Left << test.Right;
		// Without a merge the result must hold the very input objects, in their order.
		if (test.Letters == 2) {
			EXPECT_EQ(result[0].Ptr(), parts[0].Ptr());
			EXPECT_EQ(result[1].Ptr(), parts[1].Ptr());
		} else {
			EXPECT_EQ(result[0]->Class, test.MergedClass);
		}
	}
}

// Close parts are linked only when their stroke widths and gray levels match; thin strokes make the
// gray level irrelevant.
TEST(LettersBuilderTests, OnlySimilarPartsAreLinked)
{
	struct CCase
	{
		double LeftStrokeWidth;
		double RightStrokeWidth;
		double RightGray;
		int Letters;
	};
	// The second case fails on stroke widths 3 and 9, the third on gray levels 40 and 200. The
	// fourth has the same gray difference as the third but merges, because strokes of 1.5 are too
	// thin for their gray level to count.
	const CCase cases[] = {{3, 3, 40, 1}, {3, 9, 40, 2}, {3, 3, 200, 2}, {1.5, 1.5, 200, 1}};
	for (const CCase& test : cases) {
		const LObj::CArray<LObj::CPtr<Image::CTextLetter>> parts =
		    drawnLetters([](cv::Mat& gray) { drawBrackets(gray, 10); });
		parts[0]->StrokeWidth = test.LeftStrokeWidth;
		parts[1]->StrokeWidth = test.RightStrokeWidth;
		parts[1]->MeanGrayLevel = test.RightGray;
		EXPECT_EQ(build(parts).Size(), test.Letters) << test.RightStrokeWidth << " " << test.RightGray;
	}
}

TEST(LettersBuilderTests, EmptyInputGivesEmptyResults)
{
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> none;
	CLettersBuilder builder(none);
	LObj::CArray<LObj::CPtr<const Image::CTextLetter>> result;
	// Both outputs start with a letter in them, so an early return that leaves them untouched on
	// empty input would fail.
	result.Add(LObj::CPtr<const Image::CTextLetter>(new Image::CTextLetter));
	builder.Build(result);
	EXPECT_TRUE(result.IsEmpty());
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> enclosed;
	enclosed.Add(LObj::CPtr<Image::CTextLetter>(new Image::CTextLetter));
	CLettersBuilder::CollectEnclosedParts({}, enclosed);
	EXPECT_TRUE(enclosed.IsEmpty());
}

// A pass merges the heaviest active edge, the earlier one of equal weights, while it weighs at
// least 0.5. The possibly-text ends weigh 0 to any merged fragment in the first pass.
TEST(LettersBuilderTests, GreedyPassTakesTheHeaviestEarliestEdge)
{
	const LObj::CArray<LObj::CPtr<Image::CTextLetter>> bars =
	    drawnLetters([](cv::Mat& gray) { drawBars(gray, 3); });
	bars[0]->Class = Image::LC_PossiblyText;
	bars[2]->Class = Image::LC_PossiblyText;
	struct CCase
	{
		double FirstWeight;
		double SecondWeight;
		// The edge that ends merged, -1 for none.
		int Merged;
	};
	// With 0.8 and 0.9 the later edge wins by weight, and with equal weights edge 0 comes first.
	// The losing edge then leads from a possibly-text bar to a merged fragment, so its weight
	// drops from 0.8 to 0 and it can't merge as well. The last two cases fix the limit: 0.5 still
	// merges, 0.49 does not.
	const CCase cases[] = {{0.8, 0.8, 0}, {0.8, 0.9, 1}, {0.49, 0.49, -1}, {0.5, 0.49, 0}};
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> input = constLetters(bars);
	for (const CCase& test : cases) {
		// A new builder and graph for each case, because a pass changes edge states and leaves
		// merged hulls in the builder.
		CLettersBuilder builder(input);
		const CLettersBuilderTestAccess access(builder);
		const LObj::CPtr<CGraph> graph = graphWithTracker(bars);
		graph->AddEdge(0, 1, test.FirstWeight, Image::GES_Active);
		graph->AddEdge(1, 2, test.SecondWeight, Image::GES_Active);
		access.GreedyPass(graph.Ptr());
		for (int i = 0; i < 2; i++) {
			EXPECT_EQ(graph->GetEdge(i)->Status == Image::GES_Merged, i == test.Merged)
			    << test.FirstWeight << " " << test.SecondWeight << " edge " << i;
		}
	}
}

// Bars 0 and 1 merge, then 2 and 3: of the four edges between the two fragments one stays active
// and the others are deleted with its weight.
TEST(LettersBuilderTests, OneActiveEdgeBetweenTwoMergedFragments)
{
	const LObj::CArray<LObj::CPtr<Image::CTextLetter>> bars =
	    drawnLetters([](cv::Mat& gray) { drawBars(gray, 4); });
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> input = constLetters(bars);
	CLettersBuilder builder(input);
	const CLettersBuilderTestAccess access(builder);
	const LObj::CPtr<CGraph> graph = graphWithTracker(bars);
	// Edges are numbered in the order they are added: 0 and 1 do the merging, and 2 to 5 link the
	// two pairs with 0.1, too little to merge on their own.
	graph->AddEdge(0, 1, 0.9, Image::GES_Active);
	graph->AddEdge(2, 3, 0.8, Image::GES_Active);
	graph->AddEdge(0, 2, 0.1, Image::GES_Active);
	graph->AddEdge(1, 3, 0.1, Image::GES_Active);
	graph->AddEdge(0, 3, 0.1, Image::GES_Active);
	graph->AddEdge(1, 2, 0.1, Image::GES_Active);
	access.GreedyPass(graph.Ptr());
	EXPECT_EQ(graph->GetEdge(0)->Status, Image::GES_Merged);
	EXPECT_EQ(graph->GetEdge(1)->Status, Image::GES_Merged);
	int active = 0;
	// Which of the four stays active is left open; each must carry the new common weight, the
	// deleted ones too.
	for (int i = 2; i < 6; i++) {
		const Image::CWeightedGraphEdge* edge = graph->GetEdge(i);
		active += edge->Status == Image::GES_Active ? 1 : 0;
		EXPECT_TRUE(edge->Status == Image::GES_Active || edge->Status == Image::GES_Deleted) << i;
		EXPECT_EQ(edge->Weight, graph->GetEdge(2)->Weight) << i;
	}
	EXPECT_EQ(active, 1);
	// The common weight is that of the two merged fragments, not the 0.1 set above. Asking for it
	// here works because the pass has stored both hulls.
	EXPECT_NEAR(graph->GetEdge(2)->Weight, access.Weight(graph->GetFragment(0), graph->GetFragment(2)),
	            1e-12);
}

// A dot inside a ring joins it; a dot in the empty corner of an "L"'s bounding box stays alone.
TEST(LettersBuilderTests, EnclosedPartsJoinTheLetterAroundThem)
{
	const LObj::CArray<LObj::CPtr<Image::CTextLetter>> letters = drawnLetters([](cv::Mat& gray) {
		// A border 3 pixels thick leaves the inside of the ring empty, so the dot at its centre is
		// a separate letter. The other dot lies within the "L"'s box of 50 to 70 by 10 to 30, but
		// above the slanted line that closes its convex hull.
		cv::rectangle(gray, cv::Rect(5, 10, 20, 20), cv::Scalar(0), 3);
		fill(gray, 14, 19, 3, 3);
		fill(gray, 50, 10, 3, 20);
		fill(gray, 50, 27, 20, 3);
		fill(gray, 66, 11, 3, 3);
	});
	ASSERT_EQ(letters.Size(), 4);
	letters[1]->Class = Image::LC_NotText;
	letters[3]->Class = Image::LC_NotText;
	// With no gray level known in either part, the joined letter has neither gray level nor
	// contrast, although both parts carry a contrast of 150.
	letters[0]->MeanGrayLevel = -1;
	letters[1]->MeanGrayLevel = -1;
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> result;
	CLettersBuilder::CollectEnclosedParts(letters, result);
	ASSERT_EQ(result.Size(), 3);
	const Image::CTextLetter* ring = result[0].Ptr();
	EXPECT_EQ(ring->Class, Image::LC_Text);
	EXPECT_EQ(ring->RegionId, letters[0]->RegionId);
	EXPECT_EQ(ring->Region->GetArea(), letters[0]->Region->GetArea() + 9);
	EXPECT_EQ(ring->MeanGrayLevel, -1);
	EXPECT_EQ(ring->Contrast, -1);
	EXPECT_EQ(result[1].Ptr(), letters[2].Ptr());
	EXPECT_EQ(result[2].Ptr(), letters[3].Ptr());
}

TEST(LettersBuilderTests, MergedLetterContracts)
{
	const LObj::CArray<LObj::CPtr<Image::CTextLetter>> bars =
	    drawnLetters([](cv::Mat& gray) { drawBars(gray, 2); });
	LObj::CArray<const Image::CTextLetter*> parts = rawLetters(bars);
	// Gray level 40 with a contrast of -1 is contradictory, as a part with a known gray level must
	// have a contrast too.
	bars[1]->Contrast = -1;
	ExpectInternalError([&] { CLettersBuilderTestAccess::MergedLetter(parts); }, "part->Contrast >= 0");
	// Without a gray level the contrast is not read.
	bars[1]->MeanGrayLevel = -1;
	// The part without a gray level is left out of the mean: the result is 40, not (40 - 1) / 2 =
	// 19.5.
	EXPECT_EQ(CLettersBuilderTestAccess::MergedLetter(parts)->MeanGrayLevel, 40);
	parts.SetSize(1);
	ExpectInternalError([&] { CLettersBuilderTestAccess::MergedLetter(parts); }, "parts.Size() >= 2");
}
