// Growing words greedily along the heaviest edges of a polarity's letters graph. A word is a chain
// of merged edges; after each merge the edges at its two ends are weighted again for the grown
// word, and letters lying in the gap between the two merged letters are cut off.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

using Cobalt::GeometryOld::GetSignedDistanceToLine;

namespace {

// Words grow only along edges at least this heavy.
constexpr double MinMergeWeight = 0.2;

// An inactive edge's far end joins the candidates; a letter already merged stays merged.
void activateTowards(CUndirectedWeightedLettersGraph* graph, CWeightedGraphEdge* edge, int vertex)
{
	edge->Status = GES_Active;
	// Any other status, GVS_Uncertain included, becomes free; the callers filter out excluded
	// letters first.
	if (graph->GetVertexStatus(vertex) != GVS_Merged) {
		graph->SetVertexStatus(vertex, GVS_Free);
	}
}

} // namespace

// The statuses and MergeLetters must come before updateGraphWeights, which walks along merged
// edges and checks that the word's end letter has a fragment.
void CTextWordsBuilder::mergeAlongEdge(CGraph* graph, CWeightedGraphEdge* edge) const
{
	edge->Status = GES_Merged;
	graph->SetVertexStatus(edge->FirstVertex, GVS_Merged);
	graph->SetVertexStatus(edge->SecondVertex, GVS_Merged);
	graph->MergeLetters(edge->FirstVertex, edge->SecondVertex);
	updateGraphWeights(graph, edge->FirstVertex, edge->SecondVertex);
}

// Each pass merges the edge with the highest score and scans again, since a merge changes weights
// and removes edges around the word. Nothing is activated here, so active edges run out and the
// loop ends. Returns whether at least one merge was made.
bool CTextWordsBuilder::buildWordsInGraph(CGraph* graph, double freePairFactor) const
{
	bool merged = false;
	for (;;) {
		CWeightedGraphEdge* best = nullptr;
		double bestScore = 0;
		for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
			CWeightedGraphEdge* edge = graph->GetEdge(i);
			if (edge->Status != GES_Active) {
				continue;
			}
			// Two free letters need more to start a word than a word's end needs to grow.
			const bool freePair = graph->GetVertexStatus(edge->FirstVertex) == GVS_Free &&
			                      graph->GetVertexStatus(edge->SecondVertex) == GVS_Free;
			// The threshold applies to the scaled score. With a factor of 0.5, an edge of weight
			// 0.3 between two free letters scores 0.15 and cannot start a word, while the same
			// weight at a word's end is enough.
			const double score = freePair ? edge->Weight * freePairFactor : edge->Weight;
			if (best == nullptr || score > bestScore) {
				best = edge;
				bestScore = score;
			}
		}
		if (best == nullptr || bestScore < MinMergeWeight) {
			return merged;
		}
		mergeAlongEdge(graph, best);
		merged = true;
	}
}

// A letter reached here becomes free, not merged, so later edges of the same scan do not spread
// from it: one call goes one edge outwards from the words.
bool CTextWordsBuilder::addInactiveEdgesToWord(CGraph* graph) const
{
	bool activated = false;
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		CWeightedGraphEdge* edge = graph->GetEdge(i);
		if (edge->Status != GES_Inactive) {
			continue;
		}
		const TGraphVertexStatus first = graph->GetVertexStatus(edge->FirstVertex);
		const TGraphVertexStatus second = graph->GetVertexStatus(edge->SecondVertex);
		if (first == GVS_Merged && second != GVS_Excluded) {
			activateTowards(graph, edge, edge->SecondVertex);
			activated = true;
		} else if (second == GVS_Merged && first != GVS_Excluded) {
			activateTowards(graph, edge, edge->FirstVertex);
			activated = true;
		}
	}
	return activated;
}

// Only the far letter's status is tested, so the caller has to pass a letter that belongs to a
// word.
bool CTextWordsBuilder::addInactiveEdgesToWord(CGraph* graph, int vertex) const
{
	bool activated = false;
	LObj::CArray<CWeightedGraphEdge*> edges;
	graph->GetNeighbourEdges(vertex, edges);
	for (CWeightedGraphEdge* edge : edges) {
		const int other = edge->GetOtherVertex(vertex);
		if (edge->Status == GES_Inactive && graph->GetVertexStatus(other) != GVS_Excluded) {
			activateTowards(graph, edge, other);
			activated = true;
		}
	}
	return activated;
}

