#pragma once
// Clusters of fragments believed to lie on one text line, and their greedy merging. A cluster
// carries the cumulative distribution of its fragments across the isolines of the angle map, the
// union of their projections on the text direction (a one-pixel-high region), their area-weighted
// centre, mean height and weight. The clusteriser merges the nearest pair first, the distance
// being the largest gap between two cumulative distributions (optionally weighted by the clusters'
// separation and height difference), and never merges clusters whose projections overlap by more
// than 5 %.

#include "LinesTrackerTextFragment.h"

#include <FixedSizeMatrix.h>
#include <FixedSizeVector.h>

#include <Cobalt.Geometry.Vector.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <tuple>

namespace Image::LinesTrackerClusterization {

class CCluster
{
public:
	// One zero entry, a new empty region, nothing else.
	CCluster();
	// The distribution turned into running sums divided by the last one (by 1 when it is below 1),
	// a copy of the region, and the listed fragments' mean height, weight (height x length summed,
	// which must be above 0) and weighted centre.
	CCluster(const CFixedSizeVector& distribution, const IRegion* region, const LObj::CArray<int>& indexes,
	         const LObj::CArray<LineTrackerTextFragment::CTextFragment>& fragments);
	// Copies copy the region object itself.
	CCluster(const CCluster& other);
	CCluster& operator=(const CCluster& other);
	CCluster(CCluster&& other) noexcept = default;
	CCluster& operator=(CCluster&& other) noexcept = default;

	const CFixedSizeVector& Distribution() const { return distribution; }
	const IRegion* Region() const { return region.Ptr(); }
	const LObj::CArray<int>& FragmentIndexes() const { return fragmentIndexes; }
	const CFPoint& Centre() const { return centre; }
	double MeanHeight() const { return meanHeight; }
	double Weight() const { return weight; }

	// Weighted means of the centres and distributions, the fragment-count mean of the heights, the
	// other's fragments appended and its region united.
	void Merge(const CCluster& other);

private:
	CFixedSizeVector distribution;
	LObj::CPtr<IRegion> region;
	LObj::CArray<int> fragmentIndexes;
	CFPoint centre;
	double meanHeight = 0;
	double weight = 0;
};

struct CHistogramClusterizationParams
{
	// The largest distance at which clusters are merged.
	double Threshold = 0;
	// Weights distances by the clusters' separation and height difference.
	bool UseGeometry = false;
};

class CHistogramClusterizer
{
public:
	explicit CHistogramClusterizer(const CHistogramClusterizationParams& params) : params(params) {}

	// Merges the clusters in place; for every remaining cluster (in order) the positions in the
	// array as passed that it absorbed.
	LObj::CArray<LObj::CArray<int>> Clusterize(LObj::CArray<CCluster>& clusters) const;

private:
	struct CInterval
	{
		int From = 0;
		int To = 0;
	};
	// A pair of slots (first below second) within the threshold, with the versions of their
	// clusters when the distance was taken.
	struct CCandidate
	{
		double Distance = 0;
		int First = 0;
		int Second = 0;
		int FirstVersion = 0;
		int SecondVersion = 0;

		bool operator>(const CCandidate& other) const
		{
			return std::tie(Distance, First, Second) > std::tie(other.Distance, other.First, other.Second);
		}
	};

	CHistogramClusterizationParams params;

	// From the first entry that is not 0 to the first above the threshold (the length when there
	// is none). At the second a distribution that is still 0 there lies farther than the
	// threshold, so clusters whose spans are disjoint are never within it. The entries before
	// `zerosBefore` are known to be 0.
	CInterval reachSpan(const CFixedSizeVector& distribution, int zerosBefore) const;
};

// One cluster per group of fragments: the sum of the groups' rows of the distribution matrix and
// the union of their projections on the direction.
class ClustersCreator
{
public:
	ClustersCreator(const LObj::CArray<LineTrackerTextFragment::CTextFragment>& fragments,
	                const CFixedSizeMatrix& matrix, const Cobalt::Geometry::CFVector& direction)
	    : fragments(fragments), direction(direction), matrix(matrix)
	{
	}

	// The fragment count must equal the matrix height.
	LObj::CArray<CCluster> CreateClusters(const LObj::CArray<LObj::CArray<int>>& groups) const;

private:
	const LObj::CArray<LineTrackerTextFragment::CTextFragment>& fragments;
	Cobalt::Geometry::CFVector direction;
	const CFixedSizeMatrix& matrix;
};

} // namespace Image::LinesTrackerClusterization
