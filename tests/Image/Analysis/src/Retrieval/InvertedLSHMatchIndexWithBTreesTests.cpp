/*
 * Tests an inverted index kept in an SQLite database: its progress reports, its life cycle on
 * disk, its refusal of spoiled files, and the pairs its searches return. Items go in through
 * AddKeys, the tables are then either sorted or given a search index, and a search between two
 * indexes or within one yields pairs that pairsOf collects for comparison. Sorting and adding are
 * refused while a search index exists, so the order of these calls matters. Tests that reopen an
 * index close the first object, usually by ending its block, before another connection or object
 * uses the same files.
 */
#include "BTreeIndexTestSupport.h"
#include "SQLiteTestSupport.h"

#include <InvertedLSHMatchIndexWithBTrees.h>
#include <InvertedLshMatchIndexParams.h>
#include <InvertedLshMatchIndexWithHashTables.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <TestFolder.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Image {
namespace {

using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;
using namespace BTreeIndexTests;

class CRecordingCallback : public IInvertedLshMatchIndexCallback
{
public:
	void ReportMessage(double progress, const LObj::CUnicodeString& message) const override
	{
		reports.emplace_back(progress, message);
	}
	// Mutable because the interface declares ReportMessage const, yet the tests need to see what
	// was reported.
	mutable std::vector<std::pair<double, LObj::CUnicodeString>> reports;
};

// Weights depend on the table chosen last by SetKeyIndex: table 0 gives 0.3 for whatever key, a
// later table gives 0.7 for key 5 and 1 for other keys. Key 99 is stop-listed whatever the table,
// so items that share nothing but 99 must not form a pair.
class CWeights : public IIdfCalculatorForInvertedLshIndex
{
public:
	void SetKeyIndex(int table) override { current = table; }
	float GetIdfWeight(long long key) const override { return current == 0 ? 0.3f : (key == 5 ? 0.7f : 1.f); }
	bool IsInStopList(long long key) const override { return key == 99; }

private:
	int current = 0;
};

TEST(InvertedLSHMatchIndexWithBTreesTests, ProgressTranslatorsMapTheirStages)
{
	const LObj::CPtr<CRecordingCallback> callback(new CRecordingCallback());
	// The range 0 to 80 is split over four tables, 20 points each. Table 1 therefore starts at 20,
	// and 500 of its 1000 records give 20 + 10 = 30.
	CInvertedLSHMatchIndexWithBTrees::CCallbackTranslator search(callback.Ptr(), 4, 0, 80);
	search.SetCurrentTable(1);
	search.SetRecordsPerTable(1000);
	search.OnRecordsProcessed(500);
	// More records than announced are held at the table's end, 40, so progress cannot run into the
	// share of the next table.
	search.OnRecordsProcessed(2000);
	search.OnRecordsProcessed(0);
	ASSERT_EQ(callback->reports.size(), 3u);
	EXPECT_DOUBLE_EQ(callback->reports[0].first, 30);
	EXPECT_DOUBLE_EQ(callback->reports[1].first, 40);
	EXPECT_DOUBLE_EQ(callback->reports[2].first, 20);
	EXPECT_EQ(callback->reports[0].second, L"Table 2 of 4, record 500 of 1000");
	// Tables are numbered from zero, so with four of them 3 is the last valid number.
	ExpectInternalError([&] { search.SetCurrentTable(4); }, "table < tables");

	callback->reports.clear();
	LObj::CArray<long long> rows;
	rows.Add({10, 0});
	// The range 80 to 100 is halved between sorting and merging. Sorting gets 80 to 90, five
	// points for each of the two tables, and merging gets 90 to 100 over the 10 rows of both
	// tables together.
	CInvertedLSHMatchIndexWithBTrees::CMergeTablesCallbackTranslator merge(callback.Ptr(), rows, 80, 100);
	merge.OnStartSortingTable(0, 8738133, 30);
	merge.OnSortTableRowsWritten(10);
	merge.OnStartSortingTable(1, 8738133, 30);
	// A table without rows has no fraction to compute: the report goes straight to the end of its
	// share, 90, instead of dividing by zero.
	merge.OnSortTableRowsWritten(0);
	merge.OnMergeRowsRead(5);
	merge.OnMergeRowsRead(10);
	const std::vector<double> expected = {80, 85, 85, 90, 95, 100};
	ASSERT_EQ(callback->reports.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		EXPECT_DOUBLE_EQ(callback->reports[i].first, expected[i]) << i;
	}
	EXPECT_EQ(callback->reports[4].second, L"Merged row 5 of 10");
	// The table being sorted is still the second one, which has zero rows, so a claim of 3 written
	// rows breaks the bound.
	ExpectInternalError([&] { merge.OnSortTableRowsWritten(3); }, "done <= 0");

	callback->reports.clear();
	CInvertedLSHMatchIndexWithBTrees::CSortTableCallback sort(callback.Ptr(), L"Sorting table 1 of 2. ", 0,
	                                                          50);
	sort.OnStartSortingTable(20000000, 8738133, 30);
	// The total in the message is 40000000, twice the number of rows, so 10000000 written rows are
	// a quarter of the work and a quarter of the 0 to 50 range: 12.5.
	sort.OnSortTableRowsWritten(10000000);
	ASSERT_EQ(callback->reports.size(), 2u);
	EXPECT_DOUBLE_EQ(callback->reports[1].first, 12.5);
	EXPECT_EQ(callback->reports[1].second, L"Sorting table 1 of 2. Sorting table: row 10000000 of 40000000");
}

TEST(InvertedLSHMatchIndexWithBTreesTests, SortedNamesAlternate)
{
	// A sort copies a table under another name, so source and copy can stand in one database for a
	// while. Switching between two prefixes keeps the names from growing with repeated sorts.
	EXPECT_EQ(SortedTableName(L"InvertedTable_3"), L"Sorted_InvertedTable_3");
	EXPECT_EQ(SortedTableName(L"Sorted_InvertedTable_3"), L"Sorted2_InvertedTable_3");
	EXPECT_EQ(SortedTableName(L"Sorted2_InvertedTable_3"), L"Sorted_InvertedTable_3");
}

TEST(InvertedLSHMatchIndexWithBTreesTests, LifeCycleInADirectory)
{
	const TestSupport::CTestFolder folder("BTreeIndex");
	const LObj::CUnicodeString path = folder.Path("index");
	std::filesystem::create_directories(folder.Root() / "index");
	{
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(3).Ptr(), path);
		// The parameter file is there right after Initialize, before a key is added, and starts
		// with four zero bytes.
		EXPECT_EQ(folder.Read("index/aux_inv.dat").substr(0, 4), std::string(4, '\0'));
		index.AddKeys(itemsOf({item(point(1, 1), {1, 2, 3}), item(point(1, 2), {1, 5, 6})}), nullptr);
		// Nothing added: nothing changes.
		index.AddKeys({}, nullptr);
		EXPECT_EQ(index.GetRowsCount(), 2);
		index.BuildSearchIndex(nullptr);
		// A second build must be accepted and leave the index as it is.
		index.BuildSearchIndex(nullptr);
		EXPECT_TRUE(index.HasSearchIndex());
		ExpectInternalError(
		    [&] {
			    index.AddKeys(itemsOf({item(point(1, 3), {1, 1, 1})}), nullptr);
		    },
		    "!HasSearchIndex()");
		ExpectInternalError([&] { index.SortIndexTables(nullptr); }, "!HasSearchIndex()");
		// The refusals above hold while the search index exists, so it has to be dropped before
		// the tables can be sorted or extended again.
		index.DropSearchIndex(nullptr);
		index.SortIndexTables(nullptr);
		// Adding after a sort works: the new table objects prepare their statements.
		index.AddKeys(itemsOf({item(point(2, 1), {1, 2, 9})}), nullptr);
		EXPECT_FALSE(index.AreIndexTablesSorted());
		index.SortIndexTables(nullptr);
	}
	sqlite3* raw = nullptr;
	sqlite3_open(std::string(LObj::Utf8FromUnicode(path + L"/inverted_lsh_index.dat")).c_str(), &raw);
	// Two sorts ran: the first made the Sorted_ tables, the second the Sorted2_ ones. Finding just
	// these three names shows that the source tables are dropped after each sort.
	EXPECT_EQ(SQLiteTests::TableNames(raw),
	          (std::vector<std::string>{"Sorted2_InvertedTable_0", "Sorted2_InvertedTable_1",
	                                    "Sorted2_InvertedTable_2"}));
	sqlite3_close(raw);
	{
		CInvertedLSHMatchIndexWithBTrees index;
		// A different number of keys makes Open answer false instead of raising, and the same
		// object can then be opened with the right parameters.
		EXPECT_FALSE(index.Open(paramsOf(2).Ptr(), path));
		ASSERT_TRUE(index.Open(paramsOf(3).Ptr(), path));
		EXPECT_TRUE(index.AreIndexTablesSorted());
		EXPECT_EQ(index.GetRowsCount(), 3);
		// New rows are put behind the sorted ones, so adding must clear the sorted state, or a
		// merge would rely on an order that is gone.
		index.AddKeys(itemsOf({item(point(3, 1), {1, 7, 7})}), nullptr);
		EXPECT_FALSE(index.AreIndexTablesSorted());
		// Rows added after a sort are read in key order through the search index.
		index.BuildSearchIndex(nullptr);
		CAcceptAll matcher;
		// Pairs come in both orders and points of one image are not paired: four points give 4 * 3
		// = 12 ordered pairs, less the 2 within image 1, which leaves 10.
		const CPairWeights duplicates = pairsOf(index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr));
		// Key 1 of table 0 joins all four points of images 1, 2 and 3 across images.
		EXPECT_EQ(duplicates.size(), 10u);
		// Initialize on an index that is open and filled starts over with empty tables. Sorting
		// and searching those must work and give no pairs.
		index.Initialize(paramsOf(3).Ptr(), path);
		EXPECT_EQ(index.GetRowsCount(), 0);
		index.SortIndexTables(nullptr);
		EXPECT_TRUE(pairsOf(index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr)).empty());
	}
	CInvertedLSHMatchIndexWithBTrees missing;
	// A directory that does not exist is an ordinary "no index here", answered with false, unlike
	// the damaged files of the next test, which raise.
	EXPECT_FALSE(missing.Open(paramsOf(3).Ptr(), folder.Path("none")));
}

