/*
 * Searches images by float descriptors through an inverted index: each descriptor is filed under a
 * cluster, and a query is compared only with the members of a few nearby clusters. Items hold
 * either the descriptor itself or, with Hamming embedding, a binary signature of its offset from
 * the centroid plus the squared distance to it. Searching runs from findClusters through
 * findCandidates to sorting and scoring. The items, clusterToItems, imageIdToItem and clusterSizes
 * describe the same set and have to change together. Initialize or loading comes first; conversion
 * to signatures and reassignment need an index that still holds the descriptors.
 */
#include "GistisSearchIndex.h"

#include "DescriptorsClustersPattern.h"
#include "MatchedImagesPairs.h"

#include <ImageAnalysisPatternsManager.h>

#include <LObj/Archive.h>
#include <LObj/Format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace Image {

namespace {

// Reports positions 0, 500, 1000 and so on; position 500 of 2000 gives 25 percent. The count must
// not be 0, which holds for calls made from inside a loop over the items.
void report(const IGistisSearchIndexCallback* callback, int position, int count)
{
	if (callback != nullptr && position % 500 == 0) {
		callback->ReportMessage(position * 100.0 / count, LObj::CUnicodeString());
	}
}

} // namespace

// Empty clusters get an entry too, because the sizes are later read and incremented by cluster
// number and isConsistent expects one entry per cluster.
void CGistisSearchIndex::resetClusterSizes(int count, LObj::CMap<int, int>& sizes)
{
	sizes.DeleteAll();
	for (int i = 0; i < count; i++) {
		sizes.Set(i, 0);
	}
}

void CGistisSearchIndex::Initialize(bool useHammingEmbedding)
{
	LOBJ_CHECK(!initialized);
	usingHammingEmbedding = useHammingEmbedding;
	const LObj::CPtr<const IDescriptorsClustersPattern> pattern =
	    CImageAnalysisPatternsManager::GetObjectW()->GetDescriptorsClustersPattern(PDVW_Gistis2000_1);
	LOBJ_CHECK(pattern != nullptr && !pattern->GetClusterCentroids().IsEmpty());
	// The index compares float descriptors only.
	LOBJ_CHECK(!pattern->IsBinaryDescriptorsPattern());
	clusters = pattern->GetClusterCentroids();
	resetClusterSizes(clusters.Size(), clusterSizes);
	assigner.Initialize(pattern.Ptr(), approximateAssignment);
	initialized = true;
	// The keys are set up even without embedding, since Serialize stores them in both modes.
	// ConvertToIndexWithHammingEmbedding sets them up again for its own key count.
	hashKeys.RandomInitialize(centroidSize(), bitsPerKey, keysCount);
}

// The assigner is a parameter so that ReassignClusters can use a new one while the index still
// holds the old.
int CGistisSearchIndex::clusterOf(const CVisualWordsAssigner& words, const IPointDescriptor* descriptor) const
{
	return approximateAssignment ? words.CalculateApproximateClusterIndexForDescriptor(descriptor)
	                             : words.CalculateClusterIndexForDescriptor(descriptor);
}

