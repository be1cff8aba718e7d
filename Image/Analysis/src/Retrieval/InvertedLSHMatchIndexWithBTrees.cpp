/*
 * Stores an LSH index as one SQLite table per key and matches items table by table. Items are
 * added to all tables in one transaction; the tables can then be rewritten as sorted copies and
 * given a search index, which has to be dropped before more adding or sorting. A search writes one
 * result table per key into a separate merge database, then sorts and merges them into a single
 * one. For an index in a directory, a parameter file names the current tables, says whether they
 * are sorted and bounds their row count; its updates are ordered against the database changes so
 * that a killed process leaves a usable pair.
 */
#include "InvertedLSHMatchIndexWithBTrees.h"

#include "InvertedLshMatchIndexParams.h"
#include "MatchedItemsPairsWithSQLite.h"
#include "SQLiteTableNames.h"

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

namespace Image {

LOBJ_REGISTER_CLASS(CInvertedLSHMatchIndexWithBTrees, L"Image.Analysis.InvertedLshMatchIndexWithBTrees");

namespace {

// The merge databases of searches: "lsh_merge.dat", or "lsh_merge.N.dat" while that one is in use.
const LObj::CUnicodeString mergeFileStem = L"lsh_merge";
// Two prefixes take turns, so that a table already sorted can be sorted again into a table of
// another name.
constexpr std::wstring_view sortedPrefix = L"Sorted_";
constexpr std::wstring_view sortedPrefix2 = L"Sorted2_";

template <class... TArgs> LObj::CUnicodeString formatText(const wchar_t* pattern, TArgs... args)
{
	// The text must fit in 256 characters with its terminator; the callers format fixed words and
	// numbers only.
	wchar_t text[256];
	std::swprintf(text, 256, pattern, args...);
	return text;
}

void report(const IInvertedLshMatchIndexCallback* callback, double progress,
            const LObj::CUnicodeString& message)
{
	if (callback != nullptr) {
		callback->ReportMessage(progress, message);
	}
}

// rows / total, 1 when both are 0.
double fractionOf(long long done, long long total)
{
	if (total == 0) {
		LOBJ_CHECK(done <= 0);
		return 1;
	}
	return static_cast<double>(done) / static_cast<double>(total);
}

std::filesystem::path fsPath(const LObj::CUnicodeString& path)
{
	return std::filesystem::path(std::string(LObj::Utf8FromUnicode(path)));
}

// Table i's name as this index makes it: InvertedTable_i with an optional sorted prefix.
bool isTableNameOf(const LObj::CUnicodeString& name, int i)
{
	const LObj::CUnicodeString plain = NumberedName(L"InvertedTable_", i);
	return name == plain || name == LObj::CUnicodeString(sortedPrefix) + plain ||
	       name == LObj::CUnicodeString(sortedPrefix2) + plain;
}

} // namespace

LObj::CUnicodeString SortedTableName(const LObj::CUnicodeString& name)
{
	// InvertedTable_0 becomes Sorted_InvertedTable_0, then Sorted2_InvertedTable_0, then
	// Sorted_InvertedTable_0 again. Neither prefix begins with the other, so the order of the
	// tests does not matter.
	if (name.starts_with(sortedPrefix)) {
		return LObj::CUnicodeString(sortedPrefix2) + name.substr(sortedPrefix.size());
	}
	if (name.starts_with(sortedPrefix2)) {
		return LObj::CUnicodeString(sortedPrefix) + name.substr(sortedPrefix2.size());
	}
	return LObj::CUnicodeString(sortedPrefix) + name;
}

namespace {

// The sorted copy of the source; the source stays.
template <class K, class I, class A>
void sortedCopyOfKeyIdAndAuxTable(const CDatabaseConnectionHolder& db, const LObj::CUnicodeString& source,
                                  const LObj::CUnicodeString& destination, long long rows,
                                  ISortTableWithSQLiteCallback* callback)
{
	// The callback gets the sizes before the first row moves, because the number of rows a merge
	// sort writes depends on its chunk size and fan-in.
	if (callback != nullptr) {
		callback->OnStartSortingTable(rows, MergeSort::ChunkSize(), MergeSort::FanIn());
	}
	MergeSort::SortTable<SQLiteColumns::CKeyIdAndAuxColumns<K, I, A>, ISortTableWithSQLiteCallback>(
	    source, destination, db, MergeSort::IndexTables, callback);
}

} // namespace

// Sorts into the destination and drops the source at once. SortIndexTables uses the copying step
// alone, because it has to write the parameter file between the copy and the drop.
template <class K, class I, class A>
void MergeSortKeyIdAndAuxTable(const CDatabaseConnectionHolder& db, const LObj::CUnicodeString& source,
                               const LObj::CUnicodeString& destination, long long rows,
                               ISortTableWithSQLiteCallback* callback)
{
	sortedCopyOfKeyIdAndAuxTable<K, I, A>(db, source, destination, rows, callback);
	ExecuteCommand(FormatSql(L"DROP TABLE %s", source), db.GetDatabase());
}

// The template is defined in this file, so other files can link only to the instantiations listed
// here: keys of 32 or 64 bits with aux data of 32 or 64 bits, and point ids of 64 bits in each.
template void MergeSortKeyIdAndAuxTable<int, long long, int>(const CDatabaseConnectionHolder&,
                                                             const LObj::CUnicodeString&,
                                                             const LObj::CUnicodeString&, long long,
                                                             ISortTableWithSQLiteCallback*);
template void MergeSortKeyIdAndAuxTable<int, long long, long long>(const CDatabaseConnectionHolder&,
                                                                   const LObj::CUnicodeString&,
                                                                   const LObj::CUnicodeString&, long long,
                                                                   ISortTableWithSQLiteCallback*);
template void MergeSortKeyIdAndAuxTable<long long, long long, int>(const CDatabaseConnectionHolder&,
                                                                   const LObj::CUnicodeString&,
                                                                   const LObj::CUnicodeString&, long long,
                                                                   ISortTableWithSQLiteCallback*);
template void MergeSortKeyIdAndAuxTable<long long, long long, long long>(const CDatabaseConnectionHolder&,
                                                                         const LObj::CUnicodeString&,
                                                                         const LObj::CUnicodeString&,
                                                                         long long,
                                                                         ISortTableWithSQLiteCallback*);

CInvertedLSHMatchIndexWithBTrees::~CInvertedLSHMatchIndexWithBTrees()
{
	try {
		// Close may write the parameter file and fail. An exception must not leave a destructor,
		// so the failure is traced; the file on disk then still holds its earlier upper bound.
		Close();
	} catch (const LObj::CException& exception) {
		LObj::Trace(L"WARNING: exception in ~CInvertedLSHMatchIndexWithBTrees: %s", exception.what());
	}
}

void CInvertedLSHMatchIndexWithBTrees::takeParams(const IInvertedLshMatchIndexParams* newParams)
{
	LOBJ_CHECK(newParams != nullptr);
	LOBJ_CHECK(newParams->GetAuxDataBitsCount() >= 1 && newParams->GetAuxDataBitsCount() <= 64);
	params = newParams;
}

void CInvertedLSHMatchIndexWithBTrees::makeTables()
{
	// The table objects are built anew from the names, the sorted flag and the row count, so this
	// has to run after those are set. AddKeys calls it again once its rows end the sorted state.
	tables.clear();
	for (int i = 0; i < tableNames.Size(); i++) {
		tables.push_back(std::make_unique<CInvertedLshMatchIndexWithSQLite>(*db, tableNames[i], indexNames[i],
		                                                                    areTablesSorted, rows));
	}
	// New table objects have no insert statements yet.
	areInsertsPrepared = false;
}

void CInvertedLSHMatchIndexWithBTrees::Initialize(const IInvertedLshMatchIndexParams* newParams,
                                                  const LObj::CUnicodeString& path)
{
	// Close comes first because it may still write the previous index's row count, which needs the
	// old directory and table names.
	Close();
	takeParams(newParams);
	directory = path;
	if (!path.IsEmpty()) {
		// The parameter file goes first, so that no file ever names tables of a database being replaced.
		const LObj::CUnicodeString names[] = {paramsFileName, databaseFileName, databaseFileName + L"-wal",
		                                      databaseFileName + L"-shm"};
		// The write-ahead log and shared-memory files go together with the database, as SQLite
		// could take a left-over log for part of the new database of the same name.
		for (const LObj::CUnicodeString& name : names) {
			const LObj::CUnicodeString file = LObj::FileSystem::CombinePath(path, name);
			if (LObj::FileSystem::AccessFile(file)) {
				LObj::FileSystem::Remove(file);
			}
		}
		RemoveAbandonedScratchFiles(path, mergeFileStem);
		db = std::make_unique<CDatabaseConnectionHolder>(
		    LObj::FileSystem::CombinePath(path, databaseFileName), DK_Index);
		ExecuteCommand(L"PRAGMA application_id = " + std::to_wstring(ApplicationId), db->GetDatabase());
		ExecuteCommand(L"PRAGMA user_version = " + std::to_wstring(SchemaVersion), db->GetDatabase());
		// The stamp is in the file's header before anything else is.
		db->CheckpointWal();
	} else {
		// Without a path the index lives in a temporary database. The directory stays empty, and
		// that is what the later steps test before they touch a parameter file.
		db = std::make_unique<CDatabaseConnectionHolder>();
	}
	tableNames.DeleteAll();
	indexNames.DeleteAll();
	// One table and one index name per key, numbered from 0. readParamsFile accepts no other names
	// apart from the sorted forms of the table names.
	for (int i = 0; i < params->GetNumberOfKeys(); i++) {
		tableNames.Add(NumberedName(L"InvertedTable_", i));
		indexNames.Add(NumberedName(L"InvertedIndex_", i));
	}
	areTablesSorted = false;
	rows = 0;
	makeTables();
	beginTransaction();
	for (const auto& table : tables) {
		table->CreateStorage();
	}
	endTransaction();
	// Written after the tables are created and the transaction has ended, so the file does not
	// name tables that the database lacks.
	if (!directory.IsEmpty()) {
		writeParamsFile(rows);
	}
	// Set last: if a step above throws, the index counts as closed and Close writes no parameter
	// file for it.
	isOpen = true;
}

// Accepts a database only by its SQLite signature, application id and schema version. A foreign or
// unstamped file is a bad archive, while a newer schema gets the version error.
void CInvertedLSHMatchIndexWithBTrees::checkStamp() const
{
	// Read from the file's header, so that a refused file is not even opened by SQLite.
	const LObj::CUnicodeString file = LObj::FileSystem::CombinePath(directory, databaseFileName);
	LObj::CFile input(file, LObj::OF_ReadExisting);
	// 72 bytes reach just to the end of the application id, which occupies bytes 68 to 71.
	unsigned char header[72] = {};
	// The 16 bytes compared are the 15 characters of the signature and its terminating zero.
	const bool isDatabase = input.Read(header, sizeof(header)) == static_cast<int>(sizeof(header)) &&
	                        std::memcmp(header, "SQLite format 3", 16) == 0;
	// SQLite stores header numbers with the highest byte first. That byte is widened before the
	// shift, so a value of 0x80 or more does not turn the result negative; bytes 0, 0, 0, 2 give
	// 2.
	const auto bigEndian = [&header](int at) {
		return static_cast<long long>(header[at]) << 24 | header[at + 1] << 16 | header[at + 2] << 8 |
		       header[at + 3];
	};
	if (!isDatabase || bigEndian(68) != ApplicationId || bigEndian(60) < 1) {
		LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file);
	}
	if (bigEndian(60) > SchemaVersion) {
		LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE_VERSION, file);
	}
}

