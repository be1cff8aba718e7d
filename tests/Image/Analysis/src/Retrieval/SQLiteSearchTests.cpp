/*
 * Tests how inverted tables stored in SQLite are joined on equal keys. CIndex fills a table and,
 * if asked, builds its index; Search, Merge and FindDuplicates then pair rows of one key, skip
 * stop-listed keys, let the matcher reject pairs by their auxiliary values and write (this id,
 * other id, weight) rows into a merge database. Search needs an index on both tables; Merge gives
 * the same pairs and also counts processed rows; FindDuplicates pairs rows within one table.
 * Expected results come from hand-made cases and from a brute-force join.
 */
#include "SQLiteTestSupport.h"

#include <InvertedLshMatchIndexWithSQLite.h>

#include <Image/MatchedItemsPairs.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace Image {
namespace {

using SQLiteTests::CRow;
using TestSupport::ExpectInternalError;

// Accepts a pair unless the two auxiliary values differ in bit 0 (or every pair with `acceptAll`);
// records the order of its arguments.
class CParityMatcher : public IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const CInvertedIndexAuxData& first, const CInvertedIndexAuxData& second) const override
	{
		calls.emplace_back(first.Value, second.Value);
		return acceptAll || ((first.Value ^ second.Value) & 1) == 0;
	}
	bool acceptAll = false;
	mutable std::vector<std::pair<long long, long long>> calls;
};

class CIdf : public IIdfCalculatorForInvertedLshIndex
{
public:
	void SetKeyIndex(int) override {}
	float GetIdfWeight(long long key) const override
	{
		// Keys without an entry weigh 1, which is stored as 100.
		const auto found = weights.find(key);
		return found != weights.end() ? found->second : 1.f;
	}
	bool IsInStopList(long long key) const override { return stopped.count(key) != 0; }
	std::map<long long, float> weights;
	std::set<long long> stopped;
};

class CProcessed : public IInvertedLshMatchIndexWithSQLiteCallback
{
public:
	void OnRecordsProcessed(long long records) const override { reports.push_back(records); }
	mutable std::vector<long long> reports;
};

struct CCounters
{
	long long Comparisons;
	long long Rejected;
	long long Processed;
	bool operator==(const CCounters&) const = default;
};

// One index database with table 0, filled with (key, id, aux) rows.
struct CIndex
{
	// Declared before Table, which is built on it: members are constructed in this order and
	// destroyed in reverse.
	CDatabaseConnectionHolder Db;
	CInvertedLshMatchIndexWithSQLite Table;

	CIndex(const std::vector<CRow>& rows, bool indexed = true)
	    : Table(Db, L"InvertedTable_0", L"InvertedIndex_0", false, 0)
	{
		// The storage has to exist before inserts are prepared, and the index is built after the
		// rows are in. With indexed false the table stays without one, which the look-up test
		// relies on.
		Table.CreateStorage();
		Table.PrepareToInsertRecords();
		Table.BeginTransaction();
		for (const CRow& row : rows) {
			Table.AddRecord<long long, long long, long long>(row[0], row[1], row[2]);
		}
		Table.EndTransaction();
		if (indexed) {
			Table.BuildIndex();
		}
	}
	CCounters Counters() const
	{
		CCounters counters{};
		Table.GetMatchCounters(counters.Comparisons, counters.Rejected, counters.Processed);
		return counters;
	}
};

using CPairs = std::multiset<CRow>;

// A multiset ignores the order in which pairs were written, yet a pair written twice still shows
// as a difference.
CPairs pairsOf(const CDatabaseConnectionHolder& merge, const char* table)
{
	const std::vector<CRow> rows = SQLiteTests::RowsOf(merge.GetDatabase(), table);
	return CPairs(rows.begin(), rows.end());
}

// The point number serves as both x and y, so it must stay within 0 to 4095.
long long id(int image, int point)
{
	return PackPointId(image, point, point, 0);
}

