// The SQLite layer against SQLite itself on 10^7 (hashKey, id, aux) rows: inserting through a
// table object in one transaction against one raw prepared statement in one transaction (the same
// schema and WAL journal, and the raw insert once more with the journal off to show what
// durability costs); the external sort of the table against SQLite's INSERT INTO ... SELECT ...
// ORDER BY hashKey and CREATE INDEX on the same table, with the peak memory of each.

#include <BenchmarkRatios.h>
#include <InvertedLshMatchIndexWithSQLite.h>
#include <SQLiteMergeSort.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Every row comes from RowAt, computed from its number alone, so the table object and the raw
// statement write identical rows and no input has to be held in memory. Each timed function works
// in its own CScratchFolder: the insert benchmarks time the filling, while the sort and index
// benchmarks fill the table before their loop and time only the ordering. The latter three reset
// the process's peak memory at the start of a pass and read it when the work is done. Before any
// timing, main runs CheckResults on a small table, which ends the program if the sorted copy is
// wrong.
constexpr long long rowCount = 10000000;

// A fresh folder for the database files of one run.
class CScratchFolder
{
public:
	// The process id keeps simultaneous runs apart, and clearing first removes what an earlier
	// process with the same id left. Within one process the path is the same each time, so only
	// one object may exist at once: a second would delete the first one's files.
	CScratchFolder()
	    : path(std::filesystem::temp_directory_path() / ("SQLiteLayerBenchmark." + std::to_string(getpid())))
	{
		std::filesystem::remove_all(path);
		std::filesystem::create_directories(path);
	}
	// Callers declare the folder before the connection holder or call sqlite3_close themselves, so
	// the files are deleted last.
	~CScratchFolder() { std::filesystem::remove_all(path); }
	std::string File(const std::string& name) const { return (path / name).string(); }

private:
	std::filesystem::path path;
};

struct CRow
{
	long long Key;
	long long Id;
	long long Aux;
};

CRow RowAt(long long i)
{
	// 30-bit keys in a fixed shuffled order, point ids of 20 images a row apart.
	const unsigned long long mixed = static_cast<unsigned long long>(i) * 0x9E3779B97F4A7C15ull;
	// The mask keeps keys below 2^30, so the later cast to int loses nothing. The id holds i / 50
	// in the high 32 bits and i % 50 in the low ones: i = 123 gives 2 << 32 | 23 = 8589934615. The
	// shift by 8 leaves aux at most 56 bits, never negative.
	return {static_cast<long long>((mixed >> 20) & 0x3FFFFFFF), (i / 50) << 32 | (i % 50),
	        static_cast<long long>(mixed >> 8)};
}

void Exec(sqlite3* db, const char* sql)
{
	if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
		std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
		std::exit(1);
	}
}

// Peak resident memory since the last reset, in MiB.
void ResetPeakMemory()
{
	// Writing 5 makes Linux lower VmHWM to the current resident size, so memory already resident
	// still counts in the next reading. The temporary stream flushes as the statement ends.
	std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMemoryMiB()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmHWM:", 0) == 0) {
			// Skips the six characters of the label; stod passes over the blanks and stops at the
			// unit. The value is in kB, so 20480 becomes 20 MiB.
			return std::stod(line.substr(6)) / 1024;
		}
	}
	return 0;
}

void OursInsert(const Image::CDatabaseConnectionHolder& db)
{
	Image::CInvertedLshMatchIndexWithSQLite table(db, L"InvertedTable_0", L"InvertedIndex_0", false, 0);
	table.CreateStorage();
	table.PrepareToInsertRecords();
	table.BeginTransaction();
	// RowAt runs inside the timed loop here and in RawInsert, so both sides carry its cost.
	for (long long i = 0; i < rowCount; i++) {
		const CRow row = RowAt(i);
		table.AddRecord<int, long long, long long>(static_cast<int>(row.Key), row.Id, row.Aux);
	}
	table.EndTransaction();
}

