// The one-letter grids, the filled-letters regions and the initial letters graph of a polarity:
// edges between letters that could stand side by side, and doubtful letters pruned unless strong
// edges tie them to text letters.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"

#include <TextOnNaturalScenesFinderParams.h>

#include <LObj/DoubleKey.h>
#include <LObj/Errors.h>
#include <LObj/Map.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// Weights at most this give no edge.
constexpr double MinEdgeWeight = 0.1;
// Edges at least this tie a possibly-text letter to its neighbour.
constexpr double StrongEdgeWeight = 0.2;

// Ordered pairs of one-letter fragments, hashed by their ids.
using CFragmentPair = LObj::CDoubleKey<const CTextWordFragment*, const CTextWordFragment*>;
// Order matters in the key: ids 3 and 5 hash to 101, ids 5 and 3 to 163. Different pairs can share
// a hash, as 1, 40 and 2, 8 both give 72, so IsEqual compares the keys themselves. The arithmetic
// is unsigned and may wrap.
struct CFragmentPairHash
{
	static size_t HashKey(const CFragmentPair& pair)
	{
		return static_cast<uint32_t>(pair.First->Id) * 32u + static_cast<uint32_t>(pair.Second->Id);
	}
	static bool IsEqual(const CFragmentPair& first, const CFragmentPair& second) { return first == second; }
};

// The count is tested first, which also keeps the division below away from zero. pruneInitialGraph
// records only edges of at least StrongEdgeWeight, so one edge of 0.2 passes with a sum and a
// maximum of 0.2.
bool passesPromotion(const CVertexStatistics& record)
{
	if (record.StrongEdgesCount <= 0 || (record.StrongEdgesCount == 1 && record.WeightSum < 0.15)) {
		return false;
	}
	return record.MaxWeight >= 0.15 || record.WeightSum / record.StrongEdgesCount >= 0.1;
}

bool isAccepted(TGraphVertexStatus status)
{
	return status == GVS_Free || status == GVS_Merged;
}

} // namespace

LObj::CPtr<CWordFragmentsGrid> CTextWordsBuilder::makeGridWithLetters(const CLetters& letters)
{
	LObj::CPtr<CWordFragmentsGrid> grid(
	    new CWordFragmentsGrid(CTextOnNaturalScenesInternalParams::GetGridCellSize()));
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		addOneLetterWordFragment(letter.Ptr(), grid.Ptr());
	}
	return grid;
}

// Letters left out here get no entry in OneLetterFragments either, so a graph over this grid must
// take its letters from the grid, as buildInitialLettersGraph does.
LObj::CPtr<CWordFragmentsGrid> CTextWordsBuilder::makeGridWithLettersInSeedRect(const CLetters& letters)
{
	LObj::CPtr<CWordFragmentsGrid> grid(
	    new CWordFragmentsGrid(CTextOnNaturalScenesInternalParams::GetGridCellSize()));
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		if (letter->Region->LiesInRect(SeedRect)) {
			addOneLetterWordFragment(letter.Ptr(), grid.Ptr());
		}
	}
	return grid;
}

// Creates the letter's single fragment and registers it in both the map and the grid, so the graph
// code can go from a letter to the same fragment that a grid search returns. The map serves both
// polarities, so a letter that occurs twice, even once in each, trips the check.
void CTextWordsBuilder::addOneLetterWordFragment(const CTextLetter* letter, CWordFragmentsGrid* grid)
{
	LOBJ_CHECK(Calculator != nullptr);
	const LObj::CPtr<CTextWordFragment> fragment =
	    CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(letter);
	Calculator->CalcFragmentParameters(fragment.Ptr(), false);
	LOBJ_CHECK(!OneLetterFragments.Has(letter));
	OneLetterFragments.Set(letter, fragment.Ptr());
	grid->AddWordFragment(fragment.Ptr());
}

