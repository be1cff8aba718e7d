/*
 * Sorts SQLite tables by cutting the records into chunks, sorting each in memory, writing it to a
 * table and merging those tables in groups until one is left. SortTable feeds SortRecords from a
 * table reader; SortRecords uses writeTable for the chunks and mergeSortTables for the passes.
 * MergeTablesWithMatchedPoints runs a merge of its own that folds equal keys into one row. Both
 * merges read through CMergeInputs, and their bodies, like that of SortRecords, run inside
 * undoingOnFailure. Statements reading a table have to end before that table is dropped.
 */
#include "SQLiteMergeSort.h"

#include "SQLiteProgress.h"
#include "SQLiteTableNames.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace Image {

namespace {

std::atomic<int> chunkSizeInUse{MergeSort::DefaultChunkSize};
std::atomic<int> fanInInUse{MergeSort::DefaultFanIn};

// What a failed sort or merge undoes: the open transaction and the tables it made (never a table
// that existed before).
class CUndoOnFailure
{
public:
	explicit CUndoOnFailure(const CDatabaseConnectionHolder& db) : db(db) {}

	// Call it only once the create has succeeded: a name recorded earlier would let Run drop a
	// table that was there before.
	void Created(const LObj::CUnicodeString& name) { made.push_back(name); }
	// Rolls back first, then drops the recorded tables. IF EXISTS is needed because a merge may
	// have dropped a chunk table already and a name can be recorded twice. Each step swallows its
	// own error, so one failed drop does not stop the rest or replace the exception being handled.
	void Run() const noexcept
	{
		try {
			db.RollbackTransaction();
		} catch (const LObj::CException&) {
		}
		for (const LObj::CUnicodeString& name : made) {
			try {
				ExecuteCommand(FormatSql(L"DROP TABLE IF EXISTS %s", name), db.GetDatabase());
			} catch (const LObj::CException&) {
			}
		}
	}

private:
	const CDatabaseConnectionHolder& db;
	std::vector<LObj::CUnicodeString> made;
};

// Runs the work; on any failure undoes what it recorded and raises again. The work's own objects
// (statements, readers, writers) are gone by then.
// The same, ending the caller's pending statements first.
template <class TRelease, class TWork>
void undoingOnFailure(const CDatabaseConnectionHolder& db, const TRelease& release, TWork&& work)
{
	// Stands outside the try block so that the names recorded by the work are still there in the
	// handler.
	CUndoOnFailure undo(db);
	try {
		work(undo);
	} catch (...) {
		release();
		undo.Run();
		throw;
	}
}

template <class TWork> void undoingOnFailure(const CDatabaseConnectionHolder& db, TWork&& work)
{
	undoingOnFailure(
	    db, [] {}, work);
}

long long countRows(const CDatabaseConnectionHolder& db, const LObj::CUnicodeString& table)
{
	// An ungrouped count(*) yields one row even for an empty table, so any result but SQLITE_ROW
	// is an error.
	const CSqlStatementWrapper count(db.GetDatabase(), FormatSql(L"SELECT count(*) FROM %s;", table));
	if (sqlite3_step(count.GetStatement()) != SQLITE_ROW) {
		RaiseSQLiteError("step", db.GetDatabase());
	}
	return sqlite3_column_int64(count.GetStatement(), 0);
}

// Writes the records into the new table; the transaction brackets the writes.
template <class TColumns>
void writeTable(const std::vector<typename TColumns::CRecord>& records, const LObj::CUnicodeString& table,
                std::wstring_view createFormat, const CDatabaseConnectionHolder& db, CUndoOnFailure& undo)
{
	ExecuteCommand(FormatSql(createFormat, table), db.GetDatabase());
	// The create ran before BeginTransaction, so a rollback alone would not remove the table; the
	// recorded name does.
	undo.Created(table);
	CSqlStatementWrapper insert(db.GetDatabase(), FormatSql(MergeSort::InsertFormat, table));
	db.BeginTransaction();
	CCachedWriter<TColumns> writer(&insert);
	for (const auto& record : records) {
		writer.WriteNextRecord(record);
	}
	// Has to precede EndTransaction, so that the records the writer still holds are part of the
	// commit.
	writer.Flush();
	db.EndTransaction();
}

// The inputs of a merge, each with its reader and its current head.
template <class TColumns> class CMergeInputs
{
public:
	using CRecord = typename TColumns::CRecord;

	// Each reader keeps a plain pointer to its statement. The statements are held by unique_ptr so
	// that this address stays valid while the vector grows.
	CMergeInputs(const LObj::CArray<LObj::CUnicodeString>& tables, const CDatabaseConnectionHolder& db)
	{
		for (const LObj::CUnicodeString& table : tables) {
			statements.push_back(std::make_unique<CSqlStatementWrapper>(
			    db.GetDatabase(), FormatSql(MergeSort::SelectFormat, table)));
			readers.push_back(std::make_unique<CCachedReader<TColumns>>(statements.back().get()));
		}
		heads.resize(tables.Size());
		// All inputs start out needing a record, so the first Refill loads every head. Smallest
		// gives no meaningful answer before that.
		needsRecord.assign(tables.Size(), true);
		isFinished.assign(tables.Size(), false);
	}

	int Size() const { return static_cast<int>(heads.size()); }
	// Reads the next record of every input that needs one; returns how many were read.
	int Refill()
	{
		int read = 0;
		for (int i = 0; i < Size(); i++) {
			if (needsRecord[i]) {
				// An input that ends here is not consumed again by the merges, so its reader is
				// not asked for a record after the last one.
				isFinished[i] = !readers[i]->ReadNextRecord(heads[i]);
				needsRecord[i] = false;
				read += isFinished[i] ? 0 : 1;
			}
		}
		return read;
	}
	// The input with the smallest head, or -1 when every input is finished.
	int Smallest() const
	{
		// A linear scan over the unfinished heads. The comparison is strict, so the lowest index
		// wins a tie: heads 5, 3, 3 give input 1.
		int smallest = -1;
		for (int i = 0; i < Size(); i++) {
			if (!isFinished[i] && (smallest < 0 || IsBefore(heads[i], heads[smallest]))) {
				smallest = i;
			}
		}
		return smallest;
	}
	bool IsFinished(int i) const { return isFinished[i]; }
	// Meaningful only while the input is not finished; the merges test IsFinished or go through
	// Smallest first.
	const CRecord& Head(int i) const { return heads[i]; }
	// Only marks the head as used: the record stays readable until the next Refill overwrites it.
	void Consume(int i) { needsRecord[i] = true; }
	void Release()
	{
		// The readers go first because they point into the statements. Refill must not be called
		// after this.
		readers.clear();
		statements.clear();
	}

private:
	// Declared before the readers: members are destroyed in reverse order, so the readers end
	// while their statements still exist.
	std::vector<std::unique_ptr<CSqlStatementWrapper>> statements;
	std::vector<std::unique_ptr<CCachedReader<TColumns>>> readers;
	std::vector<CRecord> heads;
	std::vector<bool> needsRecord;
	std::vector<bool> isFinished;
};

void dropTables(const LObj::CArray<LObj::CUnicodeString>& tables, const CDatabaseConnectionHolder& db)
{
	for (const LObj::CUnicodeString& table : tables) {
		ExecuteCommand(FormatSql(L"DROP TABLE %s", table), db.GetDatabase());
	}
}

template <class TCallback> void reportRowsWritten(TCallback* callback, long long rows)
{
	if (callback != nullptr) {
		callback->OnSortTableRowsWritten(rows);
	}
}

} // namespace

