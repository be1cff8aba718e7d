#pragma once
// External merge sort of SQLite tables larger than memory: the input is cut into chunks that are
// sorted in memory and written to temporary tables, and the chunk tables are merged k-way in passes
// until one table, the output, remains. Three families use it: the index tables by hash key, the
// per-key match tables by point-id pair, the matched pairs by image pair.
//
// A sort or merge that fails rolls its (flat) transaction back and drops the tables it made; the
// input stays as it was.

#include "SQLiteRecords.h"
#include "SQLiteWrapper.h"

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <climits>
#include <functional>
#include <string_view>

namespace Image {

// Progress of a sort of one table.
class ISortTableWithSQLiteCallback : public virtual LObj::IObject
{
public:
	// The rows to sort, the chunk size and the fan-in.
	virtual void OnStartSortingTable(long long rows, int chunkSize, int fanIn) = 0;
	// The rows this sort has written so far.
	virtual void OnSortTableRowsWritten(long long rows) const = 0;
};

// Progress of the sorts of the per-key match tables and of their final merge.
class IMergeTablesWithSQLiteCallback : public virtual LObj::IObject
{
public:
	// The table's 0-based index, the chunk size and the fan-in.
	virtual void OnStartSortingTable(int tableIndex, int chunkSize, int fanIn) = 0;
	// The rows the sort of this table has written so far.
	virtual void OnSortTableRowsWritten(long long rows) const = 0;
	// The rows the final merge has read so far.
	virtual void OnMergeRowsRead(long long rows) const = 0;
};

namespace MergeSort {

// The 24-byte records that fit in 200 MiB, the tables one merge reads, and the rows between two
// progress reports.
inline constexpr int DefaultChunkSize = 8738133;
inline constexpr int DefaultFanIn = 30;
inline constexpr int ProgressStep = 100000;

// The chunk size and the fan-in in use (the defaults unless a test changed them).
int ChunkSize();
int FanIn();

// Makes the sorts of the calling process use other limits while it lives, so that tests run
// multi-pass sorts on a few rows.
class CLimitsForTesting
{
public:
	CLimitsForTesting(int chunkSize, int fanIn);
	~CLimitsForTesting();
	CLimitsForTesting(const CLimitsForTesting&) = delete;
	CLimitsForTesting& operator=(const CLimitsForTesting&) = delete;

private:
	int previousChunkSize;
	int previousFanIn;
};

// The table names and create statements of one sort family. The create formats take the table
// name for "%s".
struct CFamily
{
	std::wstring_view ChunkPrefix;
	std::wstring_view MergedPrefix;
	std::wstring_view TemporaryCreate;
	std::wstring_view OutputCreate;
};

inline constexpr CFamily IndexTables = {L"MergeSortKeyIdAndAuxTable_sorted_chunk_", L"sorted_merged_chunk_",
                                        L"CREATE TEMP TABLE %s (hashKey INT, id INT, aux INT);",
                                        L"CREATE TABLE %s (hashKey INT, id INT, aux INT);"};
inline constexpr CFamily MatchTables = {
    L"sorted_chunk_", L"sorted_merged_chunk_",
    L"CREATE TEMP TABLE %s (thisPointId INT, otherPointId INT, weight INT);",
    L"CREATE TEMP TABLE %s (thisPointId INT, otherPointId INT, weight INT);"};
inline constexpr CFamily ImagePairs = {L"MatchedImagesPairs_sorted_chunk_",
                                       L"MatchedImagesPairs_sorted_merged_chunk_",
                                       L"CREATE TEMP TABLE %s (imageIds INT, pointIds INT, weight INT);",
                                       L"CREATE TEMP TABLE %s (imageIds INT, pointIds INT, weight INT);"};

inline constexpr const wchar_t* InsertFormat = L"INSERT INTO %s VALUES (?1, ?2, ?3)";
inline constexpr const wchar_t* SelectFormat = L"SELECT * FROM %s";

// Sorts the input table into the new output table of the family (the input stays). The callback
// (null allowed) hears the rows written; the caller reports the start. Instances: the CKeyIdAndAux
// columns of the four key and auxiliary widths with ISortTableWithSQLiteCallback, the
// CTwoIdsAndWeight columns with IMergeTablesWithSQLiteCallback, the CPackedIdsAndWeight columns
// with ISortTableWithSQLiteCallback.
template <class TColumns, class TCallback>
void SortTable(const LObj::CUnicodeString& input, const LObj::CUnicodeString& output,
               const CDatabaseConnectionHolder& db, const CFamily& family, TCallback* callback);

// The same for the records a source yields (`next` answers false after the last one). With a
// known total (0 or more) the chunks stop after that many records (fewer is the internal error)
// and a first chunk that holds them all is the output; with an unknown one (-1), as for a table, a
// full chunk is always followed by another, possibly empty. The chunk buffer reserves room for
// `expected` records at most. `release` ends the source's pending statement (SQLite drops no table
// while one is pending): after the chunks, or before a failure is undone.
template <class TColumns, class TCallback>
void SortRecords(const std::function<bool(typename TColumns::CRecord&)>& next,
                 const std::function<void()>& release, long long total, long long expected,
                 const LObj::CUnicodeString& output, const CDatabaseConnectionHolder& db,
                 const CFamily& family, TCallback* callback);

} // namespace MergeSort

// Merges at least two sorted tables into the new output table (created with the create format,
// filled through the insert format) and drops them. Records of equal order keys are all kept, one
// input at a time in input order. `rowsWritten` counts on from its value; reports to the callback
// (null allowed) never pass `reportLimit`.
template <class TColumns, class TCallback>
void mergeSortTables(const LObj::CArray<LObj::CUnicodeString>& inputs, const LObj::CUnicodeString& output,
                     const CDatabaseConnectionHolder& db, std::wstring_view createFormat,
                     std::wstring_view insertFormat, long long& rowsWritten, TCallback* callback,
                     long long reportLimit = LLONG_MAX);

// Sorts the per-key match table `tableIndex` of the merge database into the new temporary output
// table by (this point id, other point id).
void SortTableWithMatchedPoints(const LObj::CUnicodeString& input, const LObj::CUnicodeString& output,
                                const CDatabaseConnectionHolder& db, int tableIndex,
                                IMergeTablesWithSQLiteCallback* callback);

// Merges at least two sorted match tables into one new temporary table holding every point-id pair
// once, with the smallest weight it has in any input, and drops the inputs.
void MergeTablesWithMatchedPoints(const LObj::CArray<LObj::CUnicodeString>& inputs,
                                  const LObj::CUnicodeString& output, const CDatabaseConnectionHolder& db,
                                  IMergeTablesWithSQLiteCallback* callback);

// The rows an external sort of `rows` rows writes in all, with the chunk size and the fan-in: the
// chunk phase writes every row, each merge of two or more tables their rows again.
long long CalcMergeSortRowsToWrite(long long rows, int chunkSize, int fanIn);

} // namespace Image