TEST(InvertedLSHMatchIndexWithBTreesTests, OpenRefusesWhatItDidNotMake)
{
	const TestSupport::CTestFolder folder("BTreeIndex");
	const LObj::CUnicodeString path = folder.Path("index");
	std::filesystem::create_directories(folder.Root() / "index");
	// Run before each case: Initialize must replace whatever the case before it spoiled, even a
	// database that is no longer one, so that the cases do not depend on each other.
	const auto make = [&] {
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(2).Ptr(), path);
		index.AddKeys(itemsOf({item(point(1, 1), {1, 2})}), nullptr);
	};
	// Changes the database behind the index's back through a separate connection. That is possible
	// here because the index made above is already closed when make returns.
	const auto raw = [&](const char* sql) {
		sqlite3* db = nullptr;
		sqlite3_open(std::string(LObj::Utf8FromUnicode(path + L"/inverted_lsh_index.dat")).c_str(), &db);
		SQLiteTests::Execute(db, sql);
		sqlite3_close(db);
	};
	struct CCase
	{
		const char* Name;
		// Damages the files of a closed index; it runs between make and Open.
		std::function<void()> Spoil;
		const LObj::CError* Error;
		// The file the error must name. It is not necessarily the file that was changed: for a
		// dropped table or a surplus row the database is altered, but aux_inv.dat is named, since
		// its contents no longer agree with the database.
		const wchar_t* File;
	};
	const CCase cases[] = {
	    {"another application", [&] { raw("PRAGMA application_id = 7"); }, &LObj::ERR_BAD_ARCHIVE,
	     L"inverted_lsh_index.dat"},
	    {"a newer schema", [&] { raw("PRAGMA user_version = 2"); }, &LObj::ERR_BAD_ARCHIVE_VERSION,
	     L"inverted_lsh_index.dat"},
	    {"a missing table", [&] { raw("DROP TABLE InvertedTable_1"); }, &LObj::ERR_BAD_ARCHIVE,
	     L"aux_inv.dat"},
	    {"garbage", [&] { folder.Write("index/inverted_lsh_index.dat", std::string(8192, 'g')); },
	     &LObj::ERR_BAD_ARCHIVE, L"inverted_lsh_index.dat"},
	    {"a foreign name",
	     [&] {
		     std::string file = folder.Read("index/aux_inv.dat");
		     // One character is exchanged and the size stays the same, so the refusal cannot come
		     // from a file that is too short.
		     const size_t at = file.find('I');
		     file[at] = 'X';
		     folder.Write("index/aux_inv.dat", file);
	     },
	     &LObj::ERR_BAD_ARCHIVE, L"aux_inv.dat"},
	    // The first table's page (page 2 of 4096 bytes) overwritten; the file cut after the schema.
	    {"a damaged page",
	     [&] {
		     // SQLite keeps its header and the start of the schema in page 1, which stays intact,
		     // so the damage shows only when the table itself is read. Open must notice it, not a
		     // later search.
		     std::string file = folder.Read("index/inverted_lsh_index.dat");
		     file.replace(4096, 4096, std::string(4096, 'g'));
		     folder.Write("index/inverted_lsh_index.dat", file);
	     },
	     &LObj::ERR_BAD_ARCHIVE, L"inverted_lsh_index.dat"},
	    {"a cut database",
	     [&] {
		     // The first page survives with its schema, but the pages where the tables begin are
		     // gone.
		     folder.Write("index/inverted_lsh_index.dat",
		                  folder.Read("index/inverted_lsh_index.dat").substr(0, 4096));
	     },
	     &LObj::ERR_BAD_ARCHIVE, L"inverted_lsh_index.dat"},
	    // The file counts one row: a second row in a table is beyond its bound.
	    {"more rows than counted", [&] { raw("INSERT INTO InvertedTable_1 VALUES (5, 6, 7)"); },
	     &LObj::ERR_BAD_ARCHIVE, L"aux_inv.dat"},
	    {"a negative count",
	     [&] {
		     // The row count takes the last eight bytes of the file. Eight 0xff bytes turn it into
		     // -1.
		     std::string file = folder.Read("index/aux_inv.dat");
		     file.replace(file.size() - 8, 8, std::string(8, '\xff'));
		     folder.Write("index/aux_inv.dat", file);
	     },
	     &LObj::ERR_BAD_ARCHIVE, L"aux_inv.dat"},
	};
	for (const CCase& c : cases) {
		make();
		c.Spoil();
		// Names and contents of the files just before Open. A refused Open must leave the
		// directory as it found it, without repairs, deletions or extra files.
		std::map<std::string, std::string> before;
		for (const auto& entry : std::filesystem::directory_iterator(folder.Root() / "index")) {
			before[entry.path().filename().string()] =
			    folder.Read("index/" + entry.path().filename().string());
		}
		CInvertedLSHMatchIndexWithBTrees index;
		ExpectCheckError([&] { index.Open(paramsOf(2).Ptr(), path); }, *c.Error,
		                 LObj::CUnicodeString(path + L"/" + c.File));
		std::map<std::string, std::string> after;
		for (const auto& entry : std::filesystem::directory_iterator(folder.Root() / "index")) {
			after[entry.path().filename().string()] =
			    folder.Read("index/" + entry.path().filename().string());
		}
		// Comparing the whole maps also catches a file that has vanished, which the loop below
		// would miss, since it walks the files still present; the loop's use is to name the file
		// that differs.
		EXPECT_TRUE(after == before) << c.Name;
		for (const auto& [name, bytes] : after) {
			EXPECT_TRUE(before.count(name) != 0 && before.at(name) == bytes) << c.Name << ": " << name;
		}
	}
}

