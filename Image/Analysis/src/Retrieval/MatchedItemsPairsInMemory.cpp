/*
 * Packs image ids and points into 64-bit item ids, and walks matched pairs of such ids held in
 * memory. The flat list hands its pairs out through a cursor and can be reordered so that pairs of
 * the same two images are adjacent. The grouped view depends on that order: it collects pairs
 * until the images change and holds the first pair of the next group for the following call. List
 * and view share one cursor, so reading the list directly in the middle of a walk would take pairs
 * away from the view.
 */
#include "MatchedItemsPairsInMemory.h"

#include <algorithm>

namespace Image {

long long PackPointId(int imageId, int x, int y, int duplicateCounter)
{
	LOBJ_CHECK(imageId >= 0);
	LOBJ_CHECK(x >= 0 && x <= 4095);
	LOBJ_CHECK(y >= 0 && y <= 4095);
	LOBJ_CHECK(duplicateCounter >= 0 && duplicateCounter <= 255);
	// From the top, 12 bits of x, 12 of y and 8 of the counter; the checks above keep a field from
	// spilling into its neighbour. x = 1, y = 2 and counter 3 give 0x00100203.
	const uint32_t packedPoint = static_cast<uint32_t>(x) << 20 | static_cast<uint32_t>(y) << 8 |
	                             static_cast<uint32_t>(duplicateCounter);
	return PointIdFromPackedPoint(imageId, packedPoint);
}

long long PointIdFromPackedPoint(int imageId, uint32_t packedPoint)
{
	LOBJ_CHECK(imageId >= 0);
	// Image 5 with the packed point 0x00100203 gives 0x0000000500100203. A non-negative image id
	// keeps the sign bit clear, so ids sort by image first.
	return static_cast<long long>(static_cast<uint64_t>(imageId) << 32 | packedPoint);
}

int compareImagePairsIds(const CMatchedItemsPair* first, const CMatchedItemsPair* second)
{
	// The difference of two 32-bit image ids, wrapping as 32-bit integers do.
	const auto difference = [](long long a, long long b) {
		// Unsigned subtraction has no undefined overflow. For non-negative ids the sign comes out
		// right: 3 against 7 wraps to 0xFFFFFFFC, which is -4.
		return static_cast<int>(static_cast<uint32_t>(ImageIdOfItem(a)) -
		                        static_cast<uint32_t>(ImageIdOfItem(b)));
	};
	const int byIndexImage = difference(first->SecondId, second->SecondId);
	return byIndexImage != 0 ? byIndexImage : difference(first->FirstId, second->FirstId);
}

CMatchedItemsPair CMatchedItemsPairsInMemory::GetNextMatchedPair()
{
	// The cursor does not move past the end, so the end marker is returned again until a rewind.
	if (cursor >= pairs.Size()) {
		return CMatchedItemsPair();
	}
	return pairs[cursor++];
}

void CMatchedItemsPairsInMemory::CopyFrom(const LObj::CArray<CMatchedItemsPair>& newPairs)
{
	pairs = newPairs;
	std::sort(pairs.begin(), pairs.end());
	cursor = 0;
}

void CMatchedItemsPairsInMemory::ReorderByImagePairs()
{
	std::stable_sort(pairs.begin(), pairs.end(),
	                 [](const CMatchedItemsPair& first, const CMatchedItemsPair& second) {
		                 return compareImagePairsIds(&first, &second) < 0;
	                 });
	cursor = 0;
}

CMatchedImagesPairsInMemory::CMatchedImagesPairsInMemory(IMatchedItemsPairs* pairs)
    : source(dynamic_cast<CMatchedItemsPairsInMemory*>(pairs))
{
	// Must come before Reset, which already uses the source.
	LOBJ_CHECK(source != nullptr);
	Reset();
	// A later CopyFrom on the same list would undo this order and split image pairs into several
	// groups.
	source->ReorderByImagePairs();
}

// For pairs of images A, A, B the first call collects both A pairs and holds B, the second starts
// from B, and the third finds nothing held and returns false.
bool CMatchedImagesPairsInMemory::ResetToNextImagePair()
{
	currentPoints.DeleteAll();
	currentWeights.DeleteAll();
	if (!started) {
		const CMatchedItemsPair first = source->GetNextMatchedPair();
		if (first.IsEndMarker()) {
			return false;
		}
		scanned++;
		started = true;
		currentIndexImageId = ImageIdOfItem(first.SecondId);
		currentQueryImageId = ImageIdOfItem(first.FirstId);
		append({PackedPointOfItem(first.SecondId), PackedPointOfItem(first.FirstId)}, first.Weight);
	} else {
		if (!hasPending) {
			return false;
		}
		currentIndexImageId = pendingIndexImageId;
		currentQueryImageId = pendingQueryImageId;
		append(pendingPoints, pendingWeight);
	}
	// Cleared once the held pair is used; otherwise the last image pair would be returned again
	// and again.
	hasPending = false;
	for (CMatchedItemsPair pair = source->GetNextMatchedPair(); !pair.IsEndMarker();
	     pair = source->GetNextMatchedPair()) {
		// The held pair is counted too: after the first group of A, A, B the count is already 3.
		scanned++;
		const CMatchedPackedPoints points{PackedPointOfItem(pair.SecondId), PackedPointOfItem(pair.FirstId)};
		const int indexImageId = ImageIdOfItem(pair.SecondId);
		const int queryImageId = ImageIdOfItem(pair.FirstId);
		// Comparing with the current images is enough only because the list is sorted by image
		// pair.
		if (indexImageId != currentIndexImageId || queryImageId != currentQueryImageId) {
			hasPending = true;
			pendingIndexImageId = indexImageId;
			pendingQueryImageId = queryImageId;
			pendingPoints = points;
			pendingWeight = pair.Weight;
			break;
		}
		append(points, pair.Weight);
	}
	return true;
}

void CMatchedImagesPairsInMemory::append(const CMatchedPackedPoints& points, double weight)
{
	// Points and weights are added together, so the same index in both arrays means the same
	// match.
	currentPoints.Add(points);
	currentWeights.Add(weight);
}

void CMatchedImagesPairsInMemory::GetImageIds(int& imageIdInIndex, int& imageIdInQuery) const
{
	// The points are empty before the first image pair and after the last, so ids are refused in
	// both cases.
	LOBJ_CHECK(!currentPoints.IsEmpty());
	imageIdInIndex = currentIndexImageId;
	imageIdInQuery = currentQueryImageId;
}

int CMatchedImagesPairsInMemory::GetNumberOfMatchedPoints() const
{
	LOBJ_CHECK(!currentPoints.IsEmpty());
	return currentPoints.Size();
}

void CMatchedImagesPairsInMemory::GetMatchedPoints(LObj::CArray<CMatchedPoints>& points) const
{
	LOBJ_CHECK(!currentPoints.IsEmpty());
	points.SetSize(currentPoints.Size());
	for (int i = 0; i < currentPoints.Size(); i++) {
		points[i] = {PointFromPackedPoint(currentPoints[i].PointInIndex),
		             PointFromPackedPoint(currentPoints[i].PointInQuery)};
	}
}

void CMatchedImagesPairsInMemory::GetWeightedMatchedPoints(LObj::CArray<CWeightedMatchedPoints>& points) const
{
	LOBJ_CHECK(!currentPoints.IsEmpty());
	LOBJ_CHECK(currentPoints.Size() == currentWeights.Size());
	points.SetSize(currentPoints.Size());
	for (int i = 0; i < currentPoints.Size(); i++) {
		points[i] = {PointFromPackedPoint(currentPoints[i].PointInIndex),
		             PointFromPackedPoint(currentPoints[i].PointInQuery), currentWeights[i]};
	}
}

void CMatchedImagesPairsInMemory::GetMatchedPointsPackedIds(LObj::CArray<CMatchedPackedPoints>& points) const
{
	// With no current image pair this gives an empty list, where the other getters refuse.
	points = currentPoints;
}

void CMatchedImagesPairsInMemory::Reset()
{
	// Makes the next call read from the rewound source instead of looking for a held pair.
	started = false;
	hasPending = false;
	currentIndexImageId = -1;
	currentQueryImageId = -1;
	pendingIndexImageId = -1;
	pendingQueryImageId = -1;
	pendingWeight = 0.f;
	currentPoints.DeleteAll();
	currentWeights.DeleteAll();
	source->Reset();
	scanned = 0;
}

} // namespace Image
