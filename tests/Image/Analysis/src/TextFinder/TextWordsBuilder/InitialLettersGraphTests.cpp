/*
 * Tests how a graph over one-letter fragments is built, pruned and reweighted, along with the
 * grids, filled regions, search distances and ratings around it. The graph tests reach into
 * CTextWordsBuilder through an access object: letters give a grid of fragments, the grid gives a
 * graph, and pruning or reweighting returns another graph to compare with the one passed in.
 * Vanishing points are state of the builder that alters edge weights, so they are set before the
 * call meant to see them. A letter's fragment can be looked up from the making of the grid until
 * the run ends.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Image {
namespace {

using Cobalt::GeometryOld::CHomogeneousPoint;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::CScene;
using CGraph = CTextWordsBuilder::CGraph;

constexpr double Pi = std::numbers::pi;

// An edge needs a weight strictly above 0.1, so the first two cases put it at exactly 0.1 and at
// 0.11. The third sets no vanishing point and checks the statuses that a possibly-text letter
// brings.
TEST(InitialLettersGraphTests, EdgesAboveOneTenth)
{
	// Two letters side by side along a slant: their rects overlap along the line, so that every
	// term but the direction is exactly 1, and a vanishing point sets the direction score.
	struct CCase
	{
		double Direction;
		int SecondClass;
		int Edges;
		TGraphEdgeStatus Status;
	};
	const CCase cases[] = {
	    {0.1, LC_Text, 0, GES_Active},
	    {0.11, LC_Text, 1, GES_Active},
	    {1, LC_PossiblyText, 1, GES_Inactive},
	};
	for (const CCase& testCase : cases) {
		const CScene scene(60, 60, {{10, 10, 10, 20}, {21, 25, 10, 20}});
		CTextWordsBuilderTestAccess& access = *scene.Access;
		// Set before the graph is built, because the vertex and edge statuses follow from the
		// class.
		scene.At(21)->Class = testCase.SecondClass;
		const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
		const CTextWordFragment* first = access.OneLetterFragment(scene.At(10));
		const CTextWordFragment* second = access.OneLetterFragment(scene.At(21));
		if (testCase.Direction < 1) {
			const CPtr<CTextWordFragment> pair = access.Merge(first, second);
			// Inverts score = exp(-0.5 * (theta / 20°)²), 20 degrees being the tolerance for two
			// letters. A score of 0.1 gives theta = 20° * 2.146, about 42.9 degrees, and 0.11
			// gives about 42.0.
			const double theta = 20 * Pi / 180 * std::sqrt(-2 * std::log(testCase.Direction));
			// The line's normal is (a, b), so (b, -a) runs along the line. Turned by theta, it
			// becomes a point at infinity, whose third coordinate is 0.
			const double along = std::atan2(-pair->CentralLine.a, pair->CentralLine.b) + theta;
			scene.Builder->SetVanishingPoints(
			    {CHomogeneousPoint(std::cos(along), std::sin(along), 0, false)});
			// Exact equality matters: a rounding error just above 0.1 could turn the case without
			// an edge into one with an edge.
			ASSERT_EQ(access.TwoLetters(first, second).ToDouble(), testCase.Direction);
		}
		const CPtr<CGraph> graph = access.InitialGraph(grid.Ptr());
		ASSERT_EQ(graph->GetNumberOfVertices(), 2);
		EXPECT_EQ(graph->GetVertexStatus(1), testCase.SecondClass == LC_Text ? GVS_Free : GVS_Uncertain);
		ASSERT_EQ(graph->GetNumberOfEdges(), testCase.Edges) << testCase.Direction;
		if (testCase.Edges == 1) {
			EXPECT_EQ(graph->GetEdge(0)->Status, testCase.Status);
			EXPECT_DOUBLE_EQ(graph->GetEdge(0)->Weight, access.TwoLetters(first, second).ToDouble());
		}
	}
}

TEST(InitialLettersGraphTests, Pruning)
{
	struct CEdge
	{
		int First;
		int Second;
		double Weight;
	};
	struct CCase
	{
		const char* Name;
		std::vector<int> Classes;
		std::vector<CEdge> Edges;
		// Of the kept vertices, in old order: old index and status.
		std::vector<std::pair<int, TGraphVertexStatus>> Kept;
		// In the old edge order; the size doubles as the expected number of edges left.
		std::vector<TGraphEdgeStatus> EdgeStatuses;
	};
	// In the chain, edge 0-1 ties letter 1 to text, so vertex 1 turns free and the edge active.
	// Letter 2 hangs on letter 1 alone: it stays, but uncertain and with an inactive edge. The 0.9
	// edge between two possibly-text letters saves neither, as it reaches no text letter, while
	// 0.15 and 0.12 are enough between text letters.
	const CCase cases[] = {
	    {"a weak edge to a text letter", {LC_Text, LC_PossiblyText}, {{0, 1, 0.19}}, {{0, GVS_Free}}, {}},
	    {"a chain from a text letter",
	     {LC_Text, LC_PossiblyText, LC_PossiblyText},
	     {{0, 1, 0.3}, {1, 2, 0.3}},
	     {{0, GVS_Free}, {1, GVS_Free}, {2, GVS_Uncertain}},
	     {GES_Active, GES_Inactive}},
	    {"the chain found from its far end first",
	     {LC_PossiblyText, LC_PossiblyText, LC_Text},
	     {{0, 1, 0.3}, {1, 2, 0.3}},
	     {{0, GVS_Uncertain}, {1, GVS_Free}, {2, GVS_Free}},
	     {GES_Inactive, GES_Active}},
	    {"possibly-text letters among themselves",
	     {LC_Text, LC_PossiblyText, LC_PossiblyText},
	     {{1, 2, 0.9}},
	     {{0, GVS_Free}},
	     {}},
	    {"text letters keep every edge",
	     {LC_Text, LC_Text, LC_Text},
	     {{0, 1, 0.15}, {1, 2, 0.12}},
	     {{0, GVS_Free}, {1, GVS_Free}, {2, GVS_Free}},
	     {GES_Active, GES_Active}},
	};
	for (const CCase& testCase : cases) {
		// Holds the references that keep the raw pointers in `letters` valid while the graphs are
		// in use.
		LObj::CArray<CPtr<CTextLetter>> owned;
		LObj::CArray<const CTextLetter*> letters;
		for (const int letterClass : testCase.Classes) {
			owned.Add(CPtr<CTextLetter>(new CTextLetter));
			owned.Last()->Class = letterClass;
			letters.Add(owned.Last().Ptr());
		}
		const CTextWordsBuilder::CLetters none;
		CTextWordsBuilder builder(none, none, nullptr);
		const CTextWordsBuilderTestAccess access(builder);
		CPtr<CGraph> graph(new CGraph);
		graph->SetVertices(letters, false);
		for (int v = 0; v < letters.Size(); v++) {
			graph->SetVertexStatus(v, letters[v]->Class == LC_Text ? GVS_Free : GVS_Uncertain);
		}
		for (const CEdge& edge : testCase.Edges) {
			// An edge starts active only between two text letters, so an active edge in the chain
			// cases must come from the pruning.
			const bool bothText =
			    letters[edge.First]->Class == LC_Text && letters[edge.Second]->Class == LC_Text;
			graph->AddEdge(edge.First, edge.Second, edge.Weight, bothText ? GES_Active : GES_Inactive);
		}
		const CPtr<CGraph> pruned = access.Prune(graph.Ptr());
		ASSERT_EQ(pruned->GetNumberOfVertices(), static_cast<int>(testCase.Kept.size())) << testCase.Name;
		for (int v = 0; v < pruned->GetNumberOfVertices(); v++) {
			EXPECT_EQ(pruned->GetVertexLetter(v), letters[testCase.Kept[v].first]) << testCase.Name;
			EXPECT_EQ(pruned->GetVertexStatus(v), testCase.Kept[v].second) << testCase.Name << " " << v;
		}
		ASSERT_EQ(pruned->GetNumberOfEdges(), static_cast<int>(testCase.EdgeStatuses.size()))
		    << testCase.Name;
		for (int i = 0; i < pruned->GetNumberOfEdges(); i++) {
			EXPECT_EQ(pruned->GetEdge(i)->Status, testCase.EdgeStatuses[i]) << testCase.Name << " " << i;
			// The same index fits both graphs because each case keeps either all of its edges or
			// none. A case that drops only some would need a mapping here.
			EXPECT_EQ(pruned->GetEdge(i)->Weight, graph->GetEdge(i)->Weight) << testCase.Name;
		}
	}
}

TEST(InitialLettersGraphTests, SearchDistancesAndRatings)
{
	// The expected values agree with twice the larger mean dimension, rounded up and at least 15:
	// 2 * 8.2 = 16.4 gives 17, and 2 * 5 = 10 is raised to 15.
	const std::tuple<double, double, int> distances[] = {{3, 5, 15}, {8.2, 5, 17}, {7.5, 5, 15}, {5, 8, 16}};
	for (const auto& [width, height, expected] : distances) {
		CPtr<CTextWordFragment> fragment(new CTextWordFragment);
		fragment->MeanLetterWidth = width;
		fragment->MeanLetterHeight = height;
		EXPECT_EQ(CTextWordsBuilderTestAccess::SearchDistance(fragment.Ptr()), expected) << width;
	}

	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	const CTextWordsBuilderTestAccess access(builder);
	// The values agree with letter count times width over height, held to 100: 12 letters at 300 /
	// 20 would give 180, while 3 * 3 = 9 and 10 * 1.5 = 15 stay as they are.
	const std::tuple<int, CFRect, double> ratings[] = {
	    {12, {-150, -10, 150, 10}, 100}, {3, {0, 0, 60, 20}, 9}, {10, {0, 0, 30, 20}, 15}};
	for (const auto& [letters, rect, expected] : ratings) {
		CPtr<CTextWordFragment> word(new CTextWordFragment);
		word->Letters.SetSize(letters);
		word->RectInFrame = rect;
		// Set by hand since no calculation fills this fragment; with the flag cleared, the rating
		// must refuse the same word.
		word->AreParametersCalculated = true;
		EXPECT_DOUBLE_EQ(access.Rating(word.Ptr()), expected);
		word->AreParametersCalculated = false;
		ExpectInternalError([&] { access.Rating(word.Ptr()); }, "AreParametersCalculated");
	}
}

TEST(InitialLettersGraphTests, GridsAndFilledLetters)
{
	// The third letter pokes out of the seed rect.
	const std::vector<cv::Rect> rects = {{10, 10, 10, 20}, {25, 10, 10, 20}, {45, 30, 10, 20}};
	const CScene scene(80, 60, rects);
	CTextWordsBuilderTestAccess& access = *scene.Access;
	// The hulls' edges lie on pixel borders; halving keeps the pixels above and left of them too.
	const CPtr<IRegion> filled = access.FilledLetters(scene.Dark);
	// Builds the expected region separately: each letter rect with one more pixel column on the
	// left and one more row on top.
	const CPtr<IRegion> grown = TestImages::EmptyRegion();
	for (const cv::Rect& rect : rects) {
		const CPtr<IRegion> pixels =
		    TestImages::RectRegion({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
		EXPECT_TRUE(filled->Contains(pixels.Ptr()));
		grown->AddRect({rect.x - 1, rect.y - 1, rect.x + rect.width, rect.y + rect.height});
	}
	EXPECT_TRUE(filled->IsEqual(grown.Ptr()));
	EXPECT_TRUE(access.FilledLetters({})->IsEmpty());

	// A builder whose run has a seed rect of its own.
	const CScene seeded(80, 60, rects);
	CTextWordsBuilder fresh(seeded.Dark, seeded.Light, seeded.Image.Ptr());
	CTextWordsBuilderTestAccess freshAccess(fresh);
	// The second rect is the seed rect. The letter at 45 spans x 45 to 55 and y 30 to 50, so it
	// crosses both the right border at 50 and the bottom one at 45 and gets no fragment.
	freshAccess.BeginRun({{0, 0, 80, 60}, {0, 0, 50, 45}});
	const CPtr<CWordFragmentsGrid> seedGrid = freshAccess.SeedGrid(seeded.Dark);
	EXPECT_EQ(seedGrid->GetFragments().Size(), 2);
	EXPECT_EQ(freshAccess.OneLetterFragment(seeded.At(45)), nullptr);
	const CTextWordFragment* kept = freshAccess.OneLetterFragment(seeded.At(25));
	ASSERT_NE(kept, nullptr);
	EXPECT_TRUE(kept->AreParametersCalculated);
	EXPECT_TRUE(seedGrid->HasFragment(kept));
	// A letter gets one fragment per run.
	ExpectInternalError([&] { freshAccess.Grid(seeded.Dark); }, "OneLetterFragments.Has(letter)");
	freshAccess.EndRun();
	// Ending the run forgets the fragments, so a lookup that succeeded before now gives null.
	EXPECT_EQ(freshAccess.OneLetterFragment(seeded.At(25)), nullptr);
}

TEST(InitialLettersGraphTests, RecomputedWeights)
{
	const CScene scene(100, 40, {{10, 10, 10, 20}, {25, 10, 10, 20}, {40, 10, 10, 20}});
	CTextWordsBuilderTestAccess& access = *scene.Access;
	const CPtr<CWordFragmentsGrid> grid = access.Grid(scene.Dark);
	const CPtr<CGraph> graph = access.PrunedGraph(grid.Ptr());
	ASSERT_GE(graph->GetNumberOfEdges(), 2);
	// Changed by hand so that the comparison below shows the status being carried over and not
	// worked out afresh.
	graph->GetEdge(0)->Status = GES_Inactive;
	// A horizontal point keeps the horizontal line's weights; a vertical one drops every edge.
	scene.Builder->SetVanishingPoints({CHomogeneousPoint(1, 0, 0, false)});
	const CPtr<CGraph> same = access.Reweighted(graph.Ptr());
	ASSERT_EQ(same->GetNumberOfEdges(), graph->GetNumberOfEdges());
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		EXPECT_NEAR(same->GetEdge(i)->Weight, graph->GetEdge(i)->Weight, 1e-6);
		EXPECT_EQ(same->GetEdge(i)->Status, graph->GetEdge(i)->Status);
	}
	scene.Builder->SetVanishingPoints({CHomogeneousPoint(0, 1, 0, false)});
	const CPtr<CGraph> across = access.Reweighted(graph.Ptr());
	// At a right angle the two-letter direction score is exp(-0.5 * (90 / 20)²), about 4e-5 and
	// far below 0.1. The vertices stay even when no edge is left.
	EXPECT_EQ(across->GetNumberOfVertices(), 3);
	EXPECT_EQ(across->GetNumberOfEdges(), 0);
}

} // namespace
} // namespace Image