// Another connection (of this process here; another process takes the same file locks) that holds
// the database: the index's error naming the file, and what was stored stays.
TEST(InvertedLSHMatchIndexWithBTreesTests, AHeldDatabaseIsTheIndexsError)
{
	const TestSupport::CTestFolder folder("BTreeIndex");
	const LObj::CUnicodeString path = folder.Path("index");
	const LObj::CUnicodeString database = path + L"/inverted_lsh_index.dat";
	std::filesystem::create_directories(folder.Root() / "index");
	{
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(2).Ptr(), path);
		index.AddKeys(itemsOf({item(point(1, 1), {1, 2})}), nullptr);
	}
	// Runs the action while another connection has the state set up by the statement. An ASSERT in
	// here leaves just this lambda, so a connection that fails to open skips the action but not
	// the rest of the test.
	const auto holding = [&](const char* sql, const std::function<void()>& action) {
		sqlite3* other = nullptr;
		ASSERT_EQ(sqlite3_open(std::string(LObj::Utf8FromUnicode(database)).c_str(), &other), SQLITE_OK);
		SQLiteTests::Execute(other, sql);
		action();
		// Closing ends the open transaction with a rollback and gives up the lock, so the next
		// case and the final checks find the database free.
		sqlite3_close(other);
	};
	// A writer elsewhere: this index opens and reads, but cannot add.
	holding("BEGIN IMMEDIATE", [&] {
		CInvertedLSHMatchIndexWithBTrees index;
		ASSERT_TRUE(index.Open(paramsOf(2).Ptr(), path));
		ExpectCheckError(
		    [&] {
			    index.AddKeys(itemsOf({item(point(2, 1), {3, 4})}), nullptr);
		    },
		    ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE, database);
		// The count must follow the database: the row that could not be stored is not counted.
		EXPECT_EQ(index.GetRowsCount(), 1);
	});
	// A connection that keeps the file to itself: this index cannot even open it.
	holding("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", [&] {
		CInvertedLSHMatchIndexWithBTrees index;
		ExpectCheckError([&] { index.Open(paramsOf(2).Ptr(), path); },
		                 ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE, database);
	});
	// The refused rows are not there, the stored one is.
	sqlite3* reader = nullptr;
	sqlite3_open(std::string(LObj::Utf8FromUnicode(database)).c_str(), &reader);
	// Table 1 holds the second key of each item. The stored item {1, 2} leaves 2 there; had the
	// refused item {3, 4} got in, the text would also contain 4.
	EXPECT_EQ(SQLiteTests::QueryText(reader, "SELECT group_concat(hashKey) FROM InvertedTable_1"), "2");
	sqlite3_close(reader);
	CInvertedLSHMatchIndexWithBTrees index;
	ASSERT_TRUE(index.Open(paramsOf(2).Ptr(), path));
	EXPECT_EQ(index.GetRowsCount(), 1);
}