bool CInvertedLSHMatchIndexWithBTrees::Open(const IInvertedLshMatchIndexParams* newParams,
                                            const LObj::CUnicodeString& path)
{
	LOBJ_CHECK(!path.IsEmpty());
	Close();
	takeParams(newParams);
	directory = path;
	// Both files are needed. A missing one means that there is no index here, which is an answer
	// and not an error, and the index stays closed.
	if (!LObj::FileSystem::AccessFile(LObj::FileSystem::CombinePath(path, databaseFileName)) ||
	    !LObj::FileSystem::AccessFile(LObj::FileSystem::CombinePath(path, paramsFileName))) {
		return false;
	}
	checkStamp();
	db = std::make_unique<CDatabaseConnectionHolder>(LObj::FileSystem::CombinePath(path, databaseFileName),
	                                                 DK_Index);
	bool isRead = false;
	// The connection is given up on every failure, so that an index that did not open does not
	// keep the database file in use.
	try {
		isRead = readParamsFile();
	} catch (...) {
		db.reset();
		throw;
	}
	if (!isRead) {
		db.reset();
		return false;
	}
	makeTables();
	// Only an index that opens changes its folder: a sort killed half-way leaves the source of a
	// complete sorted copy, or a part of a copy, that the parameter file does not name.
	for (int i = 0; i < tableNames.Size(); i++) {
		const LObj::CUnicodeString plain = NumberedName(L"InvertedTable_", i);
		// These are the three names a table can have. If the file names Sorted_InvertedTable_0,
		// then InvertedTable_0 and Sorted2_InvertedTable_0 are dropped when they exist.
		for (const LObj::CUnicodeString& name :
		     {plain, SortedTableName(plain), SortedTableName(SortedTableName(plain))}) {
			if (name != tableNames[i]) {
				ExecuteCommand(FormatSql(L"DROP TABLE IF EXISTS %s", name), db->GetDatabase());
			}
		}
	}
	RemoveAbandonedScratchFiles(path, mergeFileStem);
	isOpen = true;
	return true;
}