namespace MergeSort {

int ChunkSize()
{
	return chunkSizeInUse.load();
}

int FanIn()
{
	return fanInInUse.load();
}

// The exchange stores the new limit and yields the old one in a single step, for the destructor to
// put back. Nested instances therefore have to end in reverse order.
CLimitsForTesting::CLimitsForTesting(int chunkSize, int fanIn)
    : previousChunkSize(chunkSizeInUse.exchange(chunkSize)), previousFanIn(fanInInUse.exchange(fanIn))
{
	// With a fan-in of 1 every group would hold a single table, and the passes in SortRecords
	// would never shrink the list.
	LOBJ_CHECK(chunkSize >= 1 && fanIn >= 2);
}

CLimitsForTesting::~CLimitsForTesting()
{
	chunkSizeInUse = previousChunkSize;
	fanInInUse = previousFanIn;
}

// Works in two phases: sorted chunk tables first, then merge passes over them. With 5 records, a
// known total, chunks of 2 and a fan-in of 2, the chunk tables hold 2, 2 and 1 rows. The first
// pass merges two of them into a table of 4 and carries the third over, and the second pass merges
// 4 and 1 into the output.
template <class TColumns, class TCallback>
void SortRecords(const std::function<bool(typename TColumns::CRecord&)>& next,
                 const std::function<void()>& release, long long total, long long expected,
                 const LObj::CUnicodeString& output, const CDatabaseConnectionHolder& db,
                 const CFamily& family, TCallback* callback)
{
	// Both limits are read once, so all chunks and passes of this sort agree even if the limits
	// change meanwhile.
	const int chunkSize = ChunkSize();
	const int fanIn = FanIn();
	undoingOnFailure(db, release, [&](CUndoOnFailure& undo) {
		long long rowsWritten = 0;
		LObj::CArray<LObj::CUnicodeString> tables;
		std::vector<typename TColumns::CRecord> chunk;
		// The estimate only sizes the buffer, at most one chunk of it; a wrong value costs memory
		// or reallocations but does not change the result.
		chunk.reserve(static_cast<size_t>(std::clamp<long long>(expected, 0, chunkSize)));
		bool isSourceDone = false;
		for (int number = 0;; number++) {
			chunk.clear();
			typename TColumns::CRecord record;
			// With a known total, the source is not asked for a record beyond it.
			while (static_cast<int>(chunk.size()) < chunkSize &&
			       (total < 0 || rowsWritten + static_cast<long long>(chunk.size()) < total)) {
				if (!next(record)) {
					isSourceDone = true;
					break;
				}
				chunk.push_back(record);
			}
			const bool isFull = static_cast<int>(chunk.size()) == chunkSize;
			// With an unknown total only a chunk that is not full proves the end: 4 records in
			// chunks of 2 give chunks of 2, 2 and 0. With the total known to be 4, the second
			// chunk is already the last.
			const bool isLast =
			    total < 0 ? !isFull
			              : isSourceDone || rowsWritten + static_cast<long long>(chunk.size()) == total;
			// std::sort is not stable, so records with equal order keys may change places within a
			// chunk.
			std::sort(chunk.begin(), chunk.end(),
			          [](const auto& a, const auto& b) { return IsBefore(a, b); });
			// Records that fit in the first chunk go straight into the output.
			const bool isOutput = isLast && number == 0;
			// Without any records the first chunk is also the last, so an empty output table is
			// still created.
			const LObj::CUnicodeString name = isOutput ? output : NumberedName(family.ChunkPrefix, number);
			// Each chunk is committed on its own. A later failure cannot roll it back, which is
			// why the undo list has to name every chunk table.
			writeTable<TColumns>(chunk, name, isOutput ? family.OutputCreate : family.TemporaryCreate, db,
			                     undo);
			rowsWritten += static_cast<long long>(chunk.size());
			reportRowsWritten(callback, rowsWritten);
			tables.Add(name);
			if (isLast) {
				break;
			}
		}
		LOBJ_CHECK(total < 0 || rowsWritten == total);
		release();
		// An empty last chunk adds a merge the estimate does not count: reports stop at the estimate.
		const long long limit = CalcMergeSortRowsToWrite(rowsWritten, chunkSize, fanIn);
		// Counts across all passes. Starting again at 0 in each pass could give a new table the
		// name of one of that pass's inputs.
		int merged = 0;
		while (tables.Size() > 1) {
			LObj::CArray<LObj::CUnicodeString> nextPass;
			for (int first = 0; first < tables.Size(); first += fanIn) {
				const int count = std::min(fanIn, tables.Size() - first);
				// A lone table is already sorted, so it moves on without being rewritten. It keeps
				// its place at the end, and so the order of the inputs, which decides between
				// equal keys, is preserved.
				if (count == 1) {
					nextPass.Add(tables[first]);
					continue;
				}
				LObj::CArray<LObj::CUnicodeString> group;
				for (int i = first; i < first + count; i++) {
					group.Add(tables[i]);
				}
				// At most fanIn tables form a single group, so this merge is the last one and
				// writes under the output's name with the output's create format, which for the
				// index tables is not a temporary one.
				const bool isOutput = tables.Size() <= fanIn;
				const LObj::CUnicodeString name =
				    isOutput ? output : NumberedName(family.MergedPrefix, merged++);
				mergeSortTables<TColumns>(group, name, db,
				                          isOutput ? family.OutputCreate : family.TemporaryCreate,
				                          InsertFormat, rowsWritten, callback, limit);
				// The undo list inside mergeSortTables ends with that call, so the table is
				// recorded again here in case a later merge fails.
				undo.Created(name);
				nextPass.Add(name);
			}
			tables = nextPass;
		}
		LOBJ_CHECK(tables.Size() == 1 && tables[0] == output);
	});
}

template <class TColumns, class TCallback>
void SortTable(const LObj::CUnicodeString& input, const LObj::CUnicodeString& output,
               const CDatabaseConnectionHolder& db, const CFamily& family, TCallback* callback)
{
	const long long expected = countRows(db, input);
	// Held by pointers so that the release function can end both early, the reader before the
	// statement it points to. It may run twice, after the chunks and again on a failure, and
	// resetting an empty pointer does nothing.
	auto select = std::make_unique<CSqlStatementWrapper>(db.GetDatabase(), FormatSql(SelectFormat, input));
	auto reader = std::make_unique<CCachedReader<TColumns>>(select.get());
	SortRecords<TColumns, TCallback>([&reader](auto& record) { return reader->ReadNextRecord(record); },
	                                 [&] {
		                                 reader.reset();
		                                 select.reset();
	                                 },
	                                 -1, expected, output, db, family, callback);
}

} // namespace MergeSort