TEST(InvertedLSHMatchIndexWithBTreesTests, SearchesKeepTheSmallestWeightOfAPair)
{
	CInvertedLSHMatchIndexWithBTrees index;
	// No directory is given here, so this index is not one that a later Open could find by its
	// path.
	index.Initialize(paramsOf(2).Ptr(), L"");
	index.AddKeys(itemsOf({item(point(1, 1), {4, 5}), item(point(1, 2), {99, 99})}), nullptr);
	index.SortIndexTables(nullptr);
	CInvertedLSHMatchIndexWithBTrees query;
	query.Initialize(paramsOf(2).Ptr(), L"");
	query.AddKeys(itemsOf({item(point(7, 1), {4, 5}), item(point(7, 2), {99, 99})}), nullptr);
	query.SortIndexTables(nullptr);
	CAcceptAll matcher;
	CWeights weights;
	const LObj::CPtr<CRecordingCallback> callback(new CRecordingCallback());
	// The points (1, 1) and (7, 1) meet in both tables: on key 4 in table 0 with weight 0.3, and
	// on key 5 in table 1 with weight 0.7. The pair must appear once, with 0.3. The other two
	// points share just the stop-listed 99 and give nothing.
	const CPairWeights pairs = pairsOf(index.FindMatchedItems(&query, &matcher, &weights, callback.Ptr()));
	ASSERT_EQ(pairs.size(), 1u);
	// The query's point comes first in a pair, the searched index's point second.
	EXPECT_FLOAT_EQ((pairs.at({point(7, 1), point(1, 1)})), 0.3f);
	EXPECT_DOUBLE_EQ(callback->reports.back().first, 100);
	// Refusals before any table is touched.
	CInvertedLSHMatchIndexWithBTrees other;
	// The number of keys is the same and another parameter differs, so comparing the table counts
	// alone would not be enough.
	other.Initialize(paramsOf(2, 31).Ptr(), L"");
	ExpectInternalError([&] { index.FindMatchedItems(&other, &matcher, nullptr, nullptr); },
	                    "AreEqualLshParams");
	ExpectInternalError([&] { index.FindMatchedItems(&query, nullptr, nullptr, nullptr); },
	                    "auxMatcher != nullptr");
	// This partner shares the interface but not the class, and it was not even initialized. The
	// expected message shows that its type is checked before its parameters are compared.
	CInvertedLshMatchIndexWithHashTables inMemory;
	ExpectInternalError([&] { index.FindMatchedItems(&inMemory, &matcher, nullptr, nullptr); },
	                    "otherIndex != nullptr");
	// One key: the match table itself is the result.
	CInvertedLSHMatchIndexWithBTrees single;
	single.Initialize(paramsOf(1).Ptr(), L"");
	single.AddKeys(itemsOf({item(point(1, 1), {3}), item(point(2, 1), {3})}), nullptr);
	single.SortIndexTables(nullptr);
	// Two points of different images share the key, which gives one match in both orders.
	EXPECT_EQ(pairsOf(single.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr)).size(), 2u);
}