LObj::CPtr<IRegion> CTextWordsBuilder::makeFilledLettersRegion(const CLetters& letters) const
{
	const LObj::CPtr<IRegion> result = WordsBuilderHelpers::NewRegion();
	const LObj::CPtr<IRegion> scratch = WordsBuilderHelpers::NewRegion();
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		LOBJ_CHECK(letter->HasSupplementaryData);
		const Cobalt::GeometryOld::CPolygon& hull = letter->UpscaledConvexHull;
		// An empty hull is passed as a null pointer with size 0, which avoids asking an empty
		// array for its data. The scratch region is refilled for each letter.
		scratch->FromPolygon(hull.IsEmpty() ? nullptr : hull.GetPtr(), hull.Size());
		// The hull lies in doubled coordinates.
		scratch->HalveDoubledCoordinates();
		result->Union(scratch.Ptr());
	}
	return result;
}

// Vertex v is the letter of the v-th grid fragment, and the statuses and edges below rely on that
// order. Text letters start as Free and possibly-text ones as Uncertain, which is what
// pruneInitialGraph later resolves. An empty grid gives a graph without vertices.
LObj::CPtr<CTextWordsBuilder::CGraph>
CTextWordsBuilder::buildInitialLettersGraph(const CWordFragmentsGrid* grid) const
{
	LObj::CPtr<CGraph> graph(new CGraph(Calculator.Ptr()));
	LObj::CArray<const CTextLetter*> letters;
	for (const LObj::CPtr<const CTextWordFragment>& fragment : grid->GetFragments()) {
		LOBJ_CHECK(fragment->Letters.Size() == 1);
		const CTextLetter* letter = fragment->Letters[0].Ptr();
		LOBJ_CHECK(letter->Class == LC_Text || letter->Class == LC_PossiblyText);
		letters.Add(letter);
	}
	if (letters.IsEmpty()) {
		return graph;
	}
	graph->SetVertices(letters, false);
	for (int v = 0; v < letters.Size(); v++) {
		graph->SetVertexStatus(v, letters[v]->Class == LC_Text ? GVS_Free : GVS_Uncertain);
	}
	addGraphEdges(graph.Ptr(), grid);
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		CWeightedGraphEdge* edge = graph->GetEdge(i);
		const bool bothText =
		    letters[edge->FirstVertex]->Class == LC_Text && letters[edge->SecondVertex]->Class == LC_Text;
		// addGraphEdges adds its edges as active, so the status is settled here: an edge with a
		// doubtful letter at either end becomes inactive.
		edge->Status = bothText ? GES_Active : GES_Inactive;
	}
	return graph;
}

// Searches twice the larger mean letter side, rounded up, with a floor of 15 for small letters. A
// 6 by 9.3 letter gives 18.6 and so 19, while a 4 by 5 letter gives 10 and is raised to 15.
int CTextWordsBuilder::getLetterSizeSearchDistance(const CTextWordFragment* fragment)
{
	const int distance =
	    static_cast<int>(std::ceil(2 * std::max(fragment->MeanLetterWidth, fragment->MeanLetterHeight)));
	return distance < 16 ? 15 : distance;
}

void CTextWordsBuilder::addGraphEdges(CGraph* graph, const CWordFragmentsGrid* grid) const
{
	const int count = graph->GetNumberOfVertices();
	if (count <= 1) {
		return;
	}
	LOBJ_CHECK(graph->GetNumberOfEdges() == 0);
	LObj::CMap<const CTextWordFragment*, int> vertexOf;
	for (int v = 0; v < count; v++) {
		vertexOf.Set(OneLetterFragments.Get(graph->GetVertexLetter(v)), v);
	}
	LObj::CHashTable<CFragmentPair, CFragmentPairHash> evaluated;
	LObj::CArray<const CTextWordFragment*> close;
	for (int a = 0; a < count; a++) {
		const CTextLetter* letter = graph->GetVertexLetter(a);
		const CTextWordFragment* first = OneLetterFragments.Get(letter);
		LOBJ_CHECK(vertexOf.Get(first) == a && first->Letters[0].Ptr() == letter);
		// The distance depends on the searching letter, so a small letter may miss a large
		// neighbour that does reach it. That is why the search runs from every vertex and not just
		// towards higher indices.
		grid->GetClosebyFragments(first, getLetterSizeSearchDistance(first), close);
		for (const CTextWordFragment* second : close) {
			// A grid fragment that is not a vertex of this graph is skipped. The search must not
			// return the fragment itself, as the check below requires.
			const int* b = vertexOf.Lookup(second);
			if (b == nullptr) {
				continue;
			}
			LOBJ_CHECK(graph->GetVertexLetter(*b) == second->Letters[0].Ptr() && *b != a);
			// Each pair once, from the side of the vertex visited first.
			if (evaluated.Has(CFragmentPair(second, first))) {
				continue;
			}
			// The pair is recorded before it is weighed, so a pair that gets no edge is not merged
			// and measured again from the other side.
			LOBJ_CHECK(evaluated.Add(CFragmentPair(first, second)));
			const double weight = getTwoLettersMergeQualityAsEdgeWeight(first, second).ToDouble();
			if (weight > MinEdgeWeight) {
				graph->AddEdge(a, *b, weight, GES_Active);
			}
		}
	}
}