TEST(SQLiteSearchTests, PairsRowsOfEqualKeys)
{
	struct CCase
	{
		const char* Name;
		std::vector<CRow> Mine;
		std::vector<CRow> Others;
		std::set<long long> Stopped;
		CPairs Pairs;
		CCounters Counters; // processed as Merge counts it
	};
	// Pairs carry weight 100, the default idf of 1 times 100. The counters are comparisons,
	// rejections and rows of Mine: with key 5 stopped there is one comparison, but both rows still
	// count as processed.
	const CCase cases[] = {
	    {"no common key", {{1, 10, 0}, {3, 11, 0}}, {{2, 20, 0}, {4, 21, 0}}, {}, {}, {0, 0, 2}},
	    // Two rows of key 5 here, three there: six comparisons, those of unequal parity rejected.
	    {"2 x 3 records",
	     {{5, 10, 0}, {5, 11, 1}, {9, 12, 0}},
	     {{5, 20, 0}, {5, 21, 1}, {5, 22, 2}},
	     {},
	     {{10, 20, 100}, {10, 22, 100}, {11, 21, 100}},
	     {6, 3, 3}},
	    {"a stop-listed key",
	     {{5, 10, 0}, {6, 11, 0}},
	     {{5, 20, 0}, {6, 21, 0}},
	     {5},
	     {{11, 21, 100}},
	     {1, 0, 2}},
	    // Keys with every bit set are keys like any other.
	    {"the key -1",
	     {{-1, 10, 0}, {0, 11, 0}},
	     {{-1, 20, 0}, {-1, 21, 0}, {0, 22, 1}},
	     {},
	     {{10, 20, 100}, {10, 21, 100}},
	     {3, 1, 2}},
	};
	for (const CCase& c : cases) {
		for (const bool merge : {false, true}) {
			const CIndex mine(c.Mine);
			const CIndex others(c.Others);
			const CDatabaseConnectionHolder mergeDb;
			CParityMatcher matcher;
			CIdf idf;
			idf.stopped = c.Stopped;
			if (merge) {
				mine.Table.Merge<long long, long long, long long>(others.Table, &matcher, &idf,
				                                                  L"MergeTable_0", mergeDb, nullptr);
			} else {
				mine.Table.Search<long long, long long, long long>(others.Table, &matcher, &idf,
				                                                   L"MergeTable_0", mergeDb);
			}
			EXPECT_EQ(pairsOf(mergeDb, "MergeTable_0"), c.Pairs)
			    << c.Name << (merge ? " merged" : " looked up");
			CCounters expected = c.Counters;
			// Looking keys up does not count processed rows, so 0 is expected after Search.
			expected.Processed = merge ? expected.Processed : 0;
			EXPECT_EQ(mine.Counters(), expected) << c.Name << (merge ? " merged" : " looked up");
		}
	}
}

TEST(SQLiteSearchTests, MatcherSeesThisTablesValueFirst)
{
	const CIndex mine({{5, 10, 100}});
	const CIndex others({{5, 20, 200}});
	for (const bool merge : {false, true}) {
		// Both ways write a table of the same name, so each gets its own merge database.
		const CDatabaseConnectionHolder mergeDb;
		CParityMatcher matcher;
		if (merge) {
			mine.Table.Merge<int, long long, long long>(others.Table, &matcher, nullptr, L"MergeTable_1",
			                                            mergeDb, nullptr);
		} else {
			mine.Table.Search<int, long long, long long>(others.Table, &matcher, nullptr, L"MergeTable_1",
			                                             mergeDb);
		}
		// 100 and 200 agree in bit 0 and match. What counts is the order: the value from the table
		// the method is called on comes first.
		EXPECT_EQ(matcher.calls, (std::vector<std::pair<long long, long long>>{{100, 200}}));
	}
}

