#pragma once
// Nearest-neighbour matchers of the helper library over a packed set of descriptors. A query keeps
// its results, nearest first, until the next query.

#include <cstdint>

namespace cvHelper {

struct CBinaryMatch
{
	int32_t index;    // of the descriptor in the packed set
	int32_t distance; // Hamming distance
};

struct CFloatMatch
{
	int32_t index;
	float distance; // Euclidean distance
};

// Brute force, hierarchical clustering trees and LSH over bytes.
class IBinaryFeaturesMatcher
{
public:
	virtual ~IBinaryFeaturesMatcher() = default;
	// `count` descriptors of `descriptorBytes` bytes each, one after the other (null when empty).
	virtual void Build(const uint8_t* descriptors, int descriptorBytes, int count) = 0;
	virtual void FindNearest(const uint8_t* descriptor, int k) = 0;
	virtual int GetResultCount() const = 0;
	virtual CBinaryMatch GetResult(int index) const = 0;
};

// k-d trees over floats.
class IFeaturesMatcher
{
public:
	virtual ~IFeaturesMatcher() = default;
	virtual void Build(const float* descriptors, int componentCount, int count) = 0;
	virtual void FindNearest(const float* descriptor, int k) = 0;
	virtual int GetResultCount() const = 0;
	virtual CFloatMatch GetResult(int index) const = 0;
};

} // namespace cvHelper