// In each round, every input whose head has the smallest key writes that one record and moves on.
// Inputs with keys 1, 1, 2 and 1, 3 are written as 1 from the first, 1 from the second, 1 from the
// first, then 2 and 3.
template <class TColumns, class TCallback>
void mergeSortTables(const LObj::CArray<LObj::CUnicodeString>& inputs, const LObj::CUnicodeString& output,
                     const CDatabaseConnectionHolder& db, std::wstring_view createFormat,
                     std::wstring_view insertFormat, long long& rowsWritten, TCallback* callback,
                     long long reportLimit)
{
	LOBJ_CHECK(inputs.Size() >= 2);
	undoingOnFailure(db, [&](CUndoOnFailure& undo) {
		CMergeInputs<TColumns> heads(inputs, db);
		ExecuteCommand(FormatSql(createFormat, output), db.GetDatabase());
		undo.Created(output);
		CSqlStatementWrapper insert(db.GetDatabase(), FormatSql(insertFormat, output));
		CCachedWriter<TColumns> writer(&insert);
		// The count carries on over the chunks and all merges of one sort, so the first argument
		// builds on the current value and not on zero.
		CSQLiteProgress progress(
		    rowsWritten + MergeSort::ProgressStep, MergeSort::ProgressStep,
		    [callback](long long rows) { reportRowsWritten(callback, rows); }, reportLimit);
		db.BeginTransaction();
		for (;;) {
			heads.Refill();
			const int smallest = heads.Smallest();
			if (smallest < 0) {
				break;
			}
			const auto least = heads.Head(smallest);
			for (int i = 0; i < heads.Size(); i++) {
				if (!heads.IsFinished(i) && HasSameOrderKey(heads.Head(i), least)) {
					writer.WriteNextRecord(heads.Head(i));
					rowsWritten++;
					heads.Consume(i);
				}
			}
			if (callback != nullptr) {
				progress.Step(rowsWritten);
			}
		}
		writer.Flush();
		heads.Release();
		if (callback != nullptr) {
			progress.Final(rowsWritten);
		}
		db.EndTransaction();
	});
	// The inputs go only after the output is committed, so a merge that fails before then leaves
	// them in place.
	dropTables(inputs, db);
}