// The keys of the residual, each key's eight bytes least significant first.
LObj::CPtr<IPointDescriptor>
CGistisSearchIndex::computeBinarySignature(const IPointDescriptor* descriptor,
                                           const IPointDescriptor* centroid) const
{
	LOBJ_CHECK(!descriptor->IsBinaryDescriptor());
	const CDescriptorFloats& values = descriptor->GetDescriptorData();
	const CDescriptorFloats& centre = centroid->GetDescriptorData();
	LOBJ_CHECK(values.Size() == centre.Size());
	CDescriptorFloats residualValues;
	residualValues.SetSize(values.Size());
	for (int i = 0; i < values.Size(); i++) {
		// The signature describes the offset from the centroid, not the descriptor itself, so
		// signatures are comparable only within one cluster and under the same hashKeys.
		residualValues.GetPtr()[i] = values.GetPtr()[i] - centre.GetPtr()[i];
	}
	CPointDescriptor residual;
	residual.MoveFrom(residualValues);
	CInvertedLshMatchIndexKeys keys;
	hashKeys.HashKeys(&residual, keys);
	LOBJ_CHECK(!keys.Keys.IsEmpty());
	LObj::CArray<unsigned char> bytes;
	bytes.SetSize(8 * keys.Keys.Size());
	for (int k = 0; k < keys.Keys.Size(); k++) {
		// The unsigned type makes the shifts below bring in zeros for negative keys as well.
		const auto key = static_cast<uint64_t>(keys.Keys[k]);
		for (int b = 0; b < 8; b++) {
			// A key of 0x0102 is written as 02 01 followed by six zero bytes.
			bytes[8 * k + b] = static_cast<unsigned char>(key >> (8 * b));
		}
	}
	LObj::CPtr<CPointDescriptor> signature(new CPointDescriptor());
	// Every key takes 64 bits whatever bitsPerKey is: two keys give 16 bytes and 128 bits.
	signature->InitializeAsBinary(bytes.GetPtr(), bytes.Size(), 8 * bytes.Size());
	return LObj::CPtr<IPointDescriptor>(signature.Ptr());
}

void CGistisSearchIndex::AddToIndex(const IPointDescriptor* descriptor, int imageId)
{
	LOBJ_CHECK(initialized);
	LOBJ_CHECK(descriptor != nullptr && !descriptor->IsBinaryDescriptor());
	LOBJ_CHECK(descriptor->GetDescriptorSize() == centroidSize());
	const int cluster = clusterOf(assigner, descriptor);
	CGistisStorageItem item;
	item.ImageId = imageId;
	if (usingHammingEmbedding) {
		// The signature and the distance have to refer to the centroid of the cluster the item is
		// filed under, because findCandidates measures the query against that same centroid.
		const IPointDescriptor* centroid = clusters[cluster].Centroid.Ptr();
		item.Descriptor = computeBinarySignature(descriptor, centroid);
		item.DistanceToCentroid = L2DistanceSquared(descriptor, centroid);
	} else {
		item.Descriptor = descriptor;
	}
	// Taken before the item is added, this is its position, and both maps refer to the item by it.
	const int index = items.Size();
	items.Add(item);
	clusterToItems.Add(cluster, index);
	// An image id may come with many descriptors, each an item of its own, so a search can return
	// the same image several times.
	imageIdToItem.Add(imageId, index);
	// findClusters and findCandidates skip clusters of size 0, so an item whose cluster was not
	// counted would not be found.
	clusterSizes.Get(cluster)++;
}

// Ranks all clusters by squared distance to their centroids. Equal distances are ordered by
// cluster number to make the result repeatable; the last field of the entries has no use here.
void CGistisSearchIndex::calcNonbinaryClustersDistances(const IPointDescriptor* descriptor,
                                                        LObj::CArray<CMatchedItem>& ranked) const
{
	ranked.DeleteAll();
	ranked.SetBufferSize(clusters.Size());
	for (int i = 0; i < clusters.Size(); i++) {
		ranked.Add({L2DistanceSquared(descriptor, clusters[i].Centroid.Ptr()), i, -1});
	}
	std::sort(ranked.begin(), ranked.end(), [](const CMatchedItem& a, const CMatchedItem& b) {
		return a.Distance != b.Distance ? a.Distance < b.Distance : a.Index < b.Index;
	});
}

void CGistisSearchIndex::findClusters(const IPointDescriptor* descriptor,
                                      LObj::CArray<int>& clusterList) const
{
	clusterList.DeleteAll();
	if (approximateAssignment) {
		// DBL_MAX sets no practical distance limit, so only the number of clusters bounds the
		// search. Empty clusters are not filtered here; findCandidates skips them.
		assigner.FindApproximateNearestClustersForDescriptor(descriptor, clusterList, DBL_MAX,
		                                                     approximateClustersToSearch);
		return;
	}
	LObj::CArray<CMatchedItem> ranked;
	calcNonbinaryClustersDistances(descriptor, ranked);
	for (const CMatchedItem& cluster : ranked) {
		if (clusterList.Size() == exactClustersToSearch) {
			break;
		}
		// Empty clusters do not use up the limit: with a limit of 2 and the ranking 7 (empty), 3,
		// 9, clusters 3 and 9 are searched.
		if (clusterSizes.Get(cluster.Index) > 0) {
			clusterList.Add(cluster.Index);
		}
	}
}

