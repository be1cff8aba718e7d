#pragma once
// The search index of GIST descriptors: one descriptor per image, partitioned by the visual words of
// the GIST vocabulary ("clusters.gistis.2000.1.icp"), so that a query is compared only with the
// images of the clusters nearest to it. It can be converted, once and for good, to a Hamming
// embedding: every descriptor is replaced by the binary signature of its residual against its
// cluster's centroid, and distances are estimated from the signatures.

#include "DescriptorsHashKeys.h"
#include "VisualWordsAssigner.h"

#include <Image/DescriptorsClustersPattern.h>
#include <Image/ImageRetrievalIndex.h>
#include <Image/PointDescriptor.h>
#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// Progress in percent (0 … 100), with a message.
class IGistisSearchIndexCallback : public virtual LObj::IObject
{
public:
	virtual void ReportMessage(double progress, const LObj::CUnicodeString& message) const = 0;
	~IGistisSearchIndexCallback() override = default;
};

// Every callback may be null. Every operation but Initialize needs an initialised index.
class IGistisSearchIndex : public virtual LObj::IObject
{
public:
	virtual void Initialize(bool useHammingEmbedding) = 0;
	// A float descriptor of the vocabulary's size; ids need not be unique here.
	virtual void AddToIndex(const IPointDescriptor* descriptor, int imageId) = 0;
	virtual bool HasSearchIndex() const = 0;
	virtual bool IsUsingHammingEmbedding() const = 0;
	// At most maxNeighbours + 1 stored images, nearest first: the rank in MatchedPointsCount and the
	// score 1 − distance / threshold. Without the embedding the distance is the squared Euclidean one
	// and the threshold bounds it; with it the threshold bounds the signatures' Hamming distance,
	// which orders the matches before the estimated distance does.
	virtual void FindMatchedItems(const IPointDescriptor* descriptor, int maxNeighbours, double threshold,
	                              LObj::CArray<CMatchedImage>& matches) const = 0;
	// Every image of `other` (an index of float descriptors) as a query against this one.
	virtual LObj::CPtr<IMatchedImagesPairs>
	FindMatchedItems(const IGistisSearchIndex* other, int maxNeighbours, double threshold,
	                 const IGistisSearchIndexCallback* callback) const = 0;
	// keysCount keys of the bits per key make each signature; the float descriptors are dropped.
	virtual void ConvertToIndexWithHammingEmbedding(int keysCount,
	                                                const IGistisSearchIndexCallback* callback) = 0;
	// A new vocabulary for an index without the embedding.
	virtual void ReassignClusters(LObj::CPtr<const IDescriptorsClustersPattern> pattern,
	                              const IGistisSearchIndexCallback* callback) = 0;
	~IGistisSearchIndex() override = default;
};

class CGistisSearchIndex : public IGistisSearchIndex
{
public:
	// One stored image.
	struct CGistisStorageItem
	{
		int ImageId = -1;
		// The GIST descriptor, or its signature once the embedding is in use.
		LObj::CPtr<const IPointDescriptor> Descriptor;
		// The squared distance of the GIST descriptor to its cluster's centroid (for the embedding).
		float DistanceToCentroid = 0;
	};
	// A working record of the search: a candidate item (or, while clusters are ranked, a cluster).
	struct CMatchedItem
	{
		float Distance = 0;
		int Index = 0;
		// The position of the item's cluster in the query's cluster list, or with the embedding the
		// Hamming distance of the signatures.
		int ClusterNeighbourPos = 0;
	};

	void Initialize(bool useHammingEmbedding) override;
	void AddToIndex(const IPointDescriptor* descriptor, int imageId) override;
	bool HasSearchIndex() const override { return initialized; }
	bool IsUsingHammingEmbedding() const override { return usingHammingEmbedding; }
	void FindMatchedItems(const IPointDescriptor* descriptor, int maxNeighbours, double threshold,
	                      LObj::CArray<CMatchedImage>& matches) const override;
	LObj::CPtr<IMatchedImagesPairs>
	FindMatchedItems(const IGistisSearchIndex* other, int maxNeighbours, double threshold,
	                 const IGistisSearchIndexCallback* callback) const override;
	void ConvertToIndexWithHammingEmbedding(int keysCount,
	                                        const IGistisSearchIndexCallback* callback) override;
	void ReassignClusters(LObj::CPtr<const IDescriptorsClustersPattern> pattern,
	                      const IGistisSearchIndexCallback* callback) override;

	// Version 0: the three flags, the bits per key, the keys count, the hash keys, cluster-to-items,
	// image-id-to-item and the cluster sizes, the items (count; id, distance, descriptor), the
	// clusters. Only an initialised index is stored. Loading checks that every item is in exactly one
	// cluster of the vocabulary, that the sizes and ids agree with the items and that the descriptors
	// are of the centroids' (or the signatures') form, else ERR_BAD_ARCHIVE; a failed load leaves the
	// index as it was.
	void Serialize(LObj::CArchive& archive) override;

	// Of a stored item, for inspection.
	int GetItemsCount() const { return items.Size(); }
	const CGistisStorageItem& GetItem(int index) const { return items[index]; }

private:
	// The clusters searched for a query in the exact mode (251, as the stored indices were built).
	static constexpr int exactClustersToSearch = 251;
	static constexpr int approximateClustersToSearch = 250;
	static constexpr int progressStep = 500;

	bool initialized = false;
	bool approximateAssignment = false;
	bool usingHammingEmbedding = false;
	CDescriptorsHashKeys hashKeys;
	int bitsPerKey = 64;
	int keysCount = 32;
	LObj::CMap<int, int> clusterToItems; // several items under one cluster
	LObj::CMap<int, int> imageIdToItem;
	LObj::CMap<int, int> clusterSizes;
	LObj::CArray<CGistisStorageItem> items;
	LObj::CArray<CDescriptorsCluster> clusters;
	CVisualWordsAssigner assigner;

	int clusterOf(const CVisualWordsAssigner& words, const IPointDescriptor* descriptor) const;
	LObj::CPtr<IPointDescriptor> computeBinarySignature(const IPointDescriptor* descriptor,
	                                                    const IPointDescriptor* centroid) const;
	void calcNonbinaryClustersDistances(const IPointDescriptor* descriptor,
	                                    LObj::CArray<CMatchedItem>& ranked) const;
	void findClusters(const IPointDescriptor* descriptor, LObj::CArray<int>& clusterList) const;
	void findCandidates(const IPointDescriptor* descriptor, const LObj::CArray<int>& clusterList,
	                    double threshold, LObj::CArray<CMatchedItem>& candidates) const;
	int signatureBits() const { return bitsPerKey * keysCount; }
	int centroidSize() const { return clusters[0].Centroid->GetDescriptorSize(); }
	static void resetClusterSizes(int count, LObj::CMap<int, int>& sizes);
	void load(LObj::CArchive& archive);
	bool isConsistent() const;
};

} // namespace Image
