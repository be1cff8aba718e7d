/*
 * Exercises an undirected multigraph, its split into connected components and a search for maximal
 * cliques that stops at a limit on its calls. Small graphs come from edge lists with expected
 * results written out; random ones are checked against a search through all non-empty vertex
 * subsets. That reference works on bit masks, so maskOf turns the finder's vertex sets into the
 * same form.
 */
#include <UndirectedGraph.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using Image::CMaxCliqueFinder;
using Image::CUndirectedGraph;
using LObj::CArray;
using CVertexSet = CMaxCliqueFinder::CVertexSet;

namespace {

CVertexSet setOf(std::initializer_list<int> vertices)
{
	CVertexSet set;
	for (int v : vertices) {
		set.Set(v);
	}
	return set;
}

CUndirectedGraph graphOf(int n, std::initializer_list<std::pair<int, int>> edges)
{
	CUndirectedGraph graph(n);
	for (const auto& [a, b] : edges) {
		graph.AddEdge(a, b);
	}
	return graph;
}

// Every maximal clique as a bit mask, by trying all subsets.
std::vector<uint32_t> bruteForceMaxCliques(int n, const std::vector<uint32_t>& adjacency)
{
	std::vector<uint32_t> cliques;
	// The empty subset is skipped, and n must be below 32 for the shift. The masks come out in
	// ascending order, which spares the caller a sort.
	for (uint32_t subset = 1; subset < (uint32_t{1} << n); subset++) {
		bool isClique = true;
		for (int v = 0; v < n && isClique; v++) {
			// A vertex's own bit is not in its adjacency mask, so it is cleared first. For v = 0,
			// subset 011 and adjacency 010, nothing remains and the vertex passes; with adjacency
			// 100, bit 1 remains and the subset is no clique.
			if ((subset >> v & 1) != 0 && (subset & ~(uint32_t{1} << v) & ~adjacency[v]) != 0) {
				isClique = false;
			}
		}
		bool isMaximal = isClique;
		for (int v = 0; v < n && isMaximal; v++) {
			// An outside vertex adjacent to the whole subset could be added, so the clique is not
			// maximal.
			if ((subset >> v & 1) == 0 && (subset & ~adjacency[v]) == 0) {
				isMaximal = false;
			}
		}
		if (isMaximal) {
			cliques.push_back(subset);
		}
	}
	return cliques;
}

uint32_t maskOf(const CVertexSet& set)
{
	uint32_t mask = 0;
	for (int v = set.FindNext(0); v != LObj::NotFound; v = set.FindNext(v + 1)) {
		mask |= uint32_t{1} << v;
	}
	return mask;
}

} // namespace

TEST(UndirectedGraphTests, EdgesAndContracts)
{
	EXPECT_THROW(CUndirectedGraph(0), LObj::CInternalError);
	CUndirectedGraph graph(3);
	graph.AddEdge(0, 2);
	graph.AddEdge(2, 1);
	graph.AddEdge(0, 2);
	// An edge is entered at both ends in order of insertion, and a repeated edge is kept twice.
	EXPECT_EQ(graph.GetNeighbourEdges(2), (CArray<int>{0, 1, 0}));
	EXPECT_EQ(graph.GetNeighbourEdges(0), (CArray<int>{2, 2}));
	EXPECT_THROW(graph.AddEdge(1, 1), LObj::CInternalError);
	EXPECT_THROW(graph.AddEdge(0, 3), LObj::CInternalError);
	EXPECT_THROW(graph.AddEdge(-1, 0), LObj::CInternalError);
	EXPECT_THROW(graph.GetNeighbourEdges(3), LObj::CInternalError);
	EXPECT_THROW(graph.GetConnectedComponent(-1), LObj::CInternalError);
	graph.Initialize(2);
	EXPECT_EQ(graph.GetNumberOfVertices(), 2);
	EXPECT_TRUE(graph.GetNeighbourEdges(1).IsEmpty());
}

TEST(UndirectedGraphTests, ConnectedComponents)
{
	// Components are numbered by their smallest vertex and list their vertices in order.
	CUndirectedGraph graph = graphOf(7, {{5, 1}, {6, 3}, {1, 4}, {3, 0}});
	// The 99 shows that the call discards earlier contents.
	CArray<CArray<int>> components{{99}};
	graph.FindConnectedComponents(components);
	EXPECT_EQ(components, (CArray<CArray<int>>{{0, 3, 6}, {1, 4, 5}, {2}}));
	const int labels[] = {0, 1, 2, 0, 1, 1, 0};
	for (int v = 0; v < 7; v++) {
		EXPECT_EQ(graph.GetConnectedComponent(v), labels[v]) << v;
	}

	// A path of a million vertices is one component, labelled without deep recursion.
	constexpr int PathLength = 1000000;
	CUndirectedGraph path(PathLength);
	for (int v = 1; v < PathLength; v++) {
		path.AddEdge(v - 1, v);
	}
	path.FindConnectedComponents(components);
	ASSERT_EQ(components.Size(), 1);
	EXPECT_EQ(components[0].Size(), PathLength);
	EXPECT_EQ(path.GetConnectedComponent(PathLength - 1), 0);
}