// The threshold has a different unit in each mode: a squared distance for plain descriptors, a
// number of differing bits for signatures.
void CGistisSearchIndex::findCandidates(const IPointDescriptor* descriptor,
                                        const LObj::CArray<int>& clusterList, double threshold,
                                        LObj::CArray<CMatchedItem>& candidates) const
{
	candidates.DeleteAll();
	LObj::CArray<int> members;
	for (int position = 0; position < clusterList.Size(); position++) {
		const int cluster = clusterList[position];
		if (clusterSizes.Get(cluster) == 0) {
			continue;
		}
		clusterToItems.GetAll(cluster, members);
		if (!usingHammingEmbedding) {
			for (const int index : members) {
				const float distance = L2DistanceSquared(descriptor, items[index].Descriptor.Ptr());
				if (distance <= threshold) {
					// The last field is the rank of the cluster in the search list; the signature
					// branch below stores the number of differing bits there instead.
					candidates.Add({distance, index, position});
				}
			}
			continue;
		}
		// The distance estimated from the query's and the item's squared distances to the centroid and
		// the angle b / B. The angle is not scaled by π and the squared distances are used as they
		// are: the stored indices were searched so.
		const IPointDescriptor* centroid = clusters[cluster].Centroid.Ptr();
		// The query needs a new signature for every cluster, since its offset changes with the
		// centroid.
		const LObj::CPtr<IPointDescriptor> signature = computeBinarySignature(descriptor, centroid);
		const double g = L2DistanceSquared(descriptor, centroid);
		const double bits = signatureBits();
		for (const int index : members) {
			const double h = items[index].DistanceToCentroid;
			const int b = HammingDistance(signature.Ptr(), items[index].Descriptor.Ptr());
			if (b <= threshold) {
				// This is the law of cosines. With g = h = 4, no differing bits give 0, and half
				// of the bits give √(32 − 32 · cos 0.5) ≈ 1.98. Rounding can push the sum slightly
				// below zero, and std::max keeps the root from becoming NaN.
				const double estimate =
				    std::sqrt(std::max(0.0, g * g + h * h - 2 * g * h * std::cos(b / bits)));
				candidates.Add({static_cast<float>(estimate), index, b});
			}
		}
	}
}

void CGistisSearchIndex::FindMatchedItems(const IPointDescriptor* descriptor, int maxNeighbours,
                                          double threshold, LObj::CArray<CMatchedImage>& matches) const
{
	LOBJ_CHECK(initialized);
	LOBJ_CHECK(descriptor != nullptr && !descriptor->IsBinaryDescriptor());
	LOBJ_CHECK(descriptor->GetDescriptorSize() == centroidSize());
	matches.DeleteAll();
	LObj::CArray<int> clusterList;
	findClusters(descriptor, clusterList);
	LObj::CArray<CMatchedItem> candidates;
	findCandidates(descriptor, clusterList, threshold, candidates);
	// Ties go to the earlier item, so that equal queries give equal answers.
	if (usingHammingEmbedding) {
		// Here ClusterNeighbourPos holds the number of differing bits, so that number ranks first
		// and the estimated distance only separates equal ones.
		std::sort(candidates.begin(), candidates.end(), [](const CMatchedItem& a, const CMatchedItem& b) {
			if (a.ClusterNeighbourPos != b.ClusterNeighbourPos) {
				return a.ClusterNeighbourPos < b.ClusterNeighbourPos;
			}
			return a.Distance != b.Distance ? a.Distance < b.Distance : a.Index < b.Index;
		});
	} else {
		std::sort(candidates.begin(), candidates.end(), [](const CMatchedItem& a, const CMatchedItem& b) {
			return a.Distance != b.Distance ? a.Distance < b.Distance : a.Index < b.Index;
		});
	}
	const int count = std::min(maxNeighbours + 1, candidates.Size());
	for (int i = 0; i < count; i++) {
		// The second field is the rank of the match, starting at 0. Without embedding, a distance
		// of 0.2 under a threshold of 0.8 scores 1 − 0.25 = 0.75.
		matches.Add({items[candidates[i].Index].ImageId, i, 1 - candidates[i].Distance / threshold});
	}
}