// Random items: both strategies, sorted and indexed tables give the pairs of the in-memory index.
TEST(InvertedLSHMatchIndexWithBTreesTests, AgreesWithTheInMemoryIndex)
{
	// Stays in scope to the end of the test, so that it covers the sorts below. The stored items
	// number more than 300, well over the 50 given here.
	const MergeSort::CLimitsForTesting limits(50, 4);
	// A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
	std::mt19937 random(3);
	std::vector<CIdentifiedHashKeys> stored;
	std::vector<CIdentifiedHashKeys> queried;
	const auto next = [&random](int below) {
		return static_cast<long long>(random() % static_cast<unsigned>(below));
	};
	// 300 items over 60 keys put about five items on a key in each table, enough for chance
	// matches. Random keys end at 59, so the 61 used in the planted copies below meets no random
	// key.
	for (int i = 0; i < 300; i++) {
		stored.push_back(item(point(i % 9, i), {next(60), next(60), next(60)}, next(4)));
	}
	// Images 20 to 22 do not occur among the stored ones, which use 0 to 8, so a pair shows which
	// side each point came from.
	for (int i = 0; i < 40; i++) {
		queried.push_back(item(point(20 + i % 3, i), {next(60), next(60), next(60)}, next(4)));
	}
	// Planted near duplicates: image 30 repeats the points of image 4 with one key changed, and query
	// image 23 repeats some of image 7's.
	for (int i = 0; i < 300; i++) {
		const CIdentifiedHashKeys& original = stored[static_cast<size_t>(i)];
		if (ImageIdOfItem(original.PackedPointId) == 4) {
			stored.push_back(
			    item(point(30, i), {original.Keys.Keys[0], original.Keys.Keys[1], 61}, original.AuxData));
		}
		if (ImageIdOfItem(original.PackedPointId) == 7 && i % 2 == 0) {
			queried.push_back(
			    item(point(23, i), {61, original.Keys.Keys[1], original.Keys.Keys[2]}, original.AuxData));
		}
	}
	// The keys reach 61 and the aux data 3, which fit into six and two bits, so nothing is lost to
	// narrowing and both kinds of index see the same values.
	const auto params = paramsOf(3, 6, 2);
	CInvertedLshMatchIndexWithHashTables memoryIndex;
	memoryIndex.Initialize(params.Ptr(), L"");
	memoryIndex.AddKeys(itemsOf(stored), nullptr);
	CInvertedLshMatchIndexWithHashTables memoryQuery;
	memoryQuery.Initialize(params.Ptr(), L"");
	memoryQuery.AddKeys(itemsOf(queried), nullptr);
	CAcceptAll matcher;
	const CPairWeights expected =
	    pairsOf(memoryIndex.FindMatchedItems(&memoryQuery, &matcher, nullptr, nullptr));
	// The order inside a duplicate pair is not compared here: both sides put the smaller id first
	// and drop the weight. The set also folds a pair reported in both orders into one.
	std::set<std::pair<long long, long long>> expectedDuplicates;
	for (const auto& [pair, weight] :
	     pairsOf(memoryIndex.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr))) {
		expectedDuplicates.insert({std::min(pair.first, pair.second), std::max(pair.first, pair.second)});
	}
	// Without this check, two empty results would count as agreement.
	ASSERT_FALSE(expected.empty());
	const TestSupport::CTestFolder folder("BTreeIndex");
	std::filesystem::create_directories(folder.Root() / "index");
	for (const bool sorted : {true, false}) {
		// -1: each table chooses.
		for (const int strategy : {static_cast<int>(MS_Merge), static_cast<int>(MS_LookUp), -1}) {
			CInvertedLSHMatchIndexWithBTrees index;
			// The same directory serves all the rounds; Initialize empties it, so no rows of the
			// previous round remain.
			index.Initialize(params.Ptr(), folder.Path("index"));
			index.AddKeys(itemsOf(std::vector(stored.begin(), stored.begin() + 150)), nullptr);
			// A second batch goes into tables that already hold rows, so the rows are not in key
			// order by the mere luck of a single call.
			index.AddKeys(itemsOf(std::vector(stored.begin() + 150, stored.end())), nullptr);
			ASSERT_GT(stored.size(), 300u);
			ASSERT_GT(queried.size(), 40u);
			CInvertedLSHMatchIndexWithBTrees query;
			query.Initialize(params.Ptr(), L"");
			query.AddKeys(itemsOf(queried), nullptr);
			// Look-up works through the search index, so a round that forces it builds the index
			// even when sorted is true.
			if (sorted && strategy != MS_LookUp) {
				index.SortIndexTables(nullptr);
				query.SortIndexTables(nullptr);
			} else {
				index.BuildSearchIndex(nullptr);
				query.BuildSearchIndex(nullptr);
			}
			// -1 is not a strategy and must not reach the cast; the index is then left to its own
			// choice.
			if (strategy != -1) {
				index.SetMatchStrategy(static_cast<TMatchStrategy>(strategy));
			}
			// Two live results in one directory, each with its own database file.
			const LObj::CPtr<IMatchedItemsPairs> first =
			    index.FindMatchedItems(&query, &matcher, nullptr, nullptr);
			const LObj::CPtr<IMatchedItemsPairs> second =
			    index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr);
			EXPECT_EQ(pairsOf(first), expected) << sorted << strategy;
			std::set<std::pair<long long, long long>> duplicates;
			// Weights are ignored here; they were compared for the matches of the two indexes
			// above.
			for (const auto& [pair, weight] : pairsOf(second)) {
				duplicates.insert({std::min(pair.first, pair.second), std::max(pair.first, pair.second)});
			}
			EXPECT_EQ(duplicates, expectedDuplicates) << sorted << strategy;
		}
		// The results of the last round were released at the end of the loop body, and their merge
		// file must have gone with them.
		EXPECT_FALSE(std::filesystem::exists(folder.Root() / "index" / "lsh_merge.dat"));
	}
}