// Reads the table names, the sorted flag and the row bound, and checks them against the open
// database. It returns false when the number of tables does not suit the parameters and raises an
// error for a damaged or newer file. The database connection must exist before the call.
bool CInvertedLSHMatchIndexWithBTrees::readParamsFile()
{
	const LObj::CUnicodeString file = LObj::FileSystem::CombinePath(directory, paramsFileName);
	LObj::CFile input(file, LObj::OF_ReadExisting);
	int32_t marker = -1;
	if (input.Read(&marker, sizeof(marker)) != sizeof(marker)) {
		LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file);
	}
	// The older form holds the names alone, from the start (a non-zero count first).
	if (marker != 0) {
		input.Seek(0, LObj::CBaseFile::SP_Begin);
	}
	LObj::CArchive in(&input, LObj::CArchive::load);
	int version = 0;
	if (marker == 0) {
		version = in.ReadSmallValue();
		if (version > 1) {
			LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE_VERSION, file);
		}
		if (version < 1) {
			LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file);
		}
	}
	LObj::CArray<LObj::CUnicodeString> storedTables;
	LObj::CArray<LObj::CUnicodeString> storedIndices;
	in >> storedTables >> storedIndices;
	// The two sizes have to agree before the loop below, which uses one index for both arrays.
	if (storedTables.Size() != params->GetNumberOfKeys() || storedTables.Size() != storedIndices.Size()) {
		return false;
	}
	// The names reach SQL text: only the names this index makes, of tables that exist as made.
	for (int i = 0; i < storedTables.Size(); i++) {
		if (!isTableNameOf(storedTables[i], i) || storedIndices[i] != NumberedName(L"InvertedIndex_", i)) {
			LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file);
		}
		// Preparing the statement is enough for SQLite to resolve the table and its three columns;
		// it is never stepped, so no row is read.
		sqlite3_stmt* probe = nullptr;
		const int prepared = sqlite3_prepare_v2(
		    db->GetDatabase(),
		    std::string(
		        LObj::Utf8FromUnicode(FormatSql(L"SELECT hashKey, id, aux FROM %s LIMIT 0", storedTables[i])))
		        .c_str(),
		    -1, &probe, nullptr);
		sqlite3_finalize(probe);
		// No such table or column: the file names what the database lacks.
		if (prepared == SQLITE_ERROR) {
			LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file);
		}
		// Other codes, such as a busy database, say nothing about the parameter file and are
		// raised as SQLite errors.
		if (prepared != SQLITE_OK) {
			RaiseSQLiteError("prepare", db->GetDatabase());
		}
	}
	tableNames = storedTables;
	indexNames = storedIndices;
	if (version == 1) {
		in >> areTablesSorted >> rows;
		if (rows < 0) {
			LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file);
		}
	} else {
		rows = -1;
	}
	// For the older form this keeps -1 while rows gets a real count below. The two then differ, so
	// Close rewrites the file in the newer form.
	rowsInFile = rows;
	sortedInFile = areTablesSorted;
	// Rows bounds every table, which searches rely on. The older form has no count: the largest table's
	// (its first table's, as the tables of one index hold as many rows unless keys were stop-listed).
	if (rows == -1) {
		rows = 0;
		for (const LObj::CUnicodeString& table : tableNames) {
			rows = std::max(rows, countRows(table));
		}
	}
	// This index only adds rows, so its row ids run from 1 without gaps: a span beyond the count
	// is a table that the file does not bound (found through two look-ups, without a scan).
	for (const LObj::CUnicodeString& table : tableNames) {
		// The maximum and minimum of an empty table are null, which coalesce turns into 0. A table
		// with row ids 1 to 500 spans 500 and is refused if the file counts only 400.
		const CSqlStatementWrapper span(
		    db->GetDatabase(), FormatSql(L"SELECT coalesce(max(rowid) - min(rowid) + 1, 0) FROM %s", table));
		if (sqlite3_step(span.GetStatement()) != SQLITE_ROW) {
			RaiseSQLiteError("step", db->GetDatabase());
		}
		if (sqlite3_column_int64(span.GetStatement(), 0) > rows) {
			LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, file, L"a table holds more rows than the file counts");
		}
	}
	return true;
}

