/*
 * Pairs up the points of two arrays whose descriptors are close, keeping a pair only when each
 * side finds the other. MatchFeatures runs the chosen search once in each direction, collects
 * index pairs in two sets and has combineMatchedPointsByAND intersect them. The nearest-neighbour
 * kind packs the descriptors into contiguous buffers, builds a searcher over each, and applies
 * different acceptance tests to binary and float data. The visual-words kind treats the other
 * array's descriptors as words and lets CVisualWordsAssigner search them.
 */
#include "FeatureMatcher.h"

#include "VisualWordsAssigner.h"

#include <OpenCVManager.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <array>

namespace Image {

LOBJ_REGISTER_CLASS(CFeatureMatcher, L"Image.Analysis.FeaturePointsMatcher");

namespace {

// Binary search may yield up to ten pairs per point, each judged by its distance alone. Float
// search needs exactly two results, the candidate and the runner-up it is compared with.
constexpr int binaryNeighbours = 10;
constexpr int floatNeighbours = 2;
constexpr double ratioOfNearest = 0.8;
constexpr int visualWordsPerPoint = 2;

// Every descriptor's array, one after the other; all must have the first one's length, since the
// searcher reads the buffer in steps of it.
template <class TBuffer, class TGet>
int pack(const LObj::CArray<CDescribedPoint>& points, TBuffer& buffer, TGet get)
{
	buffer.DeleteAll();
	// Reads the first element, so the array must not be empty; MatchFeatures checks that before
	// any search.
	const int length = get(*points[0].Descriptor).Size();
	for (const CDescribedPoint& point : points) {
		const auto& data = get(*point.Descriptor);
		LOBJ_CHECK(data.Size() == length);
		buffer.Add(data);
	}
	return length;
}

const CDescriptorBytes& bytesOf(const IPointDescriptor& descriptor)
{
	return descriptor.GetBinaryDescriptorData();
}

const CDescriptorFloats& floatsOf(const IPointDescriptor& descriptor)
{
	return descriptor.GetDescriptorData();
}

// A searcher over each array, each array's points searched in the other's.
template <class TBuffer, class TGet, class TCreate, class TMatchPoints>
void matchWithSearchers(const LObj::CArray<CDescribedPoint>& first,
                        const LObj::CArray<CDescribedPoint>& second, TBuffer& firstBuffer,
                        TBuffer& secondBuffer, TGet get, TCreate create, TMatchPoints matchPoints,
                        double threshold, CFeatureMatcher::CPairSet& pairsAB,
                        CFeatureMatcher::CPairSet& pairsBA)
{
	const int firstLength = pack(first, firstBuffer, get);
	const int secondLength = pack(second, secondBuffer, get);
	// Points of one array are used as queries against the searcher of the other, which reads as
	// many elements per query as it was built for.
	LOBJ_CHECK(firstLength == secondLength);
	const auto searcherA = create();
	const auto searcherB = create();
	// The searchers are given raw pointers into the buffers, so the buffers stay untouched until
	// both passes below are done.
	searcherA.Call([&](auto& searcher) { searcher.Build(firstBuffer.GetPtr(), firstLength, first.Size()); });
	searcherB.Call(
	    [&](auto& searcher) { searcher.Build(secondBuffer.GetPtr(), secondLength, second.Size()); });
	// The searcher is always that of the opposite array. Pairs of the first pass are therefore
	// (first, second) and those of the second pass (second, first).
	matchPoints(first, searcherB, threshold, pairsAB);
	matchPoints(second, searcherA, threshold, pairsBA);
}

} // namespace

void CFeatureMatcher::MatchFeatures(const LObj::CArray<CDescribedPoint>& first,
                                    const LObj::CArray<CDescribedPoint>& second, TMatcherType kind,
                                    double threshold, LObj::CArray<CIndexPair>& result)
{
	LOBJ_CHECK(!first.IsEmpty() && !second.IsEmpty());
	CPairSet pairsAB;
	CPairSet pairsBA;
	if (kind == MT_VisualWordsLSH) {
		matchFeaturePointsWithLSH(first, second, threshold, pairsAB);
		matchFeaturePointsWithLSH(second, first, threshold, pairsBA);
	} else {
		LOBJ_CHECK(kind == MT_NearestNeighbours);
		LOBJ_CHECK(first[0].Descriptor != nullptr);
		const bool isBinary = first[0].Descriptor->IsBinaryDescriptor();
		// Runs before packing because the getters for bytes and floats are chosen once, from the
		// first descriptor, and then applied to every point of both arrays.
		checkPoints(first, second, isBinary);
		if (isBinary) {
			matchWithSearchers(first, second, firstBytes, secondBytes, bytesOf,
			                   &CreateOpenCVHierarchicalClusteringTreesMatcher, &matchBinaryPoints, threshold,
			                   pairsAB, pairsBA);
		} else {
			matchWithSearchers(first, second, firstFloats, secondFloats, floatsOf,
			                   &CreateOpenCVCreateKdTreesMatcher, &matchNonBinaryPoints, threshold, pairsAB,
			                   pairsBA);
		}
	}
	// Matches are appended: whatever the caller already had in the result stays there.
	combineMatchedPointsByAND(pairsAB, pairsBA, result);
}

void CFeatureMatcher::checkPoints(const LObj::CArray<CDescribedPoint>& first,
                                  const LObj::CArray<CDescribedPoint>& second, bool isBinary)
{
	for (const auto* points : {&first, &second}) {
		for (const CDescribedPoint& point : *points) {
			LOBJ_CHECK(point.Descriptor != nullptr && point.Descriptor->IsBinaryDescriptor() == isBinary);
		}
	}
}

// Each query runs under the helper's allocator; the pairs are filed outside it.
void CFeatureMatcher::matchBinaryPoints(const LObj::CArray<CDescribedPoint>& points,
                                        const CBinarySearcher& searcher, double threshold, CPairSet& pairs)
{
	std::array<cvHelper::CBinaryMatch, binaryNeighbours> found;
	for (int i = 0; i < points.Size(); i++) {
		const int count = searcher.Call([&](cvHelper::IBinaryFeaturesMatcher& matcher) {
			matcher.FindNearest(points[i].Descriptor->GetBinaryDescriptorData().GetPtr(), binaryNeighbours);
			// Capped at the array's size, so a searcher reporting more results cannot write past
			// the end of found.
			const int results = std::min(matcher.GetResultCount(), binaryNeighbours);
			for (int r = 0; r < results; r++) {
				found[r] = matcher.GetResult(r);
			}
			return results;
		});
		for (int r = 0; r < count; r++) {
			// The limit is inclusive and every result within it counts: for a threshold of 40,
			// distances 12, 40 and 41 give two pairs.
			if (threshold >= found[r].distance) {
				pairs.Add({i, found[r].index});
			}
		}
	}
}

void CFeatureMatcher::matchNonBinaryPoints(const LObj::CArray<CDescribedPoint>& points,
                                           const CFloatSearcher& searcher, double threshold, CPairSet& pairs)
{
	std::array<cvHelper::CFloatMatch, floatNeighbours> found;
	for (int i = 0; i < points.Size(); i++) {
		const int count = searcher.Call([&](cvHelper::IFeaturesMatcher& matcher) {
			matcher.FindNearest(points[i].Descriptor->GetDescriptorData().GetPtr(), floatNeighbours);
			const int results = std::min(matcher.GetResultCount(), floatNeighbours);
			for (int r = 0; r < results; r++) {
				found[r] = matcher.GetResult(r);
			}
			return results;
		});
		// Without a second result there is no distance to hold the first one against, so the point
		// stays unmatched.
		if (count < 2) {
			continue;
		}
		const double d1 = found[0].distance;
		const double d2 = found[1].distance;
		// The first must be clearly closer than the second. Distances 0.30 and 0.40 pass, as 0.8 *
		// 0.40 = 0.32, while 0.30 and 0.35 fail with 0.28. Two equal distances fail as well, even
		// two zeros, so a point with identical candidates gets no pair.
		if (threshold > d1 && ratioOfNearest * d2 > d1) {
			pairs.Add({i, found[0].index});
		}
	}
}

void CFeatureMatcher::matchFeaturePointsWithLSH(const LObj::CArray<CDescribedPoint>& points,
                                                const LObj::CArray<CDescribedPoint>& otherPoints,
                                                double threshold, CPairSet& pairs)
{
	pairs.DeleteAll();
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> words;
	for (const CDescribedPoint& point : otherPoints) {
		// Added in the order of otherPoints, so that a word's number doubles as the point's index
		// when the pairs are filed below.
		words.Add(point.Descriptor);
	}
	CVisualWordsAssigner assigner;
	assigner.Initialize(words, true);
	LObj::CArray<int> nearest;
	for (int i = 0; i < points.Size(); i++) {
		LOBJ_CHECK(points[i].Descriptor != nullptr);
		assigner.FindApproximateNearestClustersForDescriptor(points[i].Descriptor.Ptr(), nearest, threshold,
		                                                     visualWordsPerPoint);
		for (const int word : nearest) {
			pairs.Add({i, word});
		}
	}
}

void CFeatureMatcher::combineMatchedPointsByAND(const CPairSet& pairsAB, const CPairSet& pairsBA,
                                                LObj::CArray<CIndexPair>& result)
{
	for (const CIndexPair& pair : pairsAB) {
		// The pair is turned round for the lookup: (3, 7) survives only if the other direction
		// found (7, 3). Results come out in the iteration order of the hash table, not sorted by
		// index.
		if (pairsBA.Has({pair.second, pair.first})) {
			result.Add(pair);
		}
	}
}

} // namespace Image
