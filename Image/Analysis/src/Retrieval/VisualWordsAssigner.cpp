/*
 * Finds the visual words, that is the centroid indices, nearest to a descriptor, exactly or
 * through a cascade of eight hash indexes. Initialize comes first: it fixes whether the centroids
 * are binary or float, which then selects the distance, the exact search and the cascade, and it
 * builds the cascade on request. The approximate methods need that cascade, try its levels in turn
 * through lookUp and can fall back to all centroids. Distances are held as Hamming or squared
 * Euclidean values, so limits must be converted before comparing.
 */
#include "VisualWordsAssigner.h"

#include "InvertedLshMatchIndexParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Image {

// Levels go from strict to loose: the last number of a row, its distance limit, grows from 31 to
// 277, so a search tries close matches first.
const CLshBinaryDescriptorsMatcherParams lshMatchersParamsBinary512[8] = {
    {48, 5, 31}, {32, 5, 46}, {24, 5, 61}, {16, 5, 90}, {12, 5, 116}, {9, 5, 149}, {6, 5, 207}, {4, 5, 277},
};

// The limits here are plain Euclidean lengths, while the distances computed below are squared.
const CLshNonBinaryDescriptorsMatcherParams lshMatchersParamsNonBinary128[8] = {
    {48, 5, 0.198095}, {32, 5, 0.291835}, {24, 5, 0.381948}, {16, 5, 0.551228},
    {12, 5, 0.70605},  {9, 5, 0.890782},  {7, 5, 1.07349},   {5, 5, 1.33541},
};

namespace {

constexpr int binaryCascadeBits = 512;
constexpr int floatCascadeSize = 128;

void initializeKeys(CBinaryDescriptorsHashKeys& keys, const CLshBinaryDescriptorsMatcherParams& params)
{
	keys.RandomInitialize(binaryCascadeBits, params.BitsPerKey, params.KeysCount);
}

void initializeKeys(CDescriptorsHashKeys& keys, const CLshNonBinaryDescriptorsMatcherParams& params)
{
	keys.RandomInitialize(floatCascadeSize, params.BitsPerKey, params.KeysCount);
}

} // namespace

void CVisualWordsAssigner::Initialize(const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& newCentroids,
                                      bool buildIndex)
{
	LOBJ_CHECK(!newCentroids.IsEmpty());
	for (const auto& centroid : newCentroids) {
		LOBJ_CHECK(centroid != nullptr &&
		           centroid->IsBinaryDescriptor() == newCentroids[0]->IsBinaryDescriptor());
	}
	// A cascade over the previous centroids would answer with their indices.
	floatLevels.DeleteAll();
	binaryLevels.DeleteAll();
	centroids = newCentroids;
	binary = centroids[0]->IsBinaryDescriptor();
	floatCentroids = CInterleavedCentroids();
	if (!binary) {
		floatCentroids.Initialize(centroids);
	}
	allIndices.SetSize(centroids.Size());
	for (int i = 0; i < centroids.Size(); i++) {
		allIndices[i] = i;
	}
	if (!buildIndex) {
		return;
	}
	if (binary) {
		// Each level table is made for one descriptor size, so a search index for another size is
		// refused; without an index this size isn't required.
		LOBJ_CHECK(centroids[0]->GetBinaryDescriptorBitSize() == binaryCascadeBits);
		buildSearchIndex(binaryLevels, lshMatchersParamsBinary512);
	} else {
		LOBJ_CHECK(centroids[0]->GetDescriptorSize() == floatCascadeSize);
		buildSearchIndex(floatLevels, lshMatchersParamsNonBinary128);
	}
}

void CVisualWordsAssigner::Initialize(const IDescriptorsClustersPattern* pattern, bool buildIndex)
{
	LOBJ_CHECK(pattern != nullptr);
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> patternCentroids;
	// Keeps the pattern's order, so a returned index is valid for GetClusterCentroids of the same
	// pattern.
	for (const CDescriptorsCluster& cluster : pattern->GetClusterCentroids()) {
		patternCentroids.Add(cluster.Centroid);
	}
	Initialize(patternCentroids, buildIndex);
}