// Makes at most one merge, always at an existing word. On success newVertex is the added letter,
// or -1 if the edge joined two merged letters.
bool CTextWordsBuilder::growWordsInGraphAddOneVertex(CGraph* graph, int& newVertex) const
{
	newVertex = -1;
	CWeightedGraphEdge* best = nullptr;
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		CWeightedGraphEdge* edge = graph->GetEdge(i);
		if (edge->Status != GES_Active || (graph->GetVertexStatus(edge->FirstVertex) != GVS_Merged &&
		                                   graph->GetVertexStatus(edge->SecondVertex) != GVS_Merged)) {
			continue;
		}
		if (best == nullptr || edge->Weight > best->Weight) {
			best = edge;
		}
	}
	if (best == nullptr || best->Weight < MinMergeWeight) {
		return false;
	}
	// Read before mergeAlongEdge, which marks both letters merged and would hide which one is new.
	const bool firstMerged = graph->GetVertexStatus(best->FirstVertex) == GVS_Merged;
	const bool secondMerged = graph->GetVertexStatus(best->SecondVertex) == GVS_Merged;
	if (!firstMerged || !secondMerged) {
		newVertex = secondMerged ? best->FirstVertex : best->SecondVertex;
	}
	mergeAlongEdge(graph, best);
	return true;
}

// Expects a and b to be joined by a merged edge already. Words grow only at their ends, so a
// letter that the merge moved inside loses its other edges before the two ends are weighed.
void CTextWordsBuilder::updateGraphWeights(CGraph* graph, int a, int b) const
{
	// A letter with merged edges on both sides is inside its word.
	if (getNextVertexAlongWord(graph, a, b) != -1) {
		removeNonTakenEdges(graph, b);
	}
	if (getNextVertexAlongWord(graph, b, a) != -1) {
		removeNonTakenEdges(graph, a);
	}
	updateGraphWeightsInOneDirection(graph, a, b);
	updateGraphWeightsInOneDirection(graph, b, a);

	// Letters in the gap between the two merged letters are cut off.
	LObj::CArray<int> neighbours;
	LObj::CArray<int> more;
	getAllNeighbourVertices(graph, a, b, neighbours);
	// getAllNeighbourVertices clears its output, so the second list needs its own array.
	getAllNeighbourVertices(graph, b, a, more);
	neighbours.Add(more);
	const CTextLetter* first = graph->GetVertexLetter(a);
	const CTextLetter* second = graph->GetVertexLetter(b);
	const CLine line = Cobalt::GeometryOld::GetLineThroughTwoPoints(first->Center, second->Center);
	const CLine across = Cobalt::GeometryOld::GetOrthogonalLine(
	    line, Cobalt::GeometryOld::GetMiddlePoint(first->Center, second->Center));
	// The line across runs midway between the centres, which lie halfDistance to either side of
	// it. For centres (0, 0) and (10, 0) that is 5: with radius 4, a letter at (6, 1) is 1 along
	// and 1 aside and is cut off, while one at (12, 1) is 7 along and stays.
	const double halfDistance = std::fabs(GetSignedDistanceToLine(first->Center, across));
	const double radius = std::max(first->EffectiveRadius, second->EffectiveRadius);
	LObj::CArray<CWeightedGraphEdge*> edges;
	for (const int h : neighbours) {
		const CFPoint& center = graph->GetVertexLetter(h)->Center;
		const double along = GetSignedDistanceToLine(center, across);
		if (along < -halfDistance || along > halfDistance ||
		    std::fabs(GetSignedDistanceToLine(center, line)) > radius) {
			continue;
		}
		graph->GetNeighbourEdges(h, edges);
		for (CWeightedGraphEdge* edge : edges) {
			if (edge->Status != GES_Merged) {
				WordsBuilderHelpers::DeleteEdge(edge);
			}
		}
		// This status also stops addInactiveEdgesToWord from reaching for the letter later.
		graph->SetVertexStatus(h, GVS_Excluded);
	}
}

// Walks from the merged edge through to until the word ends, then weighs the edges of that last
// letter against the whole word. If to is the end already, the loop body does not run.
void CTextWordsBuilder::updateGraphWeightsInOneDirection(CGraph* graph, int from, int to) const
{
	int previous = from;
	int end = to;
	for (int next = getNextVertexAlongWord(graph, previous, end); next != -1;
	     next = getNextVertexAlongWord(graph, previous, end)) {
		previous = end;
		end = next;
	}
	const CTextWordFragment* word = graph->GetFragment(end);
	LOBJ_CHECK(word != nullptr);
	const CTextLetter* endLetter = graph->GetVertexLetter(end);
	LObj::CArray<CWeightedGraphEdge*> edges;
	graph->GetNeighbourEdges(end, edges);
	for (CWeightedGraphEdge* edge : edges) {
		// Inactive edges are weighed too, so their weight fits the grown word if they are
		// activated later.
		if (edge->Status != GES_Active && edge->Status != GES_Inactive) {
			continue;
		}
		const int h = edge->GetOtherVertex(end);
		const CTextWordFragment* other = graph->GetFragment(h);
		const CTextLetter* letter = graph->GetVertexLetter(h);
		// An edge between two letters of one word would close the chain into a loop.
		if (other == word) {
			WordsBuilderHelpers::DeleteEdge(edge);
		} else if (other != nullptr) {
			edge->Weight = getWordToWordMergeQualityAsEdgeWeight(word, endLetter, other, letter).ToDouble();
		} else {
			edge->Weight =
			    getWordToLetterMergeQualityAsEdgeWeight(word, endLetter, OneLetterFragments.Get(letter))
			        .ToDouble();
		}
	}
}

