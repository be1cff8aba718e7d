// Greedy merging of letter parts: the initial graph of close, similar parts, the two passes per
// component and the letters collected from the merged groups.

#include "LettersBuilder.h"

#include <TextOnNaturalScenesFinderParams.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

namespace {

// A best edge below this ends a pass.
constexpr double MinMergeWeight = 0.5;

} // namespace

// Runs in a fixed order: the grid supplies the vertices of the initial graph, the graph is split
// into connected components, and each component is merged and collected on its own, so parts in
// different components can never join. The gap maps are emptied at the end because their keys are
// raw pointers, which mean nothing once the letters or fragments of this run are gone.
void CLettersBuilder::Build(LObj::CArray<LObj::CPtr<const CTextLetter>>& result)
{
	makeGridWithLettersFragmens();
	const LObj::CPtr<CUndirectedWeightedLettersGraph> graph = buildInitialGraph();
	result.DeleteAll();
	LObj::CArray<LObj::CPtr<CUndirectedWeightedLettersGraph>> components;
	graph->FindConnectedComponents(components, true);
	for (const LObj::CPtr<CUndirectedWeightedLettersGraph>& component : components) {
		LObj::CArray<LObj::CPtr<const CTextLetter>> componentLetters;
		buildLettersInGraph(component.Ptr(), componentLetters);
		result.Add(componentLetters);
	}
	lettersGaps.DeleteAll();
	letterFragmentGaps.DeleteAll();
	fragmentsGaps.DeleteAll();
}

void CLettersBuilder::makeGridWithLettersFragmens()
{
	grid = new CWordFragmentsGrid(CTextOnNaturalScenesInternalParams::GetGridCellSize());
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		grid->AddWordFragment(
		    CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(letter.Ptr()).Ptr());
	}
}

LObj::CPtr<CUndirectedWeightedLettersGraph> CLettersBuilder::buildInitialGraph() const
{
	LObj::CPtr<CUndirectedWeightedLettersGraph> graph(new CUndirectedWeightedLettersGraph());
	const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& fragments = grid->GetFragments();
	LObj::CMap<const CTextWordFragment*, int> fragmentVertices;
	LObj::CArray<const CTextLetter*> vertexLetters;
	LObj::CArray<int> textSizes;
	for (int i = 0; i < fragments.Size(); i++) {
		// Each fragment holds one letter at this stage, and its index i doubles as the vertex
		// number. vertexLetters must therefore be filled in the same order as the grid's
		// fragments; the check in the pair loop relies on it.
		LOBJ_CHECK(fragments[i]->Letters.Size() == 1);
		fragmentVertices.Set(fragments[i].Ptr(), i);
		const CTextLetter* letter = fragments[i]->Letters[0].Ptr();
		vertexLetters.Add(letter);
		if (letter->Class == LC_Text) {
			textSizes.Add(getFragmentSize(letter));
		}
	}
	std::sort(textSizes.begin(), textSizes.end());
	// The upper median for an even count: sizes 10, 14, 20, 30 give index 2, so 20. With no text
	// letters it is 0, and the limit below falls back to the smaller of the two sizes.
	const int medianTextSize = textSizes.IsEmpty() ? 0 : textSizes[textSizes.Size() / 2];
	if (vertexLetters.IsEmpty()) {
		return graph;
	}
	graph->SetVertices(vertexLetters, false);

	LObj::CHashTable<CFragmentPair> examinedPairs;
	LObj::CArray<const CTextWordFragment*> closeby;
	for (int i = 0; i < fragments.Size(); i++) {
		const CTextWordFragment* fragment = fragments[i].Ptr();
		const CTextLetter* a = vertexLetters[i];
		const int sizeA = getFragmentSize(a);
		// The radius grows with the fragment, but not below 15: size 5 searches 15, size 12
		// searches 24. A large part may thus find a small one that does not find it in return, so
		// pairs are tracked in examinedPairs instead of being skipped by index order.
		grid->GetClosebyFragments(fragment, std::max(15, 2 * sizeA), closeby);
		for (const CTextWordFragment* other : closeby) {
			const CTextLetter* b = other->Letters[0].Ptr();
			const int* j = fragmentVertices.Lookup(other);
			LOBJ_CHECK(j != nullptr && *j != i && graph->GetVertexLetter(*j) == b);
			// The key is ordered, so a pair already handled from the other side is found under the
			// swapped key. The check after it demands that closeby names no fragment twice.
			if (examinedPairs.Has(CFragmentPair(other, fragment))) {
				continue;
			}
			LOBJ_CHECK(examinedPairs.Add(CFragmentPair(fragment, other)));
			// The median keeps small parts within reach of their neighbours: sizes 6 and 30 with
			// median 20 give a limit of 20, while 24 and 30 give 24.
			const double limit = std::max(std::min(sizeA, getFragmentSize(b)), medianTextSize);
			// The disc estimate comes first so that distant pairs are dropped before the merge
			// weight is worked out. The half distance that comes with the weight must then pass
			// the same limit.
			if (getDistanceBetweenLettersEstiamte(a, b) >= limit) {
				continue;
			}
			double halfDistance = 0;
			const CQuality weight = getMergeWeight(a, b, halfDistance);
			if (halfDistance >= limit || !areLetterFragmentsSimilar(a, b)) {
				continue;
			}
			// Weak edges stay: the second pass weighs them again.
			graph->AddEdge(i, *j, weight, GES_Active);
		}
	}
	return graph;
}

