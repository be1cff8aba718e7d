// The searches over SQLite tables against SQL joins on the same tables (10^6 rows each, random
// 30-bit keys, about five rows per key, both with their B-tree index), every matched pair written to
// a table of a scratch database: Merge against SELECT ... JOIN ... ON hashKey, FindDuplicates against
// the self-join with the image test, and Search of 10^3 query rows against the join restricted to
// those rows.

#include <BenchmarkRatios.h>
#include <InvertedLshMatchIndexWithSQLite.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

// Times three searches of the index class against equivalent SQL on the same rows and writes each
// result to a scratch database. The tables are built once, on the first call of Tables(), and
// every benchmark then only reads them. CheckResults makes that first call from main, so building
// falls outside the timed loops, and it ends the process unless both sides give equal, non-zero
// pair counts. On the SQL side a timed pass is SqlJoin followed by DetachMerge, always in that
// order.
constexpr int rowCount = 1000000;
constexpr int queryRows = 1000;

// Accepting everything leaves equal keys, plus the image test in FindDuplicates, to decide the
// pairs, which is what the SQL joins express.
class CAcceptAll : public Image::IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const Image::CInvertedIndexAuxData&, const Image::CInvertedIndexAuxData&) const override
	{
		return true;
	}
};

void Exec(sqlite3* db, const std::string& sql)
{
	// A failed statement ends the whole run, so callers go on without checking a result.
	if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
		std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
		std::exit(1);
	}
}

long long Count(sqlite3* db, const std::string& table)
{
	sqlite3_stmt* count = nullptr;
	// The name is pasted into the text because SQLite cannot bind a table name as a parameter; a
	// qualified name such as merge.t works too.
	sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &count, nullptr);
	sqlite3_step(count);
	const long long result = sqlite3_column_int64(count, 0);
	sqlite3_finalize(count);
	return result;
}

// Table 0 and table 1 of 10^6 rows, and table 2 of the first 10^3 rows of table 1, indexed.
struct CTables
{
	Image::CDatabaseConnectionHolder Db;
	std::unique_ptr<Image::CInvertedLshMatchIndexWithSQLite> Tables[3];

	CTables()
	{
		for (int t = 0; t < 3; t++) {
			const std::wstring name = L"InvertedTable_" + std::to_wstring(t);
			Tables[t] = std::make_unique<Image::CInvertedLshMatchIndexWithSQLite>(
			    Db, name, L"InvertedIndex_" + std::to_wstring(t), false, 0);
			Tables[t]->CreateStorage();
			Tables[t]->PrepareToInsertRecords();
			Tables[t]->BeginTransaction();
			// Table 2 reuses the seed of table 1, 8, and each row takes its draws in the same
			// order, so its 1000 rows equal the first 1000 of table 1. Every query row therefore
			// has at least one match in Search. Table 0 has seed 7 and its own sequence.
			std::mt19937_64 rows(t == 2 ? 8 : 7 + t);
			const int count = t == 2 ? queryRows : rowCount;
			for (int i = 0; i < count; i++) {
				// 2 * 10^5 distinct keys spread over 30 bits: about five rows per key.
				const int key = static_cast<int>((rows() % 200000) * 5003 % (1 << 30));
				// The upper half is an image number from 0 to 4999 and the lower half the row
				// number, which keeps ids unique within a table. Image 12 at row 5 gives 12 * 2^32
				// + 5, and id >> 32 gives 12 back.
				const long long id = static_cast<long long>(rows() % 5000) << 32 | static_cast<long long>(i);
				Tables[t]->AddRecord<int, long long, int>(key, id, 0);
			}
			Tables[t]->EndTransaction();
			// The index is built once, over the complete table, after the inserting transaction
			// has ended.
			Tables[t]->BuildIndex();
		}
	}
};

CTables& Tables()
{
	static CTables tables;
	return tables;
}

// Shared by the checks and the benchmarks, so no table name repeats within a run; the three checks
// take 0 to 2.
int tableNumber = 0;

std::wstring NextMergeTable()
{
	return L"MergeTable_" + std::to_wstring(tableNumber++);
}

void Merge(benchmark::State& state)
{
	const CAcceptAll matcher;
	for (auto _ : state) {
		// A new scratch database for each pass; opening and closing it is timed, as ATTACH and
		// DETACH are on the SQL side.
		const Image::CDatabaseConnectionHolder merge;
		merge.BeginTransaction();
		Tables().Tables[0]->Merge<int, long long, int>(*Tables().Tables[1], &matcher, nullptr,
		                                               NextMergeTable(), merge, nullptr);
		merge.EndTransaction();
	}
}
BENCHMARK(Merge)->Unit(benchmark::kMillisecond);

// The condition is appended to the ON clause, so it is either empty or starts with " AND". The
// scratch database stays attached on return: without DetachMerge the next ATTACH would find the
// name merge in use and Exec would end the run.
void SqlJoin(sqlite3* db, const std::string& mine, const std::string& others, const std::string& condition)
{
	Exec(db, "ATTACH DATABASE '' AS merge");
	Exec(db, "BEGIN");
	Exec(db, "CREATE TABLE merge.t (thisPointId INT, otherPointId INT, weight INT)");
	Exec(db, "INSERT INTO merge.t SELECT a.id, b.id, 100 FROM " + mine + " a JOIN " + others +
	             " b ON a.hashKey = b.hashKey" + condition);
	Exec(db, "COMMIT");
}