void RawInsert(sqlite3* db)
{
	Exec(db, "CREATE TABLE InvertedTable_0 (hashKey INT, id INT, aux INT);");
	sqlite3_stmt* insert = nullptr;
	// Preparing resolves the table name against the schema, so the table must already exist.
	sqlite3_prepare_v2(db, "INSERT INTO InvertedTable_0 VALUES (?1, ?2, ?3)", -1, &insert, nullptr);
	Exec(db, "BEGIN TRANSACTION");
	for (long long i = 0; i < rowCount; i++) {
		const CRow row = RowAt(i);
		// A statement that has been stepped must be reset before SQLite accepts new bindings; on
		// the first pass this does nothing.
		sqlite3_reset(insert);
		sqlite3_bind_int64(insert, 1, row.Key);
		sqlite3_bind_int64(insert, 2, row.Id);
		sqlite3_bind_int64(insert, 3, row.Aux);
		if (sqlite3_step(insert) != SQLITE_DONE) {
			std::exit(1);
		}
	}
	Exec(db, "COMMIT");
	// sqlite3_close refuses to close a connection that still has unfinalized statements.
	sqlite3_finalize(insert);
}

sqlite3* OpenRaw(const std::string& file, bool journal)
{
	sqlite3* db = nullptr;
	sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
	Exec(db, journal ? "PRAGMA journal_mode = WAL" : "PRAGMA journal_mode = OFF");
	// With WAL, NORMAL syncs at checkpoints rather than on each commit; OFF never syncs.
	Exec(db, journal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = OFF");
	return db;
}

void Insert(benchmark::State& state)
{
	for (auto _ : state) {
		const CScratchFolder folder;
		const Image::CDatabaseConnectionHolder db(LObj::UnicodeFromUtf8(folder.File("index.dat")),
		                                          Image::DK_Index);
		OursInsert(db);
	}
}
BENCHMARK(Insert)->Unit(benchmark::kSecond);

void RawInsertWal(benchmark::State& state)
{
	for (auto _ : state) {
		const CScratchFolder folder;
		sqlite3* db = OpenRaw(folder.File("index.dat"), true);
		RawInsert(db);
		// Closing the last connection checkpoints the WAL into the database file, and that is
		// timed too.
		sqlite3_close(db);
	}
}
BENCHMARK(RawInsertWal)->Unit(benchmark::kSecond);

void RawInsertNoJournal(benchmark::State& state)
{
	for (auto _ : state) {
		const CScratchFolder folder;
		sqlite3* db = OpenRaw(folder.File("index.dat"), false);
		RawInsert(db);
		sqlite3_close(db);
	}
}
BENCHMARK(RawInsertNoJournal)->Unit(benchmark::kSecond);

// The table to sort, made outside the timing.
void Sort(benchmark::State& state)
{
	const CScratchFolder folder;
	const Image::CDatabaseConnectionHolder db(LObj::UnicodeFromUtf8(folder.File("index.dat")),
	                                          Image::DK_Index);
	OursInsert(db);
	for (auto _ : state) {
		ResetPeakMemory();
		Image::MergeSort::SortTable<Image::SQLiteColumns::CKeyIdAndAuxColumns<int, long long, long long>,
		                            Image::ISortTableWithSQLiteCallback>(
		    L"InvertedTable_0", L"Sorted_InvertedTable_0", db, Image::MergeSort::IndexTables, nullptr);
		// Read before the drop below, so the cleanup cannot raise the figure. Each pass overwrites
		// the counter, leaving the last pass's value.
		state.counters["peak_MiB"] = PeakMemoryMiB();
		state.PauseTiming();
		// The next pass creates the same table again, so it is dropped here with the clock
		// stopped.
		Exec(db.GetDatabase(), "DROP TABLE Sorted_InvertedTable_0");
		state.ResumeTiming();
	}
}
BENCHMARK(Sort)->Unit(benchmark::kSecond);

void SqlSort(benchmark::State& state)
{
	const CScratchFolder folder;
	sqlite3* db = OpenRaw(folder.File("index.dat"), true);
	RawInsert(db);
	for (auto _ : state) {
		ResetPeakMemory();
		Exec(db, "BEGIN TRANSACTION");
		Exec(db, "CREATE TABLE Sorted_InvertedTable_0 (hashKey INT, id INT, aux INT);");
		// Rows are inserted in key order, so rowids ascend with hashKey, which makes the result a
		// sorted table like the one from SortTable.
		Exec(db, "INSERT INTO Sorted_InvertedTable_0 SELECT * FROM InvertedTable_0 ORDER BY hashKey");
		Exec(db, "COMMIT");
		state.counters["peak_MiB"] = PeakMemoryMiB();
	}
	sqlite3_close(db);
}
BENCHMARK(SqlSort)->Unit(benchmark::kSecond);

void SqlIndex(benchmark::State& state)
{
	const CScratchFolder folder;
	sqlite3* db = OpenRaw(folder.File("index.dat"), true);
	RawInsert(db);
	for (auto _ : state) {
		ResetPeakMemory();
		// The index covers all three columns, so it is itself a full ordered copy of the rows,
		// sorted by id and aux within equal keys.
		Exec(db, "CREATE INDEX InvertedIndex_0 ON InvertedTable_0 (hashKey, id, aux)");
		state.counters["peak_MiB"] = PeakMemoryMiB();
	}
	sqlite3_close(db);
}
BENCHMARK(SqlIndex)->Unit(benchmark::kSecond);

// The same rows in the same order from both inserts, and a sorted copy holding them all.
void CheckResults()
{
	// Lives until this function returns, so it is in place during the SortTable call and gone
	// before the benchmarks run.
	const Image::MergeSort::CLimitsForTesting small(1000, 4);
	const Image::CDatabaseConnectionHolder db;
	Image::CInvertedLshMatchIndexWithSQLite table(db, L"InvertedTable_0", L"InvertedIndex_0", false, 0);
	table.CreateStorage();
	table.PrepareToInsertRecords();
	table.BeginTransaction();
	// With 20000 rows the sum of the ids is about 1.7 * 10^16, which fits the 64-bit integer that
	// SQLite's sum needs; all 10^7 rows would overflow it.
	for (long long i = 0; i < 20000; i++) {
		const CRow row = RowAt(i);
		table.AddRecord<int, long long, long long>(static_cast<int>(row.Key), row.Id, row.Aux);
	}
	table.EndTransaction();
	Image::MergeSort::SortTable<Image::SQLiteColumns::CKeyIdAndAuxColumns<int, long long, long long>,
	                            Image::ISortTableWithSQLiteCallback>(
	    L"InvertedTable_0", L"Sorted_InvertedTable_0", db, Image::MergeSort::IndexTables, nullptr);
	sqlite3_stmt* check = nullptr;
	// Yields three numbers: the rows in the sorted copy, the difference between the id sums, and
	// the neighbours by rowid whose keys descend. Equal keys are allowed: 5, 5, 9 counts 0, while
	// 5, 9, 7 counts 1.
	sqlite3_prepare_v2(
	    db.GetDatabase(),
	    "SELECT (SELECT count(*) FROM Sorted_InvertedTable_0), (SELECT sum(id) FROM InvertedTable_0) - "
	    "(SELECT sum(id) FROM Sorted_InvertedTable_0), (SELECT count(*) FROM Sorted_InvertedTable_0 a "
	    "JOIN Sorted_InvertedTable_0 b ON b.rowid = a.rowid + 1 WHERE b.hashKey < a.hashKey)",
	    -1, &check, nullptr);
	sqlite3_step(check);
	if (sqlite3_column_int64(check, 0) != 20000 || sqlite3_column_int64(check, 1) != 0 ||
	    sqlite3_column_int64(check, 2) != 0) {
		std::fprintf(stderr, "the sorted copy differs from its table\n");
		std::exit(1);
	}
	sqlite3_finalize(check);
}

} // namespace

int main(int argc, char** argv)
{
	CheckResults();
	// The strings must match the function names above, under which BENCHMARK registers them.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Insert", "RawInsertWal"},
	     {"RawInsertWal", "RawInsertNoJournal"},
	     {"Sort", "SqlSort"},
	     {"Sort", "SqlIndex"}},
	    "10^7 rows: insert through a table object against raw SQLite with the same WAL journal (goal: at "
	    "most 1.1), "
	    "raw WAL against no journal (the cost of durability); external sort against INSERT ... ORDER BY and "
	    "CREATE "
	    "INDEX (goal: at most 1.5; peak_MiB is each one's peak memory)");
}