// Take a text letter T and doubtful letters P and Q, with edges T-P 0.5 and P-Q 0.3. P has a
// strong edge to T and is promoted; that gives Q its first strong edge, so Q is promoted too. P
// enters the new graph as Free, but Q, with no strong edge to a text letter, enters as Uncertain.
// A doubtful letter that no such chain reaches is dropped.
LObj::CPtr<CTextWordsBuilder::CGraph> CTextWordsBuilder::pruneInitialGraph(CGraph* graph) const
{
	const int count = graph->GetNumberOfVertices();
	LObj::CMap<int, CVertexStatistics> statistics;
	LObj::CHashTable<int> unanchored;
	LObj::CArray<CWeightedGraphEdge*> edges;
	for (int v = 0; v < count; v++) {
		if (graph->GetVertexStatus(v) != GVS_Uncertain) {
			continue;
		}
		CVertexStatistics record;
		record.Vertex = v;
		bool anchored = false;
		graph->GetNeighbourEdges(v, edges);
		for (const CWeightedGraphEdge* edge : edges) {
			const int other = edge->GetOtherVertex(v);
			if (!isAccepted(graph->GetVertexStatus(other)) || edge->Weight < StrongEdgeWeight) {
				continue;
			}
			record.StrongEdgesCount++;
			record.WeightSum += edge->Weight;
			record.MaxWeight = std::max(record.MaxWeight, edge->Weight);
			anchored = anchored || graph->GetVertexLetter(other)->Class == LC_Text;
		}
		statistics.Set(v, record);
		// Decided from the original edges and not revised during promotion, so it still tells
		// direct ties from chained ones when the new graph is built.
		if (!anchored) {
			unanchored.Add(v);
		}
	}

	// Promotion spreads along chains of strong edges from the accepted letters.
	for (;;) {
		const CVertexStatistics* promoted = nullptr;
		for (const auto& [vertex, record] : statistics) {
			if (passesPromotion(record)) {
				promoted = &record;
				break;
			}
		}
		// Each pass frees one vertex and deletes its record, so the loop ends after at most as
		// many promotions as there were uncertain vertices.
		if (promoted == nullptr) {
			break;
		}
		// The index is copied because the record it comes from is deleted at the end of the pass.
		const int g = promoted->Vertex;
		graph->SetVertexStatus(g, GVS_Free);
		graph->GetNeighbourEdges(g, edges);
		for (const CWeightedGraphEdge* edge : edges) {
			const int other = edge->GetOtherVertex(g);
			if (graph->GetVertexStatus(other) != GVS_Uncertain || edge->Weight < StrongEdgeWeight) {
				continue;
			}
			// The record is sure to exist: uncertain vertices had one set above, and it is deleted
			// only in the pass that frees the vertex.
			CVertexStatistics& record = statistics.Get(other);
			record.StrongEdgesCount++;
			record.WeightSum += edge->Weight;
			record.MaxWeight = std::max(record.MaxWeight, edge->Weight);
		}
		statistics.Delete(g);
	}

	LObj::CPtr<CGraph> pruned(new CGraph(Calculator.Ptr()));
	LObj::CArray<const CTextLetter*> letters;
	LObj::CArray<int> newIndex;
	for (int v = 0; v < count; v++) {
		// Maps old vertices to new ones, with -1 for a dropped letter. Statuses Free, Uncertain,
		// Free give 0, -1, 1. The size is read before the letter is added, so it equals the
		// letter's new index.
		newIndex.Add(graph->GetVertexStatus(v) == GVS_Free ? letters.Size() : -1);
		if (newIndex.Last() >= 0) {
			letters.Add(graph->GetVertexLetter(v));
		}
	}
	if (letters.IsEmpty()) {
		return pruned;
	}
	pruned->SetVertices(letters, false);
	for (int v = 0; v < count; v++) {
		if (newIndex[v] >= 0 && unanchored.Has(v)) {
			pruned->SetVertexStatus(newIndex[v], GVS_Uncertain);
		}
	}
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		const CWeightedGraphEdge* edge = graph->GetEdge(i);
		const int a = newIndex[edge->FirstVertex];
		const int b = newIndex[edge->SecondVertex];
		if (a < 0 || b < 0) {
			continue;
		}
		const bool bothFree =
		    pruned->GetVertexStatus(a) == GVS_Free && pruned->GetVertexStatus(b) == GVS_Free;
		// Weights are carried over unchanged, but activity is decided afresh from the new
		// statuses, so an edge between a text letter and a directly tied doubtful one now becomes
		// active.
		pruned->AddEdge(a, b, edge->Weight, bothFree ? GES_Active : GES_Inactive);
	}
	return pruned;
}

