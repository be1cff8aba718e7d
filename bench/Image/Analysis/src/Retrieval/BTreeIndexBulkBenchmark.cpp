// The SQLite-backed index in bulk: AddKeys of 10^7 rows in batches of one image's keys (50) into a
// directory index, against raw SQLite inserts of the same rows into the same schema in batches of the
// same size, with the same journal (WAL, synchronous NORMAL) and with the journal off; then
// FindDuplicatesMatchedItems over 10^6 sorted rows against the SQL self-join on hashKey and against
// the in-memory index, each writing or holding every pair (the same pairs, checked first).

#include <InvertedLSHMatchIndexWithBTrees.h>
#include <InvertedLshMatchIndexParams.h>
#include <InvertedLshMatchIndexWithHashTables.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace Image;

// Both row counts must be multiples of this: 10000000 / 50 = 200000 images and 1000000 / 50 =
// 20000. A remainder would be dropped by the integer division, yet still be counted in the
// reported items.
constexpr int PointsPerImage = 50;
constexpr int BulkRows = 10000000;
constexpr int DuplicateRows = 1000000;

// Leaves the key as the sole criterion of a match, as in selfJoin, which does not look at aux; a
// stricter matcher would make the pair sets differ.
class CAcceptAll : public IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const CInvertedIndexAuxData&, const CInvertedIndexAuxData&) const override { return true; }
};

// The 30 and 60 agree with the widths imageKeys makes: keys below 2^30 and aux values of 60 bits.
const LObj::CPtr<const IInvertedLshMatchIndexParams>& params()
{
	static const LObj::CPtr<const IInvertedLshMatchIndexParams> value(
	    new CInvertedLshMatchIndexParams(1, 30, 60));
	return value;
}

// The keys of one image: random 30-bit keys (or keys below `keyRange`), 60-bit aux values.
LObj::CArray<CIdentifiedHashKeys> imageKeys(int image, long long keyRange)
{
	// The seed depends on the image alone, so repeated calls give the same rows. The compared
	// stores rely on this to receive equal data.
	std::mt19937_64 random(static_cast<uint64_t>(image) + 1);
	LObj::CArray<CIdentifiedHashKeys> items;
	for (int i = 0; i < PointsPerImage; i++) {
		CIdentifiedHashKeys& item = items.Append();
		// The point's number i keeps the ids within an image distinct.
		item.PackedPointId = PackPointId(image, i, 0, 0);
		// Dropping 4 of the 64 random bits leaves 60, so the value is never negative as a signed
		// number.
		item.AuxData = static_cast<long long>(random() >> 4);
		item.Keys.Keys.Add(static_cast<long long>(random() % static_cast<uint64_t>(keyRange)));
	}
	return items;
}

// The process id keeps concurrent runs apart. Within a run the same path returns at each
// iteration, so leftovers are removed first; the caller removes the folder when done.
std::string scratchFolder()
{
	const std::string folder =
	    (std::filesystem::temp_directory_path() / ("btree-bulk-" + std::to_string(getpid()))).string();
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	return folder;
}

// Ends the process on an error, so a failed statement cannot pass for a fast one.
void exec(sqlite3* db, const char* sql)
{
	if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
		std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
		std::exit(1);
	}
}

void AddKeys(benchmark::State& state)
{
	for (auto _ : state) {
		const std::string folder = scratchFolder();
		{
			// The inner scope destroys the index before its folder is removed, and so counts its
			// closing in the time.
			CInvertedLSHMatchIndexWithBTrees index;
			index.Initialize(params().Ptr(), LObj::UnicodeFromUtf8(folder));
			for (int image = 0; image < BulkRows / PointsPerImage; image++) {
				// The keys are generated inside the timed loop, as in rawInserts, so both sides of
				// the ratio carry this cost.
				index.AddKeys(imageKeys(image, 1LL << 30), nullptr);
			}
		}
		std::filesystem::remove_all(folder);
	}
	state.SetItemsProcessed(state.iterations() * BulkRows);
}
BENCHMARK(AddKeys)->Unit(benchmark::kSecond);

