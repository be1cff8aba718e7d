#pragma once
// One LSH table of the SQLite-backed inverted LSH index: a table of (hashKey, id, aux) rows in an
// index database, with an optional B-tree index on all three columns. The object holds the names,
// whether the rows are in hash-key order, an upper bound of the row count and the insert
// statement; all tables of one index share one connection holder and so one flat transaction.

#include "SQLiteRecords.h"
#include "SQLiteWrapper.h"

#include <LObj/Strings.h>

namespace Image {

class CInvertedLshMatchIndexWithSQLite
{
public:
	// Nothing touches the database. Names outside the layer's own are the internal error.
	CInvertedLshMatchIndexWithSQLite(const CDatabaseConnectionHolder& db,
	                                 const LObj::CUnicodeString& tableName,
	                                 const LObj::CUnicodeString& indexName, bool isDataSorted,
	                                 long long rows);

	void BeginTransaction() const { db->BeginTransaction(); }
	void EndTransaction() const { db->EndTransaction(); }

	void CreateStorage();
	// A second call is the internal error.
	void PrepareToInsertRecords();
	// One row; key and auxiliary value go in with the widths of K and A, the id as 64-bit.
	template <class K, class I, class A> void AddRecord(K key, I id, A aux);

	bool HasIndex() const;
	// Creates the B-tree index unless it exists.
	void BuildIndex() const;
	void DropIndex() const;

	const LObj::CUnicodeString& GetTableName() const { return tableName; }
	const LObj::CUnicodeString& GetIndexName() const { return indexName; }
	bool IsDataSorted() const { return isDataSorted; }
	long long GetNumberOfRowsInTableUpperBound() const { return rows; }
	void GetMatchCounters(long long& comparisons, long long& rejected, long long& processed) const;

	// Creates the match table (thisPointId, otherPointId, weight) in a merge database and prepares
	// its insert statement into `insert`.
	void prepareMergeTable(const LObj::CUnicodeString& name, const CDatabaseConnectionHolder& mergeDb,
	                       CSqlStatementWrapper& insert) const;

private:
	LObj::CUnicodeString tableName;
	LObj::CUnicodeString indexName;
	bool isDataSorted;
	long long rows;
	const CDatabaseConnectionHolder* db;
	CSqlStatementWrapper insertStatement;
	// Comparisons made, comparisons the auxiliary-data matcher rejected, records processed.
	mutable long long comparisons = 0;
	mutable long long rejected = 0;
	mutable long long processed = 0;
};

template <class K, class I, class A> void CInvertedLshMatchIndexWithSQLite::AddRecord(K key, I id, A aux)
{
	sqlite3_stmt* insert = insertStatement.GetStatement();
	LOBJ_CHECK(insert != nullptr);
	SQLiteColumns::Reset(insert);
	SQLiteColumns::BindParameter<K>(insert, 1, key);
	SQLiteColumns::BindParameter<long long>(insert, 2, id);
	SQLiteColumns::BindParameter<A>(insert, 3, aux);
	SQLiteColumns::StepDone(insert);
	rows++;
}

} // namespace Image