TEST(SQLiteSearchTests, WeightsAreTheKeysIdfTimes100Rounded)
{
	CIdf idf;
	// 12.5 becomes 13 and -12.5 becomes -13, so halves round away from zero; 45.67 becomes 46. A
	// weight of 0 still gives a row.
	idf.weights = {{1, 0.5f}, {2, 0.125f}, {3, -0.125f}, {4, 0.4567f}, {5, 0.f}};
	const CIndex mine({{1, 10, 0}, {2, 11, 0}, {3, 12, 0}, {4, 13, 0}, {5, 14, 0}});
	const CIndex others({{1, 20, 0}, {2, 21, 0}, {3, 22, 0}, {4, 23, 0}, {5, 24, 0}});
	const CDatabaseConnectionHolder mergeDb;
	CParityMatcher matcher;
	mine.Table.Merge<int, long long, int>(others.Table, &matcher, &idf, L"MergeTable_2", mergeDb, nullptr);
	EXPECT_EQ(pairsOf(mergeDb, "MergeTable_2"),
	          (CPairs{{10, 20, 50}, {11, 21, 13}, {12, 22, -13}, {13, 23, 46}, {14, 24, 0}}));
}

TEST(SQLiteSearchTests, LookUpsNeedBothIndicesAndGroupsTheirOrder)
{
	const CIndex indexed({{1, 10, 0}});
	const CIndex plain({{1, 20, 0}}, false);
	const CDatabaseConnectionHolder mergeDb;
	CParityMatcher matcher;
	// Both directions are tried, as the index may be missing on the other table or on the one
	// being called.
	ExpectInternalError(
	    [&] {
		    indexed.Table.Search<int, long long, int>(plain.Table, &matcher, nullptr, L"MergeTable_0",
		                                              mergeDb);
	    },
	    "HasIndex() && other.HasIndex()");
	ExpectInternalError(
	    [&] {
		    plain.Table.Search<int, long long, int>(indexed.Table, &matcher, nullptr, L"MergeTable_1",
		                                            mergeDb);
	    },
	    "HasIndex() && other.HasIndex()");
	// A table neither sorted nor indexed cannot be read by groups.
	ExpectInternalError(
	    [&] {
		    plain.Table.FindDuplicates<int, long long, int>(&matcher, nullptr, L"MergeTable_2", mergeDb,
		                                                    nullptr);
	    },
	    "HasIndex()");
}

TEST(SQLiteSearchTests, DuplicatesPairRowsOfDifferentImages)
{
	// Key 7: two points of image 1 only; key 8: images 1 and 2; key 9: image 1 twice and image 3.
	const CIndex index({{7, id(1, 1), 0},
	                    {7, id(1, 2), 0},
	                    {8, id(1, 3), 0},
	                    {8, id(2, 4), 0},
	                    {9, id(1, 5), 0},
	                    {9, id(1, 6), 1},
	                    {9, id(3, 7), 0}});
	const CDatabaseConnectionHolder mergeDb;
	CParityMatcher matcher;
	CProcessed processed;
	// Two points of one image, as under key 7, are no duplicates and do not even count as a
	// comparison. A match is stored in both directions.
	index.Table.FindDuplicates<int, long long, int>(&matcher, nullptr, L"MergeTable_3", mergeDb, &processed);
	EXPECT_EQ(pairsOf(mergeDb, "MergeTable_3"), (CPairs{{id(1, 3), id(2, 4), 100},
	                                                    {id(2, 4), id(1, 3), 100},
	                                                    {id(1, 5), id(3, 7), 100},
	                                                    {id(3, 7), id(1, 5), 100}}));
	// Key 9 offers (5, 7), (6, 7) and their reverses; those with point 6 are rejected.
	EXPECT_EQ(index.Counters(), (CCounters{6, 2, 7}));
	// Key 7's two rows bring the first report and the end brings 7; the four rows reached after
	// key 8 are not reported.
	EXPECT_EQ(processed.reports, (std::vector<long long>{2, 7}));
}