// The same rows into the same schema, one transaction per image (the keys made alike).
void rawInserts(benchmark::State& state, bool journal)
{
	for (auto _ : state) {
		const std::string folder = scratchFolder();
		sqlite3* db = nullptr;
		sqlite3_open((folder + "/raw.db").c_str(), &db);
		// Without a journal there is no syncing either, which leaves little but the insertion
		// itself to compare with.
		exec(db, journal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = OFF");
		exec(db, journal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = OFF");
		exec(db, "CREATE TABLE InvertedTable_0 (hashKey INT, id INT, aux INT)");
		sqlite3_stmt* insert = nullptr;
		sqlite3_prepare_v2(db, "INSERT INTO InvertedTable_0 VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
		for (int image = 0; image < BulkRows / PointsPerImage; image++) {
			// Without an explicit transaction SQLite would commit after each row, and the batches
			// would no longer be of one image.
			exec(db, "BEGIN");
			for (const CIdentifiedHashKeys& item : imageKeys(image, 1LL << 30)) {
				sqlite3_bind_int64(insert, 1, item.Keys.Keys[0]);
				sqlite3_bind_int64(insert, 2, item.PackedPointId);
				sqlite3_bind_int64(insert, 3, item.AuxData);
				sqlite3_step(insert);
				// A stepped statement must be reset before new values can be bound to it.
				sqlite3_reset(insert);
			}
			exec(db, "COMMIT");
		}
		// The statement is finalized first because sqlite3_close refuses to close a connection
		// that still has one.
		sqlite3_finalize(insert);
		sqlite3_close(db);
		std::filesystem::remove_all(folder);
	}
	state.SetItemsProcessed(state.iterations() * BulkRows);
}

void RawInserts(benchmark::State& state)
{
	rawInserts(state, true);
}
BENCHMARK(RawInserts)->Unit(benchmark::kSecond);

void RawInsertsWithoutJournal(benchmark::State& state)
{
	rawInserts(state, false);
}
BENCHMARK(RawInsertsWithoutJournal)->Unit(benchmark::kSecond);

// 10^6 rows over 2^20 keys: about one pair per row.
struct CDuplicateFixture
{
	// The three stores get identical rows, so their pairs can be compared as sets.
	CInvertedLSHMatchIndexWithBTrees Index;
	CInvertedLshMatchIndexWithHashTables InMemory;
	CDatabaseConnectionHolder Plain;

	CDuplicateFixture()
	{
		Index.Initialize(params().Ptr(), L"");
		InMemory.Initialize(params().Ptr(), L"");
		exec(Plain.GetDatabase(), "CREATE TABLE t (hashKey INT, id INT, aux INT)");
		sqlite3_stmt* insert = nullptr;
		sqlite3_prepare_v2(Plain.GetDatabase(), "INSERT INTO t VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
		exec(Plain.GetDatabase(), "BEGIN");
		for (int image = 0; image < DuplicateRows / PointsPerImage; image++) {
			// With 2^20 keys, 10^6 x 10^6 / 2^20 gives about 954000 ordered pairs, or some 477000
			// once the two orders of a pair are merged.
			const LObj::CArray<CIdentifiedHashKeys> items = imageKeys(image, 1 << 20);
			Index.AddKeys(items, nullptr);
			InMemory.AddKeys(items, nullptr);
			for (const CIdentifiedHashKeys& item : items) {
				sqlite3_bind_int64(insert, 1, item.Keys.Keys[0]);
				sqlite3_bind_int64(insert, 2, item.PackedPointId);
				sqlite3_bind_int64(insert, 3, item.AuxData);
				sqlite3_step(insert);
				sqlite3_reset(insert);
			}
		}
		exec(Plain.GetDatabase(), "COMMIT");
		sqlite3_finalize(insert);
		// Sorting follows the last AddKeys, so the searches run over the complete, sorted tables.
		Index.SortIndexTables(nullptr);
		// Built after the load, which is cheaper than updating it per row. It holds the three
		// columns of the table, so the join can be answered from the index alone.
		exec(Plain.GetDatabase(), "CREATE INDEX ti ON t (hashKey, id, aux)");
	}
};

// Built at the first call. That call comes from checkSamePairs, before the benchmarks run, so the
// loading is not in their times.
CDuplicateFixture& duplicates()
{
	static CDuplicateFixture fixture;
	return fixture;
}

// The upper 32 bits of an id tell the image, so the condition drops pairs within one image, a row
// with itself among them. Each remaining pair comes out twice, as (a, b) and (b, a).
const char* const selfJoin = "SELECT a.id, b.id, 100 FROM t a JOIN t b ON a.hashKey = b.hashKey "
                             "WHERE (a.id >> 32) != (b.id >> 32)";

// The pairs as unordered id pairs.
std::set<std::pair<long long, long long>> unordered(IMatchedItemsPairs& pairs)
{
	std::set<std::pair<long long, long long>> result;
	for (CMatchedItemsPair pair = pairs.GetNextMatchedPair(); !pair.IsEndMarker();
	     pair = pairs.GetNextMatchedPair()) {
		// Putting the smaller id first turns both (7, 3) and (3, 7) into (3, 7), and the set keeps
		// one. A source that lists both orders thus equals one that lists a single order.
		result.insert({std::min(pair.FirstId, pair.SecondId), std::max(pair.FirstId, pair.SecondId)});
	}
	return result;
}

void FindDuplicates(benchmark::State& state)
{
	const CAcceptAll matcher;
	for (auto _ : state) {
		benchmark::DoNotOptimize(duplicates().Index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr));
	}
}
BENCHMARK(FindDuplicates)->Unit(benchmark::kMillisecond);

void SqlSelfJoin(benchmark::State& state)
{
	sqlite3* db = duplicates().Plain.GetDatabase();
	for (auto _ : state) {
		// Writing to a temporary table forces SQLite to produce and hold the pairs. The drop is
		// timed as well, and frees the name for the next iteration.
		exec(db, (std::string("CREATE TEMP TABLE pairs AS ") + selfJoin).c_str());
		exec(db, "DROP TABLE pairs");
	}
}
BENCHMARK(SqlSelfJoin)->Unit(benchmark::kMillisecond);

void InMemoryDuplicates(benchmark::State& state)
{
	const CAcceptAll matcher;
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    duplicates().InMemory.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr));
	}
}
BENCHMARK(InMemoryDuplicates)->Unit(benchmark::kMillisecond);

