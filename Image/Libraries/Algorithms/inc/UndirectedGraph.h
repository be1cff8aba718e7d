#pragma once
// A small adjacency-list graph over the vertices 0..n−1 with connected components, and the
// enumeration of its maximal cliques (Bron–Kerbosch with pivoting) under a budget of calls.

#include <LObj/Array.h>
#include <LObj/BitSet.h>

#include <utility>

namespace Image {

class CUndirectedGraph
{
public:
	CUndirectedGraph() = default;
	explicit CUndirectedGraph(int n) { Initialize(n); }

	// n vertices (at least 1) without edges.
	void Initialize(int n);
	// Enters the edge in both neighbour lists; a repeated edge is entered again.
	void AddEdge(int a, int b);

	int GetNumberOfVertices() const { return numberOfVertices; }
	// The neighbours of v in the order the edges were added.
	const LObj::CArray<int>& GetNeighbourEdges(int v) const;

	// Labels every vertex with its component and returns the components: numbered in the order of
	// their smallest vertex, each listing its vertices in increasing order.
	void FindConnectedComponents(LObj::CArray<LObj::CArray<int>>& components);
	// v's label from the last FindConnectedComponents.
	int GetConnectedComponent(int v) const;

private:
	int numberOfVertices = 0;
	LObj::CArray<LObj::CArray<int>> adjacency;
	LObj::CArray<int> componentLabels;
	// The search's stack, kept between components: each entry a vertex and the position of its next
	// neighbour to look at.
	LObj::CArray<std::pair<int, int>> stack;

	void depthFirstSearch(int v, int label);
};

class CMaxCliqueFinder
{
public:
	using CVertexSet = LObj::CDynamicBitSet<1>;

	// The graph must outlive the finder and must not change during a search.
	explicit CMaxCliqueFinder(const CUndirectedGraph& graph) : graph(graph) {}

	// Replaces cliques with the maximal cliques found; true when the search made fewer than maxCalls
	// recursive calls. When the budget runs out, the cliques found so far are returned.
	bool FindMaxCliques(LObj::CArray<CVertexSet>& cliques, int maxCalls);

private:
	const CUndirectedGraph& graph;
	int maxCalls = 0;
	int callCount = 0;
	LObj::CArray<CVertexSet> cliques;

	void bronKerboschWithPivoting(const CVertexSet& r, const CVertexSet& p, const CVertexSet& x);
	void onReportMaxClique(const CVertexSet& clique) { cliques.Add(clique); }
	int findPivot(const CVertexSet& p, const CVertexSet& x) const;
	CVertexSet neighbours(int v) const;
};

} // namespace Image