// On random tables the three operations give the pairs and the counters of a brute-force join.
TEST(SQLiteSearchTests, AgreeWithABruteForceJoin)
{
	std::mt19937 random(11);
	for (int round = 0; round < 8; round++) {
		std::vector<CRow> mineRows;
		std::vector<CRow> otherRows;
		for (auto* rows : {&mineRows, &otherRows}) {
			for (int key = 0; key < 40; key++) {
				// The count runs from -5 to 15, so some keys get no row at all.
				const int count = static_cast<int>(random() % 21) - 5;
				for (int i = 0; i < count; i++) {
					const int image = static_cast<int>(random() % 4);
					// 37 and 101 have no common factor, so the 40 keys are distinct, and they do
					// not come in ascending order.
					rows->push_back({key * 37 % 101, id(image, static_cast<int>(random() % 4000)),
					                 static_cast<long long>(random() % 8)});
				}
			}
			std::shuffle(rows->begin(), rows->end(), random);
		}
		CIdf idf;
		// These are the keys made from loop values 0 and 1.
		idf.stopped = {0, 37};
		CPairs joined;
		CPairs duplicates;
		// Processed covers the whole of this table, stop-listed rows included.
		CCounters joinCounters{0, 0, static_cast<long long>(mineRows.size())};
		CCounters duplicateCounters{0, 0, static_cast<long long>(mineRows.size())};
		for (const CRow& a : mineRows) {
			if (idf.stopped.count(a[0]) != 0) {
				continue;
			}
			for (const CRow& b : otherRows) {
				if (a[0] == b[0]) {
					joinCounters.Comparisons++;
					if (((a[2] ^ b[2]) & 1) == 0) {
						joined.insert({a[1], b[1], 100});
					} else {
						joinCounters.Rejected++;
					}
				}
			}
			for (const CRow& b : mineRows) {
				// The image part of the ids, from bit 32 up, must differ. The outer loop meets the
				// same two rows again with their roles swapped, so both directions are expected
				// and counted.
				if (a[0] == b[0] && &a != &b && (a[1] >> 32) != (b[1] >> 32)) {
					duplicateCounters.Comparisons++;
					if (((a[2] ^ b[2]) & 1) == 0) {
						duplicates.insert({a[1], b[1], 100});
					} else {
						duplicateCounters.Rejected++;
					}
				}
			}
		}
		const CIndex mine(mineRows);
		const CIndex others(otherRows);
		const CDatabaseConnectionHolder mergeDb;
		CParityMatcher matcher;
		mine.Table.Search<int, long long, int>(others.Table, &matcher, &idf, L"MergeTable_0", mergeDb);
		EXPECT_EQ(pairsOf(mergeDb, "MergeTable_0"), joined) << round;
		// One table runs all three operations, and its counters are expected to match the latest
		// one alone, so a new run must start them from zero.
		EXPECT_EQ(mine.Counters(), (CCounters{joinCounters.Comparisons, joinCounters.Rejected, 0})) << round;
		mine.Table.Merge<int, long long, int>(others.Table, &matcher, &idf, L"MergeTable_1", mergeDb,
		                                      nullptr);
		EXPECT_EQ(pairsOf(mergeDb, "MergeTable_1"), joined) << round;
		EXPECT_EQ(mine.Counters(), joinCounters) << round;
		mine.Table.FindDuplicates<int, long long, int>(&matcher, &idf, L"MergeTable_2", mergeDb, nullptr);
		EXPECT_EQ(pairsOf(mergeDb, "MergeTable_2"), duplicates) << round;
		EXPECT_EQ(mine.Counters(), duplicateCounters) << round;
	}
}

TEST(SQLiteSearchTests, SameKeyGroupsRefuseTheirOwnKeyAsANewOne)
{
	CInvertedLshMatchIndexWithSQLite::CReadCacheWithSameKeys group;
	EXPECT_TRUE(group.IsEmpty());
	ExpectInternalError([&] { group.Key(); }, "!isEmpty");
	// -1 is a real key, so emptiness cannot be marked by a key value and has to be kept
	// separately.
	group.Reset(-1);
	group.Add({1, 2});
	EXPECT_EQ(group.Key(), -1);
	// Starting a group with the key it already holds would split the rows of one key into two
	// groups.
	ExpectInternalError([&] { group.Reset(-1); }, "newKey != key");
	group.Reset(4);
	EXPECT_TRUE(group.Cache().IsEmpty());
	group.MakeEmpty();
	EXPECT_TRUE(group.IsEmpty());
}

} // namespace
} // namespace Image
