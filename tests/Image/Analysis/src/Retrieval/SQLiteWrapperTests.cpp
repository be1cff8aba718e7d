/*
 * Runs the SQLite connections, commands, prepared statements and table-name rules against real
 * databases and reads the results back with plain SQL. Scratch databases need no path. Index
 * databases live in a test folder that is declared before the connection, so the connection is
 * closed before the folder object goes. Failures are expected as internal errors or check errors
 * with a given text, and where the trace matters a CTraceLines collects it until its block ends.
 */
#include "SQLiteTestSupport.h"

#include <SQLiteTableNames.h>
#include <SQLiteWrapper.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <string>

namespace Image {
namespace {

using SQLiteTests::CTraceLines;
using SQLiteTests::Execute;
using SQLiteTests::QueryText;
using TestSupport::ExpectInternalError;

TEST(SQLiteWrapperTests, ScratchDatabasesArePrivateAndVanishWithTheirHolder)
{
	{
		// The inner block ends the life of both holders before `later` is opened, so a table that
		// outlived them would show there.
		const CDatabaseConnectionHolder scratch;
		Execute(scratch.GetDatabase(), "CREATE TABLE kept (a INT); INSERT INTO kept VALUES (7);");
		EXPECT_EQ(QueryText(scratch.GetDatabase(), "SELECT a FROM kept"), "7");
		// Not ":memory:": the pages may go to a temporary file.
		EXPECT_EQ(
		    QueryText(scratch.GetDatabase(), "SELECT file FROM pragma_database_list WHERE name = 'main'"),
		    "");
		// Opened while `scratch` still holds its table: an empty list means that two databases
		// open side by side share nothing.
		const CDatabaseConnectionHolder other;
		EXPECT_TRUE(SQLiteTests::TableNames(other.GetDatabase()).empty());
	}
	// Without a path the requested kind gives way: DK_Index is passed, and the holder still
	// reports DK_Scratch.
	const CDatabaseConnectionHolder later(LObj::CUnicodeString(), DK_Index);
	EXPECT_EQ(later.GetKind(), DK_Scratch);
	EXPECT_TRUE(SQLiteTests::TableNames(later.GetDatabase()).empty());
}

TEST(SQLiteWrapperTests, IndexDatabasesKeepAJournalAndScratchOnesDoNot)
{
	const TestSupport::CTestFolder folder("SQLiteWrapper");
	const LObj::CUnicodeString path = folder.Path("index.dat");
	{
		const CDatabaseConnectionHolder index(path, DK_Index);
		EXPECT_EQ(QueryText(index.GetDatabase(), "PRAGMA journal_mode"), "wal");
		// SQLite reports this level as a number: 1 is NORMAL, and the 0 expected of the scratch
		// database below is OFF.
		EXPECT_EQ(QueryText(index.GetDatabase(), "PRAGMA synchronous"), "1");
		index.BeginTransaction();
		Execute(index.GetDatabase(), "CREATE TABLE t (a INT); INSERT INTO t VALUES (1), (2);");
		index.EndTransaction();
		index.CheckpointWal();
	}
	// The writing connection is closed by now, so the sum 1 + 2 = 3 has to come from the file.
	const CDatabaseConnectionHolder reopened(path, DK_Index);
	EXPECT_EQ(QueryText(reopened.GetDatabase(), "SELECT sum(a) FROM t"), "3");
	const CDatabaseConnectionHolder scratch;
	EXPECT_EQ(QueryText(scratch.GetDatabase(), "PRAGMA journal_mode"), "off");
	EXPECT_EQ(QueryText(scratch.GetDatabase(), "PRAGMA synchronous"), "0");
}

TEST(SQLiteWrapperTests, TransactionsAreFlat)
{
	const TestSupport::CTestFolder folder("SQLiteWrapper");
	for (const TDatabaseKind kind : {DK_Scratch, DK_Index}) {
		const CDatabaseConnectionHolder db(
		    kind == DK_Index ? folder.Path("index.dat") : LObj::CUnicodeString(), kind);
		Execute(db.GetDatabase(), "CREATE TABLE t (a INT);");
		db.BeginTransaction();
		// The second begin opens no nested level. One EndTransaction closes both, and SQLite
		// itself is back in autocommit mode.
		db.BeginTransaction();
		Execute(db.GetDatabase(), "INSERT INTO t VALUES (1);");
		db.EndTransaction();
		EXPECT_FALSE(db.IsInTransaction());
		EXPECT_NE(sqlite3_get_autocommit(db.GetDatabase()), 0);
		// An end with no transaction open must pass without an error, as must the extra rollback
		// further down.
		db.EndTransaction();
		db.BeginTransaction();
		Execute(db.GetDatabase(), "INSERT INTO t VALUES (2);");
		db.BeginTransaction();
		// The inner begin sets no savepoint, so this ends the whole transaction. In the index
		// database row 2 goes with it, while row 1, committed earlier, stays.
		db.RollbackTransaction();
		EXPECT_FALSE(db.IsInTransaction());
		EXPECT_NE(sqlite3_get_autocommit(db.GetDatabase()), 0);
		db.RollbackTransaction();
		// Only a journal can undo everything since the outermost begin.
		EXPECT_EQ(QueryText(db.GetDatabase(), "SELECT group_concat(a) FROM t"),
		          kind == DK_Index ? "1" : "1,2");
	}
}

TEST(SQLiteWrapperTests, AFailedCommandIsTracedShownAndRaised)
{
	const CDatabaseConnectionHolder db;
	// Started after the connection is open, so that only the lines of the failed command count
	// towards the two expected.
	const CTraceLines trace;
	ExpectInternalError([&] { ExecuteCommand(L"SELEC nothing", db.GetDatabase()); }, "SQLite command failed");
	ASSERT_EQ(trace.Lines().size(), 2u);
	const LObj::CUnicodeString text =
	    L"\nSQLite error: near \"SELEC\": syntax error (errorCode 1)\ncommand: 'SELEC nothing'\n";
	EXPECT_EQ(trace.Lines()[0], text);
	EXPECT_EQ(trace.Lines()[1], L"Message: " + text);
	// A null database raises the error that carries the failed condition as its text.
	ExpectInternalError([] { ExecuteCommand(L"SELECT 1", nullptr); }, "db != nullptr");
}

TEST(SQLiteWrapperTests, StatementsArePreparedOnce)
{
	const CDatabaseConnectionHolder db;
	const CTraceLines trace;
	CSqlStatementWrapper statement;
	// Unlike ExecuteCommand, a failed preparation leaves no trace lines. The wrapper stays empty
	// and can be prepared again, as the next call does.
	ExpectInternalError([&] { statement.PrepareStatement(db.GetDatabase(), L"SELEC 1"); }, "syntax error");
	EXPECT_TRUE(trace.Lines().empty());
	EXPECT_EQ(statement.GetStatement(), nullptr);
	statement.PrepareStatement(db.GetDatabase(), L"SELECT 1");
	sqlite3_stmt* first = statement.GetStatement();
	// A wrapper that already holds a statement refuses another one and keeps the first, so a
	// pointer taken from it earlier still matches.
	ExpectInternalError([&] { statement.PrepareStatement(db.GetDatabase(), L"SELECT 2"); },
	                    "statement == nullptr");
	EXPECT_EQ(statement.GetStatement(), first);
}

TEST(SQLiteWrapperTests, AFileThatIsNoDatabaseIsRefusedAndLeftAlone)
{
	const TestSupport::CTestFolder folder("SQLiteWrapper");
	// 4096 bytes without the header of an SQLite file, which SQLite answers with "file is not a
	// database".
	const std::string garbage(4096, 'x');
	const LObj::CUnicodeString path = folder.Write("garbage.dat", garbage);
	const CTraceLines trace;
	TestSupport::ExpectCheckError(
	    [&] { CDatabaseConnectionHolder db(path, DK_Index); }, LObj::ERR_BAD_ARCHIVE,
	    LObj::CUnicodeString(std::filesystem::canonical(folder.Root() / "garbage.dat").wstring()));
	bool named = false;
	// One line must hold both the path and SQLite's reason; how many lines there are, and in which
	// order, is left open.
	for (const LObj::CUnicodeString& line : trace.Lines()) {
		named = named ||
		        (line.Find(path) != LObj::NotFound && line.Find(L"file is not a database") != LObj::NotFound);
	}
	EXPECT_TRUE(named);
	// The refused file keeps its bytes, and no write-ahead log appears beside it.
	EXPECT_EQ(folder.Read("garbage.dat"), garbage);
	EXPECT_FALSE(std::filesystem::exists(folder.Root() / "garbage.dat-wal"));
}

TEST(SQLiteWrapperTests, OnlyTheLayersOwnNamesReachSql)
{
	for (const wchar_t* name :
	     {L"InvertedTable_0", L"InvertedTable_123456789", L"Sorted_InvertedTable_4",
	      L"Sorted2_InvertedTable_4", L"InvertedIndex_2", L"MergeTable_17", L"MergedTableSorted_3",
	      L"MergedTable_final", L"MatchedImagesPairsTable", L"MatchedImagesPairsIndex",
	      L"MergeSortKeyIdAndAuxTable_sorted_chunk_0", L"sorted_chunk_12", L"sorted_merged_chunk_0",
	      L"MatchedImagesPairs_sorted_chunk_1", L"MatchedImagesPairs_sorted_merged_chunk_2"}) {
		EXPECT_TRUE(IsSQLiteTableName(name)) << LObj::Utf8FromUnicode(name);
	}
	// Near misses: no number, a sign, ten digits where nine pass, trailing SQL or a quote, another
	// case, a doubled prefix, a suffix, a leading space.
	for (const wchar_t* name :
	     {L"", L"InvertedTable_", L"InvertedTable_-1", L"InvertedTable_1234567890",
	      L"InvertedTable_1; DROP TABLE x", L"InvertedTable_1\"", L"invertedtable_1",
	      L"Sorted_Sorted_InvertedTable_1", L"MergedTable_final2", L" MergeTable_1", L"t"}) {
		EXPECT_FALSE(IsSQLiteTableName(name)) << LObj::Utf8FromUnicode(name);
	}
	// Each %s takes the next name and puts it in double quotes, so names are passed without
	// quotes.
	EXPECT_EQ(FormatSql(L"CREATE INDEX %s ON %s (hashKey)", L"InvertedIndex_1", L"InvertedTable_1"),
	          L"CREATE INDEX \"InvertedIndex_1\" ON \"InvertedTable_1\" (hashKey)");
	ExpectInternalError([] { FormatSql(L"DROP TABLE %s", L"InvertedTable_1; DROP TABLE t"); },
	                    "IsSQLiteTableName");
	// One %s with two names: a name left over is an error and is not dropped.
	ExpectInternalError([] { FormatSql(L"DROP TABLE %s", L"MergeTable_1", L"MergeTable_2"); }, "names.end()");
}

} // namespace
} // namespace Image
