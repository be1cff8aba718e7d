/*
 * Tests the merge sort that orders tables of matched points inside an SQLite database. A larger
 * sort writes sorted chunk tables, merges them in passes limited by the fan-in and leaves the
 * output beside the untouched input; the merges called directly consume their input tables
 * instead. Small limits from CLimitsForTesting take a few hundred rows through these stages, while
 * a recording callback notes the reports and the tables present at them. Errors thrown from that
 * callback show that a failed sort leaves its input alone. The final merge also reduces equal
 * pairs to one row.
 */
#include "SQLiteTestSupport.h"

#include <SQLiteMergeSort.h>
#include <SQLiteTableNames.h>

#include <InternalErrors.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Image {
namespace {

using SQLiteTests::CRow;
using SQLiteTests::RowsOf;
using SQLiteTests::TableNames;
using TestSupport::ExpectInternalError;

constexpr const char* matchColumns = "thisPointId INT, otherPointId INT, weight INT";

// The same seed gives the same rows, as the braces evaluate the three draws from left to right.
// First ids run from -6 to 6 and second ids are multiples of 2^40, so both the sign and the high
// half of the 64-bit values matter to the order.
std::vector<CRow> randomRows(int count, unsigned seed)
{
	std::mt19937 random(seed);
	std::vector<CRow> rows;
	for (int i = 0; i < count; i++) {
		// Few distinct ids, so that equal pairs meet in different chunks.
		rows.push_back({static_cast<long long>(random() % 13) - 6, static_cast<long long>(random() % 5) << 40,
		                static_cast<long long>(random() % 1000)});
	}
	return rows;
}

// Weights are left out: rows with equal ids may come in any order.
bool isPairOrdered(const std::vector<CRow>& rows)
{
	return std::is_sorted(rows.begin(), rows.end(), [](const CRow& a, const CRow& b) {
		return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]);
	});
}

// Compares contents without regard to order but still counts repeated rows, which a plain set
// would merge.
std::multiset<CRow> multisetOf(const std::vector<CRow>& rows)
{
	return std::multiset<CRow>(rows.begin(), rows.end());
}

// Records every report and every table the database holds at a report.
class CRecordingCallback : public IMergeTablesWithSQLiteCallback
{
public:
	explicit CRecordingCallback(const CDatabaseConnectionHolder& db) : db(db) {}

	void OnStartSortingTable(int tableIndex, int chunkSize, int fanIn) override
	{
		starts.push_back({tableIndex, chunkSize, fanIn});
	}
	// Reports come in the middle of the sort, so the temporary chunk tables can be seen here
	// before they are dropped. The method is const, hence the mutable records.
	void OnSortTableRowsWritten(long long rows) const override
	{
		written.push_back(rows);
		for (const std::string& name : TableNames(db.GetDatabase())) {
			seen.insert(name);
		}
		// Reports are counted from 1, so the default of 0 never fails.
		if (failAtReport == static_cast<int>(written.size())) {
			LObj::GenerateInternalError(__FILE__, __LINE__, "the test callback fails");
		}
	}
	void OnMergeRowsRead(long long rows) const override { read.push_back(rows); }

	std::vector<std::array<int, 3>> starts;
	mutable std::vector<long long> written;
	mutable std::vector<long long> read;
	mutable std::set<std::string> seen;
	int failAtReport = 0;

private:
	const CDatabaseConnectionHolder& db;
};

