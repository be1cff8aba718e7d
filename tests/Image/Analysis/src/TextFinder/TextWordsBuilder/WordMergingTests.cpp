/*
 * Checks how whole words are joined to each other. A record holds a word's fragment and its two
 * end letters, and a map leads from each end letter to its record. Auxiliary proposes edges
 * between end letters of different words, MergeCandidates carries them out in the letters graph
 * and updates the map and the records, and FillGaps works on a letters graph as a whole. The map
 * holds plain pointers, so the tests keep the records alive in smart pointers next to it. The last
 * test joins the words of both polarities.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

namespace Image {
namespace {

using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::CScene;
using CGraph = CTextWordsBuilder::CGraph;
using CExt = CTextWordsBuilder::CTextWordFragmentExt;

// Letters of the given width and 20 high on one row at the left edges.
std::vector<cv::Rect> letterRow(std::initializer_list<int> lefts, int width = 10, int top = 10)
{
	std::vector<cv::Rect> rects;
	for (const int left : lefts) {
		rects.emplace_back(left, top, width, 20);
	}
	return rects;
}

// A word record of the letters at the left edges, its ends the first and the last.
CPtr<CExt> recordOf(const CScene& scene, std::initializer_list<int> lefts)
{
	// The list must not be empty, as its first and last elements are read. With a single left edge
	// both ends are the same letter.
	CPtr<CExt> record(new CExt);
	record->Fragment = scene.Word(lefts);
	record->FirstEndLetter = scene.At(*lefts.begin());
	record->SecondEndLetter = scene.At(*(lefts.end() - 1));
	return record;
}

// The polarity's letters graph: every letter a vertex, no edges.
CPtr<CGraph> lettersGraph(const CScene& scene)
{
	// The vertices follow the order of the scene's letters, so a vertex index is also the index of
	// the letter's rect in the scene. The edges added by number in the tests depend on this.
	LObj::CArray<const CTextLetter*> letters;
	for (const CPtr<CTextLetter>& letter : scene.Letters) {
		letters.Add(letter.Ptr());
	}
	CPtr<CGraph> graph(new CGraph(scene.Access->Calculator()));
	graph->SetVertices(letters, false);
	return graph;
}

int vertexOf(const CGraph* graph, const CTextLetter* letter)
{
	// Needed because the auxiliary graph and the letters graph number the same letters
	// independently. Returns -1 for a letter that is not in the graph.
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		if (graph->GetVertexLetter(v) == letter) {
			return v;
		}
	}
	return -1;
}

// The limit is four times the distance between the letters of a word. For the step of 30 from q to
// r, a letter distance of 10 allows 40 and one of 8 allows 32, which gives a candidate; a distance
// of 7 allows just 28 and gives none.
TEST(WordMergingTests, CandidatesWithinFourLetterSteps)
{
	// Words p q and r s whose facing letters q and r stand 30 apart.
	struct CCase
	{
		std::initializer_list<int> Lefts;
		int Candidates;
	};
	const CCase cases[] = {{{10, 20, 50, 60}, 1}, {{12, 20, 50, 58}, 1}, {{13, 20, 50, 57}, 0}};
	for (const CCase& testCase : cases) {
		const CScene scene(100, 40, letterRow(testCase.Lefts, 6));
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		const int* left = testCase.Lefts.begin();
		const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
		const CPtr<CExt> first = recordOf(scene, {left[0], left[1]});
		const CPtr<CExt> second = recordOf(scene, {left[2], left[3]});
		CTextWordsBuilder::CEndLetters endLetters;
		for (const CExt* record : {first.Ptr(), second.Ptr()}) {
			// Both ends have to be entered, since either may face another word. The map takes
			// pointers to non-const records, hence the cast.
			endLetters.Set(record->FirstEndLetter, const_cast<CExt*>(record));
			endLetters.Set(record->SecondEndLetter, const_cast<CExt*>(record));
		}
		const CPtr<CGraph> auxiliary = access.Auxiliary(endLetters, grid.Ptr());
		ASSERT_EQ(auxiliary->GetNumberOfVertices(), 4);
		ASSERT_EQ(auxiliary->GetNumberOfEdges(), testCase.Candidates) << left[0];
		if (testCase.Candidates == 1) {
			// The single edge must join the facing letters q and r and not the outer ones, and it
			// runs from the left word to the right one.
			const CWeightedGraphEdge* edge = auxiliary->GetEdge(0);
			EXPECT_EQ(auxiliary->GetVertexLetter(edge->FirstVertex), scene.At(left[1]));
			EXPECT_EQ(auxiliary->GetVertexLetter(edge->SecondVertex), scene.At(left[2]));
			EXPECT_EQ(edge->Weight, 1);
		}
	}
}

// The centres of p and q are (15, 20) and (15, 50) and that of x is (45, 35), so x is 30 across
// and 15 down or up from either. Only one edge between the two words may result, and on a tie it
// is the one from p.
TEST(WordMergingTests, EqualDistancesKeepTheFirstCandidate)
{
	// A two-letter column p over q and a letter x to the right, as far from p as from q.
	const CScene scene(80, 80, {{10, 10, 10, 20}, {11, 40, 8, 20}, {40, 25, 10, 20}});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
	const CPtr<CExt> column = recordOf(scene, {10, 11});
	const CPtr<CExt> single = recordOf(scene, {40});
	CTextWordsBuilder::CEndLetters endLetters;
	endLetters.Set(scene.At(10), column.Ptr());
	endLetters.Set(scene.At(11), column.Ptr());
	endLetters.Set(scene.At(40), single.Ptr());
	const CPtr<CGraph> auxiliary = access.Auxiliary(endLetters, grid.Ptr());
	ASSERT_EQ(auxiliary->GetNumberOfEdges(), 1);
	const CWeightedGraphEdge* edge = auxiliary->GetEdge(0);
	EXPECT_EQ(auxiliary->GetVertexLetter(edge->FirstVertex), scene.At(10));
	EXPECT_EQ(auxiliary->GetVertexLetter(edge->SecondVertex), scene.At(40));
}

// The limit itself belongs to the merging side: 0.5 joins the words and 0.49 leaves them apart.
TEST(WordMergingTests, MergingAtHalfAWeight)
{
	for (const double weight : {0.5, 0.49}) {
		const CScene scene(100, 40, letterRow({10, 20, 50, 60}, 6));
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
		LObj::CArray<CPtr<CExt>> records = {recordOf(scene, {10, 20}), recordOf(scene, {50, 60})};
		CTextWordsBuilder::CEndLetters endLetters;
		for (const CPtr<CExt>& record : records) {
			endLetters.Set(record->FirstEndLetter, record.Ptr());
			endLetters.Set(record->SecondEndLetter, record.Ptr());
		}
		const CPtr<CGraph> auxiliary = access.Auxiliary(endLetters, grid.Ptr());
		ASSERT_EQ(auxiliary->GetNumberOfEdges(), 1);
		// Replaces the weight that Auxiliary set, so that the outcome depends on the limit alone.
		auxiliary->GetEdge(0)->Weight = weight;
		const CPtr<CGraph> graph = lettersGraph(scene);
		access.MergeCandidates(graph.Ptr(), auxiliary.Ptr(), endLetters, records);
		const CTextLetter* q = scene.At(20);
		const CTextLetter* r = scene.At(50);
		const CWeightedGraphEdge* joint = graph->GetEdge(vertexOf(graph.Ptr(), q), vertexOf(graph.Ptr(), r));
		if (weight < 0.5) {
			EXPECT_EQ(joint, nullptr);
			// A candidate that is refused stays active in the auxiliary graph; one that was
			// carried out is marked as deleted.
			EXPECT_EQ(auxiliary->GetEdge(0)->Status, GES_Active);
			continue;
		}
		ASSERT_NE(joint, nullptr);
		EXPECT_EQ(joint->Status, GES_Merged);
		EXPECT_EQ(auxiliary->GetEdge(0)->Status, GES_Deleted);
		// The map must lead to the new record from the outer letters and also from q and r, which
		// are inside the word now. An entry left at an old record would give its former ends and
		// letters.
		const CExt* merged = endLetters.Get(scene.At(10));
		EXPECT_EQ(merged->Fragment->Letters.Size(), 4);
		EXPECT_EQ(merged->FirstEndLetter, scene.At(10));
		EXPECT_EQ(merged->SecondEndLetter, scene.At(60));
		// The cast gives the braced list a single element type, as q and r point to const letters
		// and At returns a pointer to a non-const one.
		for (const CTextLetter* letter : {q, r, static_cast<const CTextLetter*>(scene.At(60))}) {
			EXPECT_EQ(endLetters.Get(letter), merged);
		}
	}
}

// The step inside the words is 15 and the steps on either side of x are 37, less than four letter
// steps, which would be 60.
TEST(WordMergingTests, FillingGapsAlongALine)
{
	// p q, then x, then r s, each gap a little wider than the letter spacing: q and r are joined
	// through x, which stays an end of the first merge and is inside the second.
	const CScene scene(200, 40, letterRow({10, 25, 62, 99, 114}));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
	const CPtr<CGraph> graph = lettersGraph(scene);
	graph->AddEdge(0, 1, 0.9, GES_Merged);
	graph->AddEdge(3, 4, 0.9, GES_Merged);
	// A deleted edge must not keep q and x apart for good. FillGaps has to reuse it, which is why
	// four edges are expected at the end and not five.
	graph->AddEdge(1, 2, 0.1, GES_Deleted);
	access.FillGaps(graph.Ptr(), grid.Ptr());
	CTextWordsBuilder::CComponents components;
	access.Collect(graph.Ptr(), components, false);
	ASSERT_EQ(components.Size(), 1);
	EXPECT_EQ(components[0]->GetNumberOfVertices(), 5);
	// The deleted edge between q and x is merged again; x and r get a new merged edge.
	EXPECT_EQ(graph->GetEdge(2)->Status, GES_Merged);
	ASSERT_EQ(graph->GetNumberOfEdges(), 4);
	EXPECT_EQ(graph->GetEdge(3)->FirstVertex, 2);
	EXPECT_EQ(graph->GetEdge(3)->SecondVertex, 3);

	// Records and their merge.
	const CPtr<CExt> word = recordOf(scene, {10, 25});
	const CPtr<CExt> x = recordOf(scene, {62});
	// The last two arguments are the letters that meet. The merged record keeps the opposite ends:
	// 10 from the word and 62 from x, whose only letter serves as both ends.
	const CPtr<CExt> merged = access.MergeRecords(word.Ptr(), x.Ptr(), scene.At(25), scene.At(62));
	EXPECT_EQ(merged->FirstEndLetter, scene.At(10));
	EXPECT_EQ(merged->SecondEndLetter, scene.At(62));
	// The letter at 62 is not an end of the word 10 - 25, so the word cannot be joined there.
	ExpectInternalError([&] { access.MergeRecords(word.Ptr(), x.Ptr(), scene.At(62), scene.At(62)); },
	                    "joint == word->SecondEndLetter");
	const CPtr<CExt> y = recordOf(scene, {99});
	// Two single letters cannot be merged as records: at least one side needs more than one
	// letter.
	ExpectInternalError([&] { access.MergeRecords(x.Ptr(), y.Ptr(), scene.At(62), scene.At(99)); },
	                    "Letters.Size() > 1");
}

TEST(WordMergingTests, NothingToMerge)
{
	const CScene scene(200, 40, letterRow({10, 25, 40}));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
	const CPtr<CGraph> graph = lettersGraph(scene);
	// Neither uncertain nor excluded letters take part in filling gaps, and FillGaps does not
	// admit the inactive edge between them either.
	graph->SetVertexStatus(0, GVS_Uncertain);
	graph->SetVertexStatus(1, GVS_Excluded);
	graph->SetVertexStatus(2, GVS_Uncertain);
	graph->AddEdge(0, 2, 0.9, GES_Inactive);
	access.FillGaps(graph.Ptr(), grid.Ptr());
	ASSERT_EQ(graph->GetNumberOfEdges(), 1);
	EXPECT_EQ(graph->GetEdge(0)->Status, GES_Inactive);

	// Single free letters are words of their own but never join each other here.
	graph->SetVertexStatus(0, GVS_Free);
	graph->SetVertexStatus(1, GVS_Free);
	graph->SetVertexStatus(2, GVS_Free);
	access.FillGaps(graph.Ptr(), grid.Ptr());
	EXPECT_EQ(graph->GetNumberOfEdges(), 1);
}

TEST(WordMergingTests, WordRecordsFromComponents)
{
	const CScene scene(200, 40, letterRow({10, 25, 40}));
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	CPtr<CGraph> graph = lettersGraph(scene);
	// The chain runs 0 - 2 - 1, that is 10, 40, 25. The ends are the vertices with one edge, so
	// the record ends at the letter at 25, although the one at 40 stands furthest right.
	graph->AddEdge(0, 2, 1, GES_Active);
	graph->AddEdge(2, 1, 1, GES_Active);
	const CPtr<CExt> chain = access.RecordOf(graph.Ptr());
	EXPECT_EQ(chain->FirstEndLetter, scene.At(10));
	EXPECT_EQ(chain->SecondEndLetter, scene.At(25));
	EXPECT_EQ(chain->Fragment->Letters.Size(), 3);
	EXPECT_TRUE(chain->Fragment->AreParametersCalculated);
	// Closes the chain into a ring, where each vertex has two edges and no end is left.
	graph->AddEdge(0, 1, 1, GES_Active);
	ExpectInternalError([&] { access.RecordOf(graph.Ptr()); }, "ends == 2");
}

TEST(WordMergingTests, JoiningThePolarities)
{
	CTextWordsBuilder::CWords dark = {CPtr<CTextWordFragment>(new CTextWordFragment),
	                                  CPtr<CTextWordFragment>(new CTextWordFragment)};
	CTextWordsBuilder::CWords light = {CPtr<CTextWordFragment>(new CTextWordFragment)};
	// Set to the wrong value on purpose: joining has to write the flag by the list a word comes
	// from, whatever it was before.
	light[0]->IsDark = true;
	LObj::CArray<CPtr<const CTextWordFragment>> words = {
	    CPtr<const CTextWordFragment>(new CTextWordFragment)};
	// The dark words come first, then the light ones. The word that was in the result before is
	// dropped, so there are three and not four, and the entries are the given objects, not copies.
	CTextWordsBuilderTestAccess::MergeWords(dark, light, words);
	ASSERT_EQ(words.Size(), 3);
	EXPECT_EQ(words[0].Ptr(), dark[0].Ptr());
	EXPECT_EQ(words[1].Ptr(), dark[1].Ptr());
	EXPECT_EQ(words[2].Ptr(), light[0].Ptr());
	EXPECT_TRUE(words[0]->IsDark);
	EXPECT_TRUE(words[1]->IsDark);
	EXPECT_FALSE(words[2]->IsDark);
}

} // namespace
} // namespace Image