void CLettersBuilder::buildLettersInGraph(CUndirectedWeightedLettersGraph* component,
                                          LObj::CArray<LObj::CPtr<const CTextLetter>>& componentLetters)
{
	// Vertex numbers belong to the component's own graph, so the map from letter to vertex is
	// rebuilt for each component before any merge looks it up.
	letterVertices.DeleteAll();
	for (int v = 0; v < component->GetNumberOfVertices(); v++) {
		letterVertices.Set(component->GetVertexLetter(v), v);
	}
	mergedFragmentHulls.DeleteAll();
	isFirstPass = true;
	buildLettersInGraph(component);
	// The size and the flag are set before the weights are computed again. The first pass stops
	// when no active edge reaches 0.5, so without fresh weights the second pass would return at
	// once. Merged edges are left as they are, so the second pass can only enlarge groups.
	if (getMaxLetterSizeInGraph(component, maxLetterSize)) {
		isFirstPass = false;
		updateAllEdgesWeights(component);
		buildLettersInGraph(component);
	}
	// The component's merged fragments go now: no later fragment at a freed address may meet
	// their cached gaps.
	mergedFragmentHulls.DeleteAll();
	letterFragmentGaps.DeleteAll();
	fragmentsGaps.DeleteAll();
	letterVertices.DeleteAll();
	// Collecting reads just the vertices and the edge statuses, so it can follow the clearing of
	// the maps.
	collectLettersFromGraph(component, componentLetters);
}

void CLettersBuilder::buildLettersInGraph(CUndirectedWeightedLettersGraph* graph)
{
	for (;;) {
		CWeightedGraphEdge* best = nullptr;
		for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
			CWeightedGraphEdge* edge = graph->GetEdge(i);
			// The strict comparison keeps the earliest edge among equal weights, which makes the
			// merge order depend on edge order. Each round turns at least one active edge into a
			// merged one and adds none, so the loop ends.
			if (edge->Status == GES_Active && (best == nullptr || edge->Weight > best->Weight)) {
				best = edge;
			}
		}
		if (best == nullptr || best->Weight < MinMergeWeight) {
			return;
		}
		// The edge and both vertices are marked before the refresh, which checks that every vertex
		// inside the merged fragment has the merged status.
		best->Status = GES_Merged;
		graph->SetVertexStatus(best->FirstVertex, GVS_Merged);
		graph->SetVertexStatus(best->SecondVertex, GVS_Merged);
		graph->MergeLetters(best->FirstVertex, best->SecondVertex);
		const CTextWordFragment* merged = graph->GetFragment(best->FirstVertex);
		// The hull is stored before the refresh so that the new weights can use it. Entries of
		// fragments absorbed by later merges stay until the component is done; holding them keeps
		// their addresses from being reused as keys.
		CMergedFragmentHull& stored = mergedFragmentHulls.GetOrCreate(merged);
		stored.Fragment = merged;
		getMergedFragmentUpscaledConvexHull(merged, stored.Hull);
		refreshMergedFragmentEdges(graph, merged);
	}
}