// The claimed count may be higher than rows: AddKeys asks for room to grow, while the other
// callers pass the count itself. Readers rely on it only as an upper bound.
void CInvertedLSHMatchIndexWithBTrees::writeParamsFile(long long claimedRows)
{
	LOBJ_CHECK(!directory.IsEmpty());
	const LObj::CUnicodeString file = LObj::FileSystem::CombinePath(directory, paramsFileName);
	// The new file lies in the same folder as the old one, so the rename does not have to move
	// data between volumes.
	const LObj::CUnicodeString written = file + L".new";
	{
		LObj::CFile output(written, LObj::OF_CreateForWriting);
		LObj::CArchive archive(&output, LObj::CArchive::store);
		// The zero marks the newer form, as the older one starts with its non-zero number of table
		// names.
		archive << int32_t{0};
		archive.WriteSmallValue(1);
		archive << tableNames << indexNames << areTablesSorted << claimedRows;
		// The archive is closed before the file, and both before the rename, so that buffered data
		// is in the file when it takes the final name.
		archive.Close();
		output.Close();
	}
	// Replaced in one step: a reader sees the old file or the new one, never a part.
	std::filesystem::rename(fsPath(written), fsPath(file));
	// Updated only after the rename, so that a failed write leaves these two describing the file
	// that is still in place.
	rowsInFile = claimedRows;
	sortedInFile = areTablesSorted;
}

void CInvertedLSHMatchIndexWithBTrees::Close()
{
	// Everything is committed: the exact count replaces the bound with room that AddKeys wrote.
	if (isOpen && !directory.IsEmpty() && rowsInFile != rows) {
		writeParamsFile(rows);
	}
	// The table objects work on the connection, so they have to go before it.
	tables.clear();
	db.reset();
	isOpen = false;
}

// Counts the rows one by one inside SQLite, which takes long on a large table; readParamsFile
// needs it only for a file that has no count.
long long CInvertedLSHMatchIndexWithBTrees::countRows(const LObj::CUnicodeString& table) const
{
	const CSqlStatementWrapper count(db->GetDatabase(), FormatSql(L"SELECT count(*) FROM %s;", table));
	if (sqlite3_step(count.GetStatement()) != SQLITE_ROW) {
		RaiseSQLiteError("step", db->GetDatabase());
	}
	return sqlite3_column_int64(count.GetStatement(), 0);
}

void CInvertedLSHMatchIndexWithBTrees::beginTransaction() const
{
	for (const auto& table : tables) {
		table->BeginTransaction();
	}
}

void CInvertedLSHMatchIndexWithBTrees::endTransaction() const
{
	for (const auto& table : tables) {
		table->EndTransaction();
	}
}

// One table without its index is enough for false, so a build or drop that stopped half-way does
// not pass for a complete search index.
bool CInvertedLSHMatchIndexWithBTrees::HasSearchIndex() const
{
	LOBJ_CHECK(isOpen);
	for (const auto& table : tables) {
		if (!table->HasIndex()) {
			return false;
		}
	}
	return true;
}

void CInvertedLSHMatchIndexWithBTrees::BuildSearchIndex(const IInvertedLshMatchIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	const int n = static_cast<int>(tables.size());
	for (int j = 0; j < n; j++) {
		tables[static_cast<size_t>(j)]->BuildIndex();
		// Progress is reported after each finished table: with 4 tables it goes 25, 50, 75, 100.
		report(callback, (j + 1) * 100.0 / n, formatText(L"Table %i of %i", j + 1, n));
	}
}

void CInvertedLSHMatchIndexWithBTrees::DropSearchIndex(const IInvertedLshMatchIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	const int n = static_cast<int>(tables.size());
	for (int j = 0; j < n; j++) {
		tables[static_cast<size_t>(j)]->DropIndex();
		report(callback, (j + 1) * 100.0 / n, formatText(L"Table %i of %i", j + 1, n));
	}
}