LObj::CPtr<CTextWordsBuilder::CGraph>
CTextWordsBuilder::buildPrunedInitialGraph(const CWordFragmentsGrid* grid) const
{
	const LObj::CPtr<CGraph> initial = buildInitialLettersGraph(grid);
	return pruneInitialGraph(initial.Ptr());
}

// Keeps vertices, their numbering and statuses, and weighs only the edges already present, so it
// can drop edges but not create them. Each letter must still have its fragment in
// OneLetterFragments.
LObj::CPtr<CTextWordsBuilder::CGraph> CTextWordsBuilder::recalcEdgesWeights(const CGraph* graph) const
{
	LObj::CPtr<CGraph> result(new CGraph(Calculator.Ptr()));
	if (graph->IsEmpty()) {
		return result;
	}
	LObj::CArray<const CTextLetter*> letters;
	for (int v = 0; v < graph->GetNumberOfVertices(); v++) {
		letters.Add(graph->GetVertexLetter(v));
	}
	result->SetVertices(letters, false);
	for (int v = 0; v < letters.Size(); v++) {
		result->SetVertexStatus(v, graph->GetVertexStatus(v));
	}
	for (int i = 0; i < graph->GetNumberOfEdges(); i++) {
		const CWeightedGraphEdge* edge = graph->GetEdge(i);
		const double weight =
		    getTwoLettersMergeQualityAsEdgeWeight(OneLetterFragments.Get(letters[edge->FirstVertex]),
		                                          OneLetterFragments.Get(letters[edge->SecondVertex]))
		        .ToDouble();
		if (weight > MinEdgeWeight) {
			result->AddEdge(edge->FirstVertex, edge->SecondVertex, weight, edge->Status);
		}
	}
	return result;
}

// Favours long words with many letters, with both factors capped at 10, so the rating does not
// exceed 100. Five letters in a 200 by 50 frame give 5 * 4 = 20.
double CTextWordsBuilder::getWordRating(const CTextWordFragment* word) const
{
	LOBJ_CHECK(word->AreParametersCalculated);
	const double width = word->RectInFrame.right - word->RectInFrame.left;
	const double height = word->RectInFrame.bottom - word->RectInFrame.top;
	return std::min(word->Letters.Size(), 10) * std::min(width / height, 10.0);
}

} // namespace Image