TEST(UndirectedGraphTests, MaxCliquesAndTheirBudget)
{
	CArray<CVertexSet> cliques;
	// No edges: every vertex is a clique, found with n + 1 calls.
	const CUndirectedGraph isolated(4);
	CMaxCliqueFinder isolatedFinder(isolated);
	// The search succeeds while its calls stay below the limit. Four isolated vertices need 5
	// calls, so 6 is enough; with 5 the result is false although the four cliques have been
	// reported.
	EXPECT_TRUE(isolatedFinder.FindMaxCliques(cliques, 6));
	EXPECT_EQ(cliques, (CArray<CVertexSet>{setOf({0}), setOf({1}), setOf({2}), setOf({3})}));
	EXPECT_FALSE(isolatedFinder.FindMaxCliques(cliques, 5));
	EXPECT_EQ(cliques.Size(), 4);
	// Only the first call runs: nothing is reported.
	EXPECT_FALSE(isolatedFinder.FindMaxCliques(cliques, 1));
	EXPECT_TRUE(cliques.IsEmpty());

	const CUndirectedGraph triangle = graphOf(3, {{0, 1}, {1, 2}, {0, 2}});
	CMaxCliqueFinder triangleFinder(triangle);
	// One chain of calls grows the clique from empty to three vertices, which makes 4 calls, so 5
	// is the smallest limit that succeeds.
	EXPECT_TRUE(triangleFinder.FindMaxCliques(cliques, 5));
	EXPECT_EQ(cliques, CArray<CVertexSet>{setOf({0, 1, 2})});
	EXPECT_FALSE(triangleFinder.FindMaxCliques(cliques, 4));
	EXPECT_EQ(cliques.Size(), 1);

	const CUndirectedGraph bowTie = graphOf(5, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {2, 4}});
	CMaxCliqueFinder bowTieFinder(bowTie);
	EXPECT_TRUE(bowTieFinder.FindMaxCliques(cliques, 2147483646));
	EXPECT_EQ(cliques, (CArray<CVertexSet>{setOf({0, 1, 2}), setOf({2, 3, 4})}));
	// Parallel edges raise degrees (and can move the pivot) but do not change the cliques.
	const CUndirectedGraph doubled =
	    graphOf(5, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {2, 4}, {3, 4}, {3, 4}, {0, 1}});
	CMaxCliqueFinder doubledFinder(doubled);
	EXPECT_TRUE(doubledFinder.FindMaxCliques(cliques, 2147483646));
	ASSERT_EQ(cliques.Size(), 2);
	EXPECT_TRUE((cliques[0] == setOf({0, 1, 2}) && cliques[1] == setOf({2, 3, 4})) ||
	            (cliques[1] == setOf({0, 1, 2}) && cliques[0] == setOf({2, 3, 4})));

	// A graph without vertices has one clique, the empty one.
	const CUndirectedGraph empty;
	CMaxCliqueFinder emptyFinder(empty);
	EXPECT_TRUE(emptyFinder.FindMaxCliques(cliques, 10));
	EXPECT_EQ(cliques, CArray<CVertexSet>{CVertexSet()});
}

TEST(UndirectedGraphTests, MaxCliquesOfRandomGraphsMatchBruteForce)
{
	std::mt19937 random(3);
	for (int round = 0; round < 100; round++) {
		// Sizes run from 1 to 12, which keeps the reference at 4095 subsets or fewer.
		const int n = 1 + round % 12;
		const double density = std::uniform_real_distribution<double>(0.1, 0.9)(random);
		CUndirectedGraph graph(n);
		std::vector<uint32_t> adjacency(n, 0);
		for (int a = 0; a < n; a++) {
			for (int b = a + 1; b < n; b++) {
				if (std::bernoulli_distribution(density)(random)) {
					// Each pair is drawn once, so the graph has no parallel edges, and setting
					// both masks keeps the adjacency symmetric.
					graph.AddEdge(a, b);
					adjacency[a] |= uint32_t{1} << b;
					adjacency[b] |= uint32_t{1} << a;
				}
			}
		}
		CArray<CVertexSet> cliques;
		CMaxCliqueFinder finder(graph);
		ASSERT_TRUE(finder.FindMaxCliques(cliques, 2147483646));
		std::vector<uint32_t> found;
		for (const CVertexSet& clique : cliques) {
			found.push_back(maskOf(clique));
		}
		// Repeated cliques are not removed here, so one reported twice also fails the comparison.
		std::sort(found.begin(), found.end());
		EXPECT_EQ(found, bruteForceMaxCliques(n, adjacency)) << "round " << round;
	}
}
