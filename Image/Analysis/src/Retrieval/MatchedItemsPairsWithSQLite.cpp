/*
 * Walks matched pairs stored in an SQLite table, flat or grouped by image pair. The flat list
 * steps through a select and removes the database file when destroyed. The grouped view takes over
 * the flat list's connection, repacks each pair into an image key and a point key, and has the
 * rows merge-sorted into a table of its own. It then reads that table in order, collecting rows
 * while the image key stays the same and holding the first row of the next group.
 */
#include "MatchedItemsPairsWithSQLite.h"

#include "SQLiteTableNames.h"

#include <LObj/Errors.h>
#include <LObj/FileSystem.h>
#include <LObj/Trace.h>

namespace Image {

namespace {

void traceException(const wchar_t* where, const LObj::CException& exception)
{
	LObj::Trace(L"WARNING: exception in %ls: %ls", where, LObj::UnicodeFromUtf8(exception.what()).Ptr());
}

} // namespace

CMatchedItemsPairsWithSQLite::CMatchedItemsPairsWithSQLite(const LObj::CUnicodeString& databasePath,
                                                           const LObj::CUnicodeString& table,
                                                           const CDatabaseConnectionHolder* holder)
    : databasePath(databasePath), table(table), db(holder)
{
	LOBJ_CHECK(db != nullptr);
	const CSqlStatementWrapper counter(db->GetDatabase(), FormatSql(L"SELECT count(*) FROM %s;", table));
	if (sqlite3_step(counter.GetStatement()) != SQLITE_ROW) {
		RaiseSQLiteError("step", db->GetDatabase());
	}
	// Counted once here; later changes to the table would not show in it.
	count = sqlite3_column_int64(counter.GetStatement(), 0);
	select.PrepareStatement(db->GetDatabase(), FormatSql(L"SELECT * FROM %s", table));
}

CMatchedItemsPairsWithSQLite::~CMatchedItemsPairsWithSQLite()
{
	// An exception leaving a destructor would end the program, so it is traced instead.
	try {
		// The order matters: an unfinished statement can keep SQLite from closing the connection,
		// and an open database file cannot be removed on every platform.
		select.Release();
		db.reset();
		if (!databasePath.IsEmpty() && LObj::FileSystem::AccessFile(databasePath)) {
			LObj::FileSystem::Remove(databasePath);
		}
	} catch (const LObj::CException& exception) {
		traceException(L"~CMatchedItemsPairsWithSQLite", exception);
	}
}

CMatchedItemsPair CMatchedItemsPairsWithSQLite::GetNextMatchedPair()
{
	// After the last row SQLite may start the statement over on the next step, so the flag is what
	// keeps the end marker coming.
	if (isAtEnd) {
		return {};
	}
	sqlite3_stmt* s = select.GetStatement();
	const int result = sqlite3_step(s);
	if (result == SQLITE_DONE) {
		isAtEnd = true;
		return {};
	}
	if (result != SQLITE_ROW) {
		RaiseSQLiteError("step", db->GetDatabase());
	}
	// Column 1 is passed ahead of column 0. The weight is stored in whole hundredths: 57 is read
	// as 0.57.
	return {sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 0),
	        static_cast<float>(sqlite3_column_int(s, 2)) / 100.f};
}

void CMatchedItemsPairsWithSQLite::Reset()
{
	SQLiteColumns::Reset(select.GetStatement());
	isAtEnd = false;
}

const CDatabaseConnectionHolder* CMatchedItemsPairsWithSQLite::DatabaseConnectionHolder() const
{
	// The grouped view builds its table through this same connection, where the flat table is
	// visible.
	LOBJ_CHECK(db != nullptr);
	return db.get();
}

CMatchedImagesPairsWithSQLite::CMatchedImagesPairsWithSQLite(IMatchedItemsPairs* flatPairs,
                                                             ISortTableWithSQLiteCallback* callback)
{
	const auto* flat = dynamic_cast<CMatchedItemsPairsWithSQLite*>(flatPairs);
	LOBJ_CHECK(flat != nullptr);
	db = flat->DatabaseConnectionHolder();
	pairs = flatPairs;
	// The flat list may have been partly read; the sort needs it from the first pair.
	pairs->Reset();
	fillAndMergeSort(callback);
	// Prepared only after the sort, because SQLite cannot compile a select on a table that does
	// not exist yet.
	select.PrepareStatement(db->GetDatabase(), FormatSql(L"SELECT * FROM %s", table));
}

CMatchedImagesPairsWithSQLite::~CMatchedImagesPairsWithSQLite()
{
	// SQLite refuses to drop a table while a select on it is still running.
	select.Release();
	try {
		ExecuteCommand(FormatSql(L"DROP TABLE %s", table), db->GetDatabase());
	} catch (const LObj::CException& exception) {
		traceException(L"~CMatchedImagesPairsWithSQLite", exception);
	}
}