// Builds one index per row of the table, which must have eight rows. Queries can meet the
// centroids because lookUp hashes them with the same HashKeys object that files the centroids
// here, under their own indices as ids.
template <class TLevel, class TParams>
void CVisualWordsAssigner::buildSearchIndex(LObj::CPointerArray<TLevel>& levels, const TParams* table)
{
	for (int level = 0; level < 8; level++) {
		TLevel& matcher = *levels.Add(new TLevel());
		matcher.Params = table[level];
		initializeKeys(matcher.HashKeys, matcher.Params);
		matcher.Index = new CInvertedLshMatchIndexWithHashTables();
		matcher.Index->Initialize(matcher.HashKeys.GetLshParams(), LObj::CUnicodeString());
		LObj::CArray<CIdentifiedHashKeys> items;
		items.SetSize(centroids.Size());
		for (int j = 0; j < centroids.Size(); j++) {
			items[j].PackedPointId = j;
			items[j].AuxData = -1;
			matcher.HashKeys.HashKeys(centroids[j].Ptr(), items[j].Keys);
		}
		matcher.Index->AddKeys(items, nullptr);
	}
}

int CVisualWordsAssigner::levelCount() const
{
	return binary ? binaryLevels.Size() : floatLevels.Size();
}

// Binary distances count differing bits; float ones are squared, which keeps their order and
// spares a root per centroid.
double CVisualWordsAssigner::distanceTo(const IPointDescriptor* descriptor, int index) const
{
	LOBJ_CHECK(index >= 0 && index < centroids.Size());
	LOBJ_CHECK(descriptor->IsBinaryDescriptor() == binary);
	return binary ? HammingDistance(descriptor, centroids[index].Ptr())
	              : static_cast<double>(L2DistanceSquared(descriptor, centroids[index].Ptr()));
}

// The first candidate is taken whatever its distance, and a later one must be strictly nearer:
// distances 12, 7, 7 choose the second. Over allIndices a tie thus goes to the lower index.
template <class TIndex>
int CVisualWordsAssigner::findBestClusterIndex(const IPointDescriptor* descriptor,
                                               const LObj::CArray<TIndex>& candidates) const
{
	LOBJ_CHECK(!candidates.IsEmpty());
	int best = -1;
	double bestDistance = std::numeric_limits<double>::max();
	for (const TIndex candidate : candidates) {
		LOBJ_CHECK(candidate >= 0 && candidate < centroids.Size());
		const double distance = distanceTo(descriptor, static_cast<int>(candidate));
		if (best == -1 || distance < bestDistance) {
			best = static_cast<int>(candidate);
			bestDistance = distance;
		}
	}
	return best;
}

template <class TIndex>
void CVisualWordsAssigner::calcClustersDistances(const IPointDescriptor* descriptor,
                                                 const LObj::CArray<TIndex>& candidates,
                                                 LObj::CArray<CDistanceVsIndex>& distances) const
{
	distances.DeleteAll();
	for (const TIndex candidate : candidates) {
		LOBJ_CHECK(candidate >= 0 && candidate < centroids.Size());
		distances.Add({distanceTo(descriptor, static_cast<int>(candidate)), static_cast<int>(candidate)});
	}
	// Ties are ordered by index, so the result doesn't depend on the order in which a level
	// returned its hits.
	std::sort(distances.begin(), distances.end(),
	          [](const CDistanceVsIndex& first, const CDistanceVsIndex& second) {
		          return first.Distance != second.Distance ? first.Distance < second.Distance
		                                                   : first.Index < second.Index;
	          });
}

void CVisualWordsAssigner::lookUp(int level, const IPointDescriptor* descriptor,
                                  LObj::CArray<long long>& ids) const
{
	CInvertedLshMatchIndexKeys keys;
	if (binary) {
		binaryLevels[level]->HashKeys.HashKeys(descriptor, keys);
		binaryLevels[level]->Index->FindMatchedItems(keys, ids);
	} else {
		floatLevels[level]->HashKeys.HashKeys(descriptor, keys);
		floatLevels[level]->Index->FindMatchedItems(keys, ids);
	}
}

// Hamming distances against the level's limit; squared float distances by their root, in float.
bool CVisualWordsAssigner::isWithinLevel(int level, double distance) const
{
	if (binary) {
		return distance <= binaryLevels[level]->Params.MaxDistance;
	}
	// A squared distance of 0.09 means 0.3: beyond the 0.291835 of level 1, within the 0.381948 of
	// level 2.
	return std::sqrt(static_cast<float>(distance)) <= floatLevels[level]->Params.MaxDistance;
}

