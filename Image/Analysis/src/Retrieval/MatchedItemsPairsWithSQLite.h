#pragma once
// The matched pairs a search of the SQLite-backed index leaves in a table of its merge database:
// streamed as the flat list, and sorted by image pair in the same database and walked group by
// group. The flat list owns the merge database (and deletes its file when it goes); the grouped
// view borrows it and keeps the flat list alive.

#include "SQLiteMergeSort.h"
#include "SQLiteWrapper.h"

#include <Image/MatchedItemsPairs.h>
#include <LObj/Array.h>
#include <LObj/Strings.h>

#include <memory>

namespace Image {

class CMatchedItemsPairsWithSQLite : public IMatchedItemsPairs
{
public:
	// Takes the connection holder; the table (thisPointId, otherPointId, weight) must be one of the
	// layer's names. An empty path is a database without a file.
	CMatchedItemsPairsWithSQLite(const LObj::CUnicodeString& databasePath, const LObj::CUnicodeString& table,
	                             const CDatabaseConnectionHolder* db);
	// Closes the database and deletes its file; failures are traced.
	~CMatchedItemsPairsWithSQLite() override;

	long long GetNumberOfMatchedPairs() const override { return count; }
	// (otherPointId, thisPointId, weight / 100): the query side first. The end marker after the last
	// row, and again on every later call until Reset.
	CMatchedItemsPair GetNextMatchedPair() override;
	void Reset() override;

	const CDatabaseConnectionHolder* DatabaseConnectionHolder() const;

private:
	LObj::CUnicodeString databasePath;
	LObj::CUnicodeString table;
	std::unique_ptr<const CDatabaseConnectionHolder> db;
	CSqlStatementWrapper select;
	long long count = 0;
	bool isAtEnd = false;
};

class CMatchedImagesPairsWithSQLite : public IMatchedItemsPairsGroupedByImage
{
public:
	// `pairs` must be a CMatchedItemsPairsWithSQLite; sorts its pairs by image pair into the
	// temporary table "MatchedImagesPairsTable" (a second view over the same list fails, the table
	// existing). The callback (null allowed) hears the sort.
	CMatchedImagesPairsWithSQLite(IMatchedItemsPairs* pairs, ISortTableWithSQLiteCallback* callback);
	// Drops the table; a failure is traced.
	~CMatchedImagesPairsWithSQLite() override;

	// Groups by query image, then index image.
	bool ResetToNextImagePair() override;
	void GetImageIds(int& imageIdInIndex, int& imageIdInQuery) const override;
	int GetNumberOfMatchedPoints() const override;
	void GetMatchedPoints(LObj::CArray<CMatchedPoints>& points) const override;
	void GetWeightedMatchedPoints(LObj::CArray<CWeightedMatchedPoints>& points) const override;
	void GetMatchedPointsPackedIds(LObj::CArray<CMatchedPackedPoints>& points) const override;
	long long GetTotalNumberOfDescriptors() const override { return total; }
	long long GetNumberOfAlreadyScannedDescriptors() const override { return rowsRead; }
	void Reset() override;

private:
	const CDatabaseConnectionHolder* db;
	LObj::CUnicodeString table = L"MatchedImagesPairsTable";
	LObj::CUnicodeString indexName = L"MatchedImagesPairsIndex";
	CSqlStatementWrapper select;
	LObj::CPtr<IMatchedItemsPairs> pairs;
	long long total = 0;
	long long rowsRead = 0;
	// The image pair of the current group (query image << 32 | index image), or none.
	bool hasCurrent = false;
	long long currentKey = -1;
	LObj::CArray<long long> pointPairs;
	LObj::CArray<double> weights;
	bool hasPending = false;
	CPackedIdsAndWeight pending;

	void fillAndMergeSort(ISortTableWithSQLiteCallback* callback);
	bool readRow(CPackedIdsAndWeight& row);
	void append(const CPackedIdsAndWeight& row);
};

} // namespace Image
