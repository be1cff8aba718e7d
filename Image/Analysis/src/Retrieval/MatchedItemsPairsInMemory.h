#pragma once
// Matched item pairs kept in memory: the flat list that searches of the in-memory LSH index return,
// and the view that groups it by image pair.

#include <Image/MatchedItemsPairs.h>

namespace Image {

// < 0, 0 or > 0 as `first` orders before, with or after `second`: by the image of the second ids (the
// index image), then by the image of the first ids (the query image), subtracting in 32 bits.
int compareImagePairsIds(const CMatchedItemsPair* first, const CMatchedItemsPair* second);

class CMatchedItemsPairsInMemory : public IMatchedItemsPairs
{
public:
	long long GetNumberOfMatchedPairs() const override { return pairs.Size(); }
	CMatchedItemsPair GetNextMatchedPair() override;
	void Reset() override { cursor = 0; }

	// Replaces the list by the pairs sorted ascending by first id, then second id; rewinds.
	void CopyFrom(const LObj::CArray<CMatchedItemsPair>& pairs);
	// Sorts the list by image pair (stably, so pairs of one image pair keep their order); rewinds.
	void ReorderByImagePairs();

private:
	LObj::CArray<CMatchedItemsPair> pairs;
	int cursor = 0;
};

// Groups a CMatchedItemsPairsInMemory by image pair; constructing it reorders the caller's list by
// image pair, and walking it moves that list's cursor.
class CMatchedImagesPairsInMemory : public IMatchedItemsPairsGroupedByImage
{
public:
	// `pairs` must be a CMatchedItemsPairsInMemory (internal error otherwise).
	explicit CMatchedImagesPairsInMemory(IMatchedItemsPairs* pairs);

	bool ResetToNextImagePair() override;
	void GetImageIds(int& imageIdInIndex, int& imageIdInQuery) const override;
	int GetNumberOfMatchedPoints() const override;
	void GetMatchedPoints(LObj::CArray<CMatchedPoints>& points) const override;
	void GetWeightedMatchedPoints(LObj::CArray<CWeightedMatchedPoints>& points) const override;
	void GetMatchedPointsPackedIds(LObj::CArray<CMatchedPackedPoints>& points) const override;
	long long GetTotalNumberOfDescriptors() const override { return source->GetNumberOfMatchedPairs(); }
	long long GetNumberOfAlreadyScannedDescriptors() const override { return scanned; }
	void Reset() override;

private:
	LObj::CPtr<CMatchedItemsPairsInMemory> source;
	bool started = false; // a first image pair was read since the last Reset
	bool hasPending = false;
	int currentIndexImageId = -1;
	int currentQueryImageId = -1;
	LObj::CArray<CMatchedPackedPoints> currentPoints;
	LObj::CArray<double> currentWeights;
	long long scanned = 0;
	int pendingIndexImageId = -1;
	int pendingQueryImageId = -1;
	CMatchedPackedPoints pendingPoints;
	float pendingWeight = 0.f;

	void append(const CMatchedPackedPoints& points, double weight);
};

} // namespace Image