void CMatchedImagesPairsWithSQLite::fillAndMergeSort(ISortTableWithSQLiteCallback* callback)
{
	total = pairs->GetNumberOfMatchedPairs();
	if (callback != nullptr) {
		callback->OnStartSortingTable(total, MergeSort::ChunkSize(), MergeSort::FanIn());
	}
	// The query side's halves go high, the index side's low.
	const auto next = [this](CPackedIdsAndWeight& row) {
		const CMatchedItemsPair pair = pairs->GetNextMatchedPair();
		if (pair.IsEndMarker()) {
			return false;
		}
		const auto first = static_cast<unsigned long long>(pair.FirstId);
		const auto second = static_cast<unsigned long long>(pair.SecondId);
		// For first 0x0000000200100203 and second 0x0000000500400105, ImageIds is
		// 0x0000000200000005 and PointIds is 0x0010020300400105. One comparison of ImageIds thus
		// tells whether two rows belong to the same image pair.
		row.ImageIds = static_cast<long long>((first & 0xFFFFFFFF00000000ull) | (second >> 32));
		row.PointIds = static_cast<long long>((first << 32) | (second & 0xFFFFFFFFull));
		// Stored as an integer that append divides by 100 again.
		row.Weight = StoredWeight(pair.Weight);
		return true;
	};
	// The flat list's statement stays pending after the last pair: the merges drop tables.
	MergeSort::SortRecords<SQLiteColumns::CPackedIdsAndWeightColumns, ISortTableWithSQLiteCallback>(
	    next, [this] { pairs->Reset(); }, total, total, table, *db, MergeSort::ImagePairs, callback);
}

bool CMatchedImagesPairsWithSQLite::readRow(CPackedIdsAndWeight& row)
{
	sqlite3_stmt* s = select.GetStatement();
	const int result = sqlite3_step(s);
	// No flag remembers the end here. ResetToNextImagePair avoids stepping on after the last group
	// by returning as soon as no row is held.
	if (result == SQLITE_DONE) {
		return false;
	}
	if (result != SQLITE_ROW) {
		RaiseSQLiteError("step", db->GetDatabase());
	}
	row = SQLiteColumns::CPackedIdsAndWeightColumns::Read(s);
	// Includes the row held for the next group, so the count can run one ahead of the rows handed
	// out.
	rowsRead++;
	return true;
}

void CMatchedImagesPairsWithSQLite::append(const CPackedIdsAndWeight& row)
{
	pointPairs.Add(row.PointIds);
	weights.Add(row.Weight / 100.0);
}

// With image keys 7, 7, 9 the first call collects two rows and holds the third, the second call
// returns that one alone, and the third returns false. An empty table gives false at once.
bool CMatchedImagesPairsWithSQLite::ResetToNextImagePair()
{
	pointPairs.DeleteAll();
	weights.DeleteAll();
	CPackedIdsAndWeight row;
	if (!hasCurrent) {
		if (!readRow(row)) {
			return false;
		}
	} else if (!hasPending) {
		return false;
	} else {
		row = pending;
	}
	// Stays set after the last group, so that later calls end at the check for a held row instead
	// of reading the table from its start.
	hasCurrent = true;
	currentKey = row.ImageIds;
	append(row);
	hasPending = false;
	while (readRow(row)) {
		// Rows of one image pair must be adjacent for this to find the whole group, which is what
		// the sort provides.
		if (row.ImageIds != currentKey) {
			pending = row;
			hasPending = true;
			break;
		}
		append(row);
	}
	return true;
}

void CMatchedImagesPairsWithSQLite::GetImageIds(int& imageIdInIndex, int& imageIdInQuery) const
{
	LOBJ_CHECK(hasCurrent);
	// Undoes the packing: the key 0x0000000200000005 gives index image 5 and query image 2. The
	// shift is done unsigned so that no sign bits move in.
	imageIdInIndex = static_cast<int>(currentKey & 0xFFFFFFFF);
	imageIdInQuery = static_cast<int>(static_cast<unsigned long long>(currentKey) >> 32);
}

int CMatchedImagesPairsWithSQLite::GetNumberOfMatchedPoints() const
{
	LOBJ_CHECK(!pointPairs.IsEmpty());
	return pointPairs.Size();
}

void CMatchedImagesPairsWithSQLite::GetMatchedPoints(LObj::CArray<CMatchedPoints>& points) const
{
	LOBJ_CHECK(!pointPairs.IsEmpty());
	points.SetSize(pointPairs.Size());
	for (int i = 0; i < pointPairs.Size(); i++) {
		// The index point is in the low half, the query point in the high half.
		const auto value = static_cast<unsigned long long>(pointPairs[i]);
		points[i].PointInIndex = PointFromPackedPoint(static_cast<uint32_t>(value));
		points[i].PointInQuery = PointFromPackedPoint(static_cast<uint32_t>(value >> 32));
	}
}

void CMatchedImagesPairsWithSQLite::GetWeightedMatchedPoints(
    LObj::CArray<CWeightedMatchedPoints>& points) const
{
	LOBJ_CHECK(!pointPairs.IsEmpty() && pointPairs.Size() == weights.Size());
	LObj::CArray<CMatchedPoints> plain;
	GetMatchedPoints(plain);
	points.SetSize(plain.Size());
	for (int i = 0; i < plain.Size(); i++) {
		// append adds a point pair and its weight together, so equal positions belong to one
		// match.
		points[i] = {plain[i].PointInIndex, plain[i].PointInQuery, weights[i]};
	}
}

void CMatchedImagesPairsWithSQLite::GetMatchedPointsPackedIds(
    LObj::CArray<CMatchedPackedPoints>& points) const
{
	LOBJ_CHECK(!pointPairs.IsEmpty());
	points.SetSize(pointPairs.Size());
	for (int i = 0; i < pointPairs.Size(); i++) {
		const auto value = static_cast<unsigned long long>(pointPairs[i]);
		points[i] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
	}
}

void CMatchedImagesPairsWithSQLite::Reset()
{
	// Only the reading starts over; the sorted table is kept and not built again.
	SQLiteColumns::Reset(select.GetStatement());
	hasCurrent = false;
	hasPending = false;
	currentKey = -1;
	rowsRead = 0;
	pointPairs.DeleteAll();
	weights.DeleteAll();
}

} // namespace Image
