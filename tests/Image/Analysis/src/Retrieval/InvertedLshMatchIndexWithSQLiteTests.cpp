/*
 * Checks the SQLite storage of the inverted LSH index: cached reading and writing of records, and
 * the tables, indexes and merge tables of CInvertedLshMatchIndexWithSQLite. Each test opens its
 * own connection, drives the class under test over it and compares what comes back with known
 * rows. A cached writer holds records until a batch is full or the writer is destroyed, so the
 * final row counts are taken after its scope has closed. Refused calls go through
 * ExpectInternalError with a piece of the failed condition.
 */
#include "SQLiteTestSupport.h"

#include <InvertedLshMatchIndexWithSQLite.h>
#include <SQLiteRecords.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace Image {
namespace {

using SQLiteTests::CRow;
using SQLiteTests::QueryText;
using TestSupport::ExpectInternalError;

long long rowCount(const CDatabaseConnectionHolder& db, const char* table)
{
	return std::stoll(QueryText(db.GetDatabase(), std::string("SELECT count(*) FROM ") + table));
}

TEST(CachedReaderTests, ReadsEveryRowOnceInBatches)
{
	const CDatabaseConnectionHolder db;
	// No rows and exactly one full batch are the edge cases: after a full batch the reader must
	// find the end without a partly filled batch to show it.
	for (const int rows : {0, CTwoIdsAndWeightCachedReader::BufferSize}) {
		SQLiteTests::Execute(db.GetDatabase(), "DROP TABLE IF EXISTS t;");
		SQLiteTests::Execute(db.GetDatabase(), "CREATE TABLE t (a INT, b INT, c INT);");
		// The recursive query yields the row 0 whatever the limit is, so the outer WHERE is needed
		// to leave the table empty when rows is 0.
		SQLiteTests::Execute(db.GetDatabase(),
		                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
		                         std::to_string(rows) +
		                         ") INSERT INTO t SELECT i, -i, i % 1000 FROM n WHERE " +
		                         std::to_string(rows) + " > 0;");
		CSqlStatementWrapper select(db.GetDatabase(), L"SELECT * FROM t");
		CTwoIdsAndWeightCachedReader reader(&select);
		CTwoIdsAndWeight record;
		int read = 0;
		bool inOrder = true;
		while (reader.ReadNextRecord(record)) {
			inOrder = inOrder && record.ThisPointId == read && record.OtherPointId == -read &&
			          record.Weight == read % 1000;
			read++;
		}
		EXPECT_EQ(read, rows);
		EXPECT_TRUE(inOrder);
		EXPECT_FALSE(reader.ReadNextRecord(record));
	}
	ExpectInternalError([] { CTwoIdsAndWeightCachedReader reader(nullptr); }, "statement != nullptr");
}

TEST(CachedWriterTests, WritesInBatchesAndOnFlush)
{
	const CDatabaseConnectionHolder db;
	SQLiteTests::Execute(db.GetDatabase(), "CREATE TABLE t (imageIds INT, pointIds INT, weight INT);");
	CSqlStatementWrapper insert(db.GetDatabase(), L"INSERT INTO t VALUES (?1, ?2, ?3)");
	db.BeginTransaction();
	{
		CPackedIdsAndWeightCachedWriter writer(&insert);
		const int count = CPackedIdsAndWeightCachedWriter::BufferSize + 1;
		for (int i = 0; i < count; i++) {
			writer.WriteNextRecord({i, 1LL << 40, -i});
		}
		// The full batch is already in the table while the one record beyond it still waits in the
		// writer.
		EXPECT_EQ(rowCount(db, "t"), count - 1);
	}
	// The writer's scope has closed by now, so the record its destructor wrote belongs to the same
	// transaction.
	db.EndTransaction();
	EXPECT_EQ(rowCount(db, "t"), CPackedIdsAndWeightCachedWriter::BufferSize + 1);
	// Ids run from 0 to BufferSize, so this row exists only while BufferSize is at least 204800.
	// The expected text is 1LL << 40, a value too wide for 32 bits.
	EXPECT_EQ(QueryText(db.GetDatabase(), "SELECT pointIds FROM t WHERE imageIds = 204800"), "1099511627776");
	EXPECT_EQ(QueryText(db.GetDatabase(), "SELECT weight FROM t WHERE imageIds = 204800"), "-204800");
}

TEST(CachedWriterTests, AFailedFlushOnDestructionIsTracedOnly)
{
	const CDatabaseConnectionHolder db;
	SQLiteTests::Execute(db.GetDatabase(), "CREATE TABLE t (a INT, b INT, c INT CHECK (c >= 0));");
	CSqlStatementWrapper insert(db.GetDatabase(), L"INSERT INTO t VALUES (?1, ?2, ?3)");
	const SQLiteTests::CTraceLines trace;
	{
		CTwoIdsAndWeightCachedWriter writer(&insert);
		writer.WriteNextRecord({1, 2, 3});
		// The negative weight breaks the CHECK on c, but only when the buffer is flushed, which
		// happens in the destructor.
		writer.WriteNextRecord({4, 5, -1});
	}
	ASSERT_EQ(trace.Lines().size(), 1u);
	EXPECT_EQ(trace.Lines()[0], L"WARNING: exception in ~CTwoIdsAndWeightCachedWriter");
	// The record before the failing one stays in the table.
	EXPECT_EQ(rowCount(db, "t"), 1);
}

TEST(InvertedLshMatchIndexWithSQLiteTests, StoresRowsWithTheWidthsOfItsKeysAndAuxValues)
{
	const CDatabaseConnectionHolder db;
	CInvertedLshMatchIndexWithSQLite table(db, L"InvertedTable_0", L"InvertedIndex_0", false, 5);
	table.CreateStorage();
	table.PrepareToInsertRecords();
	ExpectInternalError([&] { table.PrepareToInsertRecords(); }, "statement == nullptr");
	table.BeginTransaction();
	// A 32-bit key with its top bit set goes in and comes out as the same negative value.
	const int highKey = static_cast<int>(0x80000001u);
	table.AddRecord<int, long long, int>(highKey, 1LL << 40, -3);
	table.AddRecord<long long, long long, long long>(1LL << 50, 7, 1LL << 60);
	table.EndTransaction();
	// The 5 given to the constructor plus the two records added make 7, although the table itself
	// holds two rows.
	EXPECT_EQ(table.GetNumberOfRowsInTableUpperBound(), 7);
	EXPECT_EQ(SQLiteTests::RowsOf(db.GetDatabase(), "InvertedTable_0"),
	          (std::vector<CRow>{{highKey, 1LL << 40, -3}, {1LL << 50, 7, 1LL << 60}}));
	CSqlStatementWrapper select(db.GetDatabase(), L"SELECT * FROM InvertedTable_0");
	CKeyIdAndAuxCachedReader<int, long long, int> reader(&select);
	CKeyIdAndAux record;
	ASSERT_TRUE(reader.ReadNextRecord(record));
	EXPECT_EQ(record.HashKey, -2147483647);
	EXPECT_EQ(record.Aux, -3);
	// Starting from -1 makes the sum below -3 if the call leaves the counters untouched.
	long long comparisons = -1;
	long long rejected = -1;
	long long processed = -1;
	table.GetMatchCounters(comparisons, rejected, processed);
	EXPECT_EQ(comparisons + rejected + processed, 0);
}

TEST(InvertedLshMatchIndexWithSQLiteTests, BuildsItsIndexOnce)
{
	const CDatabaseConnectionHolder db;
	CInvertedLshMatchIndexWithSQLite table(db, L"InvertedTable_3", L"InvertedIndex_3", true, 0);
	table.CreateStorage();
	EXPECT_TRUE(table.IsDataSorted());
	EXPECT_FALSE(table.HasIndex());
	table.BuildIndex();
	// Building again, like dropping again below, must be harmless: sqlite_master still lists one
	// index.
	table.BuildIndex();
	EXPECT_TRUE(table.HasIndex());
	EXPECT_EQ(QueryText(db.GetDatabase(), "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "1");
	table.DropIndex();
	EXPECT_FALSE(table.HasIndex());
	table.DropIndex();
}

TEST(InvertedLshMatchIndexWithSQLiteTests, MakesMatchTablesInTheMergeDatabase)
{
	const CDatabaseConnectionHolder db;
	const CDatabaseConnectionHolder merge;
	const CInvertedLshMatchIndexWithSQLite table(db, L"InvertedTable_1", L"InvertedIndex_1", false, 0);
	CSqlStatementWrapper insert;
	table.prepareMergeTable(L"MergeTable_1", merge, insert);
	// The temporary writer is destroyed at the end of this statement, which flushes its single
	// record before the next line reads the table.
	CTwoIdsAndWeightCachedWriter(&insert).WriteNextRecord({3, 4, 150});
	EXPECT_EQ(SQLiteTests::RowsOf(merge.GetDatabase(), "MergeTable_1"), (std::vector<CRow>{{3, 4, 150}}));
	EXPECT_TRUE(SQLiteTests::TableNames(db.GetDatabase()).empty());
	ExpectInternalError([&] { table.prepareMergeTable(L"MergeTable_x", merge, insert); },
	                    "IsSQLiteTableName");
}

TEST(InvertedLshMatchIndexWithSQLiteTests, RefusesNamesThatAreNotOurs)
{
	const CDatabaseConnectionHolder db;
	ExpectInternalError(
	    [&] {
		    CInvertedLshMatchIndexWithSQLite(db, L"InvertedTable_1; DROP TABLE x", L"InvertedIndex_1", false,
		                                     0);
	    },
	    "IsSQLiteTableName");
	ExpectInternalError([&] { CInvertedLshMatchIndexWithSQLite(db, L"InvertedTable_1", L"x", false, 0); },
	                    "IsSQLiteTableName");
}

} // namespace
} // namespace Image