void DetachMerge(sqlite3* db, long long* rows)
{
	// Counting has to precede the detach, which discards the table. The timed loops pass null and
	// so do not pay for the count.
	if (rows != nullptr) {
		*rows = Count(db, "merge.t");
	}
	Exec(db, "DETACH DATABASE merge");
}

void SqlMerge(benchmark::State& state)
{
	sqlite3* db = Tables().Db.GetDatabase();
	for (auto _ : state) {
		SqlJoin(db, "InvertedTable_0", "InvertedTable_1", "");
		DetachMerge(db, nullptr);
	}
}
BENCHMARK(SqlMerge)->Unit(benchmark::kMillisecond);

void Duplicates(benchmark::State& state)
{
	const CAcceptAll matcher;
	for (auto _ : state) {
		const Image::CDatabaseConnectionHolder merge;
		merge.BeginTransaction();
		Tables().Tables[0]->FindDuplicates<int, long long, int>(&matcher, nullptr, NextMergeTable(), merge,
		                                                        nullptr);
		merge.EndTransaction();
	}
}
BENCHMARK(Duplicates)->Unit(benchmark::kMillisecond);

void SqlDuplicates(benchmark::State& state)
{
	sqlite3* db = Tables().Db.GetDatabase();
	for (auto _ : state) {
		// Drops pairs within one image, including each row with itself. A remaining pair appears
		// in both orders, and CheckResults holds FindDuplicates to the same number.
		SqlJoin(db, "InvertedTable_0", "InvertedTable_0", " AND (a.id >> 32) != (b.id >> 32)");
		DetachMerge(db, nullptr);
	}
}
BENCHMARK(SqlDuplicates)->Unit(benchmark::kMillisecond);

void Search(benchmark::State& state)
{
	const CAcceptAll matcher;
	for (auto _ : state) {
		const Image::CDatabaseConnectionHolder merge;
		merge.BeginTransaction();
		Tables().Tables[1]->Search<int, long long, int>(*Tables().Tables[2], &matcher, nullptr,
		                                                NextMergeTable(), merge);
		merge.EndTransaction();
	}
}
BENCHMARK(Search)->Unit(benchmark::kMillisecond);

void SqlSearch(benchmark::State& state)
{
	sqlite3* db = Tables().Db.GetDatabase();
	for (auto _ : state) {
		SqlJoin(db, "InvertedTable_1", "InvertedTable_2", "");
		DetachMerge(db, nullptr);
	}
}
BENCHMARK(SqlSearch)->Unit(benchmark::kMillisecond);

// Both sides write the same number of pairs.
void CheckResults()
{
	const CAcceptAll matcher;
	sqlite3* db = Tables().Db.GetDatabase();
	struct CCheck
	{
		const char* Name;
		int Mine;
		int Others;
		const char* Condition;
	};
	for (const CCheck& check :
	     {CCheck{"merge", 0, 1, ""}, CCheck{"duplicates", 0, 0, " AND (a.id >> 32) != (b.id >> 32)"},
	      CCheck{"search", 1, 2, ""}}) {
		const Image::CDatabaseConnectionHolder merge;
		const std::wstring table = NextMergeTable();
		const auto& mine = *Tables().Tables[check.Mine];
		// The table numbers choose the search: 0 with 0 is FindDuplicates, 1 with 2 is Search, and
		// 0 with 1 falls through to Merge. A new check needs numbers that fit this scheme.
		if (check.Mine == check.Others) {
			mine.FindDuplicates<int, long long, int>(&matcher, nullptr, table, merge, nullptr);
		} else if (check.Mine == 1) {
			mine.Search<int, long long, int>(*Tables().Tables[check.Others], &matcher, nullptr, table, merge);
		} else {
			mine.Merge<int, long long, int>(*Tables().Tables[check.Others], &matcher, nullptr, table, merge,
			                                nullptr);
		}
		const long long ours = Count(merge.GetDatabase(), LObj::Utf8FromUnicode(table));
		SqlJoin(db, "InvertedTable_" + std::to_string(check.Mine),
		        "InvertedTable_" + std::to_string(check.Others), check.Condition);
		long long theirs = 0;
		DetachMerge(db, &theirs);
		// Two empty results would agree while showing nothing, so zero pairs fail as well.
		if (ours != theirs || ours == 0) {
			std::fprintf(stderr, "different %s: %lld pairs ours, %lld SQL\n", check.Name, ours, theirs);
			std::exit(1);
		}
	}
}

} // namespace

int main(int argc, char** argv)
{
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Merge", "SqlMerge"}, {"Duplicates", "SqlDuplicates"}, {"Search", "SqlSearch"}},
	    "Two indexed tables of 10^6 rows: Merge against the SQL join, FindDuplicates against the SQL "
	    "self-join, "
	    "Search of 10^3 rows against the join restricted to them (goal: at most 1.2 each)");
}