TEST(SQLiteMergeSortTests, SortsInChunksAndMergePasses)
{
	struct CCase
	{
		const char* Name;
		int Rows;
		// The tables seen while sorting besides the input and the output.
		std::set<std::string> Temporary;
	};
	std::set<std::string> chunks31;
	// 305 rows in chunks of 10 give 31 chunks, one more than the fan-in of 30. The first 30 are
	// merged into sorted_merged_chunk_0, which is then merged with sorted_chunk_30.
	for (int i = 0; i < 31; i++) {
		chunks31.insert("sorted_chunk_" + std::to_string(i));
	}
	chunks31.insert("sorted_merged_chunk_0");
	const CCase cases[] = {
	    {"an empty table", 0, {}},
	    {"less than a chunk", 7, {}},
	    {"exactly one chunk and an empty one", 10, {"sorted_chunk_0", "sorted_chunk_1"}},
	    {"one row more than a chunk", 11, {"sorted_chunk_0", "sorted_chunk_1"}},
	    {"31 chunks in two passes", 305, chunks31},
	};
	const MergeSort::CLimitsForTesting limits(10, 30);
	for (const CCase& c : cases) {
		const CDatabaseConnectionHolder db;
		const std::vector<CRow> rows = randomRows(c.Rows, static_cast<unsigned>(c.Rows));
		SQLiteTests::CreateTable(db.GetDatabase(), "MergeTable_4", matchColumns, rows);
		CRecordingCallback callback(db);
		SortTableWithMatchedPoints(L"MergeTable_4", L"MergedTableSorted_4", db, 4, &callback);
		const std::vector<CRow> sorted = RowsOf(db.GetDatabase(), "MergedTableSorted_4");
		EXPECT_TRUE(isPairOrdered(sorted)) << c.Name;
		EXPECT_EQ(multisetOf(sorted), multisetOf(rows)) << c.Name;
		EXPECT_EQ(RowsOf(db.GetDatabase(), "MergeTable_4"), rows) << c.Name;
		EXPECT_EQ(TableNames(db.GetDatabase()),
		          (std::vector<std::string>{"MergeTable_4", "MergedTableSorted_4"}))
		    << c.Name;
		// Without the input and the output, what is left are the sort's own tables; fewer rows
		// than a chunk holds are sorted without them.
		std::set<std::string> temporary = callback.seen;
		temporary.erase("MergeTable_4");
		temporary.erase("MergedTableSorted_4");
		EXPECT_EQ(temporary, c.Temporary) << c.Name;
		ASSERT_EQ(callback.starts.size(), 1u);
		EXPECT_EQ(callback.starts[0], (std::array<int, 3>{4, 10, 30})) << c.Name;
		// Reports grow, end at the rows written and never pass the estimate.
		const long long total = CalcMergeSortRowsToWrite(c.Rows, 10, 30);
		ASSERT_FALSE(callback.written.empty()) << c.Name;
		EXPECT_TRUE(std::is_sorted(callback.written.begin(), callback.written.end())) << c.Name;
		// For 305 rows the total is 910: 305 into chunks, 300 in the first pass and 305 into the
		// output.
		EXPECT_EQ(callback.written.back(), total) << c.Name;
		EXPECT_FALSE(db.IsInTransaction()) << c.Name;
	}
}

TEST(SQLiteMergeSortTests, EmptyTableReportsOnceWithNoRows)
{
	const MergeSort::CLimitsForTesting limits(10, 30);
	const CDatabaseConnectionHolder db;
	SQLiteTests::CreateTable(db.GetDatabase(), "MergeTable_0", matchColumns, {});
	CRecordingCallback callback(db);
	SortTableWithMatchedPoints(L"MergeTable_0", L"MergedTableSorted_0", db, 0, &callback);
	EXPECT_EQ(callback.written, (std::vector<long long>{0}));
}