// Gives the letter that follows vertex when coming from from, or -1 where the word ends. In a word
// 3-5-8, going from 3 to 5 gives 8 and going from 5 to 8 gives -1.
int CTextWordsBuilder::getNextVertexAlongWord(CGraph* graph, int from, int vertex) const
{
	LObj::CArray<CWeightedGraphEdge*> edges;
	graph->GetNeighbourEdges(vertex, edges);
	int merged = 0;
	bool reachesFrom = false;
	int other = -1;
	for (const CWeightedGraphEdge* edge : edges) {
		if (edge->Status != GES_Merged) {
			continue;
		}
		merged++;
		const int end = edge->GetOtherVertex(vertex);
		if (end == from && !reachesFrom) {
			reachesFrom = true;
		} else {
			other = end;
		}
	}
	// The chain neither breaks nor branches.
	LOBJ_CHECK((merged == 1 || merged == 2) && reachesFrom);
	return merged == 2 ? other : -1;
}

void CTextWordsBuilder::removeNonTakenEdges(CGraph* graph, int vertex) const
{
	LObj::CArray<CWeightedGraphEdge*> edges;
	graph->GetNeighbourEdges(vertex, edges);
	for (CWeightedGraphEdge* edge : edges) {
		if (edge->Status != GES_Merged) {
			WordsBuilderHelpers::DeleteEdge(edge);
		}
	}
}

// Edges count whatever their status, so letters of the same word can be listed too;
// updateGraphWeights picks by position.
void CTextWordsBuilder::getAllNeighbourVertices(const CGraph* graph, int vertex, int except,
                                                LObj::CArray<int>& neighbours) const
{
	neighbours.DeleteAll();
	LObj::CArray<CWeightedGraphEdge*> edges;
	graph->GetNeighbourEdges(vertex, edges);
	for (const CWeightedGraphEdge* edge : edges) {
		const int other = edge->GetOtherVertex(vertex);
		if (other != except) {
			neighbours.Add(other);
		}
	}
}

// Copies just the merged edges into a scratch graph over the same letters, where each connected
// component is one word and a letter without merged edges is a component of its own. The source
// graph stays unchanged.
void CTextWordsBuilder::collectWordsFromGraph(const CGraph* graph, CComponents& components,
                                              bool keepSingleLetters) const
{
	components.DeleteAll();
	if (graph->IsEmpty()) {
		return;
	}
	LObj::CPtr<CGraph> words(new CGraph(Calculator.Ptr()));
	LObj::CArray<const CTextLetter*> letters;
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		letters.Add(graph->GetVertexLetter(v));
	}
	words->SetVertices(letters, false);
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		const CWeightedGraphEdge* edge = graph->GetEdge(i);
		if (edge->Status == GES_Merged) {
			// The source graph's vertex numbers are reused, which is why the letters were added in
			// its vertex order.
			words->AddEdge(edge->FirstVertex, edge->SecondVertex, edge->Weight, GES_Active);
		}
	}
	CComponents all;
	words->FindConnectedComponents(all, false);
	for (const LObj::CPtr<CGraph>& component : all) {
		if (keepSingleLetters || component->GetNumberOfVertices() > 1) {
			components.Add(component);
		}
	}
}

// Letters go in by vertex number, not by their place along the chain, and all of them before the
// id and the parameters are computed.
LObj::CPtr<CTextWordFragment> CTextWordsBuilder::makeWordFragmentFromGraph(const CGraph* component) const
{
	LOBJ_CHECK(Calculator != nullptr);
	LObj::CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	for (int v = 0; v < component->GetNumberOfVertices(); v++) {
		fragment->Letters.Add(LObj::CPtr<const CTextLetter>(component->GetVertexLetter(v)));
	}
	fragment->Id = CTextWordFragmentPropertiesCalculator::calcFragmentId(fragment.Ptr());
	Calculator->CalcFragmentParameters(fragment.Ptr(), false);
	return fragment;
}

} // namespace Image