// Replaces the tables one by one with sorted copies. For each table the order is copy, new name,
// parameter file, drop of the source; whichever step a process dies in, the file names a complete
// table, and Open drops the other one.
void CInvertedLSHMatchIndexWithBTrees::SortIndexTables(const IInvertedLshMatchIndexCallback* callback)
{
	LOBJ_CHECK(isOpen && !HasSearchIndex());
	const int n = static_cast<int>(tables.size());
	for (int j = 0; j < n; j++) {
		const LObj::CUnicodeString sorted = SortedTableName(tableNames[j]);
		LOBJ_CHECK(sorted != tableNames[j]);
		// The old table object goes first, because a statement it still holds could block the drop
		// of its table further down.
		tables[static_cast<size_t>(j)].reset();
		std::unique_ptr<CSortTableCallback> translator;
		if (callback != nullptr) {
			// Each table gets an equal slice of the progress: the second of 4 reports from 25 to
			// 50.
			translator = std::make_unique<CSortTableCallback>(
			    callback, formatText(L"Sorting table %i of %i. ", j + 1, n), j * 100.0 / n,
			    (j + 1) * 100.0 / n);
		}
		// A leftover of a sort that died half-way is no table of the index.
		ExecuteCommand(FormatSql(L"DROP TABLE IF EXISTS %s", sorted), db->GetDatabase());
		// The four functions have the same signature, so the column widths are chosen here once
		// and the call below stays the same.
		const auto sort = hasKeys32()
		                      ? (hasAux32() ? &sortedCopyOfKeyIdAndAuxTable<int, long long, int>
		                                    : &sortedCopyOfKeyIdAndAuxTable<int, long long, long long>)
		                      : (hasAux32() ? &sortedCopyOfKeyIdAndAuxTable<long long, long long, int>
		                                    : &sortedCopyOfKeyIdAndAuxTable<long long, long long, long long>);
		sort(*db, tableNames[j], sorted, rows, translator.get());
		const LObj::CUnicodeString source = tableNames[j];
		// The new name is stored before the parameter file is written, as that file is made from
		// tableNames.
		tableNames[j] = sorted;
		tables[static_cast<size_t>(j)] =
		    std::make_unique<CInvertedLshMatchIndexWithSQLite>(*db, sorted, indexNames[j], true, rows);
		// The file names the complete sorted copy before the source goes, so that a kill in between
		// loses nothing.
		if (!directory.IsEmpty()) {
			writeParamsFile(rows);
		}
		ExecuteCommand(FormatSql(L"DROP TABLE %s", source), db->GetDatabase());
		// Moves the copied rows from the write-ahead log into the database file after each table,
		// so that the log need not hold the copies of all tables together.
		db->CheckpointWal();
		report(callback, (j + 1) * 100.0 / n, formatText(L"Table %i of %i", j + 1, n));
	}
	// The table objects were replaced in the loop, so AddKeys has to prepare its inserts again.
	areInsertsPrepared = false;
	// Set after the last table, so that during a first sort the file does not claim order for
	// tables that are still waiting.
	areTablesSorted = true;
	if (!directory.IsEmpty()) {
		writeParamsFile(rows);
	}
}

// Files key j of every item in table j, all within one transaction: either the whole batch is
// stored or, after an exception, its rows are rolled back. The search index must be absent.
void CInvertedLSHMatchIndexWithBTrees::AddKeys(const LObj::CArray<CIdentifiedHashKeys>& items,
                                               IIdfCalculatorForInvertedLshIndex* idf)
{
	LOBJ_CHECK(isOpen && !HasSearchIndex());
	if (items.IsEmpty()) {
		return;
	}
	// The insert statements are kept from call to call and prepared again only after the table
	// objects were replaced.
	if (!areInsertsPrepared) {
		for (const auto& table : tables) {
			table->PrepareToInsertRecords();
		}
		areInsertsPrepared = true;
	}
	// Remembered here because the flag is cleared before the commit, while the table objects are
	// rebuilt after it.
	const bool wasSorted = areTablesSorted;
	beginTransaction();
	try {
		for (const CIdentifiedHashKeys& item : items) {
			const LObj::CArray<long long>& keys = item.Keys.Keys;
			// An item must bring one key for each table. The check is inside the try block, so an
			// item that fails it also undoes the rows of the items before it.
			LOBJ_CHECK(keys.Size() == static_cast<int>(tables.size()));
			for (int j = 0; j < keys.Size(); j++) {
				// A stop-listed key keeps the item out of this one table only. The tables can
				// therefore hold fewer rows than rows, which counts items.
				if (idf != nullptr && idf->IsInStopList(j, keys[j])) {
					continue;
				}
				CInvertedLshMatchIndexWithSQLite& table = *tables[static_cast<size_t>(j)];
				// The widths are fixed by the parameters for the whole index, so the casts narrow
				// every key and aux value in the same way; the packed point id keeps its 64 bits.
				if (hasKeys32()) {
					hasAux32()
					    ? table.AddRecord<int, long long, int>(static_cast<int>(keys[j]), item.PackedPointId,
					                                           static_cast<int>(item.AuxData))
					    : table.AddRecord<int, long long, long long>(static_cast<int>(keys[j]),
					                                                 item.PackedPointId, item.AuxData);
				} else {
					hasAux32() ? table.AddRecord<long long, long long, int>(keys[j], item.PackedPointId,
					                                                        static_cast<int>(item.AuxData))
					           : table.AddRecord<long long, long long, long long>(keys[j], item.PackedPointId,
					                                                              item.AuxData);
				}
			}
		}
		areTablesSorted = false;
		rows += items.Size();
		// Before the commit, whenever the file's count would no longer be an upper bound (or it claims
		// sorted tables): the count it gets leaves room for as many rows again, so that a bulk load
		// rewrites it a logarithmic number of times.
		if (!directory.IsEmpty() && (rows > rowsInFile || sortedInFile)) {
			// With 1,000,000 rows the file claims at least 2,000,000, and later calls leave it
			// alone until the index grows past that number.
			writeParamsFile(std::max(2 * rows, rows + MinimumRowsRoom));
		}
		endTransaction();
	} catch (...) {
		db->RollbackTransaction();
		throw;
	}
	// Sorted tables are sorted no more: their objects read them through the search index now.
	if (wasSorted) {
		makeTables();
	}
}

