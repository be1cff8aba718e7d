/*
 * Keeps letters in a graph whose edges are owned by one array and listed by raw pointer under both
 * of their ends, so a status or weight written through one view shows in the others. SetVertices
 * comes first, since AddEdge and the vertex accessors check against its letters. Merging runs
 * beside this structure: the tracker joins vertex sets by union-find and stores one fragment under
 * each merged set's root. Deleted edges keep their place in the arrays, and the traversals and
 * copies skip them. Clean copies and components are new graphs with edges of their own over the
 * same letters.
 */
#include "UndirectedWeightedLettersGraph.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <utility>

namespace Image {

void CWordFragmentsTracker::SetLetters(const LObj::CArray<const CTextLetter*>& newLetters)
{
	LOBJ_CHECK(newLetters.Size() > 0);
	letters = newLetters;
	// Old fragments are keyed by roots of the previous letters, which mean nothing for the new
	// indices.
	fragments.DeleteAll();
	sets.Initialize(letters.Size());
	for (int i = 0; i < letters.Size(); i++) {
		// Initialize leaves no element a member, and rootOf fails for an element that was never
		// made a set.
		sets.MakeSet(i);
	}
}

int CWordFragmentsTracker::rootOf(int v) const
{
	LOBJ_CHECK(v >= 0 && v < letters.Size());
	const int root = sets.Find(v);
	LOBJ_CHECK(root != CDisjointSetUnion::NotMember);
	return root;
}

const CTextWordFragment* CWordFragmentsTracker::GetLetterFragment(int v) const
{
	// Fragments are stored under roots only, so v is mapped first. The pointer is borrowed: the
	// next merge of this set drops the tracker's reference to it.
	const LObj::CPtr<const CTextWordFragment>* fragment = fragments.Lookup(rootOf(v));
	return fragment != nullptr ? fragment->Ptr() : nullptr;
}

LObj::CPtr<const CTextWordFragment> CWordFragmentsTracker::getOrCreateFragment(int root) const
{
	const LObj::CPtr<const CTextWordFragment>* fragment = fragments.Lookup(root);
	if (fragment != nullptr) {
		return *fragment;
	}
	LOBJ_CHECK(root >= 0 && root < letters.Size());
	// A root without an entry was never merged, so it is its set's only letter: root 5 without an
	// entry stands for letter 5 alone.
	return CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(letters[root]);
}

const CTextWordFragment* CWordFragmentsTracker::MergeTwoLetters(int a, int b)
{
	LOBJ_CHECK(a != b);
	const int first = rootOf(a);
	const int second = rootOf(b);
	// Distinct letters may already share a set; merging them would join a fragment with itself.
	LOBJ_CHECK(first != second);
	// One-letter fragments made here are held only by the temporaries, which live until this call
	// has returned.
	const LObj::CPtr<CTextWordFragment> merged = CTextWordFragmentPropertiesCalculator::MergeFragments(
	    getOrCreateFragment(first).Ptr(), getOrCreateFragment(second).Ptr());
	if (calculator != nullptr) {
		calculator->CalcFragmentParameters(merged.Ptr(), false);
	}
	// Both entries go because only one root survives the union. For singletons 3 and 5 of equal
	// rank, 3 stays root and gets the merged fragment; an entry left under 5 would never be looked
	// up again.
	fragments.Delete(first);
	fragments.Delete(second);
	const int root = sets.Union(first, second);
	// Either argument can end up as root, so the key is the one that Union returns.
	fragments.Set(root, merged);
	return merged.Ptr();
}

// The calculator stays, so that SetVertices can fill the graph again with the same one.
void CUndirectedWeightedLettersGraph::Reset()
{
	letters.DeleteAll();
	statuses.DeleteAll();
	edges.DeleteAll();
	adjacency.DeleteAll();
	componentLabels.DeleteAll();
	tracker.Release();
}

void CUndirectedWeightedLettersGraph::SetVertices(const LObj::CArray<const CTextLetter*>& newLetters,
                                                  bool withTracker)
{
	Reset();
	if (newLetters.IsEmpty()) {
		return;
	}
	letters = newLetters;
	// AddEdge indexes these lists directly, so each vertex needs one, even if it stays empty.
	adjacency.SetSize(letters.Size());
	statuses.Add(GVS_Free, letters.Size());
	// Without a tracker the pointer remains null from Reset, and GetFragment and MergeLetters fail
	// their checks.
	if (withTracker) {
		tracker = new CWordFragmentsTracker(calculator.Ptr());
		tracker->SetLetters(letters);
	}
}

void CUndirectedWeightedLettersGraph::checkVertex(int v) const
{
	LOBJ_CHECK(v >= 0 && v < letters.Size());
}

void CUndirectedWeightedLettersGraph::AddEdge(int a, int b, double weight, TGraphEdgeStatus status)
{
	checkVertex(a);
	checkVertex(b);
	// A loop would enter the same list twice and have no other end.
	LOBJ_CHECK(a != b);
	LObj::CPtr<CWeightedGraphEdge> edge(new CWeightedGraphEdge(std::min(a, b), std::max(a, b), weight));
	edge->Status = status;
	edges.Add(edge);
	// The lists borrow from the edges array, which loses entries only in Reset, so these pointers
	// stay valid until then.
	adjacency[a].Add(edge.Ptr());
	adjacency[b].Add(edge.Ptr());
}

CWeightedGraphEdge* CUndirectedWeightedLettersGraph::GetEdge(int i) const
{
	LOBJ_CHECK(i >= 0 && i < edges.Size());
	return edges[i].Ptr();
}

CWeightedGraphEdge* CUndirectedWeightedLettersGraph::GetEdge(int a, int b) const
{
	checkVertex(a);
	checkVertex(b);
	// Takes time linear in a's list. Parallel edges stand in the same order in both ends' lists,
	// so swapping a and b finds the same edge.
	for (CWeightedGraphEdge* edge : adjacency[a]) {
		LOBJ_CHECK(edge->FirstVertex == a || edge->SecondVertex == a);
		if (edge->GetOtherVertex(a) == b) {
			return edge;
		}
	}
	return nullptr;
}

const CTextLetter* CUndirectedWeightedLettersGraph::GetVertexLetter(int v) const
{
	checkVertex(v);
	return letters[v];
}

TGraphVertexStatus CUndirectedWeightedLettersGraph::GetVertexStatus(int v) const
{
	checkVertex(v);
	return statuses[v];
}

void CUndirectedWeightedLettersGraph::SetVertexStatus(int v, TGraphVertexStatus status)
{
	checkVertex(v);
	statuses[v] = status;
}

const LObj::CArray<CWeightedGraphEdge*>&
CUndirectedWeightedLettersGraph::GetUnfilteredNeighbourEdges(int v) const
{
	checkVertex(v);
	return adjacency[v];
}

void CUndirectedWeightedLettersGraph::GetNeighbourEdges(
    int v, LObj::CArray<CWeightedGraphEdge*>& neighbourEdges) const
{
	checkVertex(v);
	// The result is a snapshot: callers may change edge statuses while walking it.
	neighbourEdges.DeleteAll();
	for (CWeightedGraphEdge* edge : adjacency[v]) {
		if (edge->Status != GES_Deleted) {
			neighbourEdges.Add(edge);
		}
	}
}

const CTextWordFragment* CUndirectedWeightedLettersGraph::GetFragment(int v) const
{
	LOBJ_CHECK(tracker != nullptr);
	checkVertex(v);
	return tracker->GetLetterFragment(v);
}

const CTextWordFragment* CUndirectedWeightedLettersGraph::MergeLetters(int a, int b)
{
	LOBJ_CHECK(tracker != nullptr);
	checkVertex(a);
	checkVertex(b);
	return tracker->MergeTwoLetters(a, b);
}

LObj::CPtr<CUndirectedWeightedLettersGraph>
CUndirectedWeightedLettersGraph::MakeCleanCopy(bool withTracker) const
{
	LObj::CPtr<CUndirectedWeightedLettersGraph> copy(new CUndirectedWeightedLettersGraph(calculator.Ptr()));
	if (IsEmpty()) {
		return copy;
	}
	copy->SetVertices(letters, withTracker);
	for (int v = 0; v < letters.Size(); v++) {
		// Uncertain and excluded vertices keep their status; only merges are undone.
		copy->statuses[v] = statuses[v] == GVS_Merged ? GVS_Free : statuses[v];
	}
	for (const LObj::CPtr<CWeightedGraphEdge>& edge : edges) {
		if (edge->Status != GES_Deleted) {
			// Vertex indices carry over, but edge indices close up over deleted edges: if edge 1
			// of three is deleted, edge 2 becomes edge 1 of the copy.
			copy->AddEdge(edge->FirstVertex, edge->SecondVertex, edge->Weight,
			              edge->Status == GES_Merged ? GES_Active : edge->Status);
		}
	}
	return copy;
}

void CUndirectedWeightedLettersGraph::labelComponent(int start, int label)
{
	// An explicit stack keeps long chains of letters from deepening the call stack.
	LObj::CArray<int> pending;
	pending.Add(start);
	componentLabels[start] = label;
	while (!pending.IsEmpty()) {
		const int v = pending.Last();
		pending.DeleteLast();
		for (const CWeightedGraphEdge* edge : adjacency[v]) {
			const int other = edge->GetOtherVertex(v);
			if (edge->Status != GES_Deleted && componentLabels[other] < 0) {
				// Labelling on push, not on pop, lets each vertex enter the stack only once.
				componentLabels[other] = label;
				pending.Add(other);
			}
		}
	}
}

void CUndirectedWeightedLettersGraph::FindConnectedComponents(
    LObj::CArray<LObj::CPtr<CUndirectedWeightedLettersGraph>>& components, bool withTracker)
{
	components.DeleteAll();
	if (IsEmpty()) {
		return;
	}
	componentLabels.DeleteAll();
	// A negative label means not reached yet.
	componentLabels.Add(-1, letters.Size());
	int count = 0;
	for (int v = 0; v < letters.Size(); v++) {
		if (componentLabels[v] < 0) {
			// The ascending scan meets each component at its lowest vertex, which fixes the label
			// order.
			labelComponent(v, count++);
		}
	}

	// Vertices of each component in ascending order, with their new indices.
	LObj::CArray<LObj::CArray<const CTextLetter*>> componentLetters;
	componentLetters.SetSize(count);
	LObj::CArray<int> newIndex;
	for (int v = 0; v < letters.Size(); v++) {
		LObj::CArray<const CTextLetter*>& members = componentLetters[componentLabels[v]];
		// The size before the append is the letter's index in its component: labels 0, 1, 0 give
		// new indices 0, 0, 1.
		newIndex.Add(members.Size());
		members.Add(letters[v]);
	}
	for (int label = 0; label < count; label++) {
		LOBJ_CHECK(!componentLetters[label].IsEmpty());
		LObj::CPtr<CUndirectedWeightedLettersGraph> component(
		    new CUndirectedWeightedLettersGraph(calculator.Ptr()));
		// Vertex statuses are not carried over: all start free here, unlike in MakeCleanCopy.
		component->SetVertices(componentLetters[label], withTracker);
		// Scans all edges once per component. Testing one end is enough, because an edge that is
		// not deleted joins vertices of the same label.
		for (const LObj::CPtr<CWeightedGraphEdge>& edge : edges) {
			if (edge->Status == GES_Deleted || componentLabels[edge->FirstVertex] != label) {
				continue;
			}
			LOBJ_CHECK(componentLabels[edge->SecondVertex] == label);
			component->AddEdge(newIndex[edge->FirstVertex], newIndex[edge->SecondVertex], edge->Weight,
			                   GES_Active);
		}
		components.Add(component);
	}
}

} // namespace Image
