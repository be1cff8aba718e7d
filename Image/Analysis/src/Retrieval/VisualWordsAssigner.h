#pragma once
// Visual words: the index of the nearest centroid of a vocabulary, found exactly by a scan of every
// centroid, or approximately through a cascade of eight in-memory LSH indices over the centroids,
// from the most selective keys to the coarsest, with the scan as the fall-back. Cascades exist for
// 512-bit binary and 128-value float centroids.

#include "BinaryDescriptorsHashKeys.h"
#include "DescriptorsHashKeys.h"
#include "InterleavedCentroids.h"
#include "InvertedLshMatchIndexWithHashTables.h"

#include <Image/DescriptorsClustersPattern.h>
#include <Image/PointDescriptor.h>
#include <LObj/Array.h>

namespace Image {

// One level of the binary cascade: its keys and the largest Hamming distance it accepts.
struct CLshBinaryDescriptorsMatcherParams
{
	int BitsPerKey;
	int KeysCount;
	int MaxDistance;
};

// One level of the float cascade: its keys and the largest Euclidean distance it accepts.
struct CLshNonBinaryDescriptorsMatcherParams
{
	int BitsPerKey;
	int KeysCount;
	double MaxDistance;
};

extern const CLshBinaryDescriptorsMatcherParams lshMatchersParamsBinary512[8];
extern const CLshNonBinaryDescriptorsMatcherParams lshMatchersParamsNonBinary128[8];

class CVisualWordsAssigner
{
public:
	// Copies the centroids (at least one, all of one kind) and drops any previous cascade; with the
	// flag builds the cascade of their kind, which needs 512-bit binary or 128-value float centroids
	// (internal errors).
	void Initialize(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids, bool buildSearchIndex);
	void Initialize(const IDescriptorsClustersPattern* pattern, bool buildSearchIndex);

	// The nearest centroid; of equally near ones the lower index.
	int CalculateClusterIndexForDescriptor(const IPointDescriptor* descriptor) const;
	// The same for each of the descriptors, into indices[0 … count − 1]; quicker than one by one.
	void CalculateClusterIndicesForDescriptors(const IPointDescriptor* const* descriptors, int count,
	                                           int* indices) const;
	// The best candidate of the first level that finds one within its limit, else the exact answer.
	int CalculateApproximateClusterIndexForDescriptor(const IPointDescriptor* descriptor) const;
	// Nearest first, while the distance (squared for float centroids) is below the threshold, at most
	// maxCount.
	void FindNearestClustersForDescriptor(const IPointDescriptor* descriptor, LObj::CArray<int>& result,
	                                      double threshold, int maxCount) const;
	// Nearest first, at most maxCount, all within maxDistance, from the candidates of the cascade.
	void FindApproximateNearestClustersForDescriptor(const IPointDescriptor* descriptor,
	                                                 LObj::CArray<int>& result, double maxDistance,
	                                                 int maxCount) const;

private:
	// A cascade level: hash keys and an index of every centroid under them.
	template <class THashKeys, class TParams> struct CLshLevel
	{
		TParams Params;
		THashKeys HashKeys;
		LObj::CPtr<CInvertedLshMatchIndexWithHashTables> Index;
	};
	using CBinaryLevel = CLshLevel<CBinaryDescriptorsHashKeys, CLshBinaryDescriptorsMatcherParams>;
	using CFloatLevel = CLshLevel<CDescriptorsHashKeys, CLshNonBinaryDescriptorsMatcherParams>;
	// The distance of a candidate (Hamming, or squared Euclidean) and its index.
	struct CDistanceVsIndex
	{
		double Distance;
		int Index;
	};

	bool binary = false;
	LObj::CPointerArray<CFloatLevel> floatLevels;
	LObj::CPointerArray<CBinaryLevel> binaryLevels;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> centroids;
	// The float centroids again, for the exact scan.
	CInterleavedCentroids floatCentroids;
	LObj::CArray<int> allIndices;

	template <class TLevel, class TParams>
	void buildSearchIndex(LObj::CPointerArray<TLevel>& levels, const TParams* table);
	double distanceTo(const IPointDescriptor* descriptor, int index) const;
	template <class TIndex>
	int findBestClusterIndex(const IPointDescriptor* descriptor,
	                         const LObj::CArray<TIndex>& candidates) const;
	template <class TIndex>
	void calcClustersDistances(const IPointDescriptor* descriptor, const LObj::CArray<TIndex>& candidates,
	                           LObj::CArray<CDistanceVsIndex>& distances) const;
	// The ids of level `level` under the descriptor's keys; the level's limit.
	void lookUp(int level, const IPointDescriptor* descriptor, LObj::CArray<long long>& ids) const;
	bool isWithinLevel(int level, double distance) const;
	int levelCount() const;
};

} // namespace Image