void CLettersBuilder::refreshMergedFragmentEdges(CUndirectedWeightedLettersGraph* graph,
                                                 const CTextWordFragment* merged) const
{
	// One active edge joins two merged fragments; the others between them are deleted.
	LObj::CMap<const CTextWordFragment*, double> fragmentWeights;
	LObj::CArray<CWeightedGraphEdge*> edges;
	for (const LObj::CPtr<const CTextLetter>& letter : merged->Letters) {
		const int v = letterVertices.Get(letter.Ptr());
		graph->GetNeighbourEdges(v, edges);
		for (CWeightedGraphEdge* edge : edges) {
			const int u = edge->GetOtherVertex(v);
			const CTextWordFragment* other = graph->GetFragment(u);
			if (other == merged) {
				LOBJ_CHECK(graph->GetVertexStatus(u) == GVS_Merged);
				// Closes edges made redundant by the merge: once a-b and b-c have joined, a-c lies
				// inside the fragment. Left active, it could be picked as the best edge and merge
				// the fragment with itself.
				edge->Status = GES_Merged;
			} else if (other == nullptr) {
				edge->Weight = getMergeWeight(graph->GetVertexLetter(u), merged);
			} else if (const double* known = fragmentWeights.Lookup(other)) {
				// With edges a-c, b-c and b-d between the fragments {a, b} and {c, d}, the first
				// one met gets the computed weight and keeps its status; the other two copy the
				// weight and are deleted.
				edge->Weight = *known;
				edge->Status = GES_Deleted;
			} else {
				edge->Weight = fragmentWeights.Set(other, getMergeWeight(other, merged));
			}
		}
	}
}

bool CLettersBuilder::getMaxLetterSizeInGraph(const CUndirectedWeightedLettersGraph* graph,
                                              LObj::CSize& size) const
{
	LObj::CArray<LObj::CArray<const CTextLetter*>> groups;
	collectLettersFromGraph(graph, groups);
	size = LObj::CSize(0, 0);
	bool found = false;
	for (const LObj::CArray<const CTextLetter*>& group : groups) {
		const bool allText = std::all_of(group.begin(), group.end(),
		                                 [](const CTextLetter* letter) { return letter->Class == LC_Text; });
		if (!allText) {
			continue;
		}
		const LObj::CRect united = getFragmentSurroundingRect(group);
		// Width and height are maximised separately, so the result need not be the size of any one
		// group: 10x30 and 25x12 give 25x30. A lone text letter counts as a group too.
		size.cx = std::max(size.cx, united.Width());
		size.cy = std::max(size.cy, united.Height());
		found = true;
	}
	return found;
}