LObj::CPtr<IMatchedImagesPairs>
CGistisSearchIndex::FindMatchedItems(const IGistisSearchIndex* other, int maxNeighbours, double threshold,
                                     const IGistisSearchIndexCallback* callback) const
{
	const auto* queries = dynamic_cast<const CGistisSearchIndex*>(other);
	LOBJ_CHECK(queries != nullptr);
	// The queries have to be the descriptors themselves, because this index may need their offsets
	// from its own centroids, and a signature no longer holds them. This index may be in either
	// mode.
	LOBJ_CHECK(!queries->usingHammingEmbedding);
	LObj::CArray<CMatchedImages> records;
	LObj::CArray<CMatchedImage> matches;
	for (int e = 0; e < queries->items.Size(); e++) {
		report(callback, e, queries->items.Size());
		const CGistisStorageItem& query = queries->items[e];
		// Each call clears matches first, so one array serves all queries.
		FindMatchedItems(query.Descriptor.Ptr(), maxNeighbours, threshold, matches);
		for (const CMatchedImage& match : matches) {
			records.Add({query.ImageId, match.ImageId, match.MatchedPointsCount, match.Score});
		}
	}
	LObj::CPtr<IMatchedImagesPairs> pairs(new CSimpleMatchedImagesPairs(records));
	if (callback != nullptr) {
		callback->ReportMessage(
		    100,
		    LObj::Sprintf(L"Search in inverse index done. Collecting data for all image pairs, %i matched "
		                  L"paris found\n",
		                  records.Size()));
	}
	return pairs;
}

// Replaces each stored descriptor by its signature. This cannot be undone: the float values are
// dropped, and afterwards the index can be neither converted again nor reassigned.
void CGistisSearchIndex::ConvertToIndexWithHammingEmbedding(int newKeysCount,
                                                            const IGistisSearchIndexCallback* callback)
{
	LOBJ_CHECK(initialized && !usingHammingEmbedding);
	LOBJ_CHECK(newKeysCount >= 1 && bitsPerKey >= 1);
	keysCount = newKeysCount;
	// The new keys invalidate no signature, since the check above admits only an index that has
	// none yet.
	hashKeys.RandomInitialize(centroidSize(), bitsPerKey, keysCount);
	if (callback != nullptr) {
		callback->ReportMessage(0, LObj::Sprintf(L"Total keys=%d, total planes=%d\n", keysCount, bitsPerKey));
	}
	int position = 0;
	// The map gives each item together with its cluster. It must list an item only once, because a
	// second visit would find a signature where float values are needed.
	for (const auto& [cluster, index] : clusterToItems) {
		report(callback, position++, items.Size());
		CGistisStorageItem& item = items[index];
		const IPointDescriptor* centroid = clusters[cluster].Centroid.Ptr();
		const LObj::CPtr<IPointDescriptor> signature =
		    computeBinarySignature(item.Descriptor.Ptr(), centroid);
		// The distance needs the float values, so it is taken before the next line replaces them.
		item.DistanceToCentroid = L2DistanceSquared(item.Descriptor.Ptr(), centroid);
		item.Descriptor = signature;
	}
	usingHammingEmbedding = true;
}

