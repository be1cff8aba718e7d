#pragma once
// K-means over binary (majority vote) or float (mean) descriptors read group by group from a
// provider, followed by an inverse-document-frequency weight for every cluster: the clusteriser
// behind the visual-words generator. Only the centroids, one assignment per descriptor and the
// per-cluster counters stay in memory; every pass walks the groups in order.

#include "DescriptorsBunch.h"

#include <Image/DescriptorsClustersPattern.h>
#include <Image/VisualWordsGenerator.h>
#include <LObj/Array.h>
#include <LObj/Random.h>

namespace Image {

class CVisualWordsAssigner;

// The groups of descriptors to cluster, all of one kind.
class IDescriptorsProvider
{
public:
	virtual bool AreBinaryDescriptors() const = 0;
	virtual int GetNumberOfGroups() const = 0;
	// Valid until another group is asked for.
	virtual const CDescriptorsBunch& GetDescriptors(int group) = 0;
	virtual int GetNumberOfDescriptorsInGroup(int group) = 0;
	virtual ~IDescriptorsProvider() = default;
};

// Hamming distance when the first is binary, the squared Euclidean one otherwise.
double getDistanceBetweenDescriptors(const IPointDescriptor* first, const IPointDescriptor* second);

class CDescriptorsClusterizer
{
public:
	// The run stops after this many iterations when centroids still change (data can oscillate
	// between assignments for ever).
	static constexpr int maxIterations = 100;

	// The engine belongs to the caller, who seeds it. Clusters of minClusterSize descriptors or fewer
	// are dropped.
	CDescriptorsClusterizer(LObj::CXorShift64RandomGeneratorEngine& engine, int minClusterSize);

	// The threads that find the descriptors' nearest centroids (at least one; internal error), as
	// many as the process may run on unless set. The result does not depend on it.
	void SetThreadCount(int threads);

	// clusterCount > 1 (internal error). The result is replaced by the kept clusters, by ascending
	// weight −ln((df + 1) / I): I images in all, df of them holding more descriptors of the cluster
	// than a Poisson number of the mean descriptors per image and word would give 98% of the time.
	// No cluster larger than the minimum size is an internal error that says so.
	void ClusterizeDescriptors(IDescriptorsProvider* provider, int clusterCount, bool useLsh,
	                           LObj::CArray<CDescriptorsCluster>& result,
	                           const IVisualWordsGeneratorProgressCallback* callback);

	// The smallest k with P(X ≤ k) ≥ 0.98 for X of Poisson mean alpha; 49 when 50 terms do not reach it.
	static int getKDescriptorsPerImage(double alpha);

	// The seeding of the run: the first centroid drawn uniformly, each next one with a probability
	// that grows with the square of its distance to the nearest centroid chosen so far.
	void initializeCentroidsWithMaxMinAlgorithm(
	    const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors,
	    LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids);
	// Distinct descriptors drawn uniformly (needs as many as centroids); nothing calls it.
	void initializeCentroidsRandomly(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors,
	                                 LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids);

private:
	IDescriptorsProvider* provider = nullptr;
	const IVisualWordsGeneratorProgressCallback* callback = nullptr;
	int minClusterSize;
	int threadCount;
	LObj::CXorShift64RandomGeneratorEngine& engine;

	struct CClusterStatistics;

	void report(const LObj::CUnicodeString& message) const;
	int calculateNumberOfDescriptors() const;
	void run(int clusterCount, bool useLsh, bool binary, LObj::CArray<CDescriptorsCluster>& result);
	// The nearest centroid of every descriptor of the bunch, into words[0 … Count − 1].
	void findWords(const CVisualWordsAssigner& assigner, const CDescriptorsBunch& bunch, bool useLsh,
	               int* words) const;
	void assignVectorsToClusters(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids,
	                             LObj::CArray<int>& assignments, LObj::CArray<int>& sizes, bool useLsh);
	bool recalculateBinaryDescriptorsCentroids(LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids,
	                                           const LObj::CArray<int>& assignments,
	                                           const LObj::CArray<int>& sizes);
	bool recalculateNonBinaryDescriptorsCentroids(LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids,
	                                              const LObj::CArray<int>& assignments,
	                                              const LObj::CArray<int>& sizes);
	static void accumulateBitsFromDescriptor(const IPointDescriptor* descriptor, int* counters);
	static LObj::CPtr<const IPointDescriptor> getBitsFromAccumulators(const LObj::CArray<int>& counters,
	                                                                  int threshold);
	void calculateClustersProperties(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids,
	                                 LObj::CArray<CDescriptorsCluster>& result);
};

} // namespace Image