void SortTableWithMatchedPoints(const LObj::CUnicodeString& input, const LObj::CUnicodeString& output,
                                const CDatabaseConnectionHolder& db, int tableIndex,
                                IMergeTablesWithSQLiteCallback* callback)
{
	if (callback != nullptr) {
		callback->OnStartSortingTable(tableIndex, MergeSort::ChunkSize(), MergeSort::FanIn());
	}
	MergeSort::SortTable<SQLiteColumns::CTwoIdsAndWeightColumns>(input, output, db, MergeSort::MatchTables,
	                                                             callback);
}

// Writes one row for each round of equal heads: a pair with weight 30 in one input and 10 in
// another becomes a single row of weight 10. Each input must hold a pair at most once, because a
// round takes one record per input and a repeat would come out as a second row in the next round.
void MergeTablesWithMatchedPoints(const LObj::CArray<LObj::CUnicodeString>& inputs,
                                  const LObj::CUnicodeString& output, const CDatabaseConnectionHolder& db,
                                  IMergeTablesWithSQLiteCallback* callback)
{
	LOBJ_CHECK(inputs.Size() >= 2);
	using CColumns = SQLiteColumns::CTwoIdsAndWeightColumns;
	undoingOnFailure(db, [&](CUndoOnFailure& undo) {
		CMergeInputs<CColumns> heads(inputs, db);
		ExecuteCommand(FormatSql(MergeSort::MatchTables.OutputCreate, output), db.GetDatabase());
		undo.Created(output);
		CSqlStatementWrapper insert(db.GetDatabase(), FormatSql(MergeSort::InsertFormat, output));
		CCachedWriter<CColumns> writer(&insert);
		long long rowsRead = 0;
		// The lambda uses the callback unchecked, so Step and Final may be called only behind the
		// null tests below.
		CSQLiteProgress progress(0, MergeSort::ProgressStep,
		                         [callback](long long rows) { callback->OnMergeRowsRead(rows); });
		db.BeginTransaction();
		for (;;) {
			// Counts records read, not rows written: folded pairs count once for each input they
			// came from, and the final figure is the sum of the input sizes.
			rowsRead += heads.Refill();
			const int smallest = heads.Smallest();
			if (smallest < 0) {
				break;
			}
			// A copy, since its weight is lowered during the scan while the heads stay as they
			// were read.
			CTwoIdsAndWeight least = heads.Head(smallest);
			// The largest id marks a missing head: no stored pair may carry it.
			LOBJ_CHECK(least.ThisPointId != LLONG_MAX);
			for (int i = 0; i < heads.Size(); i++) {
				if (!heads.IsFinished(i) && HasSameOrderKey(heads.Head(i), least)) {
					least.Weight = std::min(least.Weight, heads.Head(i).Weight);
					heads.Consume(i);
				}
			}
			writer.WriteNextRecord(least);
			if (callback != nullptr) {
				progress.Step(rowsRead);
			}
		}
		writer.Flush();
		heads.Release();
		db.EndTransaction();
		if (callback != nullptr) {
			progress.Final(rowsRead);
		}
	});
	dropTables(inputs, db);
}

