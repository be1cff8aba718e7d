/*
 * Exercises a graph whose vertices are letters and whose weighted edges link them, and which can
 * merge letters into word fragments. SetVertices fixes the vertices and, through its second
 * argument, whether merging and fragment lookup work at all; edges, statuses and merges then refer
 * to vertices by index. Edges and fragments are independent: a merge neither needs nor changes an
 * edge. Further tests derive new graphs from a used one, as a clean copy or as connected
 * components, and check what is carried over, reset or dropped.
 */
#include <TextFinderTestLetters.h>
#include <UndirectedWeightedLettersGraph.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <set>

namespace Image {
namespace {

using LObj::CPtr;

// Letters that the graph only points to.
class CLettersGraphTest : public testing::Test
{
protected:
	// Holds the references that keep the letters alive. Declared before the graph, so destroyed
	// after it.
	LObj::CArray<CPtr<CTextLetter>> owned;
	LObj::CArray<const CTextLetter*> letters;
	CPtr<CUndirectedWeightedLettersGraph> graph{new CUndirectedWeightedLettersGraph};

	void SetUp() override
	{
		for (int i = 0; i < 6; i++) {
			owned.Add(CPtr<CTextLetter>(new CTextLetter));
			// The id equals the vertex index in a graph filled from all six letters, so fragments
			// can be checked by number.
			owned.Last()->RegionId = i;
			letters.Add(owned.Last().Ptr());
		}
	}