// Chooses where a search keeps its result tables and returns the path through the parameter; the
// path stays empty for a temporary database, which serves an index without a directory and forced
// look-ups.
std::unique_ptr<CDatabaseConnectionHolder>
CInvertedLSHMatchIndexWithBTrees::openMergeDatabase(LObj::CUnicodeString& path) const
{
	path.Empty();
	if (directory.IsEmpty() || (isStrategyForced && matchStrategy == MS_LookUp)) {
		return std::make_unique<CDatabaseConnectionHolder>();
	}
	// A file of its own: a live result of an earlier search keeps its database.
	path = LObj::FileSystem::CombinePath(directory, mergeFileStem + L".dat");
	// If lsh_merge.dat and lsh_merge.1.dat exist, the search gets lsh_merge.2.dat. Files abandoned
	// by dead processes are cleared when the index is opened or initialised.
	for (int number = 1; LObj::FileSystem::AccessFile(path); number++) {
		path = LObj::FileSystem::CombinePath(directory,
		                                     mergeFileStem + L"." + std::to_wstring(number) + L".dat");
	}
	return std::make_unique<CDatabaseConnectionHolder>(path, DK_Scratch);
}

LObj::CUnicodeString
CInvertedLSHMatchIndexWithBTrees::mergeTables(const LObj::CArray<LObj::CUnicodeString>& names,
                                              const CDatabaseConnectionHolder& mergeDb,
                                              IMergeTablesWithSQLiteCallback* callback) const
{
	LOBJ_CHECK(!names.IsEmpty());
	// The result of a single key is already the final table, so it is neither sorted nor copied.
	if (names.Size() == 1) {
		return names[0];
	}
	LObj::CArray<LObj::CUnicodeString> sorted;
	for (int i = 0; i < names.Size(); i++) {
		// Every table is sorted before the merge. The index i is passed along so that the callback
		// can tell which table the progress belongs to.
		sorted.Add(NumberedName(L"MergedTableSorted_", i));
		SortTableWithMatchedPoints(names[i], sorted.Last(), mergeDb, i, callback);
	}
	const LObj::CUnicodeString result = L"MergedTable_final";
	MergeTablesWithMatchedPoints(sorted, result, mergeDb, callback);
	return result;
}

// The common frame of both searches. It calls run once per key with the table, the name of the
// result table to write and the merge database, then merges what the runs wrote. The caller's run
// decides how a table is matched.
template <class TRun>
LObj::CPtr<IMatchedItemsPairs>
CInvertedLSHMatchIndexWithBTrees::search(const IInvertedLshMatchIndexCallback* callback,
                                         IIdfCalculatorForInvertedLshIndex* idf, TRun&& run) const
{
	LOBJ_CHECK(isOpen);
	const int keys = static_cast<int>(tables.size());
	// With several keys, matching takes 0 to 80 of the progress and merging 80 to 100. A single
	// key has nothing to merge, so matching gets the whole range.
	const double share = keys == 1 ? 100 : 80;
	// Skipped stop-listed keys leave table 0 with fewer rows than items: the count is an upper bound.
	LOBJ_CHECK(tables[0]->GetNumberOfRowsInTableUpperBound() <= rows);
	std::unique_ptr<CCallbackTranslator> translator;
	if (callback != nullptr) {
		translator = std::make_unique<CCallbackTranslator>(callback, keys, 0, share);
		translator->SetRecordsPerTable(rows);
	}
	LObj::CUnicodeString path;
	std::unique_ptr<CDatabaseConnectionHolder> mergeDb = openMergeDatabase(path);
	LObj::CArray<LObj::CUnicodeString> names;
	LObj::CArray<long long> written;
	// The index is read inside one transaction, and the result rows are written inside another on
	// the merge database, so that they are not committed one at a time.
	beginTransaction();
	mergeDb->BeginTransaction();
	for (int k = 0; k < keys; k++) {
		if (idf != nullptr) {
			// The calculator has to know the key before the run, because one object serves all
			// tables in turn.
			idf->SetKeyIndex(k);
		}
		if (translator != nullptr) {
			translator->SetCurrentTable(k);
		}
		names.Add(NumberedName(L"MergeTable_", k));
		const CInvertedLshMatchIndexWithSQLite& table = *tables[static_cast<size_t>(k)];
		run(k, table, names.Last(), *mergeDb, translator.get());
		long long comparisons = 0;
		long long rejected = 0;
		long long processed = 0;
		table.GetMatchCounters(comparisons, rejected, processed);
		LOBJ_CHECK(processed <= rows);
		// The rows a run wrote are its comparisons less the rejected ones: 500 comparisons with
		// 120 rejected leave 380. The merge progress is measured against these counts.
		written.Add(comparisons - rejected);
	}
	endTransaction();
	mergeDb->EndTransaction();
	std::unique_ptr<CMergeTablesCallbackTranslator> merging;
	if (callback != nullptr) {
		merging = std::make_unique<CMergeTablesCallbackTranslator>(callback, written, share, 100);
	}
	mergeDb->BeginTransaction();
	const LObj::CUnicodeString result = mergeTables(names, *mergeDb, merging.get());
	mergeDb->EndTransaction();
	report(callback, 100, L"");
	// The result takes over the connection together with the path, so the merge database outlives
	// this call and stays as long as the result needs it.
	return LObj::CPtr<IMatchedItemsPairs>(new CMatchedItemsPairsWithSQLite(path, result, mergeDb.release()));
}