// Replays the passes on table sizes alone. For 7 rows, chunks of 2 and a fan-in of 3, the sizes
// are 2, 2, 2 and 1: the chunks write 7 rows, the first pass 6 with the lone table carried over,
// and the second pass 7, which makes 20.
long long CalcMergeSortRowsToWrite(long long rows, int chunkSize, int fanIn)
{
	// Rows that fit in one chunk go straight into the output and are written once.
	if (rows <= 0 || (rows + chunkSize - 1) / chunkSize <= 1) {
		return rows;
	}
	LOBJ_CHECK(chunkSize >= 1 && fanIn >= 2);
	long long written = rows;
	std::vector<long long> sizes(static_cast<size_t>(rows / chunkSize), chunkSize);
	if (rows % chunkSize != 0) {
		sizes.push_back(rows % chunkSize);
	}
	while (sizes.size() > 1) {
		std::vector<long long> groups;
		for (size_t first = 0; first < sizes.size(); first += static_cast<size_t>(fanIn)) {
			const size_t last = std::min(sizes.size(), first + static_cast<size_t>(fanIn));
			long long sum = 0;
			for (size_t i = first; i < last; i++) {
				sum += sizes[i];
			}
			// Must stay in step with the grouping in SortRecords, which also carries a lone table
			// over without writing it; the result caps the progress reports there.
			if (last - first >= 2) {
				written += sum;
			}
			groups.push_back(sum);
		}
		sizes = groups;
	}
	return written;
}

