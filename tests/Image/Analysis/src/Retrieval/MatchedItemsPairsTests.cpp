/*
 * Checks the packing of points into 64-bit item ids, the sorted in-memory list of matched id
 * pairs, and the view that groups such a list by image pair. The list is read through a cursor
 * that keeps giving an end marker until Reset. The grouped view reorders the caller's list, and
 * its getters answer for the image pair that ResetToNextImagePair last stepped to, so a getter
 * called before the first step raises an internal error. Refused arguments are recognised by the
 * text of the failed check.
 */
#include <InvertedLshMatchIndexParams.h>
#include <MatchedItemsPairsInMemory.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

// Takes points already packed into 32 bits. When the grouped view reads the pair, the first id is
// the query side and the second the index side.
CMatchedItemsPair pairOf(int firstImage, uint32_t firstPoint, int secondImage, uint32_t secondPoint,
                         float weight = 1.f)
{
	return {PointIdFromPackedPoint(firstImage, firstPoint), PointIdFromPackedPoint(secondImage, secondPoint),
	        weight};
}

LObj::CPtr<CMatchedItemsPairsInMemory> listOf(const LObj::CArray<CMatchedItemsPair>& pairs)
{
	LObj::CPtr<CMatchedItemsPairsInMemory> list(new CMatchedItemsPairsInMemory());
	list->CopyFrom(pairs);
	return list;
}

} // namespace

TEST(LshIndexParamsTests, KeepValidShapesAndRefuseOthers)
{
	const CInvertedLshMatchIndexParams oneWideKey(1, 64, 0);
	EXPECT_EQ(oneWideKey.GetNumberOfKeys(), 1);
	EXPECT_EQ(oneWideKey.GetBitsPerKey(), 64);
	EXPECT_EQ(oneWideKey.GetAuxDataBitsCount(), 0);
	const CInvertedLshMatchIndexParams tarfLike(20, 1, 60);
	EXPECT_EQ(tarfLike.GetBitsPerKey(), 1);
	EXPECT_EQ(tarfLike.GetAuxDataBitsCount(), 60);

	// Each row breaks one limit and keeps the other two arguments valid, so the expected text
	// names the check that must fire.
	const std::vector<std::tuple<int, int, int, const char*>> refused = {
	    {0, 8, 0, "numberOfKeys >= 1"},
	    {1, 0, 0, "bitsPerKey >= 1"},
	    {1, 65, 0, "bitsPerKey <= 64"},
	    {1, 8, -1, "auxDataBitsCount >= 0"},
	};
	for (const auto& [keys, bits, aux, check] : refused) {
		ExpectInternalError([&] { CInvertedLshMatchIndexParams(keys, bits, aux); }, check);
	}
}

TEST(PackedPointIdTests, PackDecodeAndRoundTrip)
{
	const long long id = PackPointId(7, 3000, 5, 1);
	// The LL suffix matters for x: 3000 << 20 is 3145728000, more than a 32-bit int holds. As 3000
	// is at least 2048, it sets bit 31 of the packed point.
	EXPECT_EQ(id, (7LL << 32) | (3000LL << 20) | (5 << 8) | 1);
	EXPECT_EQ(ImageIdOfItem(id), 7);
	// The packed point has its top bit set; the image part stays 7.
	EXPECT_EQ(PointIdFromPackedPoint(7, PackedPointOfItem(id)), id);

	const uint32_t packed = (291u << 20) | (1110u << 8) | 0xA5u;
	// The low byte, 0xA5, is the duplicate counter and takes no part in the decoded position.
	EXPECT_EQ(PointFromPackedPoint(packed), LObj::CPoint(291, 1110));
	// The largest x, y and counter fill the 12 + 12 + 8 low bits exactly and do not spill into the
	// image part.
	EXPECT_EQ(PackPointId(0, 4095, 4095, 255), 0xFFFFFFFFLL);
}

