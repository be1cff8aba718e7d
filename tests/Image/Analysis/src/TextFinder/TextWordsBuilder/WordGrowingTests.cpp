/*
 * Checks how words grow in a graph whose edges carry merging weights. Each test places letters on
 * a row, sets edges and statuses by hand, runs BuildWords, GrowOne or AddInactive, and then reads
 * the edge statuses, vertex statuses and fragments, which have to change together. Active edges
 * can merge at once, while inactive ones have to be admitted first. The last tests follow merged
 * edges along a word and collect them into components.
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

// 10 x 20 letters on one row at the left edges.
CScene rowScene(std::initializer_list<int> lefts)
{
	std::vector<cv::Rect> rects;
	for (const int left : lefts) {
		rects.emplace_back(left, 10, 10, 20);
	}
	return CScene(200, 80, rects);
}

// A graph with a tracker over the letters at the left edges, in that order; the scene's one-letter
// fragments made.
CPtr<CGraph> graphOf(const CScene& scene, std::initializer_list<int> lefts)
{
	// Called for its side effect, the one-letter fragments; the returned grid is dropped.
	scene.Grid();
	LObj::CArray<const CTextLetter*> letters;
	for (const int left : lefts) {
		letters.Add(scene.At(left));
	}
	CPtr<CGraph> graph(new CGraph(scene.Access->Calculator()));
	graph->SetVertices(letters, true);
	return graph;
}

// Does by hand what a merge leaves behind: a merged edge, two merged vertices and a common
// fragment. All three are needed for a consistent word. It also adds an edge, so after one call
// the next edge added has index 1.
void mergeByHand(CGraph* graph, int a, int b)
{
	graph->AddEdge(a, b, 1, GES_Merged);
	graph->SetVertexStatus(a, GVS_Merged);
	graph->SetVertexStatus(b, GVS_Merged);
	graph->MergeLetters(a, b);
}

// With the factor 0.75 a free pair of weight 0.26 counts 0.195 and stays apart, while 0.27 counts
// 0.2025 and merges. At a word's end the weight counts as it is, so 0.2 merges and 0.19 does not.
TEST(WordGrowingTests, FreePairsNeedMoreThanWordEnds)
{
	struct CCase
	{
		double Weight;
		bool WordEnd;
		bool Merges;
	};
	// A free pair's weight counts three quarters, a word end's in full; the least weight 0.2 merges.
	const CCase cases[] = {{0.26, false, false},
	                       {0.27, false, true},
	                       {0.21, true, true},
	                       {0.2, true, true},
	                       {0.19, true, false}};
	for (const CCase& testCase : cases) {
		const CScene scene = rowScene({10, 25, 40});
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40});
		if (testCase.WordEnd) {
			// Makes 0-1 a word, so that the edge 1-2 starts from a word's end and not from a free
			// letter.
			mergeByHand(graph.Ptr(), 0, 1);
		}
		graph->AddEdge(1, 2, testCase.Weight, GES_Active);
		// The last edge is the one under test. Its index is 1 when a word was merged by hand
		// before and 0 otherwise.
		CWeightedGraphEdge* edge = graph->GetEdge(graph->GetNumberOfEdges() - 1);
		EXPECT_EQ(access.BuildWords(graph.Ptr(), 0.75), testCase.Merges) << testCase.Weight;
		EXPECT_EQ(edge->Status, testCase.Merges ? GES_Merged : GES_Active) << testCase.Weight;
		EXPECT_EQ(graph->GetVertexStatus(2), testCase.Merges ? GVS_Merged : GVS_Free) << testCase.Weight;
		if (testCase.Merges) {
			// Read through vertex 2, the letter that has just joined: it must lead to the whole
			// word's fragment and no longer to its own.
			EXPECT_EQ(graph->GetFragment(2)->Letters.Size(), testCase.WordEnd ? 3 : 2);
		}
		// Growing a word by one letter holds to the same least weight.
		if (testCase.WordEnd) {
			// A fresh graph, because BuildWords may already have merged the first one.
			const CPtr<CGraph> grown = graphOf(scene, {10, 25, 40});
			mergeByHand(grown.Ptr(), 0, 1);
			grown->AddEdge(1, 2, testCase.Weight, GES_Active);
			// Starts at -2, a value that is never expected, so the check for -1 proves that
			// GrowOne sets it even when nothing joins.
			int joined = -2;
			EXPECT_EQ(access.GrowOne(grown.Ptr(), joined), testCase.Merges) << testCase.Weight;
			EXPECT_EQ(joined, testCase.Merges ? 2 : -1) << testCase.Weight;
		}
	}
}

// The word 1-2 has a free letter on either side, at the same distance and with the same weight, so
// only the order of adding the edges can decide. One call joins one letter, which gives a fragment
// of three.
TEST(WordGrowingTests, EqualScoresMergeTheEarlierEdge)
{
	for (const bool rightFirst : {true, false}) {
		const CScene scene = rowScene({10, 25, 40, 55});
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40, 55});
		mergeByHand(graph.Ptr(), 1, 2);
		if (rightFirst) {
			graph->AddEdge(2, 3, 0.5, GES_Active);
			graph->AddEdge(0, 1, 0.5, GES_Active);
		} else {
			graph->AddEdge(0, 1, 0.5, GES_Active);
			graph->AddEdge(2, 3, 0.5, GES_Active);
		}
		int joined = -2;
		ASSERT_TRUE(access.GrowOne(graph.Ptr(), joined));
		EXPECT_EQ(joined, rightFirst ? 3 : 0);
		EXPECT_EQ(graph->GetFragment(1)->Letters.Size(), 3);
	}
}

// The same three letters are merged in two orders, chosen by which of two equal edges is added
// first.
TEST(WordGrowingTests, LettersInTheGapAreCutOff)
{
	// A, X and B on a line. Merging A with B first cuts X off with all its edges; merging A with X
	// first leaves B beyond the word's end, where the grown word does not reach back.
	for (const bool acrossFirst : {true, false}) {
		const CScene scene = rowScene({10, 25, 40});
		const CTextWordsBuilderTestAccess& access = *scene.Access;
		const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40});
		const int a = 0;
		const int x = 1;
		const int b = 2;
		if (acrossFirst) {
			graph->AddEdge(a, b, 0.5, GES_Active);
			graph->AddEdge(a, x, 0.5, GES_Active);
		} else {
			graph->AddEdge(a, x, 0.5, GES_Active);
			graph->AddEdge(a, b, 0.5, GES_Active);
		}
		graph->AddEdge(x, b, 0.1, GES_Inactive);
		EXPECT_TRUE(access.BuildWords(graph.Ptr(), 0.75));
		if (acrossFirst) {
			EXPECT_EQ(graph->GetVertexStatus(x), GVS_Excluded);
			LObj::CArray<CWeightedGraphEdge*> edges;
			graph->GetNeighbourEdges(x, edges);
			EXPECT_TRUE(edges.IsEmpty());
			// Edge 1 is A - X here. It keeps its place in the graph's edge list with weight 0,
			// although X no longer has neighbour edges, so the edge indexes stay valid.
			EXPECT_EQ(graph->GetEdge(1)->Weight, 0);
			EXPECT_EQ(graph->GetFragment(b)->Letters.Size(), 2);
		} else {
			EXPECT_EQ(graph->GetVertexStatus(x), GVS_Merged);
			EXPECT_EQ(graph->GetVertexStatus(b), GVS_Free);
			// Edge 1 is A - B in this order. It was added with 0.5, and merging A with X weighed
			// it anew, below the least weight 0.2, so B stays free.
			EXPECT_LT(graph->GetEdge(1)->Weight, 0.2);
		}
	}
}

TEST(WordGrowingTests, PossiblyTextLettersJoinThroughWords)
{
	// A word 0-1; 2 waits on an inactive edge to the word's end, 3 on one to the single letter 4.
	const CScene scene = rowScene({10, 25, 40, 100, 115});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40, 100, 115});
	mergeByHand(graph.Ptr(), 0, 1);
	graph->SetVertexStatus(2, GVS_Uncertain);
	graph->SetVertexStatus(3, GVS_Uncertain);
	graph->AddEdge(1, 2, 0.5, GES_Inactive);
	graph->AddEdge(3, 4, 0.9, GES_Inactive);
	// BuildWords does not look at inactive edges, whatever their weight.
	EXPECT_FALSE(access.BuildWords(graph.Ptr(), 0.75));
	// Without a vertex given, only inactive edges that touch a word are admitted. Edge 1-2 does
	// and letter 2 becomes free; edge 3-4 stays inactive in spite of its weight 0.9, as neither
	// end is in a word.
	EXPECT_TRUE(access.AddInactive(graph.Ptr()));
	EXPECT_EQ(graph->GetEdge(1)->Status, GES_Active);
	EXPECT_EQ(graph->GetVertexStatus(2), GVS_Free);
	EXPECT_EQ(graph->GetEdge(2)->Status, GES_Inactive);
	EXPECT_EQ(graph->GetVertexStatus(3), GVS_Uncertain);
	int joined = -1;
	EXPECT_TRUE(access.GrowOne(graph.Ptr(), joined));
	EXPECT_EQ(joined, 2);
	// The only active edge is used up by now, so the call fails and sets the joined letter back to
	// -1.
	EXPECT_FALSE(access.GrowOne(graph.Ptr(), joined));
	EXPECT_EQ(joined, -1);
	EXPECT_EQ(graph->GetVertexStatus(3), GVS_Uncertain);

	// One vertex's edges: the other end is admitted unless cut off.
	graph->SetVertexStatus(4, GVS_Excluded);
	EXPECT_FALSE(access.AddInactive(graph.Ptr(), 3));
	graph->SetVertexStatus(4, GVS_Free);
	// Asked for vertex 4, the call activates edge 3-4 and frees the uncertain letter 3 at its
	// other end, with no word involved.
	EXPECT_TRUE(access.AddInactive(graph.Ptr(), 4));
	EXPECT_EQ(graph->GetVertexStatus(3), GVS_Free);
}

// Admitting an edge frees uncertain letters, but it must not turn merged ones back to free: the
// ends 1 and 2 already belong to words.
TEST(WordGrowingTests, InactiveEdgeBetweenWordsKeepsThemMerged)
{
	const CScene scene = rowScene({10, 25, 40, 55});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40, 55});
	mergeByHand(graph.Ptr(), 0, 1);
	mergeByHand(graph.Ptr(), 2, 3);
	graph->AddEdge(1, 2, 0.5, GES_Inactive);
	EXPECT_TRUE(access.AddInactive(graph.Ptr()));
	// Edges 0 and 1 come from the two merges by hand, so the edge between the words has index 2.
	EXPECT_EQ(graph->GetEdge(2)->Status, GES_Active);
	for (int v = 0; v < 4; v++) {
		EXPECT_EQ(graph->GetVertexStatus(v), GVS_Merged) << v;
	}
	// Joining two words reports no new letter.
	int joined = 0;
	EXPECT_TRUE(access.GrowOne(graph.Ptr(), joined));
	EXPECT_EQ(joined, -1);
	EXPECT_EQ(graph->GetFragment(0)->Letters.Size(), 4);
	// The interior letters lost their other edges.
	EXPECT_EQ(access.NextAlongWord(graph.Ptr(), 0, 1), 2);
	EXPECT_EQ(access.NextAlongWord(graph.Ptr(), 1, 0), -1);
}

TEST(WordGrowingTests, ChainsMustNotBreakOrBranch)
{
	const CScene scene = rowScene({10, 25, 40, 55});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40, 55});
	const auto check = "(merged == 1 || merged == 2) && reachesFrom";
	// The three calls break the check in turn: vertex 0 has no merged edge at all, then it has one
	// that leads to 1 and not to 2, and last vertex 1 has three merged edges, so the word would
	// branch.
	ExpectInternalError([&] { access.NextAlongWord(graph.Ptr(), 1, 0); }, check);
	graph->AddEdge(0, 1, 1, GES_Merged);
	ExpectInternalError([&] { access.NextAlongWord(graph.Ptr(), 2, 0); }, check);
	graph->AddEdge(1, 2, 1, GES_Merged);
	graph->AddEdge(1, 3, 1, GES_Merged);
	ExpectInternalError([&] { access.NextAlongWord(graph.Ptr(), 0, 1); }, check);
}

// Only merged edges hold a component together, so the active edge 0-1 leaves letter 25 on its own
// in spite of its weight 0.9. The components come by their lowest vertex, not by the order of the
// edges: 0-2 is first although 3-4 was added before it.
TEST(WordGrowingTests, CollectingWords)
{
	const CScene scene = rowScene({10, 25, 40, 100, 115});
	const CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CGraph> graph = graphOf(scene, {10, 25, 40, 100, 115});
	graph->AddEdge(3, 4, 0.7, GES_Merged);
	graph->AddEdge(0, 2, 0.6, GES_Merged);
	graph->AddEdge(0, 1, 0.9, GES_Active);
	CTextWordsBuilder::CComponents components;
	access.Collect(graph.Ptr(), components, true);
	ASSERT_EQ(components.Size(), 3);
	EXPECT_EQ(components[0]->GetNumberOfVertices(), 2);
	EXPECT_EQ(components[0]->GetVertexLetter(1), scene.At(40));
	EXPECT_EQ(components[1]->GetVertexLetter(0), scene.At(25));
	// The last argument decides whether single letters are kept. Two components and not five show
	// that the earlier contents are replaced.
	access.Collect(graph.Ptr(), components, false);
	ASSERT_EQ(components.Size(), 2);
	EXPECT_EQ(components[1]->GetVertexLetter(0), scene.At(100));
	EXPECT_EQ(components[1]->GetEdge(0)->Weight, 0.7);

	const CPtr<CTextWordFragment> word = access.WordOf(components[0].Ptr());
	EXPECT_TRUE(word->AreParametersCalculated);
	EXPECT_FALSE(word->AreBaseLinesFound);
	EXPECT_EQ(word->Letters.Size(), 2);
	// The letters at 10 and 40 are equally wide, so their centres are 30 apart.
	EXPECT_NEAR(word->MeanLetterSpacing, 30, 1e-9);
}

} // namespace
} // namespace Image
