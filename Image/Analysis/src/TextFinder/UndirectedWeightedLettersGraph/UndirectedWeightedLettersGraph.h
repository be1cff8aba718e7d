#pragma once
// The undirected graph on which the letters and words builders merge greedily: vertices are
// letters, weighted edges are merge candidates. Edges and vertices carry statuses that record how
// far merging has come; an optional tracker keeps the merged fragment of every group of vertices
// merged so far. The graph splits itself into connected components and makes clean copies that
// undo every merge.
//
// The graph sets statuses only when vertices are set, edges added, and in clean copies and
// components; everything else about them is up to the callers, who also write an edge's Status and
// Weight directly. An edge leaves the graph by becoming GES_Deleted.

#include <DisjointSetUnion.h>
#include <TextWordFragment.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>

namespace Image {

enum TGraphEdgeStatus : int32_t
{
	GES_Active = 0,
	// Not a candidate yet; what the edge constructor sets.
	GES_Inactive = 1,
	GES_Merged = 2,
	GES_Deleted = 3,
};

enum TGraphVertexStatus : int32_t
{
	GVS_Free = 0,
	// A possibly-text letter that waits for confirmation.
	GVS_Uncertain = 1,
	// Cut off; its unmerged edges are deleted.
	GVS_Excluded = 2,
	// Part of a merged fragment of two or more letters.
	GVS_Merged = 3,
};

class CWeightedGraphEdge : public virtual LObj::IObject
{
public:
	int FirstVertex;
	int SecondVertex;
	// Higher is a better merge.
	double Weight;
	TGraphEdgeStatus Status = GES_Inactive;

	CWeightedGraphEdge(int a, int b, double weight) : FirstVertex(a), SecondVertex(b), Weight(weight) {}

	// The end that is not v (the first end when v is neither).
	int GetOtherVertex(int v) const { return v == FirstVertex ? SecondVertex : FirstVertex; }
};

// The merged fragment of every set of merged vertices, keyed by the set's root.
class CWordFragmentsTracker : public virtual LObj::IObject
{
public:
	// With a calculator, merged fragments get their parameters (without base lines).
	explicit CWordFragmentsTracker(const CTextWordFragmentPropertiesCalculator* calculator)
	    : calculator(calculator)
	{
	}

	// Every letter a set of its own, no fragments; at least one letter.
	void SetLetters(const LObj::CArray<const CTextLetter*>& letters);
	// Null while v's set was never merged.
	const CTextWordFragment* GetLetterFragment(int v) const;
	// The fragment of the union of the two vertices' sets, which must differ.
	const CTextWordFragment* MergeTwoLetters(int a, int b);
	// The stored fragment of the root, or a new one-letter fragment that is not stored.
	LObj::CPtr<const CTextWordFragment> getOrCreateFragment(int root) const;

private:
	// Find compresses paths: lookups change the representation only.
	mutable CDisjointSetUnion sets;
	LObj::CMap<int, LObj::CPtr<const CTextWordFragment>> fragments;
	LObj::CArray<const CTextLetter*> letters;
	LObj::CPtr<const CTextWordFragmentPropertiesCalculator> calculator;

	int rootOf(int v) const;
};

class CUndirectedWeightedLettersGraph : public virtual LObj::IObject
{
public:
	// The calculator (null allowed) goes to every tracker, copy and component of the graph.
	explicit CUndirectedWeightedLettersGraph(
	    const CTextWordFragmentPropertiesCalculator* calculator = nullptr)
	    : calculator(calculator)
	{
	}

	// Structure. The letters are not owned and must outlive the graph.
	void Reset();
	bool IsEmpty() const { return letters.IsEmpty(); }
	// Vertices without edges, all GVS_Free; an empty array resets the graph.
	void SetVertices(const LObj::CArray<const CTextLetter*>& letters, bool withTracker);
	// An edge from min(a, b) to max(a, b), appended to the lists of a and then b.
	void AddEdge(int a, int b, double weight, TGraphEdgeStatus status);
	int GetNumberOfVertices() const { return letters.Size(); }
	int GetNumberOfEdges() const { return edges.Size(); }
	CWeightedGraphEdge* GetEdge(int i) const;
	// The first edge of a's list between a and b, whatever its status; null when there is none.
	CWeightedGraphEdge* GetEdge(int a, int b) const;

	// Vertices and neighbours.
	const CTextLetter* GetVertexLetter(int v) const;
	TGraphVertexStatus GetVertexStatus(int v) const;
	void SetVertexStatus(int v, TGraphVertexStatus status);
	// Every edge of v, deleted ones included.
	const LObj::CArray<CWeightedGraphEdge*>& GetUnfilteredNeighbourEdges(int v) const;
	// The edges of v that are not deleted, in list order.
	void GetNeighbourEdges(int v, LObj::CArray<CWeightedGraphEdge*>& neighbourEdges) const;

	// Merging; the graph must have a tracker. Vertices, edges and statuses stay as they are.
	const CTextWordFragment* GetFragment(int v) const;
	const CTextWordFragment* MergeLetters(int a, int b);

	// The same vertices and weighted edges with every merge undone: merged edges active again,
	// deleted ones left out, merged vertices free.
	LObj::CPtr<CUndirectedWeightedLettersGraph> MakeCleanCopy(bool withTracker) const;
	// One graph per component over the edges that are not deleted, in the order of the components'
	// lowest vertices; each holds the followed edges, active, with their weights.
	void FindConnectedComponents(LObj::CArray<LObj::CPtr<CUndirectedWeightedLettersGraph>>& components,
	                             bool withTracker);

private:
	LObj::CArray<const CTextLetter*> letters;
	LObj::CArray<LObj::CPtr<CWeightedGraphEdge>> edges;
	LObj::CArray<LObj::CArray<CWeightedGraphEdge*>> adjacency;
	LObj::CArray<int> componentLabels;
	LObj::CArray<TGraphVertexStatus> statuses;
	LObj::CPtr<const CTextWordFragmentPropertiesCalculator> calculator;
	LObj::CPtr<CWordFragmentsTracker> tracker;

	void checkVertex(int v) const;
	void labelComponent(int start, int label);
};

} // namespace Image