TEST(PackedPointIdTests, RefuseValuesOutsideThePacking)
{
	const std::vector<std::tuple<int, int, int, int, const char*>> refused = {
	    {0, 4096, 0, 0, "x <= 4095"},  {0, -1, 0, 0, "x >= 0"},  {0, 0, -1, 0, "y >= 0"},
	    {0, 0, 4096, 0, "y <= 4095"},  {0, 0, 0, 256, "<= 255"}, {0, 0, 0, -1, "duplicateCounter >= 0"},
	    {-1, 0, 0, 0, "imageId >= 0"},
	};
	for (const auto& [image, x, y, counter, check] : refused) {
		ExpectInternalError([&] { PackPointId(image, x, y, counter); }, check);
	}
	ExpectInternalError([] { PointIdFromPackedPoint(-1, 0); }, "imageId >= 0");
}

TEST(MatchedItemsPairsInMemoryTests, SortsByIdsAndEndsWithTheMarkerEveryTime)
{
	const auto list = listOf({{5, 2, 1.f}, {1, 9, 0.5f}, {1, 4, 0.25f}});
	EXPECT_EQ(list->GetNumberOfMatchedPairs(), 3);
	std::vector<std::pair<long long, long long>> read;
	for (CMatchedItemsPair pair = list->GetNextMatchedPair(); !pair.IsEndMarker();
	     pair = list->GetNextMatchedPair()) {
		read.emplace_back(pair.FirstId, pair.SecondId);
	}
	EXPECT_EQ(read, (std::vector<std::pair<long long, long long>>{{1, 4}, {1, 9}, {5, 2}}));
	// The marker repeats after the end, so a reader that asks once too often does not start a new
	// round.
	for (int i = 0; i < 2; i++) {
		const CMatchedItemsPair end = list->GetNextMatchedPair();
		EXPECT_EQ(end.FirstId, -1);
		EXPECT_EQ(end.SecondId, -1);
		EXPECT_EQ(end.Weight, 0.f);
	}
	list->Reset();
	EXPECT_EQ(list->GetNextMatchedPair().SecondId, 4);
}

TEST(MatchedItemsPairsInMemoryTests, GroupsByIndexImageThenQueryImage)
{
	// (image of first id, image of second id) = (1, 7), (2, 3), (1, 3), and a second point pair of (1, 7).
	const auto list = listOf({pairOf(1, 0x100, 7, 0x200, 0.5f), pairOf(2, 0x300, 3, 0x400),
	                          pairOf(1, 0x500, 3, 0x600), pairOf(1, 0x700, 7, 0x800, 0.25f)});
	// Building the view sorts by the image of the second id, then by that of the first. In plain
	// id order the first pair would lead to image 7; now it leads to image 3.
	CMatchedImagesPairsInMemory grouped(list.Ptr());
	// The caller's flat list is reordered by image pair.
	EXPECT_EQ(ImageIdOfItem(list->GetNextMatchedPair().SecondId), 3);
	list->Reset();

	EXPECT_EQ(grouped.GetTotalNumberOfDescriptors(), 4);
	// No image pair is current until the first ResetToNextImagePair.
	ExpectInternalError([&] { grouped.GetNumberOfMatchedPoints(); }, "IsEmpty");
	std::vector<std::pair<int, int>> visited;
	std::vector<int> sizes;
	while (grouped.ResetToNextImagePair()) {
		int index = 0;
		int query = 0;
		grouped.GetImageIds(index, query);
		visited.emplace_back(index, query);
		sizes.push_back(grouped.GetNumberOfMatchedPoints());
		EXPECT_LE(grouped.GetNumberOfAlreadyScannedDescriptors(), 4);
	}
	// The index image leads the order, so (7, 1) comes last although its query image is the
	// smallest; it holds two point pairs.
	EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}, {7, 1}}));
	EXPECT_EQ(sizes, (std::vector<int>{1, 1, 2}));
	EXPECT_EQ(grouped.GetNumberOfAlreadyScannedDescriptors(), grouped.GetTotalNumberOfDescriptors());
	EXPECT_FALSE(grouped.ResetToNextImagePair());

	grouped.Reset();
	EXPECT_EQ(grouped.GetNumberOfAlreadyScannedDescriptors(), 0);
	ASSERT_TRUE(grouped.ResetToNextImagePair());
	ASSERT_TRUE(grouped.ResetToNextImagePair());
	ASSERT_TRUE(grouped.ResetToNextImagePair());
	LObj::CArray<CWeightedMatchedPoints> weighted;
	grouped.GetWeightedMatchedPoints(weighted);
	ASSERT_EQ(weighted.Size(), 2);
	// A stable reordering keeps the two point pairs of (7, 1) in id order.
	EXPECT_EQ(weighted[0].PointInIndex, PointFromPackedPoint(0x200));
	EXPECT_EQ(weighted[0].PointInQuery, PointFromPackedPoint(0x100));
	EXPECT_EQ(weighted[0].Weight, 0.5);
	EXPECT_EQ(weighted[1].Weight, 0.25);
	LObj::CArray<CMatchedPackedPoints> packed;
	grouped.GetMatchedPointsPackedIds(packed);
	ASSERT_EQ(packed.Size(), 2);
	EXPECT_EQ(packed[1].PointInIndex, 0x800u);
	EXPECT_EQ(packed[1].PointInQuery, 0x700u);
	LObj::CArray<CMatchedPoints> points;
	grouped.GetMatchedPoints(points);
	EXPECT_EQ(points[1].PointInQuery, PointFromPackedPoint(0x700));
}

