#pragma once
// The SQLite-backed inverted LSH match index ("Image.Analysis.InvertedLshMatchIndexWithBTrees"): one
// (hashKey, id, aux) table per LSH key in one database, with an optional B-tree index per table (the
// search index), or with the tables rewritten in key order. A directory index keeps the database
// "inverted_lsh_index.dat" (WAL) and the parameter file "aux_inv.dat" there; an index without a
// directory lives in SQLite's private temporary database.
//
// The database is stamped with an application id and a schema version; Open refuses another
// application's database or a newer schema.

#include "InvertedLshMatchIndexWithSQLite.h"
#include "SQLiteMergeSort.h"

#include <Image/InvertedLshMatchIndex.h>
#include <LObj/Array.h>
#include <LObj/Strings.h>

#include <memory>
#include <vector>

namespace Image {

// Sorts the source table by key into the new destination table (created with CREATE TABLE) and
// drops the source. `rows` (the expected count) only serves the progress report.
template <class K, class I, class A>
void MergeSortKeyIdAndAuxTable(const CDatabaseConnectionHolder& db, const LObj::CUnicodeString& source,
                               const LObj::CUnicodeString& destination, long long rows,
                               ISortTableWithSQLiteCallback* callback);

// The name a table gets when it is sorted: the prefixes "Sorted_" and "Sorted2_" alternate.
LObj::CUnicodeString SortedTableName(const LObj::CUnicodeString& name);

class CInvertedLSHMatchIndexWithBTrees : public IInvertedLshMatchIndex
{
public:
	static constexpr int ApplicationId = 0x4C534849; // "LSHI"
	static constexpr int SchemaVersion = 1;

	CInvertedLSHMatchIndexWithBTrees() = default;
	~CInvertedLSHMatchIndexWithBTrees() override;

	void Initialize(const IInvertedLshMatchIndexParams* params, const LObj::CUnicodeString& path) override;
	bool Open(const IInvertedLshMatchIndexParams* params, const LObj::CUnicodeString& path) override;
	void Close() override;
	bool HasSearchIndex() const override;
	void BuildSearchIndex(const IInvertedLshMatchIndexCallback* callback) override;
	void DropSearchIndex(const IInvertedLshMatchIndexCallback* callback) override;
	bool AreIndexTablesSorted() const override { return areTablesSorted; }
	void SortIndexTables(const IInvertedLshMatchIndexCallback* callback) override;
	void AddKeys(const LObj::CArray<CIdentifiedHashKeys>& items,
	             IIdfCalculatorForInvertedLshIndex* idf) override;
	LObj::CPtr<IMatchedItemsPairs>
	FindMatchedItems(const IInvertedLshMatchIndex* other,
	                 const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                 IIdfCalculatorForInvertedLshIndex* idf,
	                 const IInvertedLshMatchIndexCallback* callback) const override;
	using IInvertedLshMatchIndex::FindMatchedItems;
	LObj::CPtr<IMatchedItemsPairs>
	FindDuplicatesMatchedItems(const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                           IIdfCalculatorForInvertedLshIndex* idf,
	                           const IInvertedLshMatchIndexCallback* callback) const override;

	// Forces one strategy on every table. Without it each table of FindMatchedItems looks the other
	// side's keys up when both tables have their B-tree index and the other side holds at most
	// 1/LookUpRowsRatio of this table's rows (a query image against a collection), and merges both
	// tables otherwise. Both give the same pairs.
	void SetMatchStrategy(TMatchStrategy strategy)
	{
		matchStrategy = strategy;
		isStrategyForced = true;
	}
	static constexpr long long LookUpRowsRatio = 64;
	// An upper bound of every table's rows: the number of items added, or, when the index is opened
	// after a process died while adding, the bound its parameter file held (at most about twice that).
	long long GetRowsCount() const { return rows; }

	// Progress of the per-table stage of a search: records of the current table mapped into
	// [start, end].
	class CCallbackTranslator : public IInvertedLshMatchIndexWithSQLiteCallback
	{
	public:
		CCallbackTranslator(const IInvertedLshMatchIndexCallback* callback, int tables, double start,
		                    double end);
		void SetCurrentTable(int table);
		void SetRecordsPerTable(long long records);
		void OnRecordsProcessed(long long records) const override;