TEST(InvertedLSHMatchIndexWithBTreesTests, OpensTheOlderParameterFile)
{
	const TestSupport::CTestFolder folder("BTreeIndex");
	const LObj::CUnicodeString path = folder.Path("index");
	std::filesystem::create_directories(folder.Root() / "index");
	{
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(2).Ptr(), path);
		index.AddKeys(
		    itemsOf({item(point(1, 1), {1, 2}), item(point(1, 2), {3, 4}), item(point(2, 1), {5, 6})}),
		    nullptr);
		// One sort renames the tables to Sorted_, the names that the handwritten parameter file
		// below refers to.
		index.SortIndexTables(nullptr);
	}
	// The older form: the two name arrays alone.
	{
		// Replaces the parameter file just written. The block ends before Open, so the file is
		// complete and closed by then.
		LObj::CFile output(path + L"/aux_inv.dat", LObj::OF_CreateForWriting);
		LObj::CArchive archive(&output, LObj::CArchive::store);
		LObj::CArray<LObj::CUnicodeString> tables;
		tables.Add({L"Sorted_InvertedTable_0", L"Sorted_InvertedTable_1"});
		LObj::CArray<LObj::CUnicodeString> indices;
		indices.Add({L"InvertedIndex_0", L"InvertedIndex_1"});
		archive << tables << indices;
		archive.Close();
	}
	CInvertedLSHMatchIndexWithBTrees index;
	ASSERT_TRUE(index.Open(paramsOf(2).Ptr(), path));
	// The two arrays carry no row count, so Open has to get the 3 from the tables themselves.
	EXPECT_EQ(index.GetRowsCount(), 3);
	// Nor do they say whether the tables are sorted. The index must then assume that they are not,
	// although a sort did run here.
	EXPECT_FALSE(index.AreIndexTablesSorted());
}