// Files the items under the clusters of another pattern. Items keep their positions, so
// imageIdToItem stays valid and only the cluster data changes.
void CGistisSearchIndex::ReassignClusters(LObj::CPtr<const IDescriptorsClustersPattern> pattern,
                                          const IGistisSearchIndexCallback* callback)
{
	LOBJ_CHECK(initialized && !usingHammingEmbedding);
	LOBJ_CHECK(pattern != nullptr && !pattern->GetClusterCentroids().IsEmpty());
	LOBJ_CHECK(!pattern->IsBinaryDescriptorsPattern());
	// The stored descriptors are about to be compared with the new centroids, so their lengths
	// have to agree.
	LOBJ_CHECK(items.IsEmpty() ||
	           pattern->GetClusterCentroids()[0].Centroid->GetDescriptorSize() == centroidSize());
	// The new sizes, assigner and map are built in locals and moved in at the end, so a failure
	// during the assignment leaves the old clusters in use.
	LObj::CMap<int, int> newSizes;
	resetClusterSizes(pattern->GetClusterCentroids().Size(), newSizes);
	CVisualWordsAssigner newAssigner;
	newAssigner.Initialize(pattern.Ptr(), approximateAssignment);
	LObj::CMap<int, int> newClusterToItems;
	for (int i = 0; i < items.Size(); i++) {
		report(callback, i, items.Size());
		const int cluster = clusterOf(newAssigner, items[i].Descriptor.Ptr());
		newClusterToItems.Add(cluster, i);
		newSizes.Get(cluster)++;
	}
	assigner = std::move(newAssigner);
	clusterToItems = std::move(newClusterToItems);
	clusters = pattern->GetClusterCentroids();
	clusterSizes = std::move(newSizes);
}

void CGistisSearchIndex::Serialize(LObj::CArchive& archive)
{
	if (archive.IsLoading()) {
		load(archive);
		return;
	}
	// load rejects an archive without the initialised flag, so such an index is not written at
	// all.
	LOBJ_CHECK(initialized);
	archive.SerializeVersion(0);
	archive << initialized << approximateAssignment << usingHammingEmbedding << int32_t{bitsPerKey}
	        << int32_t{keysCount};
	// Stored signatures can only be compared with query signatures made by the same keys, so the
	// keys travel with the index.
	hashKeys.Serialize(archive);
	archive << clusterToItems << imageIdToItem << clusterSizes;
	archive.WriteCount(items.Size());
	for (const CGistisStorageItem& item : items) {
		archive << int32_t{item.ImageId} << item.DistanceToCentroid;
		StorePointDescriptor(archive, *item.Descriptor);
	}
	// The clusters are written whole, so loading needs no pattern from the patterns manager.
	archive << clusters;
}

void CGistisSearchIndex::load(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	// A separate object receives the data and replaces this index only after all checks, so a
	// failed load changes nothing here.
	CGistisSearchIndex loaded;
	int32_t bits = 0;
	int32_t keys = 0;
	archive >> loaded.initialized >> loaded.approximateAssignment >> loaded.usingHammingEmbedding >> bits >>
	    keys;
	loaded.bitsPerKey = bits;
	loaded.keysCount = keys;
	// A key is held in one 64-bit word of the signature, hence the upper limit of 64 bits.
	if (!loaded.initialized || bits < 1 || bits > 64 || keys < 1) {
		archive.ThrowBadArchive();
	}
	loaded.hashKeys.Serialize(archive);
	archive >> loaded.clusterToItems >> loaded.imageIdToItem >> loaded.clusterSizes;
	// An id, a distance and the smallest descriptor (kind byte and a count).
	const int count = archive.ReadCount(4 + 4 + 5);
	loaded.items.SetBufferSize(count);
	for (int i = 0; i < count; i++) {
		CGistisStorageItem item;
		int32_t id = 0;
		archive >> id >> item.DistanceToCentroid;
		item.ImageId = id;
		LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor());
		descriptor->Serialize(archive);
		item.Descriptor = descriptor.Ptr();
		loaded.items.Add(item);
	}
	archive >> loaded.clusters;
	// Checked before the assigner is built, so that it only receives centroids of equal length,
	// and of 128 values when the assignment is approximate.
	if (!loaded.isConsistent()) {
		archive.ThrowBadArchive();
	}
	// The assigner is not part of the archive and is rebuilt from the loaded centroids with the
	// stored assignment mode.
	loaded.assigner.Initialize(
	    [&] {
		    LObj::CArray<LObj::CPtr<const IPointDescriptor>> centroids;
		    for (const CDescriptorsCluster& cluster : loaded.clusters) {
			    centroids.Add(cluster.Centroid);
		    }
		    return centroids;
	    }(),
	    loaded.approximateAssignment);
	*this = std::move(loaded);
}

