#pragma once
// Histogram clustering of groups of fragments strip by strip: each strip's clusters are merged on
// their own; groups that came out of overlapping strips holding a common cluster are joined into
// one component and clustered again, so that every input cluster ends on exactly one output group.

#include "LinesTrackerHistogramClusterization.h"

#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/Errors.h>

#include <utility>

// A union-find of nodes that carry data: each root owns a T, and a merge unites the data (T's |=)
// into the root of the second argument, which always survives.
template <class T> class CDisjointSetUnion
{
public:
	int Size() const { return nodes.Size(); }
	void Add(const T& value)
	{
		nodes.Add({nodes.Size(), 0});
		data.Add(value);
	}
	// The root of i; the path to it is pointed straight at the root.
	int findRepresentative(int i) const
	{
		int root = i;
		while (nodes[root].Parent != root) {
			root = nodes[root].Parent;
		}
		while (nodes[i].Parent != root) {
			const int next = nodes[i].Parent;
			nodes[i].Parent = root;
			i = next;
		}
		return root;
	}
	void Merge(int i, int j)
	{
		const int first = findRepresentative(i);
		const int second = findRepresentative(j);
		if (first == second) {
			return;
		}
		nodes[first].Parent = second;
		data[second] |= data[first];
		data[first] = T();
	}
	// The data of a root.
	const T& Data(int root) const { return data[root]; }

private:
	struct CNode
	{
		int Parent = 0;
		int Rank = 0;
	};
	mutable LObj::CArray<CNode> nodes;
	LObj::CArray<T> data;
};

namespace Image::LinesTrackerClusterization {

// Clusters and the fragment indexes of each, entry k of one belonging to entry k of the other.
struct CClusterizationContext
{
	LObj::CArray<CCluster> Clusters;
	LObj::CArray<LObj::CArray<int>> Groups;
};

// The number of page-wide strips for the groups of the local stage: half of them, at most 10, and
// 1 below 2.
int PageStripCount(int groups);

// Appends to `output` the merged clusters of the input's strips (each a list of input indexes) with
// their fragment groups: first the components of groups joined through shared input clusters, in
// the order of their representatives, then the groups that share nothing, in their order.
void ClustUsingGroupDistribution(const CHistogramClusterizer& clusterizer,
                                 const CClusterizationContext& input,
                                 const LObj::CArray<LObj::CArray<int>>& strips,
                                 CClusterizationContext& output);

} // namespace Image::LinesTrackerClusterization