	// A set drops order and repeats, so comparisons with it test membership alone.
	static std::set<int> regionIds(const CTextWordFragment* fragment)
	{
		std::set<int> ids;
		for (const CPtr<const CTextLetter>& letter : fragment->Letters) {
			ids.insert(letter->RegionId);
		}
		return ids;
	}
};

TEST_F(CLettersGraphTest, EdgesAndNeighbours)
{
	LObj::CArray<const CTextLetter*> none;
	graph->SetVertices(none, true);
	EXPECT_TRUE(graph->IsEmpty());
	// Vertex 0 does not exist here, so the lookup throws although merging is enabled.
	EXPECT_THROW(graph->GetFragment(0), LObj::CInternalError);

	graph->SetVertices(letters, false);
	EXPECT_EQ(graph->GetNumberOfVertices(), 6);
	EXPECT_EQ(graph->GetVertexStatus(3), GVS_Free);
	graph->AddEdge(5, 2, 0.5, GES_Active);
	// A second edge between the same pair is accepted and gets its own index, 1.
	graph->AddEdge(2, 5, 0.7, GES_Inactive);
	graph->AddEdge(0, 1, 0.1, GES_Active);

	CWeightedGraphEdge* first = graph->GetEdge(0);
	// Endpoints are stored lower first, though the edge was added as (5, 2).
	EXPECT_EQ(first->FirstVertex, 2);
	EXPECT_EQ(first->SecondVertex, 5);
	EXPECT_EQ(first->GetOtherVertex(5), 2);
	EXPECT_EQ(first->GetOtherVertex(2), 5);
	// Lookup by pair ignores the order of the vertices and gives the first added of parallel
	// edges. A valid pair without an edge gives null, while a bad index throws.
	EXPECT_EQ(graph->GetEdge(5, 2), first);
	EXPECT_EQ(graph->GetEdge(2, 5), first);
	EXPECT_EQ(graph->GetEdge(1, 2), nullptr);
	EXPECT_EQ(graph->GetEdge(1)->Status, GES_Inactive);
	EXPECT_EQ(CWeightedGraphEdge(3, 1, 0).Status, GES_Inactive);

	// A deleted edge stays in the lists and in GetEdge, but not among the neighbours.
	first->Status = GES_Deleted;
	EXPECT_EQ(graph->GetEdge(2, 5), first);
	ASSERT_EQ(graph->GetUnfilteredNeighbourEdges(5).Size(), 2);
	EXPECT_EQ(graph->GetUnfilteredNeighbourEdges(5)[0], first);
	LObj::CArray<CWeightedGraphEdge*> neighbours;
	// Filled beforehand to show that the call replaces the content of the array instead of
	// appending.
	neighbours.Add(first);
	graph->GetNeighbourEdges(5, neighbours);
	ASSERT_EQ(neighbours.Size(), 1);
	EXPECT_EQ(neighbours[0], graph->GetEdge(1));

	EXPECT_THROW(graph->AddEdge(3, 3, 1, GES_Active), LObj::CInternalError);
	EXPECT_THROW(graph->AddEdge(3, 6, 1, GES_Active), LObj::CInternalError);
	EXPECT_THROW(graph->AddEdge(-1, 2, 1, GES_Active), LObj::CInternalError);
	// Three edges exist, so 3 is the first invalid index; this also shows that the rejected calls
	// above added nothing.
	EXPECT_THROW(graph->GetEdge(3), LObj::CInternalError);
	EXPECT_THROW(graph->GetEdge(0, 6), LObj::CInternalError);
	EXPECT_THROW(graph->GetVertexStatus(6), LObj::CInternalError);
	EXPECT_THROW(graph->SetVertexStatus(-1, GVS_Merged), LObj::CInternalError);
	EXPECT_THROW(graph->GetNeighbourEdges(6, neighbours), LObj::CInternalError);
	// The vertices were set with false, so merging and fragment lookup throw even for valid
	// indices.
	EXPECT_THROW(graph->MergeLetters(0, 1), LObj::CInternalError);
	EXPECT_THROW(graph->GetFragment(0), LObj::CInternalError);

	graph->Reset();
	EXPECT_TRUE(graph->IsEmpty());
	EXPECT_EQ(graph->GetNumberOfEdges(), 0);
}

TEST_F(CLettersGraphTest, MergingKeepsOneFragmentPerSet)
{
	graph->SetVertices(letters, true);
	// A letter not merged yet has no fragment: null, not an exception.
	EXPECT_EQ(graph->GetFragment(0), nullptr);
	const CTextWordFragment* ab = graph->MergeLetters(0, 1);
	EXPECT_EQ(graph->GetFragment(0), ab);
	EXPECT_EQ(graph->GetFragment(1), ab);
	EXPECT_EQ(regionIds(ab), (std::set<int>{0, 1}));
	EXPECT_EQ(ab->Id, 1);
	EXPECT_THROW(graph->MergeLetters(1, 0), LObj::CInternalError);
	EXPECT_THROW(graph->MergeLetters(2, 2), LObj::CInternalError);

	// Vertex 1 brings its whole fragment {0, 1} along, and the lookup of each member then leads to
	// the new fragment.
	const CTextWordFragment* abc = graph->MergeLetters(2, 1);
	EXPECT_EQ(regionIds(abc), (std::set<int>{0, 1, 2}));
	EXPECT_EQ(abc->Letters[0]->RegionId, 2);
	for (const int v : {0, 1, 2}) {
		EXPECT_EQ(graph->GetFragment(v), abc);
	}
	// 0 and 2 were not merged directly, but they share a set through 1.
	EXPECT_THROW(graph->MergeLetters(0, 2), LObj::CInternalError);
	// Merging changes no edge or status.
	EXPECT_EQ(graph->GetNumberOfEdges(), 0);
	EXPECT_EQ(graph->GetVertexStatus(0), GVS_Free);

	const CTextWordFragment* de = graph->MergeLetters(3, 4);
	// One member of each side is enough to join {3, 4} with {0, 1, 2}; the result is a new object,
	// not de extended.
	const CTextWordFragment* all = graph->MergeLetters(4, 0);
	EXPECT_NE(de, all);
	EXPECT_EQ(regionIds(all), (std::set<int>{0, 1, 2, 3, 4}));
	EXPECT_EQ(graph->GetFragment(3), all);
	EXPECT_EQ(graph->GetFragment(5), nullptr);
}

TEST_F(CLettersGraphTest, CleanCopyUndoesMerges)
{
	graph->SetVertices(letters, true);
	graph->AddEdge(0, 1, 0.9, GES_Active);
	graph->AddEdge(1, 2, 0.4, GES_Inactive);
	graph->AddEdge(2, 3, 0.3, GES_Active);
	graph->MergeLetters(0, 1);
	// MergeLetters leaves statuses alone, so the merged ones are set by hand.
	graph->GetEdge(0)->Status = GES_Merged;
	graph->SetVertexStatus(0, GVS_Merged);
	graph->SetVertexStatus(1, GVS_Merged);
	graph->SetVertexStatus(4, GVS_Uncertain);
	graph->SetVertexStatus(5, GVS_Excluded);
	graph->GetEdge(2)->Status = GES_Deleted;

	for (const bool withTracker : {true, false}) {
		const CPtr<CUndirectedWeightedLettersGraph> copy = graph->MakeCleanCopy(withTracker);
		ASSERT_EQ(copy->GetNumberOfVertices(), 6);
		// Of three edges the deleted one, 2 to 3, is dropped.
		ASSERT_EQ(copy->GetNumberOfEdges(), 2);
		EXPECT_EQ(copy->GetEdge(0)->Status, GES_Active);
		EXPECT_EQ(copy->GetEdge(0)->Weight, 0.9);
		EXPECT_NE(copy->GetEdge(0), graph->GetEdge(0));
		EXPECT_EQ(copy->GetEdge(1)->Status, GES_Inactive);
		EXPECT_EQ(copy->GetEdge(2, 3), nullptr);
		// Only the merged status goes back to free; uncertain and excluded vertices keep theirs.
		const TGraphVertexStatus statuses[] = {GVS_Free, GVS_Free,      GVS_Free,
		                                       GVS_Free, GVS_Uncertain, GVS_Excluded};
		for (int v = 0; v < 6; v++) {
			EXPECT_EQ(copy->GetVertexStatus(v), statuses[v]);
			EXPECT_EQ(copy->GetVertexLetter(v), letters[v]);
		}
		if (withTracker) {
			EXPECT_EQ(copy->GetFragment(0), nullptr);
			// This would throw if the copy had inherited the set {0, 1} from the source.
			EXPECT_NE(copy->MergeLetters(1, 0), nullptr);
		} else {
			EXPECT_THROW(copy->GetFragment(0), LObj::CInternalError);
		}
	}
	const CPtr<CUndirectedWeightedLettersGraph> empty(new CUndirectedWeightedLettersGraph);
	EXPECT_TRUE(empty->MakeCleanCopy(true)->IsEmpty());
	EXPECT_THROW(empty->MakeCleanCopy(true)->GetFragment(0), LObj::CInternalError);
}

TEST_F(CLettersGraphTest, ComponentsInOrderOfTheirLowestVertex)
{
	LObj::CArray<CPtr<CUndirectedWeightedLettersGraph>> components;
	// The stale entry must be cleared even when the graph is empty. The fixture holds its own
	// reference, so the graph survives that.
	components.Add(graph);
	graph->FindConnectedComponents(components, true);
	EXPECT_TRUE(components.IsEmpty());

	const LObj::CArray<const CTextLetter*> four = {letters[0], letters[1], letters[2], letters[3]};
	for (const TGraphEdgeStatus status : {GES_Active, GES_Inactive, GES_Merged}) {
		graph->SetVertices(four, false);
		graph->AddEdge(3, 0, 0.25, status);
		graph->AddEdge(1, 2, 0.5, GES_Deleted);
		graph->FindConnectedComponents(components, true);
		ASSERT_EQ(components.Size(), 3);
		const CUndirectedWeightedLettersGraph& joined = *components[0];
		ASSERT_EQ(joined.GetNumberOfVertices(), 2);
		// Vertices are renumbered within a component in their old order: 0 stays 0 and 3 becomes
		// 1, so the edge reads 0 to 1.
		EXPECT_EQ(joined.GetVertexLetter(0), letters[0]);
		EXPECT_EQ(joined.GetVertexLetter(1), letters[3]);
		ASSERT_EQ(joined.GetNumberOfEdges(), 1);
		EXPECT_EQ(joined.GetEdge(0)->FirstVertex, 0);
		EXPECT_EQ(joined.GetEdge(0)->SecondVertex, 1);
		// Each status but deleted joins vertices and comes out active, inactive included, whereas
		// a clean copy keeps inactive edges inactive.
		EXPECT_EQ(joined.GetEdge(0)->Status, GES_Active);
		EXPECT_EQ(joined.GetEdge(0)->Weight, 0.25);
		// Null rather than an exception: the argument true enables merging in the components
		// although the source was set up without it.
		EXPECT_EQ(joined.GetFragment(0), nullptr);
		// The deleted edge was the only link of 1 and 2: two components, neither holding it.
		for (const int i : {1, 2}) {
			ASSERT_EQ(components[i]->GetNumberOfVertices(), 1);
			EXPECT_EQ(components[i]->GetVertexLetter(0), letters[i]);
			EXPECT_EQ(components[i]->GetNumberOfEdges(), 0);
		}
	}
}

TEST(LettersGraphCalculatorTests, MergedFragmentsGetTheirParameters)
{
	cv::Mat gray(30, 60, CV_8U, cv::Scalar(255));
	gray(cv::Rect(5, 10, 6, 8)).setTo(0);
	gray(cv::Rect(20, 10, 6, 8)).setTo(0);
	const CPtr<IImage> image = TestImages::GrayImage(gray);
	const LObj::CArray<CPtr<CTextLetter>> owned = TextFinderTests::darkLetters(gray);
	ASSERT_EQ(owned.Size(), 2);
	LObj::CArray<const CTextLetter*> letters;
	// The reverse order of owned, so finding owned[0] first in the fragment shows that its letters
	// do not follow the argument order here.
	letters.Add({owned[1].Ptr(), owned[0].Ptr()});
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(image.Ptr()));
	CPtr<CUndirectedWeightedLettersGraph> graph(new CUndirectedWeightedLettersGraph(calculator.Ptr()));
	graph->SetVertices(letters, true);
	const CTextWordFragment* merged = graph->MergeLetters(0, 1);
	EXPECT_TRUE(merged->AreParametersCalculated);
	EXPECT_FALSE(merged->AreBaseLinesFound);
	EXPECT_EQ(merged->Letters[0], owned[0].Ptr());
	// The first letter covers columns 5 to 10 and the second starts at 20, which leaves columns 11
	// to 19 between them.
	EXPECT_NEAR(merged->MeanGap, 9, 1e-9);

	// Components and clean copies keep the calculator.
	graph->AddEdge(0, 1, 1, GES_Merged);
	LObj::CArray<CPtr<CUndirectedWeightedLettersGraph>> components;
	// The edge added above is what makes this one component, since merging creates no edges.
	graph->FindConnectedComponents(components, true);
	ASSERT_EQ(components.Size(), 1);
	EXPECT_TRUE(components[0]->MergeLetters(0, 1)->AreParametersCalculated);
	EXPECT_TRUE(graph->MakeCleanCopy(true)->MergeLetters(1, 0)->AreParametersCalculated);
}

} // namespace
} // namespace Image
