#pragma once
// The visual vocabulary ("Image.DescriptorsClustersPattern") and the archive form of its words.

#include <Image/DescriptorsClustersPattern.h>

namespace LObj {
class CArchive;
}

namespace Image {

// Stores a descriptor in the archive form of CPointDescriptor, whatever implementation holds it.
void StorePointDescriptor(LObj::CArchive& archive, const IPointDescriptor& descriptor);

// Version 0: the weight, then the centroid's own archive. Storing needs a centroid (internal error).
LObj::CArchive& operator<<(LObj::CArchive& archive, const CDescriptorsCluster& cluster);
LObj::CArchive& operator>>(LObj::CArchive& archive, CDescriptorsCluster& cluster);

class CDescriptorsClustersPattern : public IDescriptorsClustersPattern
{
public:
	bool IsBinaryDescriptorsPattern() const override { return binary; }
	const LObj::CArray<CDescriptorsCluster>& GetClusterCentroids() const override { return clusters; }
	void SetClusterCentroids(const LObj::CArray<CDescriptorsCluster>& clusters) override;
	LObj::CUnicodeString GetPatternVersion() const override { return version; }
	void SetPatternVersion(const LObj::CUnicodeString& version) override;
	LObj::CUnicodeString GetDescription() const override { return description; }
	void SetDescription(const LObj::CUnicodeString& text) override { description = text; }
	int GetIdfStopListSize() const override { return stopListSize; }
	void SetIdfStopListSize(int size) override;

	// Version 0: binary flag, descriptor size, the clusters (int32 count, clusters), version,
	// description, stop-list size. A broken invariant is ERR_BAD_ARCHIVE; storing checks before it
	// writes anything, loading leaves the pattern as it was.
	void Serialize(LObj::CArchive& archive) override;

private:
	bool binary = false;
	int descriptorSize = 0;
	LObj::CArray<CDescriptorsCluster> clusters;
	LObj::CUnicodeString version;
	LObj::CUnicodeString description;
	int stopListSize = 0;

	static bool areCentroidsConsistent(const LObj::CArray<CDescriptorsCluster>& clusters, bool isBinary,
	                                   int size);
	static int sizeOf(const IPointDescriptor& descriptor);
};

} // namespace Image
