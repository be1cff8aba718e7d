/*
 * Keeps an undirected graph as neighbour lists, splits it into connected components and lists its
 * maximal cliques. Initialize sets the vertex count before edges are added, and component labels
 * exist only after FindConnectedComponents has run. The clique finder reads the graph through its
 * neighbour lists and searches recursively, passing vertex sets down and collecting cliques in a
 * member until a call limit is reached.
 */
#include <UndirectedGraph.h>

#include <LObj/Errors.h>

#include <utility>

namespace Image {

void CUndirectedGraph::Initialize(int n)
{
	LOBJ_CHECK(n >= 1);
	numberOfVertices = n;
	adjacency.DeleteAll();
	adjacency.SetSize(n);
	componentLabels.DeleteAll();
}

void CUndirectedGraph::AddEdge(int a, int b)
{
	LOBJ_CHECK(a >= 0 && a < numberOfVertices);
	LOBJ_CHECK(b >= 0 && b < numberOfVertices);
	LOBJ_CHECK(a != b);
	// A repeated edge is stored again. Components and vertex sets are unaffected, but findPivot
	// counts it twice.
	adjacency[a].Add(b);
	adjacency[b].Add(a);
}

const LObj::CArray<int>& CUndirectedGraph::GetNeighbourEdges(int v) const
{
	LOBJ_CHECK(v >= 0 && v < numberOfVertices);
	return adjacency[v];
}

// Labels follow the lowest vertex of each component: four vertices with the single edge 0-2 give
// {0, 2}, {1}, {3}. Edges added later do not update them.
void CUndirectedGraph::FindConnectedComponents(LObj::CArray<LObj::CArray<int>>& components)
{
	components.DeleteAll();
	componentLabels.DeleteAll();
	componentLabels.Add(-1, numberOfVertices);
	int label = 0;
	for (int v = 0; v < numberOfVertices; v++) {
		if (componentLabels[v] == -1) {
			depthFirstSearch(v, label);
			label++;
		}
	}
	// Sized first: most components of a sparse graph are small, and growing each would dominate.
	LObj::CArray<int> sizes;
	sizes.Add(0, label);
	for (int v = 0; v < numberOfVertices; v++) {
		sizes[componentLabels[v]]++;
	}
	components.SetSize(label);
	for (int c = 0; c < label; c++) {
		components[c].SetBufferSize(sizes[c]);
	}
	for (int v = 0; v < numberOfVertices; v++) {
		components[componentLabels[v]].Add(v);
	}
}

int CUndirectedGraph::GetConnectedComponent(int v) const
{
	LOBJ_CHECK(v >= 0 && v < numberOfVertices);
	return componentLabels[v];
}

// Visits in the order of a recursive depth-first search, but with an explicit stack: a component can
// have as many vertices as the graph.
void CUndirectedGraph::depthFirstSearch(int v, int label)
{
	LOBJ_CHECK(v >= 0 && v < numberOfVertices);
	int* labels = componentLabels.GetPtr();
	if (labels[v] != -1) {
		return;
	}
	labels[v] = label;
	stack.DeleteAll();
	stack.Add({v, 0});
	while (!stack.IsEmpty()) {
		// These refer into the stack, so they must not be used after the Add below, which may move
		// its storage.
		auto& [vertex, next] = stack.Last();
		const LObj::CArray<int>& neighbourList = adjacency[vertex];
		if (next == neighbourList.Size()) {
			stack.DeleteLast();
			continue;
		}
		const int neighbour = neighbourList[next++];
		if (labels[neighbour] == -1) {
			// Labelled when pushed, so no vertex enters the stack twice.
			labels[neighbour] = label;
			stack.Add({neighbour, 0});
		}
	}
}

bool CMaxCliqueFinder::FindMaxCliques(LObj::CArray<CVertexSet>& result, int calls)
{
	maxCalls = calls;
	callCount = 0;
	cliques.DeleteAll();
	CVertexSet all;
	for (int v = 0; v < graph.GetNumberOfVertices(); v++) {
		all.Set(v);
	}
	bronKerboschWithPivoting(CVertexSet(), all, CVertexSet());
	result = std::move(cliques);
	cliques.DeleteAll();
	// False means the limit was reached. A single edge takes 3 calls, so a limit of 3 finds its
	// clique yet returns false; 4 returns true.
	return callCount < maxCalls;
}

// r is a clique; p and x hold the vertices adjacent to all of r, those still to try and those
// already tried.
void CMaxCliqueFinder::bronKerboschWithPivoting(const CVertexSet& r, const CVertexSet& p, const CVertexSet& x)
{
	const int calls = callCount;
	callCount = calls + 1;
	if (calls >= maxCalls) {
		return;
	}
	// With p empty but x not, r could be extended by a tried vertex, so it is not maximal and goes
	// unreported.
	if (p.IsEmpty() && x.IsEmpty()) {
		onReportMaxClique(r);
		return;
	}
	CVertexSet candidates = p;
	CVertexSet rest = p;
	CVertexSet excluded = x;
	// The candidates: P without the neighbours of the pivot.
	const CVertexSet pivotNeighbours = neighbours(findPivot(p, x));
	for (int v = p.FindNext(0); v != LObj::NotFound; v = p.FindNext(v + 1)) {
		if (pivotNeighbours.Has(v)) {
			candidates.Reset(v);
		}
	}
	for (int v = candidates.FindNext(0); v != LObj::NotFound; v = candidates.FindNext(v + 1)) {
		const CVertexSet vNeighbours = neighbours(v);
		CVertexSet withV = r;
		withV.Set(v);
		CVertexSet nextP = rest;
		nextP &= vNeighbours;
		CVertexSet nextX = excluded;
		nextX &= vNeighbours;
		bronKerboschWithPivoting(withV, nextP, nextX);
		// Moving v across after its branch keeps later branches from reporting its cliques again.
		rest.Reset(v);
		excluded.Set(v);
	}
}

// The vertex of P, then of X, with the most entries in its neighbour list; the first one wins ties.
int CMaxCliqueFinder::findPivot(const CVertexSet& p, const CVertexSet& x) const
{
	int pivot = -1;
	int pivotDegree = -1;
	for (const CVertexSet* set : {&p, &x}) {
		for (int v = set->FindNext(0); v != LObj::NotFound; v = set->FindNext(v + 1)) {
			// The degree is taken over the whole graph, not within p; the choice affects only the
			// amount of work.
			const int degree = graph.GetNeighbourEdges(v).Size();
			if (degree > pivotDegree) {
				pivot = v;
				pivotDegree = degree;
			}
		}
	}
	LOBJ_CHECK(pivot != -1);
	return pivot;
}

CMaxCliqueFinder::CVertexSet CMaxCliqueFinder::neighbours(int v) const
{
	CVertexSet result;
	for (int neighbour : graph.GetNeighbourEdges(v)) {
		result.Set(neighbour);
	}
	return result;
}

} // namespace Image