// The families' instances.
#define IMAGE_SQLITE_SORT_INSTANCES(Columns, Callback)                                                       \
	template void mergeSortTables<Columns, Callback>(const LObj::CArray<LObj::CUnicodeString>&,              \
	                                                 const LObj::CUnicodeString&,                            \
	                                                 const CDatabaseConnectionHolder&, std::wstring_view,    \
	                                                 std::wstring_view, long long&, Callback*, long long);   \
	template void MergeSort::SortRecords<Columns, Callback>(                                                 \
	    const std::function<bool(Columns::CRecord&)>&, const std::function<void()>&, long long, long long,   \
	    const LObj::CUnicodeString&, const CDatabaseConnectionHolder&, const MergeSort::CFamily&,            \
	    Callback*);                                                                                          \
	template void MergeSort::SortTable<Columns, Callback>(                                                   \
	    const LObj::CUnicodeString&, const LObj::CUnicodeString&, const CDatabaseConnectionHolder&,          \
	    const MergeSort::CFamily&, Callback*);

using CKeyIdAndAux32x32 = SQLiteColumns::CKeyIdAndAuxColumns<int, long long, int>;
using CKeyIdAndAux32x64 = SQLiteColumns::CKeyIdAndAuxColumns<int, long long, long long>;
using CKeyIdAndAux64x32 = SQLiteColumns::CKeyIdAndAuxColumns<long long, long long, int>;
using CKeyIdAndAux64x64 = SQLiteColumns::CKeyIdAndAuxColumns<long long, long long, long long>;
// The template bodies are visible only in this source file, so a new pairing of columns and
// callback needs its own line here, or its users will not link.
IMAGE_SQLITE_SORT_INSTANCES(CKeyIdAndAux32x32, ISortTableWithSQLiteCallback)
IMAGE_SQLITE_SORT_INSTANCES(CKeyIdAndAux32x64, ISortTableWithSQLiteCallback)
IMAGE_SQLITE_SORT_INSTANCES(CKeyIdAndAux64x32, ISortTableWithSQLiteCallback)
IMAGE_SQLITE_SORT_INSTANCES(CKeyIdAndAux64x64, ISortTableWithSQLiteCallback)
IMAGE_SQLITE_SORT_INSTANCES(SQLiteColumns::CTwoIdsAndWeightColumns, IMergeTablesWithSQLiteCallback)
IMAGE_SQLITE_SORT_INSTANCES(SQLiteColumns::CPackedIdsAndWeightColumns, ISortTableWithSQLiteCallback)

} // namespace Image
