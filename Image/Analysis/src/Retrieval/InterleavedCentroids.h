#pragma once
// Float centroids laid out four at a time element by element (lane j of block b is centroid 4b + j),
// so that one descriptor's squared Euclidean distances to four centroids are summed side by side.
// Each sum is rounded as L2DistanceSquared rounds it (every group of four elements in single
// precision, in order, then the groups and the remaining elements in double precision, the total
// rounded to float), so the distances, and the nearest centroid, are those of a scan with it.

#include <Image/PointDescriptor.h>
#include <LObj/Array.h>

namespace Image {

class CInterleavedCentroids
{
public:
	// Float centroids of one size (at least one; internal errors otherwise).
	void Initialize(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids);
	int Count() const { return count; }

	// The squared distance to every centroid; the descriptor must have the centroids' size.
	void CalculateDistances(const IPointDescriptor* descriptor, LObj::CArray<float>& distances) const;
	// The nearest centroid; of equally near ones the lower index.
	int FindNearest(const IPointDescriptor* descriptor) const;
	// The same for each of the descriptors, into nearest[0 … descriptorsCount − 1].
	void FindNearest(const IPointDescriptor* const* descriptors, int descriptorsCount, int* nearest) const;

private:
	int count = 0;
	int length = 0;
	// Block after block, each length × 4 floats; the lanes after the last centroid repeat it.
	CDescriptorFloats lanes;

	// The descriptor's values, once its kind and size are checked.
	const float* valuesOf(const IPointDescriptor* descriptor) const;
};

} // namespace Image