TEST(SQLiteMergeSortTests, MergeKeepsEveryRowAndOrdersSignedKeys)
{
	const CDatabaseConnectionHolder db;
	// 32-bit keys: bit 31 set is a negative key, before 0.
	const long long high = static_cast<int>(0x80000005u);
	// As an int the key 0x80000005 is -2147483643, so it must come out first; compared as unsigned
	// it would come last.
	SQLiteTests::CreateTable(db.GetDatabase(), "sorted_chunk_0", "hashKey INT, id INT, aux INT",
	                         {{high, 1, 1}, {3, 2, 2}, {3, 3, 3}});
	SQLiteTests::CreateTable(db.GetDatabase(), "sorted_chunk_1", "hashKey INT, id INT, aux INT",
	                         {{0, 4, 4}, {3, 5, 5}});
	// The merge adds to the caller's running count: 100 plus the five rows makes 105.
	long long written = 100;
	// Key 3 comes to the head of both inputs: chunk 0 gives id 2, then chunk 1 gives id 5, and id
	// 3 from chunk 0 follows.
	mergeSortTables<SQLiteColumns::CKeyIdAndAuxColumns<int, long long, int>, ISortTableWithSQLiteCallback>(
	    {L"sorted_chunk_0", L"sorted_chunk_1"}, L"Sorted_InvertedTable_0", db,
	    MergeSort::IndexTables.OutputCreate, MergeSort::InsertFormat, written, nullptr);
	EXPECT_EQ(written, 105);
	// Equal keys come one input at a time, in input order.
	EXPECT_EQ(RowsOf(db.GetDatabase(), "Sorted_InvertedTable_0"),
	          (std::vector<CRow>{{high, 1, 1}, {0, 4, 4}, {3, 2, 2}, {3, 5, 5}, {3, 3, 3}}));
	EXPECT_EQ(TableNames(db.GetDatabase()), (std::vector<std::string>{"Sorted_InvertedTable_0"}));
	ExpectInternalError(
	    [&] {
		    mergeSortTables<SQLiteColumns::CTwoIdsAndWeightColumns, IMergeTablesWithSQLiteCallback>(
		        {L"MergeTable_0"}, L"MergedTable_final", db, MergeSort::MatchTables.OutputCreate,
		        MergeSort::InsertFormat, written, nullptr);
	    },
	    "inputs.Size() >= 2");
}

TEST(SQLiteMergeSortTests, FinalMergeKeepsEachPairOnceWithItsSmallestWeight)
{
	const CDatabaseConnectionHolder db;
	SQLiteTests::CreateTable(db.GetDatabase(), "MergedTableSorted_0", matchColumns,
	                         {{1, 9, 10}, {5, 7, 40}, {6, 1, 3}}, true);
	SQLiteTests::CreateTable(db.GetDatabase(), "MergedTableSorted_1", matchColumns, {{5, 7, 25}, {5, 8, 60}},
	                         true);
	SQLiteTests::CreateTable(db.GetDatabase(), "MergedTableSorted_2", matchColumns, {{5, 7, 30}, {6, 1, 2}},
	                         true);
	CRecordingCallback callback(db);
	// Pair (5, 7) stands in all three inputs with 40, 25 and 30 and is kept once with 25; (6, 1)
	// has 3 and 2 and keeps 2.
	MergeTablesWithMatchedPoints({L"MergedTableSorted_0", L"MergedTableSorted_1", L"MergedTableSorted_2"},
	                             L"MergedTable_final", db, &callback);
	EXPECT_EQ(RowsOf(db.GetDatabase(), "MergedTable_final"),
	          (std::vector<CRow>{{1, 9, 10}, {5, 7, 25}, {5, 8, 60}, {6, 1, 2}}));
	EXPECT_EQ(TableNames(db.GetDatabase()), (std::vector<std::string>{"MergedTable_final"}));
	// The first row reports at once; the last report counts every row read.
	ASSERT_GE(callback.read.size(), 2u);
	// 3 + 2 + 2 rows are read though four are written: dropped repeats count too.
	EXPECT_EQ(callback.read.back(), 7);
	// The largest id marks a missing head and cannot be stored.
	SQLiteTests::CreateTable(db.GetDatabase(), "MergeTable_0", matchColumns, {{LLONG_MAX, 1, 1}}, true);
	SQLiteTests::CreateTable(db.GetDatabase(), "MergeTable_1", matchColumns, {{LLONG_MAX, 2, 1}}, true);
	ExpectInternalError(
	    [&] {
		    MergeTablesWithMatchedPoints({L"MergeTable_0", L"MergeTable_1"}, L"MergedTableSorted_9", db,
		                                 nullptr);
	    },
	    "LLONG_MAX");
	// The failed merge keeps its inputs and leaves no MergedTableSorted_9; MergedTable_final stems
	// from the merge before.
	EXPECT_EQ(RowsOf(db.GetDatabase(), "MergeTable_0").size(), 1u);
	EXPECT_EQ(TableNames(db.GetDatabase()),
	          (std::vector<std::string>{"MergeTable_0", "MergeTable_1", "MergedTable_final"}));
}