int CVisualWordsAssigner::CalculateClusterIndexForDescriptor(const IPointDescriptor* descriptor) const
{
	LOBJ_CHECK(descriptor->IsBinaryDescriptor() == binary);
	return binary ? findBestClusterIndex(descriptor, allIndices) : floatCentroids.FindNearest(descriptor);
}

void CVisualWordsAssigner::CalculateClusterIndicesForDescriptors(const IPointDescriptor* const* descriptors,
                                                                 int count, int* indices) const
{
	for (int i = 0; i < count; i++) {
		LOBJ_CHECK(descriptors[i]->IsBinaryDescriptor() == binary);
		if (binary) {
			indices[i] = findBestClusterIndex(descriptors[i], allIndices);
		}
	}
	if (!binary) {
		floatCentroids.FindNearest(descriptors, count, indices);
	}
}

int CVisualWordsAssigner::CalculateApproximateClusterIndexForDescriptor(
    const IPointDescriptor* descriptor) const
{
	LOBJ_CHECK(levelCount() > 0);
	LObj::CArray<long long> ids;
	for (int level = 0; level < levelCount(); level++) {
		lookUp(level, descriptor, ids);
		if (ids.IsEmpty()) {
			continue;
		}
		const int best = findBestClusterIndex(descriptor, ids);
		// Sharing a key doesn't prove nearness, so the best hit must also be within the level's
		// limit. A binary best at 40 bits fails level 0 (31) but is taken at level 1 (46) if found
		// there; a nearer centroid without a common key may be missed.
		if (isWithinLevel(level, distanceTo(descriptor, best))) {
			return best;
		}
	}
	return CalculateClusterIndexForDescriptor(descriptor);
}

void CVisualWordsAssigner::FindNearestClustersForDescriptor(const IPointDescriptor* descriptor,
                                                            LObj::CArray<int>& result, double threshold,
                                                            int maxCount) const
{
	result.DeleteAll();
	LObj::CArray<CDistanceVsIndex> distances;
	calcClustersDistances(descriptor, allIndices, distances);
	for (const CDistanceVsIndex& candidate : distances) {
		// The list is sorted, so the first failure ends it. The threshold is exclusive and in the
		// units of distanceTo: squared for float descriptors, unlike the maxDistance of the
		// approximate method below.
		if (!(threshold > candidate.Distance) || result.Size() >= maxCount) {
			break;
		}
		result.Add(candidate.Index);
	}
}

void CVisualWordsAssigner::FindApproximateNearestClustersForDescriptor(const IPointDescriptor* descriptor,
                                                                       LObj::CArray<int>& result,
                                                                       double maxDistance, int maxCount) const
{
	result.DeleteAll();
	LOBJ_CHECK(levelCount() > 0);
	// For binary descriptors and a maxDistance of 100 the bound is 70, so the levels with limits
	// 31, 46 and 61 are skipped and the search starts at 90.
	const long long roundedLevelBound = std::llround(0.7 * maxDistance);
	LObj::CArray<CDistanceVsIndex> candidates;
	LObj::CArray<long long> ids;
	for (int level = 0; level < levelCount(); level++) {
		const bool skipped = binary ? binaryLevels[level]->Params.MaxDistance < roundedLevelBound
		                            : 0.7 * maxDistance > floatLevels[level]->Params.MaxDistance;
		if (skipped) {
			continue;
		}
		candidates.DeleteAll();
		lookUp(level, descriptor, ids);
		if (ids.IsEmpty()) {
			continue;
		}
		calcClustersDistances(descriptor, ids, candidates);
		if (isWithinLevel(level, candidates[0].Distance)) {
			break;
		}
	}
	// Empty when every level was skipped, as with a binary maxDistance of 400 (280 is above 277),
	// or when the last level tried had no hits. Hits of that level beyond its limit stay and are
	// used.
	if (candidates.IsEmpty()) {
		calcClustersDistances(descriptor, allIndices, candidates);
	}
	// Brought to the units of distanceTo: 0.5 becomes 0.25 for float descriptors, 40.5 becomes 41
	// bits for binary ones. This bound is inclusive.
	const double bound = binary ? static_cast<double>(std::llround(maxDistance)) : maxDistance * maxDistance;
	for (int i = 0; i < std::min(maxCount, candidates.Size()); i++) {
		if (candidates[i].Distance <= bound) {
			result.Add(candidates[i].Index);
		}
	}
}

} // namespace Image