void CLettersBuilder::updateAllEdgesWeights(CUndirectedWeightedLettersGraph* graph) const
{
	// Several active edges can join the same letter and fragment, or the same two fragments; these
	// maps let each such pair be weighed once per update.
	LObj::CMap<CLetterFragmentPair, CQuality> letterFragmentWeights;
	LObj::CMap<CFragmentPair, CQuality> fragmentsWeights;
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		CWeightedGraphEdge* edge = graph->GetEdge(i);
		if (edge->Status != GES_Active) {
			continue;
		}
		const CTextLetter* a = graph->GetVertexLetter(edge->FirstVertex);
		const CTextLetter* b = graph->GetVertexLetter(edge->SecondVertex);
		const CTextWordFragment* fragmentA = graph->GetFragment(edge->FirstVertex);
		const CTextWordFragment* fragmentB = graph->GetFragment(edge->SecondVertex);
		if (fragmentA == nullptr && fragmentB == nullptr) {
			double ignored = 0;
			edge->Weight = getMergeWeight(a, b, ignored);
		} else if (fragmentA == nullptr || fragmentB == nullptr) {
			const CTextLetter* single = fragmentA == nullptr ? a : b;
			const CTextWordFragment* fragment = fragmentA == nullptr ? fragmentB : fragmentA;
			const CLetterFragmentPair key(single, fragment);
			const CQuality* known = letterFragmentWeights.Lookup(key);
			edge->Weight =
			    known != nullptr ? *known : letterFragmentWeights.Set(key, getMergeWeight(single, fragment));
		} else {
			const CQuality* known = fragmentsWeights.Lookup(CFragmentPair(fragmentA, fragmentB));
			if (known != nullptr) {
				edge->Weight = *known;
			} else {
				const CQuality weight = getMergeWeight(fragmentA, fragmentB);
				fragmentsWeights.Set(CFragmentPair(fragmentA, fragmentB), weight);
				// Stored under both orders because another edge may name the same two fragments
				// the other way round.
				fragmentsWeights.Set(CFragmentPair(fragmentB, fragmentA), weight);
				edge->Weight = weight;
			}
		}
	}
}

void CLettersBuilder::collectLettersFromGraph(const CUndirectedWeightedLettersGraph* graph,
                                              LObj::CArray<LObj::CArray<const CTextLetter*>>& groups) const
{
	groups.DeleteAll();
	LObj::CArray<const CTextLetter*> vertexLetters;
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		vertexLetters.Add(graph->GetVertexLetter(v));
	}
	if (vertexLetters.IsEmpty()) {
		return;
	}
	// A scratch graph with the same vertex order, so the edge's vertex numbers carry over
	// unchanged. It receives just the merged edges, which makes its connected components the
	// groups.
	const LObj::CPtr<CUndirectedWeightedLettersGraph> merges(new CUndirectedWeightedLettersGraph());
	merges->SetVertices(vertexLetters, false);
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		const CWeightedGraphEdge* edge = graph->GetEdge(i);
		if (edge->Status == GES_Merged) {
			merges->AddEdge(edge->FirstVertex, edge->SecondVertex, edge->Weight, GES_Active);
		}
	}
	LObj::CArray<LObj::CPtr<CUndirectedWeightedLettersGraph>> components;
	merges->FindConnectedComponents(components, false);
	for (const LObj::CPtr<CUndirectedWeightedLettersGraph>& component : components) {
		LObj::CArray<const CTextLetter*>& group = groups.Append();
		for (int v = 0; v < component->GetNumberOfVertices(); v++) {
			group.Add(component->GetVertexLetter(v));
		}
	}
}

void CLettersBuilder::collectLettersFromGraph(const CUndirectedWeightedLettersGraph* graph,
                                              LObj::CArray<LObj::CPtr<const CTextLetter>>& groupLetters) const
{
	groupLetters.DeleteAll();
	LObj::CArray<LObj::CArray<const CTextLetter*>> groups;
	collectLettersFromGraph(graph, groups);
	for (const LObj::CArray<const CTextLetter*>& group : groups) {
		if (group.Size() == 1) {
			groupLetters.Add(LObj::CPtr<const CTextLetter>(group[0]));
		} else {
			// The order within the group matters, as the merged letter takes its identity and
			// polarity from the first part.
			groupLetters.Add(LObj::CPtr<const CTextLetter>(buildMergedLetter(group).Ptr()));
		}
	}
}

} // namespace Image