	private:
		LObj::CPtr<const IInvertedLshMatchIndexCallback> callback;
		int tables;
		double start;
		double end;
		int current = 0;
		long long recordsPerTable = -1;
	};
	// Progress of one table's sort.
	class CSortTableCallback : public ISortTableWithSQLiteCallback
	{
	public:
		CSortTableCallback(const IInvertedLshMatchIndexCallback* callback, const LObj::CUnicodeString& stage,
		                   double start, double end);
		void OnStartSortingTable(long long rows, int chunkSize, int fanIn) override;
		void OnSortTableRowsWritten(long long rows) const override;

	private:
		LObj::CPtr<const IInvertedLshMatchIndexCallback> callback;
		LObj::CUnicodeString stage;
		double start;
		double end;
		long long rowsToWrite = 0;
	};
	// Progress of the merge stage of a search: the first half of [start, end] for the sorts of the
	// per-key match tables, in equal slices, the second half for their merge.
	class CMergeTablesCallbackTranslator : public IMergeTablesWithSQLiteCallback
	{
	public:
		CMergeTablesCallbackTranslator(const IInvertedLshMatchIndexCallback* callback,
		                               const LObj::CArray<long long>& rowsPerTable, double start, double end);
		void OnStartSortingTable(int table, int chunkSize, int fanIn) override;
		void OnSortTableRowsWritten(long long rows) const override;
		void OnMergeRowsRead(long long rows) const override;

	private:
		LObj::CPtr<const IInvertedLshMatchIndexCallback> callback;
		LObj::CArray<long long> rowsPerTable;
		long long sum = 0;
		double start;
		double end;
		double mid;
		int table = 0;
		double tableStart = 0;
		double tableEnd = 0;
		long long rowsToWrite = 0;
	};

private:
	LObj::CUnicodeString directory;
	LObj::CUnicodeString paramsFileName = L"aux_inv.dat";
	LObj::CUnicodeString databaseFileName = L"inverted_lsh_index.dat";
	bool isOpen = false;
	bool areInsertsPrepared = false;
	LObj::CPtr<const IInvertedLshMatchIndexParams> params;
	std::unique_ptr<CDatabaseConnectionHolder> db;
	LObj::CArray<LObj::CUnicodeString> tableNames;
	LObj::CArray<LObj::CUnicodeString> indexNames;
	std::vector<std::unique_ptr<CInvertedLshMatchIndexWithSQLite>> tables;
	int matchStrategy = MS_Merge;
	bool isStrategyForced = false;
	bool areTablesSorted = false;
	long long rows = 0;
	// What the parameter file holds: its row count (-1: none, the older form) and its sorted flag.
	long long rowsInFile = -1;
	bool sortedInFile = false;
	static constexpr long long MinimumRowsRoom = 1 << 16;

	void takeParams(const IInvertedLshMatchIndexParams* newParams);
	void makeTables();
	// Writes the file with the count given (an upper bound of every table's rows).
	void writeParamsFile(long long claimedRows);
	// False for a missing or unfitting file; archive errors raise.
	bool readParamsFile();
	void checkStamp() const;
	long long countRows(const LObj::CUnicodeString& table) const;
	void beginTransaction() const;
	void endTransaction() const;
	bool hasKeys32() const { return params->GetBitsPerKey() <= 32; }
	bool hasAux32() const { return params->GetAuxDataBitsCount() <= 32; }
	bool looksUp(const CInvertedLshMatchIndexWithSQLite& table,
	             const CInvertedLshMatchIndexWithSQLite& other) const;
	// The merge database of a search: a file of its own in the directory (merge strategy), else a
	// scratch database.
	std::unique_ptr<CDatabaseConnectionHolder> openMergeDatabase(LObj::CUnicodeString& path) const;
	template <class TRun>
	LObj::CPtr<IMatchedItemsPairs> search(const IInvertedLshMatchIndexCallback* callback,
	                                      IIdfCalculatorForInvertedLshIndex* idf, TRun&& run) const;
	LObj::CUnicodeString mergeTables(const LObj::CArray<LObj::CUnicodeString>& names,
	                                 const CDatabaseConnectionHolder& mergeDb,
	                                 IMergeTablesWithSQLiteCallback* callback) const;
};

} // namespace Image
