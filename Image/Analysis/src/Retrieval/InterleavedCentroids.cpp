/*
 * Finds the distances from a descriptor to many centroids, four centroids at a time with SSE2.
 * Initialize copies the centroids into interleaved blocks and must run before any query. Each
 * query checks the descriptor, runs the same block kernel over all blocks and ignores the padded
 * lanes of the last one.
 */
#include "InterleavedCentroids.h"

#include <emmintrin.h>

#include <algorithm>
#include <vector>

namespace Image {

namespace {

constexpr int Lanes = 4;

} // namespace

void CInterleavedCentroids::Initialize(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& centroids)
{
	LOBJ_CHECK(!centroids.IsEmpty());
	count = centroids.Size();
	length = centroids[0]->GetDescriptorSize();
	// Rounded up: 6 centroids take (6 + 3) / 4 = 2 blocks, and lanes 6 and 7 are filled from
	// centroid 5.
	const int blocks = (count + Lanes - 1) / Lanes;
	lanes.DeleteAll();
	lanes.Add(0.0f, blocks * length * Lanes);
	for (int j = 0; j < blocks * Lanes; j++) {
		const IPointDescriptor& centroid = *centroids[std::min(j, count - 1)];
		LOBJ_CHECK(!centroid.IsBinaryDescriptor() && centroid.GetDescriptorSize() == length);
		const float* values = centroid.GetDescriptorData().GetPtr();
		// For centroid 5 of length 8 this is 1 × 8 × 4 + 1 = 33, and its element m lands at 33 +
		// 4m.
		float* block = lanes.GetPtr() + static_cast<size_t>(j / Lanes) * length * Lanes + j % Lanes;
		for (int m = 0; m < length; m++) {
			block[m * Lanes] = values[m];
		}
	}
}

namespace {

// The squared distances of the values to the four centroids of a block.
__m128 blockDistances(const float* values, const float* block, int length)
{
	// Lanes 0 and 1 of the sums, and lanes 2 and 3.
	__m128d low = _mm_setzero_pd();
	__m128d high = _mm_setzero_pd();
	const auto square = [&](int m) {
		// The aligned load needs a 16-byte boundary; a step of four floats keeps it once the block
		// starts on one.
		const __m128 d = _mm_sub_ps(_mm_set1_ps(values[m]), _mm_load_ps(block + m * Lanes));
		return _mm_mul_ps(d, d);
	};
	const auto add = [&](__m128 part) {
		low = _mm_add_pd(low, _mm_cvtps_pd(part));
		// The conversion to double takes only the two lower lanes, so lanes 2 and 3 are moved down
		// first.
		high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(part, part)));
	};
	// A length of 10 gives 8 elements in groups and 2 added singly. Another grouping or order of
	// additions would round differently.
	const int grouped = length & ~3;
	int m = 0;
	for (; m < grouped; m += 4) {
		add(_mm_add_ps(_mm_add_ps(_mm_add_ps(square(m), square(m + 1)), square(m + 2)), square(m + 3)));
	}
	for (; m < length; m++) {
		add(square(m));
	}
	return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

} // namespace

const float* CInterleavedCentroids::valuesOf(const IPointDescriptor* descriptor) const
{
	LOBJ_CHECK(count > 0 && !descriptor->IsBinaryDescriptor() && descriptor->GetDescriptorSize() == length);
	return descriptor->GetDescriptorData().GetPtr();
}

void CInterleavedCentroids::CalculateDistances(const IPointDescriptor* descriptor,
                                               LObj::CArray<float>& distances) const
{
	const float* values = valuesOf(descriptor);
	distances.SetSize(count);
	for (int first = 0; first < count; first += Lanes) {
		alignas(16) float four[Lanes];
		// The offset first × length equals (first / 4) blocks of length × 4 floats, since first is
		// a multiple of 4.
		_mm_store_ps(four,
		             blockDistances(values, lanes.GetPtr() + static_cast<size_t>(first) * length, length));
		for (int j = 0; j < Lanes && first + j < count; j++) {
			distances[first + j] = four[j];
		}
	}
}

int CInterleavedCentroids::FindNearest(const IPointDescriptor* descriptor) const
{
	int nearest = -1;
	FindNearest(&descriptor, 1, &nearest);
	return nearest;
}

// Block by block over all the descriptors, so that a block is read once from memory for all of them;
// each descriptor still meets the centroids in their order.
void CInterleavedCentroids::FindNearest(const IPointDescriptor* const* descriptors, int descriptorsCount,
                                        int* nearest) const
{
	std::vector<const float*> values(static_cast<size_t>(descriptorsCount));
	std::vector<float> best(static_cast<size_t>(descriptorsCount), 0.0f);
	for (int d = 0; d < descriptorsCount; d++) {
		values[static_cast<size_t>(d)] = valuesOf(descriptors[d]);
		nearest[d] = -1;
	}
	for (int first = 0; first < count; first += Lanes) {
		const float* block = lanes.GetPtr() + static_cast<size_t>(first) * length;
		const int inBlock = std::min(Lanes, count - first);
		for (int d = 0; d < descriptorsCount; d++) {
			alignas(16) float four[Lanes];
			_mm_store_ps(four, blockDistances(values[static_cast<size_t>(d)], block, length));
			for (int j = 0; j < inBlock; j++) {
				// The strict comparison keeps the lower index on a tie, and the test for -1
				// accepts the first centroid whatever its distance.
				if (nearest[d] == -1 || four[j] < best[static_cast<size_t>(d)]) {
					nearest[d] = first + j;
					best[static_cast<size_t>(d)] = four[j];
				}
			}
		}
	}
}

} // namespace Image
