// Merging whole words across wide gaps: the end letters of all words form an auxiliary graph in
// which the closest pair of end letters of every two nearby words is one candidate, weighted by the
// gap merge weight; the heaviest candidates are merged while they weigh at least 0.5, and every
// merge is written into the letters graph as a merged edge.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/DoubleKey.h>
#include <LObj/Errors.h>
#include <LObj/Map.h>

#include <algorithm>
#include <cmath>

namespace Image {

using CTextWordFragmentExt = CTextWordsBuilder::CTextWordFragmentExt;

namespace {

// Gap merges need at least this weight.
constexpr double MinGapMergeWeight = 0.5;

double centresDistance(const CTextLetter* first, const CTextLetter* second)
{
	return Cobalt::GeometryOld::GetDistanceBetweenPoints(first->Center, second->Center);
}

// How far a word looks for a neighbour: four letter steps.
double reachOf(const CTextWordFragmentExt* word)
{
	const CTextWordFragment* fragment = word->Fragment.Ptr();
	// A single letter has no spacing, so its larger side serves as the step: a letter 12 wide and
	// 20 high reaches 80.
	const double step = fragment->Letters.Size() == 1
	                        ? std::max(fragment->MeanLetterWidth, fragment->MeanLetterHeight)
	                        : fragment->MeanLetterSpacing;
	return 4 * step;
}

// The word's end letter other than the joint; a one-letter word's letter for itself.
const CTextLetter* otherEnd(const CTextWordFragmentExt* word, const CTextLetter* joint)
{
	if (joint == word->FirstEndLetter) {
		return word->SecondEndLetter;
	}
	// A word can be joined only at its ends, so a joint from inside it fails here.
	LOBJ_CHECK(joint == word->SecondEndLetter);
	return word->FirstEndLetter;
}

// Gives the word that a letter is currently registered for; mergeBestCandidates redirects the
// entries after each merge.
CTextWordFragmentExt* wordOf(const CTextWordsBuilder::CEndLetters& endLetters, const CTextLetter* letter)
{
	CTextWordFragmentExt* const* word = endLetters.Lookup(letter);
	LOBJ_CHECK(word != nullptr);
	return *word;
}

// By RegionId, then by the letters' serial identities, which do not depend on addresses.
struct CAscendingByRegionId
{
	bool Predicate(const CTextLetter* first, const CTextLetter* second) const
	{
		return first->RegionId != second->RegionId ? first->RegionId < second->RegionId
		                                           : first->GetIdentity() < second->GetIdentity();
	}
	bool IsEqual(const CTextLetter* first, const CTextLetter* second) const { return first == second; }
	void Swap(const CTextLetter*& first, const CTextLetter*& second) const { std::swap(first, second); }
};

} // namespace

// The polarity is written while the fragments are still mutable; the output holds them as const,
// dark words first.
void CTextWordsBuilder::mergeWords(const CWords& darkWords, const CWords& lightWords,
                                   LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words)
{
	words.DeleteAll();
	for (const LObj::CPtr<CTextWordFragment>& word : darkWords) {
		word->IsDark = true;
		words.Add(LObj::CPtr<const CTextWordFragment>(word.Ptr()));
	}
	for (const LObj::CPtr<CTextWordFragment>& word : lightWords) {
		word->IsDark = false;
		words.Add(LObj::CPtr<const CTextWordFragment>(word.Ptr()));
	}
}

// The component must hold just the word's merged edges, as collectWordsFromGraph delivers it,
// because ends are recognised by their edge count: in a chain of three letters the counts are 1, 2
// and 1.
LObj::CPtr<CTextWordFragmentExt>
CTextWordsBuilder::makeWordFragmentExtFromGraph(const CGraph* component) const
{
	LOBJ_CHECK(Calculator != nullptr);
	LObj::CPtr<CTextWordFragmentExt> word(new CTextWordFragmentExt);
	word->Fragment = new CTextWordFragment;
	CTextWordFragment* fragment = word->Fragment.Ptr();
	// A lone letter has no edges and would fail the check on edge counts, so it is handled apart
	// and serves as both ends.
	if (component->GetNumberOfVertices() == 1) {
		fragment->Letters.Add(LObj::CPtr<const CTextLetter>(component->GetVertexLetter(0)));
		word->FirstEndLetter = word->SecondEndLetter = component->GetVertexLetter(0);
	} else {
		int ends = 0;
		LObj::CArray<CWeightedGraphEdge*> edges;
		for (int v = 0; v < component->GetNumberOfVertices(); v++) {
			component->GetNeighbourEdges(v, edges);
			// A word is a simple chain.
			LOBJ_CHECK(edges.Size() == 1 || edges.Size() == 2);
			const CTextLetter* letter = component->GetVertexLetter(v);
			fragment->Letters.Add(LObj::CPtr<const CTextLetter>(letter));
			if (edges.Size() == 1) {
				(ends == 0 ? word->FirstEndLetter : word->SecondEndLetter) = letter;
				ends++;
			}
		}
		// A closed loop has no letter with a single edge and is caught here.
		LOBJ_CHECK(ends == 2);
	}
	fragment->Id = CTextWordFragmentPropertiesCalculator::calcFragmentId(fragment);
	Calculator->CalcFragmentParameters(fragment, false);
	return word;
}

// The joints face each other across the gap, and the opposite ends become the ends of the new
// word: joining A-B-C at C with D-E at D gives ends A and E. The two source records are left as
// they are.
LObj::CPtr<CTextWordFragmentExt> CTextWordsBuilder::mergeFragments(const CTextWordFragmentExt* first,
                                                                   const CTextWordFragmentExt* second,
                                                                   const CTextLetter* firstJoint,
                                                                   const CTextLetter* secondJoint) const
{
	LOBJ_CHECK(first->Fragment->Letters.Size() > 1 || second->Fragment->Letters.Size() > 1);
	LObj::CPtr<CTextWordFragmentExt> merged(new CTextWordFragmentExt);
	merged->FirstEndLetter = otherEnd(first, firstJoint);
	merged->SecondEndLetter = otherEnd(second, secondJoint);
	merged->Fragment = mergeFragments(first->Fragment.Ptr(), second->Fragment.Ptr());
	return merged;
}

void CTextWordsBuilder::mergeWordsFillGaps(CGraph* graph, const CWordFragmentsGrid* grid) const
{
	// Uncertain and excluded letters are barred only as words of their own; inside a longer word
	// they stay.
	LObj::CHashTable<const CTextLetter*> doubtful;
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		const TGraphVertexStatus status = graph->GetVertexStatus(v);
		if (status == GVS_Uncertain || status == GVS_Excluded) {
			doubtful.Add(graph->GetVertexLetter(v));
		}
	}
	CComponents components;
	// Single letters are collected too, since one can still be attached to a longer word.
	collectWordsFromGraph(graph, components, true);
	// The records own the words while endLetters holds plain pointers to them, so they must be
	// kept for as long as the map is used.
	LObj::CArray<LObj::CPtr<CTextWordFragmentExt>> records;
	CEndLetters endLetters;
	for (const LObj::CPtr<CGraph>& component : components) {
		if (component->GetNumberOfVertices() == 1 && doubtful.Has(component->GetVertexLetter(0))) {
			continue;
		}
		const LObj::CPtr<CTextWordFragmentExt> word = makeWordFragmentExtFromGraph(component.Ptr());
		if (word->Fragment->Letters.Size() == 1) {
			LOBJ_CHECK(word->FirstEndLetter == word->SecondEndLetter);
		}
		endLetters.Set(word->FirstEndLetter, word.Ptr());
		endLetters.Set(word->SecondEndLetter, word.Ptr());
		records.Add(word);
	}
	if (endLetters.IsEmpty()) {
		return;
	}
	const LObj::CPtr<CGraph> auxiliary = buildMergeWordsAuxiliaryGraph(endLetters, grid);
	if (auxiliary->GetNumberOfEdges() == 0) {
		return;
	}
	// The edges arrive with a placeholder weight of 1, which is above the merge threshold, so they
	// must be weighed before the best one is chosen.
	weighMergeCandidates(auxiliary.Ptr(), endLetters);
	mergeBestCandidates(graph, auxiliary.Ptr(), endLetters, records);
}

