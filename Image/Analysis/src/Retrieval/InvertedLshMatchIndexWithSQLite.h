#pragma once
// One LSH table of the SQLite-backed inverted LSH index: a table of (hashKey, id, aux) rows in an
// index database, with an optional B-tree index on all three columns. The object holds the names,
// whether the rows are in hash-key order, an upper bound of the row count and the insert
// statement; all tables of one index share one connection holder and so one flat transaction.

#include "SQLiteRecords.h"
#include "SQLiteWrapper.h"

#include <Image/InvertedLshMatchIndex.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// Progress of a scan of one table: the rows of this table read so far.
class IInvertedLshMatchIndexWithSQLiteCallback : public virtual LObj::IObject
{
public:
	virtual void OnRecordsProcessed(long long recordsProcessed) const = 0;
};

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

	// The matching operations. Each creates the match table `mergeTable` in the merge database and
	// writes into it (this point id, other point id, 100 x the key's idf weight, rounded) for every
	// pair of rows with equal keys that the matcher accepts (called with this table's auxiliary
	// value first); stop-listed keys are skipped. The caller holds the transactions. K and A are the
	// widths of keys and auxiliary values (int or long long), I the id's (long long).
	//
	// Look-ups of the other table's keys, in key order; both tables need their B-tree index.
	template <class K, class I, class A>
	void Search(const CInvertedLshMatchIndexWithSQLite& other,
	            const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	            const IIdfCalculatorForInvertedLshIndex* idf, const LObj::CUnicodeString& mergeTable,
	            const CDatabaseConnectionHolder& mergeDb) const;
	// Both tables read in key order (sorted, or through their B-tree index) and joined.
	template <class K, class I, class A>
	void Merge(const CInvertedLshMatchIndexWithSQLite& other,
	           const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	           const IIdfCalculatorForInvertedLshIndex* idf, const LObj::CUnicodeString& mergeTable,
	           const CDatabaseConnectionHolder& mergeDb,
	           const IInvertedLshMatchIndexWithSQLiteCallback* callback) const;
	// Pairs of this table's rows from different images, both directions.
	template <class K, class I, class A>
	void FindDuplicates(const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                    const IIdfCalculatorForInvertedLshIndex* idf, const LObj::CUnicodeString& mergeTable,
	                    const CDatabaseConnectionHolder& mergeDb,
	                    const IInvertedLshMatchIndexWithSQLiteCallback* callback) const;

	// The rows of one key. Empty is a state of its own, so that every key value, -1 included, can
	// be read by groups.
	class CReadCacheWithSameKeys
	{
	public:
		bool IsEmpty() const;
		// The internal error for an empty group.
		long long Key() const;
		const LObj::CArray<CIdAndAux>& Cache() const { return records; }
		// A new key (the internal error when it equals the current one); drops the records.
		void Reset(long long key);
		void Add(const CIdAndAux& record);
		void MakeEmpty();

	private:
		bool isEmpty = true;
		long long key = -1;
		LObj::CArray<CIdAndAux> records;
	};

	// Fills the group with the next key's rows of a reader in key order; `pending` is the first row
	// of the next key once read. True when more rows follow.
	template <class K, class I, class A>
	static bool readRecordsWithSameKeyToCache(CKeyIdAndAuxCachedReader<K, I, A>& reader,
	                                          CReadCacheWithSameKeys& group, bool& hasPending,
	                                          CKeyIdAndAux& pending);
	// Every record of `mine` with every record of `others`; the groups must share their key.
	void addMatchedItemsFromCache(const CReadCacheWithSameKeys& mine, const CReadCacheWithSameKeys& others,
	                              const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                              const IIdfCalculatorForInvertedLshIndex* idf,
	                              CTwoIdsAndWeightCachedWriter* writer) const;
	// Every ordered pair of the group's records from different images.
	void addMatchedDuplicateItemsFromCache(const CReadCacheWithSameKeys& group,
	                                       const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                                       const IIdfCalculatorForInvertedLshIndex* idf,
	                                       CTwoIdsAndWeightCachedWriter* writer) const;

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

	// The statement that reads this table in key order.
	LObj::CUnicodeString groupStatement() const;
	void zeroCounters() const;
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