// Decides for one pair of tables whether to look keys up or to merge. A look-up needs the search
// index on both sides and an other table smaller by the factor LookUpRowsRatio; a forced strategy
// skips both conditions. The row counts are upper bounds, so the comparison is an estimate.
bool CInvertedLSHMatchIndexWithBTrees::looksUp(const CInvertedLshMatchIndexWithSQLite& table,
                                               const CInvertedLshMatchIndexWithSQLite& other) const
{
	if (isStrategyForced) {
		return matchStrategy == MS_LookUp;
	}
	return other.GetNumberOfRowsInTableUpperBound() * LookUpRowsRatio <=
	           table.GetNumberOfRowsInTableUpperBound() &&
	       table.HasIndex() && other.HasIndex();
}

LObj::CPtr<IMatchedItemsPairs> CInvertedLSHMatchIndexWithBTrees::FindMatchedItems(
    const IInvertedLshMatchIndex* other, const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
    IIdfCalculatorForInvertedLshIndex* idf, const IInvertedLshMatchIndexCallback* callback) const
{
	const auto* otherIndex = dynamic_cast<const CInvertedLSHMatchIndexWithBTrees*>(other);
	LOBJ_CHECK(otherIndex != nullptr && otherIndex->isOpen && isOpen);
	// Equal parameters make key k mean the same in both indexes and give their columns the same
	// widths, so the widths of this index serve for both.
	LOBJ_CHECK(AreEqualLshParams(*params, *otherIndex->params));
	LOBJ_CHECK(auxMatcher != nullptr);
	const bool keys32 = hasKeys32();
	const bool aux32 = hasAux32();
	return search(
	    callback, idf,
	    [&](int k, const CInvertedLshMatchIndexWithSQLite& table, const LObj::CUnicodeString& name,
	        const CDatabaseConnectionHolder& mergeDb, CCallbackTranslator* translator) {
		    const CInvertedLshMatchIndexWithSQLite& with = *otherIndex->tables[static_cast<size_t>(k)];
		    // Chosen anew for each key, since stop-listed keys can give the tables of one index
		    // different sizes.
		    if (!looksUp(table, with)) {
			    keys32 ? (aux32 ? table.Merge<int, long long, int>(with, auxMatcher, idf, name, mergeDb,
			                                                       translator)
			                    : table.Merge<int, long long, long long>(with, auxMatcher, idf, name, mergeDb,
			                                                             translator))
			           : (aux32 ? table.Merge<long long, long long, int>(with, auxMatcher, idf, name, mergeDb,
			                                                             translator)
			                    : table.Merge<long long, long long, long long>(with, auxMatcher, idf, name,
			                                                                   mergeDb, translator));
		    } else {
			    // Search takes no progress object, so a look-up reports no record counts for its
			    // table.
			    keys32
			        ? (aux32 ? table.Search<int, long long, int>(with, auxMatcher, idf, name, mergeDb)
			                 : table.Search<int, long long, long long>(with, auxMatcher, idf, name, mergeDb))
			        : (aux32 ? table.Search<long long, long long, int>(with, auxMatcher, idf, name, mergeDb)
			                 : table.Search<long long, long long, long long>(with, auxMatcher, idf, name,
			                                                                 mergeDb));
		    }
	    });
}

// Matches each table against itself. With no second table to compare sizes with, there is no
// choice between look-up and merge here.
LObj::CPtr<IMatchedItemsPairs> CInvertedLSHMatchIndexWithBTrees::FindDuplicatesMatchedItems(
    const IAuxDataMatcherForInvertedLshIndex* auxMatcher, IIdfCalculatorForInvertedLshIndex* idf,
    const IInvertedLshMatchIndexCallback* callback) const
{
	LOBJ_CHECK(auxMatcher != nullptr);
	const bool keys32 = hasKeys32();
	const bool aux32 = hasAux32();
	return search(callback, idf,
	              [&](int, const CInvertedLshMatchIndexWithSQLite& table, const LObj::CUnicodeString& name,
	                  const CDatabaseConnectionHolder& mergeDb, CCallbackTranslator* translator) {
		              keys32 ? (aux32 ? table.FindDuplicates<int, long long, int>(auxMatcher, idf, name,
		                                                                          mergeDb, translator)
		                              : table.FindDuplicates<int, long long, long long>(auxMatcher, idf, name,
		                                                                                mergeDb, translator))
		                     : (aux32 ? table.FindDuplicates<long long, long long, int>(auxMatcher, idf, name,
		                                                                                mergeDb, translator)
		                              : table.FindDuplicates<long long, long long, long long>(
		                                    auxMatcher, idf, name, mergeDb, translator));
	              });
}

