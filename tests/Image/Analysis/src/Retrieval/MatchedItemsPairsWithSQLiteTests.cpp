/*
 * Runs the SQLite-backed list of matched pairs, and the view that groups it by image pair, over
 * small merge databases. Stored rows carry the index side first and the weight in hundredths; the
 * list swaps the ids and divides the weight. The grouped view builds a sorted table of its own in
 * the list's database, steps through it with ResetToNextImagePair and drops it when destroyed, so
 * a list serves one view at a time. Reset restarts either reader.
 */
#include "SQLiteTestSupport.h"

#include <MatchedItemsPairsInMemory.h>
#include <MatchedItemsPairsWithSQLite.h>

#include <InternalErrors.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace Image {
namespace {

using SQLiteTests::CRow;
using TestSupport::ExpectInternalError;

constexpr const char* matchColumns = "thisPointId INT, otherPointId INT, weight INT";

// A flat list over a merge database holding the rows (this id, other id, weight) in "MergedTable_final".
LObj::CPtr<CMatchedItemsPairsWithSQLite> flatList(const std::vector<CRow>& rows,
                                                  const LObj::CUnicodeString& path = {})
{
	// Nothing here deletes the holder: it is handed to the list, whose destruction also removes
	// the database file.
	auto* db = new CDatabaseConnectionHolder(path, DK_Scratch);
	SQLiteTests::CreateTable(db->GetDatabase(), "MergedTable_final", matchColumns, rows, true);
	return LObj::CPtr<CMatchedItemsPairsWithSQLite>(
	    new CMatchedItemsPairsWithSQLite(path, L"MergedTable_final", db));
}

TEST(MatchedItemsPairsWithSQLiteTests, FlatListPutsTheQuerySideFirst)
{
	const auto pairs = flatList({{10, 20, 150}, {11, 21, 50}, {12, 22, 0}});
	EXPECT_EQ(pairs->GetNumberOfMatchedPairs(), 3);
	for (int pass = 0; pass < 2; pass++) {
		// Row (10, 20, 150) comes back as (20, 10, 1.5). A weight of 0 is an ordinary value and
		// does not end the list.
		const CMatchedItemsPair expected[] = {{20, 10, 1.5f}, {21, 11, 0.5f}, {22, 12, 0.f}};
		for (const CMatchedItemsPair& pair : expected) {
			const CMatchedItemsPair read = pairs->GetNextMatchedPair();
			EXPECT_EQ(read, pair);
			EXPECT_FLOAT_EQ(read.Weight, pair.Weight);
		}
		EXPECT_TRUE(pairs->GetNextMatchedPair().IsEndMarker());
		// The end marker again, not a new round.
		EXPECT_TRUE(pairs->GetNextMatchedPair().IsEndMarker());
		pairs->Reset();
	}
	ExpectInternalError([] { CMatchedItemsPairsWithSQLite(L"", L"MergedTable_final", nullptr); },
	                    "db != nullptr");
}

TEST(MatchedItemsPairsWithSQLiteTests, FlatListDeletesItsDatabaseFile)
{
	const TestSupport::CTestFolder folder("MatchedItemsPairsWithSQLite");
	const LObj::CUnicodeString path = folder.Path("lsh_merge.dat");
	{
		// The list has to be destroyed before the last check, hence the inner scope.
		const auto pairs = flatList({{1, 2, 3}}, path);
		EXPECT_TRUE(std::filesystem::exists(folder.Root() / "lsh_merge.dat"));
		EXPECT_EQ(pairs->GetNumberOfMatchedPairs(), 1);
	}
	EXPECT_FALSE(std::filesystem::exists(folder.Root() / "lsh_merge.dat"));
}

TEST(MatchedItemsPairsWithSQLiteTests, GroupsByQueryImageThenIndexImage)
{
	// Index ids in image 3 (this side), query ids in images 2 and 1 (other side).
	const long long index1 = PackPointId(3, 10, 20, 0);
	const long long index2 = PackPointId(3, 30, 40, 1);
	const long long query1 = PackPointId(1, 50, 60, 0);
	const long long query2 = PackPointId(2, 70, 80, 0);
	// The stored order is not the expected one: the second and third rows form the group (3, 1),
	// which comes first, and the first row forms (3, 2).
	const auto pairs = flatList({{index1, query2, 100}, {index2, query1, 13}, {index1, query1, 250}});
	const LObj::CPtr<CMatchedImagesPairsWithSQLite> groups(
	    new CMatchedImagesPairsWithSQLite(pairs.Ptr(), nullptr));
	EXPECT_EQ(groups->GetTotalNumberOfDescriptors(), 3);
	for (int pass = 0; pass < 2; pass++) {
		ASSERT_TRUE(groups->ResetToNextImagePair());
		int inIndex = 0;
		int inQuery = 0;
		groups->GetImageIds(inIndex, inQuery);
		EXPECT_EQ(std::pair(inIndex, inQuery), std::pair(3, 1));
		ASSERT_EQ(groups->GetNumberOfMatchedPoints(), 2);
		LObj::CArray<CWeightedMatchedPoints> weighted;
		groups->GetWeightedMatchedPoints(weighted);
		// Ordered by the packed point pair: the query point, then the index point.
		EXPECT_EQ(weighted[0].PointInIndex, LObj::CPoint(10, 20));
		EXPECT_EQ(weighted[0].PointInQuery, LObj::CPoint(50, 60));
		EXPECT_DOUBLE_EQ(weighted[0].Weight, 2.5);
		EXPECT_EQ(weighted[1].PointInIndex, LObj::CPoint(30, 40));
		// 13 / 100 has to be computed in double: 0.13 rounded to float lies far outside the few
		// units in the last place that EXPECT_DOUBLE_EQ allows.
		EXPECT_DOUBLE_EQ(weighted[1].Weight, 0.13);
		LObj::CArray<CMatchedPackedPoints> packed;
		groups->GetMatchedPointsPackedIds(packed);
		EXPECT_EQ(packed[1].PointInIndex, PackedPointOfItem(index2));
		EXPECT_EQ(packed[1].PointInQuery, PackedPointOfItem(query1));
		// The group has two rows, yet three are scanned: its end shows when the next row, of image
		// pair (3, 2), has been read.
		EXPECT_EQ(groups->GetNumberOfAlreadyScannedDescriptors(), 3);
		ASSERT_TRUE(groups->ResetToNextImagePair());
		groups->GetImageIds(inIndex, inQuery);
		EXPECT_EQ(std::pair(inIndex, inQuery), std::pair(3, 2));
		LObj::CArray<CMatchedPoints> points;
		groups->GetMatchedPoints(points);
		ASSERT_EQ(points.Size(), 1);
		EXPECT_EQ(points[0].PointInQuery, LObj::CPoint(70, 80));
		EXPECT_FALSE(groups->ResetToNextImagePair());
		EXPECT_FALSE(groups->ResetToNextImagePair());
		EXPECT_EQ(groups->GetNumberOfAlreadyScannedDescriptors(), groups->GetTotalNumberOfDescriptors());
		// Running off the end empties the current group, so the getter fails instead of repeating
		// (3, 2).
		ExpectInternalError([&] { groups->GetNumberOfMatchedPoints(); }, "!pointPairs.IsEmpty()");
		groups->Reset();
		EXPECT_EQ(groups->GetNumberOfAlreadyScannedDescriptors(), 0);
	}
	// One view at a time over a flat list: the table exists.
	ExpectInternalError([&] { CMatchedImagesPairsWithSQLite second(pairs.Ptr(), nullptr); },
	                    "SQLite command failed");
}

TEST(MatchedItemsPairsWithSQLiteTests, GroupedViewSortsInChunksAndDropsItsTable)
{
	// Chunks of 4 rows and a fan-in of 3 turn 25 rows into 7 chunks and more than one merge pass.
	// The object is not passed to any call; it has to exist while the view is built.
	const MergeSort::CLimitsForTesting limits(4, 3);
	std::vector<CRow> rows;
	for (int i = 0; i < 25; i++) {
		// i % 3 and i % 5 give 15 image pairs; rows i and i + 15 fall into the same one.
		rows.push_back({PackPointId(i % 3, i, i, 0), PackPointId(i % 5, 2 * i, i, 0), i});
	}
	const auto pairs = flatList(rows);
	sqlite3* db = pairs->DatabaseConnectionHolder()->GetDatabase();
	{
		const LObj::CPtr<CMatchedImagesPairsWithSQLite> groups(
		    new CMatchedImagesPairsWithSQLite(pairs.Ptr(), nullptr));
		// The chunk tables of the sort are already gone when the view is ready.
		EXPECT_EQ(SQLiteTests::TableNames(db),
		          (std::vector<std::string>{"MatchedImagesPairsTable", "MergedTable_final"}));
		long long seen = 0;
		// Starting at -1 lets the first key, 0 for image 0 on both sides, pass the strict
		// comparison. Strict growth shows both the order and that no image pair comes twice.
		long long previous = -1;
		while (groups->ResetToNextImagePair()) {
			int inIndex = 0;
			int inQuery = 0;
			groups->GetImageIds(inIndex, inQuery);
			const long long key = static_cast<long long>(inQuery) << 32 | inIndex;
			EXPECT_GT(key, previous);
			previous = key;
			seen += groups->GetNumberOfMatchedPoints();
		}
		EXPECT_EQ(seen, 25);
	}
	EXPECT_EQ(SQLiteTests::TableNames(db), (std::vector<std::string>{"MergedTable_final"}));
}

TEST(MatchedItemsPairsWithSQLiteTests, EmptyListsGroupToNothingAndOtherListsAreRefused)
{
	const auto pairs = flatList({});
	const LObj::CPtr<CMatchedImagesPairsWithSQLite> groups(
	    new CMatchedImagesPairsWithSQLite(pairs.Ptr(), nullptr));
	EXPECT_FALSE(groups->ResetToNextImagePair());
	EXPECT_EQ(groups->GetTotalNumberOfDescriptors(), 0);
	int inIndex = 0;
	int inQuery = 0;
	ExpectInternalError([&] { groups->GetImageIds(inIndex, inQuery); }, "hasCurrent");
	const LObj::CPtr<CMatchedItemsPairsInMemory> inMemory(new CMatchedItemsPairsInMemory());
	// An in-memory list fails the same check as a null pointer: the view needs the flat list that
	// lives in SQLite.
	ExpectInternalError([&] { CMatchedImagesPairsWithSQLite view(inMemory.Ptr(), nullptr); },
	                    "flat != nullptr");
	ExpectInternalError([&] { CMatchedImagesPairsWithSQLite view(nullptr, nullptr); }, "flat != nullptr");
}

} // namespace
} // namespace Image