// Collects the pairs of the three stores as unordered sets and ends the process unless they are
// equal. Empty sets fail too, since their equality would show nothing.
void checkSamePairs()
{
	const CAcceptAll matcher;
	const auto ours = unordered(*duplicates().Index.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr));
	const auto inMemory =
	    unordered(*duplicates().InMemory.FindDuplicatesMatchedItems(&matcher, nullptr, nullptr));
	std::set<std::pair<long long, long long>> sql;
	sqlite3_stmt* select = nullptr;
	sqlite3_prepare_v2(duplicates().Plain.GetDatabase(), selfJoin, -1, &select, nullptr);
	while (sqlite3_step(select) == SQLITE_ROW) {
		const long long a = sqlite3_column_int64(select, 0);
		const long long b = sqlite3_column_int64(select, 1);
		sql.insert({std::min(a, b), std::max(a, b)});
	}
	sqlite3_finalize(select);
	if (ours.empty() || ours != inMemory || ours != sql) {
		std::fprintf(stderr, "different pairs: %zu ours, %zu in memory, %zu SQL\n", ours.size(),
		             inMemory.size(), sql.size());
		std::exit(1);
	}
	std::printf("%zu duplicate pairs among %d rows\n", ours.size(), DuplicateRows);
}

} // namespace

// The check runs first, so no ratio is printed for stores that disagree. The names in the pairs
// are those of the benchmark functions, as BENCHMARK registers them.
int main(int argc, char** argv)
{
	checkSamePairs();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"AddKeys", "RawInserts"},
	     {"AddKeys", "RawInsertsWithoutJournal"},
	     {"FindDuplicates", "SqlSelfJoin"},
	     {"FindDuplicates", "InMemoryDuplicates"}},
	    "AddKeys of 10^7 rows in batches of one image's keys against raw inserts (goal: at most 1.1 with the "
	    "same journal); FindDuplicatesMatchedItems over 10^6 rows against the SQL self-join (goal: at most "
	    "1.2) and the in-memory index");
}
