/*
 * Keeps a vocabulary of weighted descriptor clusters and moves it to and from an archive.
 * SetClusterCentroids and loading put the clusters through one check: the centroids share a kind
 * and a size, and the weights do not fall along the array. The setter takes that kind and size
 * from the first centroid, while loading takes them from the archive. Serialize also demands a
 * non-empty version and a stop list shorter than the cluster array, in both directions.
 */
#include "DescriptorsClustersPattern.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CDescriptorsClustersPattern, L"Image.DescriptorsClustersPattern");

void StorePointDescriptor(LObj::CArchive& archive, const IPointDescriptor& descriptor)
{
	// Copying into the concrete class gives one archive layout, because the stored bytes then come
	// from CPointDescriptor::Serialize and not from the caller's implementation.
	CPointDescriptor copy;
	if (descriptor.IsBinaryDescriptor()) {
		const CDescriptorBytes& bytes = descriptor.GetBinaryDescriptorData();
		copy.InitializeAsBinary(bytes.GetPtr(), bytes.Size(), descriptor.GetBinaryDescriptorBitSize());
	} else {
		const CDescriptorFloats& values = descriptor.GetDescriptorData();
		copy.InitializeAsNonBinary(values.GetPtr(), values.Size());
	}
	copy.Serialize(archive);
}

LObj::CArchive& operator<<(LObj::CArchive& archive, const CDescriptorsCluster& cluster)
{
	LOBJ_CHECK(cluster.Centroid != nullptr);
	archive.SerializeVersion(0);
	archive << cluster.IdfWeight;
	StorePointDescriptor(archive, *cluster.Centroid);
	return archive;
}

LObj::CArchive& operator>>(LObj::CArchive& archive, CDescriptorsCluster& cluster)
{
	archive.SerializeVersion(0);
	archive >> cluster.IdfWeight;
	LObj::CPtr<CPointDescriptor> centroid(new CPointDescriptor());
	centroid->Serialize(archive);
	// Attached only once it is fully read, so an exception from the centroid's archive leaves the
	// old centroid in place, although the weight is already replaced by then.
	cluster.Centroid = centroid.Ptr();
	return archive;
}

// The unit depends on the kind, bits for binary descriptors and elements for the others, so sizes
// are comparable only within one kind.
int CDescriptorsClustersPattern::sizeOf(const IPointDescriptor& descriptor)
{
	return descriptor.IsBinaryDescriptor() ? descriptor.GetBinaryDescriptorBitSize()
	                                       : descriptor.GetDescriptorSize();
}

// Weights may repeat but not fall: 0.5, 0.5, 1.2 passes and 0.5, 0.4 does not. An empty array
// passes if the size is positive, so both callers rule it out separately.
bool CDescriptorsClustersPattern::areCentroidsConsistent(const LObj::CArray<CDescriptorsCluster>& clusters,
                                                         bool isBinary, int size)
{
	if (size < 1) {
		return false;
	}
	for (int i = 0; i < clusters.Size(); i++) {
		const IPointDescriptor* centroid = clusters[i].Centroid.Ptr();
		if (centroid == nullptr || centroid->IsBinaryDescriptor() != isBinary || sizeOf(*centroid) != size) {
			return false;
		}
		// Also false for a NaN weight.
		if (i > 0 && !(clusters[i].IdfWeight >= clusters[i - 1].IdfWeight)) {
			return false;
		}
	}
	return true;
}

void CDescriptorsClustersPattern::SetClusterCentroids(const LObj::CArray<CDescriptorsCluster>& newClusters)
{
	LOBJ_CHECK(!newClusters.IsEmpty() && newClusters[0].Centroid != nullptr);
	const bool isBinary = newClusters[0].Centroid->IsBinaryDescriptor();
	const int size = sizeOf(*newClusters[0].Centroid);
	LOBJ_CHECK(areCentroidsConsistent(newClusters, isBinary, size));
	clusters = newClusters;
	binary = isBinary;
	descriptorSize = size;
}

void CDescriptorsClustersPattern::SetPatternVersion(const LObj::CUnicodeString& newVersion)
{
	LOBJ_CHECK(!newVersion.IsEmpty());
	version = newVersion;
}

void CDescriptorsClustersPattern::SetIdfStopListSize(int size)
{
	// The upper bound depends on the clusters and is left to Serialize, so the two setters can be
	// called in either order.
	LOBJ_CHECK(size >= 0);
	stopListSize = size;
}

void CDescriptorsClustersPattern::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		if (version.IsEmpty() || stopListSize < 0 || stopListSize >= clusters.Size()) {
			archive.ThrowBadArchive();
		}
		archive.SerializeVersion(0);
		archive << binary << int32_t{descriptorSize} << clusters << version << description
		        << int32_t{stopListSize};
		return;
	}
	archive.SerializeVersion(0);
	bool loadedBinary = false;
	int32_t loadedSize = 0;
	LObj::CArray<CDescriptorsCluster> loadedClusters;
	archive >> loadedBinary >> loadedSize >> loadedClusters;
	if (!areCentroidsConsistent(loadedClusters, loadedBinary, loadedSize)) {
		archive.ThrowBadArchive();
	}
	LObj::CUnicodeString loadedVersion;
	archive >> loadedVersion;
	if (loadedVersion.IsEmpty()) {
		archive.ThrowBadArchive();
	}
	LObj::CUnicodeString loadedDescription;
	int32_t loadedStopListSize = 0;
	archive >> loadedDescription >> loadedStopListSize;
	// With 3 clusters the sizes 0 to 2 are accepted. With none, no size fits, which is how an
	// empty vocabulary is refused.
	if (loadedStopListSize < 0 || loadedStopListSize >= loadedClusters.Size()) {
		archive.ThrowBadArchive();
	}
	binary = loadedBinary;
	descriptorSize = loadedSize;
	clusters = std::move(loadedClusters);
	version = std::move(loadedVersion);
	description = std::move(loadedDescription);
	stopListSize = loadedStopListSize;
}

} // namespace Image
