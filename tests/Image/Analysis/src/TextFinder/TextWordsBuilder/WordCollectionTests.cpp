/*
 * Checks how letter graphs become words: whether a component has enough text, how components are
 * sorted into accepted and filtered words, how small marks join a word's end, and which words hide
 * others. The letters are made bare or come from a CScene, are linked into a chain by chainOf and
 * go to the builder through CTextWordsBuilderTestAccess. A scene's letters are looked up by their
 * left edge, so these edges differ within a scene. Where the order of letters matters, lettersOf
 * reads the result back.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

namespace Image {
namespace {

using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::CScene;
using CGraph = CTextWordsBuilder::CGraph;

// A chain component over the letters in order, or a single letter.
CPtr<CGraph> chainOf(const std::vector<const CTextLetter*>& letters)
{
	// Neighbours in the list get an active edge of weight 1: three letters give edges 0-1 and 1-2.
	// The loop tests i + 1 < Size(), so a single letter gets no edge and stays a component of its
	// own.
	LObj::CArray<const CTextLetter*> vertices;
	for (const CTextLetter* letter : letters) {
		vertices.Add(letter);
	}
	CPtr<CGraph> chain(new CGraph);
	chain->SetVertices(vertices, false);
	for (int i = 0; i + 1 < vertices.Size(); i++) {
		chain->AddEdge(i, i + 1, 1, GES_Active);
	}
	return chain;
}

std::vector<const CTextLetter*> lettersOf(const CGraph* graph)
{
	// The letters come in the order the vertices are stored, not by following the edges. An
	// expectation on this list therefore checks the vertex order the builder produced.
	std::vector<const CTextLetter*> letters;
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		letters.push_back(graph->GetVertexLetter(v));
	}
	return letters;
}

// With scaling, half of the classified letters must be text: 5 of 10 and 3 of 6 pass, 4 of 10 and
// 2 of 6 fail. The row {10, 4, 2} passes because 2 text letters are measured against the 4
// classified ones, not against all 10. Without scaling 4 of 10 is enough, but 1 of 2 is not.
TEST(WordCollectionTests, TextThresholds)
{
	struct CCase
	{
		int Letters;
		int Classified;
		int Text;
		bool Scaled;
		bool Enough;
	};
	const CCase cases[] = {
	    {2, 2, 2, true, true},    {2, 2, 1, false, false}, {10, 10, 4, false, true},
	    {10, 10, 4, true, false}, {10, 10, 5, true, true}, {6, 6, 2, true, false},
	    {6, 6, 3, true, true},    {10, 4, 2, true, true},  {3, 0, 0, false, false},
	};
	for (const CCase& testCase : cases) {
		// Owns the letters for the whole case, as the vector and the chain are given plain
		// pointers to them.
		LObj::CArray<CPtr<CTextLetter>> owned;
		std::vector<const CTextLetter*> letters;
		for (int i = 0; i < testCase.Letters; i++) {
			owned.Add(CPtr<CTextLetter>(new CTextLetter));
			// Both properties are given to the letters from the front, and no row has more text
			// letters than classified ones, so each text letter is also a classified one.
			owned.Last()->ClassificationSource = i < testCase.Classified ? 2 : 0;
			owned.Last()->Class = i < testCase.Text ? LC_Text : LC_PossiblyText;
			letters.push_back(owned.Last().Ptr());
		}
		const CPtr<CGraph> word = chainOf(letters);
		EXPECT_EQ(CTextWordsBuilderTestAccess::EnoughText(word.Ptr(), testCase.Scaled), testCase.Enough)
		    << testCase.Letters << " " << testCase.Text << " " << testCase.Scaled;
	}
}

// The same graph is collected several times while only the letters' classification changes, so
// each difference in the results comes from the letters and not from the edges.
TEST(WordCollectionTests, AcceptedFilteredAndOutsideTheSeed)
{
	// A word, a lone letter and, right of the seed rect, another word.
	const CScene scene(
	    300, 60,
	    {{10, 10, 10, 20}, {25, 10, 10, 20}, {100, 10, 10, 20}, {200, 10, 10, 20}, {215, 10, 10, 20}});
	for (const CPtr<CTextLetter>& letter : scene.Letters) {
		letter->ClassificationSource = 2;
	}
	CTextWordsBuilder builder(scene.Dark, scene.Light, scene.Image.Ptr());
	const CTextWordsBuilderTestAccess access(builder);
	// The second rect is the seed and ends at x = 150. The letters at 200 and 215 lie beyond it,
	// so their word shows up neither in the words nor in the filtered ones.
	access.BeginRun({{0, 0, 300, 60}, {0, 0, 150, 60}});
	const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
	const CPtr<CGraph> graph = access.PrunedGraph(grid.Ptr());
	const CPtr<IRegion> none = TestImages::EmptyRegion();
	CTextWordsBuilder::CWords words;
	CTextWordsBuilder::CWords filtered;
	access.CollectWords(graph.Ptr(), grid.Ptr(), true, none.Ptr(), words, filtered);
	ASSERT_EQ(words.Size(), 1);
	EXPECT_EQ(words[0]->Letters.Size(), 2);
	EXPECT_TRUE(words[0]->AreParametersCalculated);
	ASSERT_EQ(filtered.Size(), 1);
	EXPECT_EQ(filtered[0]->Letters[0].Ptr(), scene.At(100));

	// Unclassified letters do not count as text.
	for (const CPtr<CTextLetter>& letter : scene.Letters) {
		letter->ClassificationSource = 0;
	}
	// The arrays still hold the results of the first call. Sizes 0 and 2 show that the call
	// replaces them: the word at 10 has moved to the filtered ones, next to the lone letter at
	// 100.
	access.CollectWords(graph.Ptr(), grid.Ptr(), true, none.Ptr(), words, filtered);
	EXPECT_EQ(words.Size(), 0);
	EXPECT_EQ(filtered.Size(), 2);

	// The quick run keeps words of enough text letters and no single letters, wherever they are.
	for (const CPtr<CTextLetter>& letter : scene.Letters) {
		letter->ClassificationSource = 1;
	}
	access.CollectWordsFast(graph.Ptr(), words);
	EXPECT_EQ(words.Size(), 2);
	// Leaves one text letter of two in the right word, too few by the unscaled rule (the row {2,
	// 2, 1} above), so just the word at 10 remains.
	scene.At(200)->Class = LC_PossiblyText;
	access.CollectWordsFast(graph.Ptr(), words);
	EXPECT_EQ(words.Size(), 1);
}

// Each case offers AddMarks three components: the word, the mark and a far letter at 200 that must
// stay alone. The mark may join by its position, by the other polarity's region and by its class
// together with the classifier's verdict.
TEST(WordCollectionTests, MarksNextToWordEnds)
{
	// Six letters 10 wide with gaps of 6 end at x = 99.5: the gap band reaches 6 further and the
	// wide window 11.5. A mark 4 wide and 8 high ends a row below the word's bottom.
	struct CCase
	{
		const char* Name;
		int MarkLeft;
		int Class;
		// Matters in the cases with LC_PossiblyText: with verdict 2 the mark stays out, with 3 it
		// joins, at the same position.
		int Verdict;
		bool InOtherPolarity;
		bool Joins;
	};
	const CCase cases[] = {
	    {"in the gap band", 101, LC_Text, 0, false, true},
	    {"beyond the gap band", 107, LC_Text, 0, false, false},
	    {"inside the other polarity's letters", 101, LC_Text, 0, true, false},
	    {"possibly text by the letter verdict", 101, LC_PossiblyText, 2, false, false},
	    {"possibly text by the classifier", 101, LC_PossiblyText, 3, false, true},
	};
	for (const CCase& testCase : cases) {
		std::vector<cv::Rect> rects;
		for (const int left : {10, 26, 42, 58, 74, 90}) {
			rects.emplace_back(left, 10, 10, 20);
		}
		// At left edge 101 the mark covers columns 101 - 104 and fits in the gap band, which ends
		// at 99.5 + 6 = 105.5. At 107 it starts beyond the band but still inside the wide window,
		// which ends at 111.
		rects.emplace_back(testCase.MarkLeft, 23, 4, 8);
		rects.emplace_back(200, 10, 10, 20);
		const CScene scene(300, 60, rects);
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		CTextLetter* mark = scene.At(testCase.MarkLeft);
		mark->Class = testCase.Class;
		mark->ClassifierVerdict = testCase.Verdict;
		const CPtr<IRegion> other = TestImages::EmptyRegion();
		if (testCase.InOtherPolarity) {
			// Covers the mark with a margin on each side: for a mark at 101, columns 100 - 106 and
			// rows 20 - 33 around its rows 23 - 30.
			other->SetRect({testCase.MarkLeft - 1, 20, testCase.MarkLeft + 5, 33});
		}
		CTextWordsBuilder::CComponents components = {
		    chainOf({scene.At(10), scene.At(26), scene.At(42), scene.At(58), scene.At(74), scene.At(90)}),
		    chainOf({mark}), chainOf({scene.At(200)})};
		// Changes the components in place. A mark that joins becomes the last vertex of the word's
		// chain and its own component goes away, so the letter at 200 moves from index 2 to index
		// 1.
		access.AddMarks(scene.Grid(), other.Ptr(), components);
		if (testCase.Joins) {
			ASSERT_EQ(components.Size(), 2) << testCase.Name;
			EXPECT_EQ(lettersOf(components[0].Ptr()).back(), mark) << testCase.Name;
			EXPECT_EQ(components[1]->GetVertexLetter(0), scene.At(200)) << testCase.Name;
		} else {
			ASSERT_EQ(components.Size(), 3) << testCase.Name;
			EXPECT_EQ(components[0]->GetNumberOfVertices(), 6) << testCase.Name;
		}
	}
}

// The small letter at 53 stands 1.5 past the word's end at 51.5, just as the joining mark at 101
// does in the test above. It already belongs to a component of two letters, and AddMarks takes
// single letters only, so both components keep their size.
TEST(WordCollectionTests, LettersOfWordsStayInTheirWords)
{
	const CScene scene(
	    300, 60, {{10, 10, 10, 20}, {26, 10, 10, 20}, {42, 10, 10, 20}, {53, 23, 4, 8}, {90, 10, 10, 20}});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	CTextWordsBuilder::CComponents components = {chainOf({scene.At(10), scene.At(26), scene.At(42)}),
	                                             chainOf({scene.At(53), scene.At(90)})};
	const CPtr<IRegion> other = TestImages::EmptyRegion();
	access.AddMarks(scene.Grid(), other.Ptr(), components);
	ASSERT_EQ(components.Size(), 2);
	EXPECT_EQ(components[0]->GetNumberOfVertices(), 3);
	EXPECT_EQ(components[1]->GetNumberOfVertices(), 2);
}

// The appended letter always comes out last. Added at the right end it follows p, q, r; added at
// the left end it turns the chain round to r, q, p, so that the letter it touches stands right
// before it.
TEST(WordCollectionTests, AppendingToAChain)
{
	const CScene scene(
	    200, 40, {{10, 10, 10, 20}, {25, 10, 10, 20}, {40, 10, 10, 20}, {0, 10, 5, 20}, {60, 10, 5, 20}});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CTextLetter* p = scene.At(10);
	const CTextLetter* q = scene.At(25);
	const CTextLetter* r = scene.At(40);
	const CPtr<CGraph> chain = chainOf({p, q, r});
	using CLetterOrder = std::vector<const CTextLetter*>;
	EXPECT_EQ(lettersOf(access.Append(chain.Ptr(), scene.At(60)).Ptr()),
	          (CLetterOrder{p, q, r, scene.At(60)}));
	EXPECT_EQ(lettersOf(access.Append(chain.Ptr(), scene.At(0)).Ptr()), (CLetterOrder{r, q, p, scene.At(0)}));
	// A chain stored out of order comes out in chain order.
	CPtr<CGraph> shuffled(new CGraph);
	// The vertices are stored as q, r, p, but edges 0-2 and 0-1 make the chain p - q - r. Append
	// has to find the ends from the edges, as the first and last vertices are not both ends here.
	shuffled->SetVertices({q, r, p}, false);
	shuffled->AddEdge(0, 2, 1, GES_Active);
	shuffled->AddEdge(0, 1, 1, GES_Active);
	const CPtr<CGraph> appended = access.Append(shuffled.Ptr(), scene.At(60));
	EXPECT_EQ(lettersOf(appended.Ptr()), (CLetterOrder{p, q, r, scene.At(60)}));
	EXPECT_EQ(appended->GetNumberOfEdges(), 3);

	const CPtr<CGraph> single = chainOf({q});
	EXPECT_EQ(lettersOf(access.Append(single.Ptr(), r).Ptr()), (CLetterOrder{q, r}));
	// A letter that is already in the chain must not be added again.
	ExpectInternalError([&] { access.Append(single.Ptr(), q); }, "!= letter");
	// Edge r - p closes the chain into a ring. No vertex is left with a single edge, so there are
	// no two ends to choose from.
	shuffled->AddEdge(1, 2, 1, GES_Active);
	ExpectInternalError([&] { access.Append(shuffled.Ptr(), scene.At(60)); }, "ends.Size() == 2");
}

TEST(WordCollectionTests, Occlusion)
{
	// Three words on a row: the middle one hides the right one from the left one.
	const CScene scene(300, 60,
	                   {{10, 10, 10, 20},
	                    {25, 10, 10, 20},
	                    {60, 10, 10, 20},
	                    {75, 10, 10, 20},
	                    {110, 10, 10, 20},
	                    {125, 10, 10, 20}});
	const CPtr<CTextWordFragment> left = scene.Word({10, 25});
	const CPtr<CTextWordFragment> middle = scene.Word({60, 75});
	const CPtr<CTextWordFragment> right = scene.Word({110, 125});
	// The middle word spans x = 60 - 85 on rows 10 - 29. The line at y = 20 runs through it and
	// the one at y = 5 passes above. A segment of zero length does not cross, even with its point
	// within the word's extent.
	EXPECT_TRUE(CTextWordsBuilderTestAccess::SegmentCrosses({0, 20}, {200, 20}, middle.Ptr()));
	EXPECT_FALSE(CTextWordsBuilderTestAccess::SegmentCrosses({0, 5}, {200, 5}, middle.Ptr()));
	EXPECT_FALSE(CTextWordsBuilderTestAccess::SegmentCrosses({70, 20}, {70, 20}, middle.Ptr()));

	// The candidates are given in both orders, since the hidden word must go whether it comes
	// before or after the word that hides it.
	LObj::CArray<const CTextWordFragment*> close = {right.Ptr(), middle.Ptr()};
	CTextWordsBuilderTestAccess::FilterClose(left.Ptr(), close);
	ASSERT_EQ(close.Size(), 1);
	EXPECT_EQ(close[0], middle.Ptr());
	close = {middle.Ptr(), right.Ptr()};
	CTextWordsBuilderTestAccess::FilterClose(left.Ptr(), close);
	ASSERT_EQ(close.Size(), 1);
	EXPECT_EQ(close[0], middle.Ptr());
	// The fragment itself must not be among its own candidates.
	close = {left.Ptr()};
	ExpectInternalError([&] { CTextWordsBuilderTestAccess::FilterClose(left.Ptr(), close); },
	                    "candidate != fragment");
}

} // namespace
} // namespace Image