void CTextWordsBuilder::weighMergeCandidates(CGraph* auxiliary, const CEndLetters& endLetters) const
{
	for (int i = 0; i < auxiliary->GetNumberOfEdges(); i++) {
		CWeightedGraphEdge* edge = auxiliary->GetEdge(i);
		const CTextLetter* first = auxiliary->GetVertexLetter(edge->FirstVertex);
		const CTextLetter* second = auxiliary->GetVertexLetter(edge->SecondVertex);
		LOBJ_CHECK(first != second);
		CTextWordFragmentExt* firstWord = wordOf(endLetters, first);
		CTextWordFragmentExt* secondWord = wordOf(endLetters, second);
		LOBJ_CHECK(firstWord != secondWord);
		// Zero for two one-letter words: single letters never join here.
		edge->Weight = getWeightOfTwoFragmentsMergeGap(firstWord->Fragment.Ptr(), secondWord->Fragment.Ptr(),
		                                               centresDistance(first, second))
		                   .ToDouble();
	}
}

// Merges the heaviest active candidate, weighs the edges at the new word's ends again and repeats
// until nothing reaches the threshold. The letters graph receives the result; the other arguments
// are working state that changes with each merge.
void CTextWordsBuilder::mergeBestCandidates(CGraph* graph, CGraph* auxiliary, CEndLetters& endLetters,
                                            LObj::CArray<LObj::CPtr<CTextWordFragmentExt>>& records) const
{
	// The two graphs number their letters separately, so each needs its own lookup from letter to
	// vertex.
	LObj::CMap<const CTextLetter*, int> letterVertex;
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		letterVertex.Set(graph->GetVertexLetter(v), v);
	}
	LObj::CMap<const CTextLetter*, int> auxiliaryVertex;
	for (int v = 0; v < auxiliary->GetNumberOfVertices(); v++) {
		auxiliaryVertex.Set(auxiliary->GetVertexLetter(v), v);
	}
	LObj::CArray<CWeightedGraphEdge*> edges;
	const auto deleteAllEdges = [&](const CTextLetter* letter) {
		auxiliary->GetNeighbourEdges(auxiliaryVertex.Get(letter), edges);
		for (CWeightedGraphEdge* edge : edges) {
			WordsBuilderHelpers::DeleteEdge(edge);
		}
	};
	for (;;) {
		CWeightedGraphEdge* best = nullptr;
		for (int i = 0; i < auxiliary->GetNumberOfEdges(); i++) {
			CWeightedGraphEdge* edge = auxiliary->GetEdge(i);
			if (edge->Status == GES_Active && (best == nullptr || edge->Weight > best->Weight)) {
				best = edge;
			}
		}
		if (best == nullptr || best->Weight < MinGapMergeWeight) {
			return;
		}
		const CTextLetter* firstJoint = auxiliary->GetVertexLetter(best->FirstVertex);
		const CTextLetter* secondJoint = auxiliary->GetVertexLetter(best->SecondVertex);
		// These pointers outlive the merge because the replaced words stay in records; the letter
		// counts and comparisons below still need them.
		const CTextWordFragmentExt* first = wordOf(endLetters, firstJoint);
		const CTextWordFragmentExt* second = wordOf(endLetters, secondJoint);
		LOBJ_CHECK(first != second);
		const LObj::CPtr<CTextWordFragmentExt> merged =
		    mergeFragments(first, second, firstJoint, secondJoint);
		records.Add(merged);
		// These are all the end letters of the two old words, so looking up any of them now leads
		// to the merged word. For a one-letter word the joint and the outer end coincide.
		for (const CTextLetter* letter :
		     {firstJoint, secondJoint, merged->FirstEndLetter, merged->SecondEndLetter}) {
			endLetters.Set(letter, merged.Ptr());
		}
		WordsBuilderHelpers::DeleteEdge(best);
		// A joint of a longer word is inside the merged word now; a one-letter word's letter stays an end.
		if (first->Fragment->Letters.Size() >= 2) {
			// The joint has one merged edge inside its word and gets a second across the gap; a
			// third would make the chain branch.
			deleteAllEdges(firstJoint);
		}
		if (second->Fragment->Letters.Size() >= 2) {
			deleteAllEdges(secondJoint);
		}
		// The candidates at the outer ends were weighed for the shorter words and need weights for
		// the merged one.
		for (const CTextLetter* end : {merged->FirstEndLetter, merged->SecondEndLetter}) {
			auxiliary->GetNeighbourEdges(auxiliaryVertex.Get(end), edges);
			for (CWeightedGraphEdge* edge : edges) {
				if (edge->Status == GES_Inactive) {
					continue;
				}
				const CTextLetter* other =
				    auxiliary->GetVertexLetter(edge->GetOtherVertex(auxiliaryVertex.Get(end)));
				CTextWordFragmentExt* otherWord = wordOf(endLetters, other);
				// With candidates A-B, A-C and B-C, merging A with B and then adding C can leave
				// the third edge between two ends of one word, where it would close a loop.
				if (otherWord == merged.Ptr() || otherWord == first || otherWord == second) {
					WordsBuilderHelpers::DeleteEdge(edge);
				} else {
					edge->Weight =
					    getWeightOfTwoFragmentsMergeGap(merged->Fragment.Ptr(), otherWord->Fragment.Ptr(),
					                                    centresDistance(end, other))
					        .ToDouble();
				}
			}
		}
		const int a = letterVertex.Get(firstJoint);
		const int b = letterVertex.Get(secondJoint);
		// An edge already present between the joints is reused, not doubled. Its status is what
		// makes collectWordsFromGraph take it, so a new edge can do with weight 0.
		if (CWeightedGraphEdge* existing = graph->GetEdge(a, b)) {
			existing->Status = GES_Merged;
		} else {
			graph->AddEdge(a, b, 0, GES_Merged);
		}
	}
}