// Checks that the loaded parts fit together, since the searches index items and clusters by the
// stored numbers without testing them. The order matters: later tests rely on earlier ones.
bool CGistisSearchIndex::isConsistent() const
{
	// The first centroid serves as the measure for the others below, so there has to be one.
	if (clusters.IsEmpty()) {
		return false;
	}
	for (const CDescriptorsCluster& cluster : clusters) {
		if (cluster.Centroid->IsBinaryDescriptor() ||
		    cluster.Centroid->GetDescriptorSize() != clusters[0].Centroid->GetDescriptorSize()) {
			return false;
		}
	}
	const int length = centroidSize();
	// The LSH cascade serves 128-value centroids only.
	if (length < 1 || (approximateAssignment && length != 128)) {
		return false;
	}
	// The counts are stored twice, in the index and with the keys, and have to agree.
	const IInvertedLshMatchIndexParams* params = hashKeys.GetLshParams();
	if (params->GetBitsPerKey() != bitsPerKey || params->GetNumberOfKeys() != keysCount) {
		return false;
	}
	// Every item in exactly one cluster, and under its own image id exactly once.
	const int count = items.Size();
	if (clusterToItems.Size() != count || imageIdToItem.Size() != count ||
	    clusterSizes.Size() != clusters.Size()) {
		return false;
	}
	std::vector<int> members(clusters.Size(), 0);
	std::vector<bool> clustered(count, false);
	for (const auto& [cluster, index] : clusterToItems) {
		// There are as many entries as items, so with no index out of range and none repeated,
		// every item is covered. The range tests come first because clustered[index] relies on
		// them.
		if (cluster < 0 || cluster >= clusters.Size() || index < 0 || index >= count || clustered[index]) {
			return false;
		}
		clustered[index] = true;
		members[cluster]++;
	}
	std::vector<bool> identified(count, false);
	for (const auto& [id, index] : imageIdToItem) {
		// The same counting argument as for the clusters. An id may occur several times, but each
		// entry has to name an item that carries that id.
		if (index < 0 || index >= count || identified[index] || items[index].ImageId != id) {
			return false;
		}
		identified[index] = true;
	}
	// The sizes of every cluster, once each, those of the entries above (so they add up).
	for (const auto& [cluster, size] : clusterSizes) {
		// Clusters without members need their entry with size 0. With equal map sizes and no
		// repeated key, none can be missing.
		if (cluster < 0 || cluster >= clusters.Size() || clusterSizes.Count(cluster) != 1 ||
		    size != members[cluster]) {
			return false;
		}
	}
	for (const CGistisStorageItem& item : items) {
		const IPointDescriptor& descriptor = *item.Descriptor;
		// The expected form follows the mode: signatures of exactly signatureBits() bits, or float
		// descriptors as long as the centroids. One item of the other kind would break the
		// distance computations in findCandidates.
		const bool wellFormed =
		    usingHammingEmbedding
		        ? descriptor.IsBinaryDescriptor() &&
		              descriptor.GetBinaryDescriptorBitSize() == signatureBits()
		        : !descriptor.IsBinaryDescriptor() && descriptor.GetDescriptorSize() == length;
		if (!wellFormed) {
			return false;
		}
	}
	return true;
}

} // namespace Image