CInvertedLSHMatchIndexWithBTrees::CCallbackTranslator::CCallbackTranslator(
    const IInvertedLshMatchIndexCallback* callback, int tables, double start, double end)
    : callback(callback), tables(tables), start(start), end(end)
{
	LOBJ_CHECK(callback != nullptr && tables >= 1);
}

void CInvertedLSHMatchIndexWithBTrees::CCallbackTranslator::SetCurrentTable(int table)
{
	LOBJ_CHECK(table >= 0 && table < tables);
	current = table;
}

void CInvertedLSHMatchIndexWithBTrees::CCallbackTranslator::SetRecordsPerTable(long long records)
{
	LOBJ_CHECK(records >= 0);
	recordsPerTable = records;
}

// Maps the records of the current table to the caller's range. For table 1 of 4 (counted from 0),
// 50 of 200 records and a range of 0 to 80, the fraction is 0.25 + 0.25 × 0.25 = 0.3125 and the
// progress 25.
void CInvertedLSHMatchIndexWithBTrees::CCallbackTranslator::OnRecordsProcessed(long long records) const
{
	const double f0 = static_cast<double>(current) / tables;
	const double f1 = static_cast<double>(current + 1) / tables;
	double fraction = f0;
	// No records yet means the start of the table's share, which also avoids 0 / 0 for an empty
	// index. More records than expected give the end of the share and never go beyond it.
	if (records > 0) {
		fraction = recordsPerTable < records
		               ? f1
		               : f0 + static_cast<double>(records) / static_cast<double>(recordsPerTable) * (f1 - f0);
	}
	callback->ReportMessage(
	    start + (end - start) * fraction,
	    formatText(L"Table %i of %i, record %lld of %lld", current + 1, tables, records, recordsPerTable));
}

CInvertedLSHMatchIndexWithBTrees::CSortTableCallback::CSortTableCallback(
    const IInvertedLshMatchIndexCallback* callback, const LObj::CUnicodeString& stage, double start,
    double end)
    : callback(callback), stage(stage), start(start), end(end)
{
	LOBJ_CHECK(callback != nullptr);
}

void CInvertedLSHMatchIndexWithBTrees::CSortTableCallback::OnStartSortingTable(long long rowsToSort,
                                                                               int chunkSize, int fanIn)
{
	// Progress is measured in the rows that the whole merge sort is expected to write, not in the
	// rows of the table.
	rowsToWrite = CalcMergeSortRowsToWrite(rowsToSort, chunkSize, fanIn);
	callback->ReportMessage(start, L"");
}

void CInvertedLSHMatchIndexWithBTrees::CSortTableCallback::OnSortTableRowsWritten(long long written) const
{
	// Capped at 1, so that more rows written than planned do not carry the progress into the next
	// table's slice.
	const double fraction = std::min(1.0, fractionOf(written, rowsToWrite));
	callback->ReportMessage(start + (end - start) * fraction,
	                        stage + formatText(L"Sorting table: row %lld of %lld", written, rowsToWrite));
}

// Splits its range in two halves, sorting before mid and merging after it: for 80 to 100, sorting
// reports 80 to 90 and merging 90 to 100. The sum of the rows is what the merge is expected to
// read.
CInvertedLSHMatchIndexWithBTrees::CMergeTablesCallbackTranslator::CMergeTablesCallbackTranslator(
    const IInvertedLshMatchIndexCallback* callback, const LObj::CArray<long long>& rowsPerTable, double start,
    double end)
    : callback(callback), rowsPerTable(rowsPerTable), start(start), end(end), mid((start + end) / 2)
{
	LOBJ_CHECK(callback != nullptr && !rowsPerTable.IsEmpty());
	for (const long long count : rowsPerTable) {
		sum += count;
	}
}

void CInvertedLSHMatchIndexWithBTrees::CMergeTablesCallbackTranslator::OnStartSortingTable(int newTable,
                                                                                           int chunkSize,
                                                                                           int fanIn)
{
	LOBJ_CHECK(newTable >= 0 && newTable < rowsPerTable.Size());
	table = newTable;
	// The sorting half is shared equally among the tables, whatever their sizes. With 5 tables and
	// a half from 80 to 90 each gets 2, so the third runs from 84 to 86.
	const double slice = (mid - start) / rowsPerTable.Size();
	tableStart = start + table * slice;
	tableEnd = tableStart + slice;
	rowsToWrite = CalcMergeSortRowsToWrite(rowsPerTable[table], chunkSize, fanIn);
	callback->ReportMessage(tableStart,
	                        formatText(L"Started sorting table %i of %i", table + 1, rowsPerTable.Size()));
}

void CInvertedLSHMatchIndexWithBTrees::CMergeTablesCallbackTranslator::OnSortTableRowsWritten(
    long long written) const
{
	callback->ReportMessage(tableStart + (tableEnd - tableStart) * fractionOf(written, rowsToWrite),
	                        formatText(L"Sorting table %i of %i: row %lld of %lld", table + 1,
	                                   rowsPerTable.Size(), written, rowsToWrite));
}

void CInvertedLSHMatchIndexWithBTrees::CMergeTablesCallbackTranslator::OnMergeRowsRead(long long read) const
{
	// When no key gave a row, sum is 0 and fractionOf returns 1, so the progress goes straight to
	// the end.
	callback->ReportMessage(mid + (end - mid) * fractionOf(read, sum),
	                        formatText(L"Merged row %lld of %lld", read, sum));
}

} // namespace Image