TEST(SQLiteMergeSortTests, AFailedSortLeavesNoOutputAndTheInputIntact)
{
	const MergeSort::CLimitsForTesting limits(10, 30);
	const TestSupport::CTestFolder folder("SQLiteMergeSort");
	// The value picks the report at which the callback throws, so the sort of 35 rows in chunks of
	// 10 is interrupted at different points of its work.
	for (const int failAt : {1, 3, 5, -5}) {
		// Negative: the same on an index database.
		const CDatabaseConnectionHolder db(
		    failAt < 0 ? folder.Path("index" + std::to_string(-failAt) + ".dat") : LObj::CUnicodeString(),
		    DK_Index);
		const std::vector<CRow> rows = randomRows(35, 3);
		SQLiteTests::CreateTable(db.GetDatabase(), "MergeTable_2", matchColumns, rows);
		CRecordingCallback callback(db);
		callback.failAtReport = std::abs(failAt);
		ExpectInternalError(
		    [&] { SortTableWithMatchedPoints(L"MergeTable_2", L"MergedTableSorted_2", db, 2, &callback); },
		    "the test callback fails");
		EXPECT_EQ(TableNames(db.GetDatabase()), (std::vector<std::string>{"MergeTable_2"})) << failAt;
		EXPECT_EQ(RowsOf(db.GetDatabase(), "MergeTable_2"), rows) << failAt;
		// Both the holder's own state and SQLite's autocommit flag must show that no transaction
		// is left open, since a later BEGIN would fail inside one.
		EXPECT_FALSE(db.IsInTransaction()) << failAt;
		EXPECT_NE(sqlite3_get_autocommit(db.GetDatabase()), 0) << failAt;
	}
	// An output that exists already is not the sort's to drop.
	const CDatabaseConnectionHolder db;
	SQLiteTests::CreateTable(db.GetDatabase(), "MergeTable_2", matchColumns, randomRows(15, 4));
	SQLiteTests::CreateTable(db.GetDatabase(), "MergedTableSorted_2", matchColumns, {{4, 5, 6}}, true);
	ExpectInternalError(
	    [&] { SortTableWithMatchedPoints(L"MergeTable_2", L"MergedTableSorted_2", db, 2, nullptr); },
	    "SQLite command failed");
	EXPECT_EQ(RowsOf(db.GetDatabase(), "MergedTableSorted_2"), (std::vector<CRow>{{4, 5, 6}}));
}

TEST(SQLiteMergeSortTests, EstimatesTheRowsWritten)
{
	struct CCase
	{
		long long Rows;
		int ChunkSize;
		int FanIn;
		long long Written;
	};
	// Counts of at most one chunk are written once and come back unchanged, even the negative one.
	// 20000000 rows make 3 chunks, written as chunks and once more by a single merge: 40000000.
	const CCase cases[] = {
	    {0, 8738133, 30, 0},
	    {-5, 8738133, 30, -5},
	    {100, 8738133, 30, 100},
	    {8738133, 8738133, 30, 8738133},
	    {20000000, 8738133, 30, 40000000},
	    // 31 chunks: 30 of them merged in the first pass, then the two tables.
	    {305, 10, 30, 305 + 300 + 305},
	    // Fan-in 2 over 5 chunks: the passes merge 40, 40 and 50 rows.
	    {50, 10, 2, 50 + 40 + 40 + 50},
	};
	// With fan-in 2, five tables of 10 rows become 20, 20, 10, then 40, 10, then 50. A table left
	// without a partner is carried over and not counted in that pass.
	for (const CCase& c : cases) {
		EXPECT_EQ(CalcMergeSortRowsToWrite(c.Rows, c.ChunkSize, c.FanIn), c.Written) << c.Rows;
	}
}

} // namespace
} // namespace Image