LObj::CPtr<CTextWordsBuilder::CGraph>
CTextWordsBuilder::buildMergeWordsAuxiliaryGraph(const CEndLetters& endLetters,
                                                 const CWordFragmentsGrid* grid) const
{
	LObj::CPtr<CGraph> auxiliary(new CGraph(Calculator.Ptr()));
	LObj::CArray<const CTextLetter*> letters;
	for (const auto& [letter, word] : endLetters) {
		letters.Add(letter);
	}
	if (letters.IsEmpty()) {
		return auxiliary;
	}
	// The map is keyed by pointers. Sorting makes the vertex numbers repeatable, and with them the
	// order of edges that decides between equal weights.
	letters.QuickSort(CAscendingByRegionId());
	auxiliary->SetVertices(letters, false);
	addMergeWordsAuxiliaryGraphEdges(auxiliary.Ptr(), grid, endLetters);
	return auxiliary;
}

// Asks the grid for the surroundings of each end letter and keeps one edge, the shortest found,
// for every two words within reach of each other.
void CTextWordsBuilder::addMergeWordsAuxiliaryGraphEdges(CGraph* auxiliary, const CWordFragmentsGrid* grid,
                                                         const CEndLetters& endLetters) const
{
	const int count = auxiliary->GetNumberOfVertices();
	if (count <= 1) {
		return;
	}
	LOBJ_CHECK(auxiliary->GetNumberOfEdges() == 0);
	// The grid answers in one-letter fragments, and this map leads back to their vertices. A
	// fragment without an entry is not an end letter and is skipped.
	LObj::CMap<const CTextWordFragment*, int> vertexOf;
	for (int v = 0; v < count; v++) {
		const CTextLetter* letter = auxiliary->GetVertexLetter(v);
		const CTextWordFragment* fragment = OneLetterFragments.Get(letter);
		LOBJ_CHECK(!vertexOf.Has(fragment) && fragment->Letters[0].Ptr() == letter);
		vertexOf.Set(fragment, v);
	}
	// The closest pair of end letters of every two words, in the order the pairs were first found.
	struct CCandidate
	{
		int First;
		int Second;
		double Distance;
	};
	using CWordPair = LObj::CDoubleKey<const CTextWordFragmentExt*, const CTextWordFragmentExt*>;
	LObj::CArray<CCandidate> candidates;
	LObj::CMap<CWordPair, int> candidateOf;
	LObj::CArray<const CTextWordFragment*> close;
	for (int a = 0; a < count; a++) {
		const CTextLetter* letter = auxiliary->GetVertexLetter(a);
		const CTextWordFragmentExt* word = wordOf(endLetters, letter);
		const double reach = reachOf(word);
		grid->GetClosebyFragments(OneLetterFragments.Get(letter), std::round(reach), close);
		for (const CTextWordFragment* fragment : close) {
			const int* b = vertexOf.Lookup(fragment);
			if (b == nullptr) {
				continue;
			}
			const CTextLetter* otherLetter = auxiliary->GetVertexLetter(*b);
			LOBJ_CHECK(otherLetter == fragment->Letters[0].Ptr() && *b != a);
			const CTextWordFragmentExt* otherWord = wordOf(endLetters, otherLetter);
			if (otherWord == word) {
				continue;
			}
			const double distance = centresDistance(letter, otherLetter);
			// Both words must reach across the gap: with reaches of 80 and 40, ends 60 apart are
			// no candidate.
			if (distance > std::min(reach, reachOf(otherWord))) {
				continue;
			}
			// A pair can turn up from either side but is stored only in the order first met, so
			// both orders are looked up.
			const int* forward = candidateOf.Lookup(CWordPair(word, otherWord));
			const int* backward = candidateOf.Lookup(CWordPair(otherWord, word));
			LOBJ_CHECK(forward == nullptr || backward == nullptr);
			const int* found = forward != nullptr ? forward : backward;
			if (found == nullptr) {
				// The size before Add is the index the new candidate will get, so the map is set
				// first.
				candidateOf.Set(CWordPair(word, otherWord), candidates.Size());
				candidates.Add({a, *b, distance});
			} else if (candidates[*found].Distance > distance) {
				// Replacing in place keeps the pair's position: 30 followed by 22 leaves 22 in the
				// same slot, and an equal distance changes nothing.
				candidates[*found] = {a, *b, distance};
			}
		}
	}
	// Edges are added only now, when the closest pairs are final.
	for (const CCandidate& candidate : candidates) {
		auxiliary->AddEdge(candidate.First, candidate.Second, 1, GES_Active);
	}
}

} // namespace Image
