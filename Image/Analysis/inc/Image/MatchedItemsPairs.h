#pragma once
// Matched item pairs, the results of inverted LSH index searches, as a flat list and grouped by
// image pair.
//
// An item id is a 64-bit value whose upper 32 bits are the id of the image it belongs to. Feature
// points are packed below it as x << 20 | y << 8 | duplicate counter (x and y 0 … 4095, the counter
// 0 … 255 tells apart points with equal coordinates). In a search between two indices the first id
// of a pair comes from the query index and the second from the searched index; the grouped view keeps
// that orientation.

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

// imageId << 32 | x << 20 | y << 8 | duplicateCounter; anything outside the ranges above, or a
// negative image id, is an internal error.
long long PackPointId(int imageId, int x, int y, int duplicateCounter);
// imageId << 32 | packedPoint; a negative image id is an internal error.
long long PointIdFromPackedPoint(int imageId, uint32_t packedPoint);

inline int ImageIdOfItem(long long itemId)
{
	return static_cast<int>(itemId >> 32);
}
inline uint32_t PackedPointOfItem(long long itemId)
{
	return static_cast<uint32_t>(itemId);
}
inline LObj::CPoint PointFromPackedPoint(uint32_t packedPoint)
{
	return LObj::CPoint(static_cast<int>(packedPoint >> 20), static_cast<int>((packedPoint >> 8) & 0xFFF));
}

// One matched pair; ordered by the first id, then the second, the weight taking no part.
struct CMatchedItemsPair
{
	long long FirstId = -1;
	long long SecondId = -1;
	// 1 without IDF weights, else the smallest weight of the keys the pair shares.
	float Weight = 0.f;

	bool IsEndMarker() const { return FirstId == -1 || SecondId == -1; }
	bool operator<(const CMatchedItemsPair& other) const
	{
		return FirstId != other.FirstId ? FirstId < other.FirstId : SecondId < other.SecondId;
	}
	bool operator==(const CMatchedItemsPair& other) const
	{
		return FirstId == other.FirstId && SecondId == other.SecondId;
	}
};

// The hash of a pair by its two ids: low 32 bits of the first id × 32 + low 32 bits of the second,
// wrapping around in 32 bits.
struct CMatchedItemsPairHash
{
	static size_t HashKey(const CMatchedItemsPair& pair)
	{
		return static_cast<uint32_t>(static_cast<uint32_t>(pair.FirstId) * 32u +
		                             static_cast<uint32_t>(pair.SecondId));
	}
	static bool IsEqual(const CMatchedItemsPair& first, const CMatchedItemsPair& second)
	{
		return first == second;
	}
};

// One matched point pair in packed form.
struct CMatchedPackedPoints
{
	uint32_t PointInIndex = 0; // low 32 bits of the pair's second id
	uint32_t PointInQuery = 0; // low 32 bits of the pair's first id
};

struct CMatchedPoints
{
	LObj::CPoint PointInIndex;
	LObj::CPoint PointInQuery;
};

struct CWeightedMatchedPoints
{
	LObj::CPoint PointInIndex;
	LObj::CPoint PointInQuery;
	double Weight = 0;
};

// The flat list with a read cursor.
class IMatchedItemsPairs : public virtual LObj::IObject
{
public:
	virtual long long GetNumberOfMatchedPairs() const = 0;
	// The pair at the cursor, advancing it; the end marker {-1, -1, 0} after the last one.
	virtual CMatchedItemsPair GetNextMatchedPair() = 0;
	virtual void Reset() = 0;
	~IMatchedItemsPairs() override = default;
};

// The pairs grouped by image pair, visited in ascending order of the index image, then of the query
// image. The operations about the current image pair are valid after ResetToNextImagePair returned
// true.
class IMatchedItemsPairsGroupedByImage : public virtual LObj::IObject
{
public:
	virtual bool ResetToNextImagePair() = 0;
	virtual void GetImageIds(int& imageIdInIndex, int& imageIdInQuery) const = 0;
	virtual int GetNumberOfMatchedPoints() const = 0;
	virtual void GetMatchedPoints(LObj::CArray<CMatchedPoints>& points) const = 0;
	virtual void GetWeightedMatchedPoints(LObj::CArray<CWeightedMatchedPoints>& points) const = 0;
	virtual void GetMatchedPointsPackedIds(LObj::CArray<CMatchedPackedPoints>& points) const = 0;
	// Point pairs of all image pairs, and those read so far (the current group and the first pair of
	// the next one included): the progress of a walk.
	virtual long long GetTotalNumberOfDescriptors() const = 0;
	virtual long long GetNumberOfAlreadyScannedDescriptors() const = 0;
	virtual void Reset() = 0;
	~IMatchedItemsPairsGroupedByImage() override = default;
};

} // namespace Image