// A query far smaller than the collection is looked up key by key when both have their B-tree index;
// otherwise, or when a strategy is forced, both tables are merged. Merging reports the records it
// reads, looking up does not; the pairs are the same.
TEST(InvertedLSHMatchIndexWithBTreesTests, EachTableChoosesItsStrategy)
{
	// 640 rows put the limit of 1/64 at exactly 10 query rows: 10 * 64 = 640 is still looked up,
	// while 11 * 64 = 704 is merged.
	std::vector<CIdentifiedHashKeys> stored;
	for (int i = 0; i < 640; i++) {
		stored.push_back(item(point(i % 20, i), {i % 97, i % 89}));
	}
	const auto queryOf = [](int items) {
		std::vector<CIdentifiedHashKeys> query;
		for (int i = 0; i < items; i++) {
			query.push_back(item(point(50, i), {i * 7 % 97, i * 5 % 89}));
		}
		return query;
	};
	CAcceptAll matcher;
	struct CCase
	{
		const char* Name;
		int QueryItems;
		bool IndexBoth;
		int Forced; // -1: none
		bool Merges;
	};
	const CCase cases[] = {
	    {"small query, both indexed", 10, true, -1, false},
	    {"query above 1/64 of the rows", 11, true, -1, true},
	    {"sorted instead of indexed", 10, false, -1, true},
	    {"merge forced", 10, true, MS_Merge, true},
	    {"look-up forced", 11, true, MS_LookUp, false},
	};
	// One expected result per query size, at QueryItems - 10: slot 0 for 10 items, slot 1 for 11.
	// A case with another size would need a larger array.
	std::optional<CPairWeights> expected[2];
	for (const CCase& c : cases) {
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(2).Ptr(), L"");
		index.AddKeys(itemsOf(stored), nullptr);
		CInvertedLSHMatchIndexWithBTrees query;
		query.Initialize(paramsOf(2).Ptr(), L"");
		query.AddKeys(itemsOf(queryOf(c.QueryItems)), nullptr);
		if (c.IndexBoth) {
			index.BuildSearchIndex(nullptr);
			query.BuildSearchIndex(nullptr);
		} else {
			index.SortIndexTables(nullptr);
			query.SortIndexTables(nullptr);
		}
		if (c.Forced != -1) {
			index.SetMatchStrategy(static_cast<TMatchStrategy>(c.Forced));
		}
		const LObj::CPtr<CRecordingCallback> callback(new CRecordingCallback());
		const CPairWeights pairs = pairsOf(index.FindMatchedItems(&query, &matcher, nullptr, callback.Ptr()));
		// The strategy is not visible from outside, so it is told by the messages: merging reports
		// lines that begin with "Table ", look-up reports none of them.
		const bool merged =
		    std::any_of(callback->reports.begin(), callback->reports.end(),
		                [](const auto& report) { return report.second.starts_with(L"Table "); });
		EXPECT_EQ(merged, c.Merges) << c.Name;
		std::optional<CPairWeights>& same = expected[c.QueryItems - 10];
		// The first case of a size sets the result and must find something. Later cases of that
		// size, run with another strategy or table state, must match it in pairs and weights.
		if (!same.has_value()) {
			same = pairs;
			EXPECT_FALSE(pairs.empty()) << c.Name;
		}
		EXPECT_EQ(pairs, *same) << c.Name;
	}
}