TEST(MatchedItemsPairsInMemoryTests, EmptyListAndForeignListsInTheGroupedView)
{
	const auto empty = listOf({});
	EXPECT_TRUE(empty->GetNextMatchedPair().IsEndMarker());
	CMatchedImagesPairsInMemory grouped(empty.Ptr());
	EXPECT_FALSE(grouped.ResetToNextImagePair());
	EXPECT_EQ(grouped.GetTotalNumberOfDescriptors(), 0);
	int index = 0;
	int query = 0;
	ExpectInternalError([&] { grouped.GetImageIds(index, query); }, "IsEmpty");

	// Another implementation of the interface, to show that the view takes the in-memory list and
	// not whatever stands behind IMatchedItemsPairs. It fails the same check as a null pointer.
	class CForeignPairs : public IMatchedItemsPairs
	{
	public:
		long long GetNumberOfMatchedPairs() const override { return 0; }
		CMatchedItemsPair GetNextMatchedPair() override { return {}; }
		void Reset() override {}
	};
	LObj::CPtr<IMatchedItemsPairs> foreign(new CForeignPairs());
	ExpectInternalError([&] { CMatchedImagesPairsInMemory view(foreign.Ptr()); }, "source != nullptr");
	ExpectInternalError([] { CMatchedImagesPairsInMemory view(nullptr); }, "source != nullptr");
}

TEST(MatchedItemsPairsInMemoryTests, ImagePairOrderComparesIn32Bits)
{
	// Index images are compared first: 3 - 4 gives -1, although the query images 9 and 1 would
	// order the other way. Between a and c the index images are equal, so the result is 9 - 2 = 7,
	// and the differing points do not count.
	const CMatchedItemsPair a = pairOf(9, 0, 3, 0);
	const CMatchedItemsPair b = pairOf(1, 0, 4, 0);
	EXPECT_EQ(compareImagePairsIds(&a, &b), -1);
	EXPECT_EQ(compareImagePairsIds(&b, &a), 1);
	const CMatchedItemsPair c = pairOf(2, 5, 3, 7);
	EXPECT_EQ(compareImagePairsIds(&a, &c), 7);
	EXPECT_EQ(compareImagePairsIds(&a, &a), 0);
}

TEST(MatchedItemsPairsInMemoryTests, PairHashFollowsTheLowIds)
{
	// The image parts 3 and 9 drop out: the hash is 10 * 32 + 7 = 327, taken from the low 32 bits
	// of both ids.
	const CMatchedItemsPair pair{(3LL << 32) | 10, (9LL << 32) | 7, 1.f};
	EXPECT_EQ(CMatchedItemsPairHash::HashKey(pair), 10u * 32u + 7u);
	// The arithmetic wraps modulo 2^32: 0xFFFFFFFF * 32 + 1 becomes 0xFFFFFFE1.
	const CMatchedItemsPair wrapping{0xFFFFFFFFLL, 1, 1.f};
	EXPECT_EQ(CMatchedItemsPairHash::HashKey(wrapping), static_cast<uint32_t>(0xFFFFFFFFu * 32u + 1u));
}