// A search's merge file belongs to its result: a process killed with a live result leaves its file,
// which the next Open removes; the files of live results stay, and a sorted copy that a killed sort
// left unnamed is dropped.
TEST(InvertedLSHMatchIndexWithBTreesTests, OpenRemovesWhatDeadProcessesLeft)
{
	const TestSupport::CTestFolder folder("BTreeIndexLeftovers");
	const LObj::CUnicodeString path = folder.Root().wstring();
	CAcceptAll matcher;
	{
		CInvertedLSHMatchIndexWithBTrees index;
		index.Initialize(paramsOf(2).Ptr(), path);
		index.AddKeys(itemsOf({item(point(1, 1), {1, 2}), item(point(2, 1), {1, 2})}), nullptr);
		index.SortIndexTables(nullptr);
	}
	int pipes[2];
	ASSERT_EQ(pipe(pipes), 0);
	// Forked while no index is open in this process, because an SQLite connection must not be
	// carried over a fork; parent and child open their own.
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		CInvertedLSHMatchIndexWithBTrees index;
		const bool opened = index.Open(paramsOf(2).Ptr(), path);
		const LObj::CPtr<IMatchedItemsPairs> live =
		    index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr);
		// The child's outcome travels through the pipe, as a failed expectation in the child would
		// not reach the parent's test result. It is written after the search, so once the parent
		// has read it, the child's merge file exists.
		const char ready = opened ? 'r' : 'f';
		if (write(pipes[1], &ready, 1) == 1) {
			// Keeps the result alive until the parent kills the process.
			pause();
		}
		// Leaves without destructors or exit handlers, so the child does not go on to finish the
		// test program a second time.
		_exit(1);
	}
	char ready = 0;
	ASSERT_EQ(read(pipes[0], &ready, 1), 1);
	EXPECT_EQ(ready, 'r');
	close(pipes[0]);
	close(pipes[1]);

	CInvertedLSHMatchIndexWithBTrees index;
	ASSERT_TRUE(index.Open(paramsOf(2).Ptr(), path));
	// The child's result is alive: its file stays, this search takes another one.
	const LObj::CPtr<IMatchedItemsPairs> mine = index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr);
	EXPECT_TRUE(std::filesystem::exists(folder.Root() / "lsh_merge.dat"));
	EXPECT_TRUE(std::filesystem::exists(folder.Root() / "lsh_merge.1.dat"));
	// SIGKILL cannot be caught, so nothing in the child gets to remove its file. Waiting for the
	// process makes sure that it is gone, and its locks with it, before the index is opened again.
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	// A sort killed after its copy was complete but before the file named it.
	sqlite3* raw = nullptr;
	sqlite3_open(std::string(LObj::Utf8FromUnicode(folder.Path("inverted_lsh_index.dat"))).c_str(), &raw);
	// The parameter file names Sorted_InvertedTable_1 for this table, so the copy made here
	// belongs to nobody.
	SQLiteTests::Execute(raw, "CREATE TABLE Sorted2_InvertedTable_1 (hashKey INT, id INT, aux INT)");
	sqlite3_close(raw);

	CInvertedLSHMatchIndexWithBTrees reopened;
	ASSERT_TRUE(reopened.Open(paramsOf(2).Ptr(), path));
	// The dead child's file goes, but the file of mine stays, although its owner is this very
	// process: what counts is whether the result is alive.
	EXPECT_FALSE(std::filesystem::exists(folder.Root() / "lsh_merge.dat"));
	EXPECT_TRUE(std::filesystem::exists(folder.Root() / "lsh_merge.1.dat"));
	// Two points of different images share both keys, which gives one pair in both orders, still
	// readable after the directory was tidied.
	EXPECT_EQ(pairsOf(mine).size(), 2u);
	raw = nullptr;
	sqlite3_open(std::string(LObj::Utf8FromUnicode(folder.Path("inverted_lsh_index.dat"))).c_str(), &raw);
	EXPECT_EQ(SQLiteTests::TableNames(raw),
	          (std::vector<std::string>{"Sorted_InvertedTable_0", "Sorted_InvertedTable_1"}));
	sqlite3_close(raw);
	// A file nobody owns is removed by Initialize too; a file of a live result is not.
	folder.Write("lsh_merge.7.dat", "left behind");
	reopened.Initialize(paramsOf(2).Ptr(), path);
	EXPECT_FALSE(std::filesystem::exists(folder.Root() / "lsh_merge.7.dat"));
	EXPECT_TRUE(std::filesystem::exists(folder.Root() / "lsh_merge.1.dat"));
	// Reset goes back to the first pair, so the result can be read a second time. It has to work
	// even now, when Initialize has emptied the index the result came from.
	mine->Reset();
	EXPECT_EQ(pairsOf(mine).size(), 2u);
}

} // namespace
} // namespace Image
