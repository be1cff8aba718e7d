// The matching operations of a per-key LSH table: look-ups of the other table's keys, a merge-join
// of both tables read in key order, and the cross-image pairs of the table with itself. Each writes
// the pairs the auxiliary-data matcher accepts, with the key's weight, into a new match table of
// the merge database.

#include "InvertedLshMatchIndexWithSQLite.h"

#include "SQLiteProgress.h"
#include "SQLiteTableNames.h"

#include <LObj/Errors.h>

namespace Image {

namespace {

constexpr long long progressStep = 100000;

// The weight of a key, or 0 with `skipped` set for a stop-listed one.
int keyWeight(const IIdfCalculatorForInvertedLshIndex* idf, long long key, bool& skipped)
{
	// The calculator is asked without a table index, so the caller must have selected this table's
	// beforehand.
	skipped = idf != nullptr && idf->IsInStopList(key);
	// Without a calculator every key weighs 1.0, stored as 100; an idf weight of 2.346 is stored
	// as 235.
	return skipped ? 0 : StoredWeight(idf != nullptr ? idf->GetIdfWeight(key) : 1.0f);
}

} // namespace

bool CInvertedLshMatchIndexWithSQLite::CReadCacheWithSameKeys::IsEmpty() const
{
	return isEmpty;
}

long long CInvertedLshMatchIndexWithSQLite::CReadCacheWithSameKeys::Key() const
{
	// After MakeEmpty the field holds -1, which is also a possible key, so it must not be read as
	// one.
	LOBJ_CHECK(!isEmpty);
	return key;
}

void CInvertedLshMatchIndexWithSQLite::CReadCacheWithSameKeys::Reset(long long newKey)
{
	// Two groups in a row with one key would mean that a group was split, and pairs across the two
	// halves would be lost.
	LOBJ_CHECK(isEmpty || newKey != key);
	key = newKey;
	isEmpty = false;
	records.DeleteAll();
}

void CInvertedLshMatchIndexWithSQLite::CReadCacheWithSameKeys::Add(const CIdAndAux& record)
{
	LOBJ_CHECK(!isEmpty);
	records.Add(record);
}

void CInvertedLshMatchIndexWithSQLite::CReadCacheWithSameKeys::MakeEmpty()
{
	isEmpty = true;
	key = -1;
	records.DeleteAll();
}

// Reads one row too far to notice the end of a group and parks that row in `pending` for the next
// call. For keys 4, 4, 7 the first call gives both rows of 4 and returns true; the second gives
// the row of 7 and returns false. The last group thus comes with false, so callers must look at
// the group before they stop. It is empty only when no row was left.
template <class K, class I, class A>
bool CInvertedLshMatchIndexWithSQLite::readRecordsWithSameKeyToCache(
    CKeyIdAndAuxCachedReader<K, I, A>& reader, CReadCacheWithSameKeys& group, bool& hasPending,
    CKeyIdAndAux& pending)
{
	group.MakeEmpty();
	if (hasPending) {
		// MakeEmpty has just run, so Reset accepts any key here.
		group.Reset(pending.HashKey);
		group.Add({pending.Id, pending.Aux});
		hasPending = false;
	}
	CKeyIdAndAux row;
	while (reader.ReadNextRecord(row)) {
		if (group.IsEmpty()) {
			group.Reset(row.HashKey);
		} else if (row.HashKey != group.Key()) {
			pending = row;
			hasPending = true;
			return true;
		}
		group.Add({row.Id, row.Aux});
	}
	return false;
}

LObj::CUnicodeString CInvertedLshMatchIndexWithSQLite::groupStatement() const
{
	if (isDataSorted) {
		// Rows are taken in the order the table yields them, so isDataSorted may be true only if
		// they were inserted in ascending key order. Keys 4, 7, 4 would form two groups of 4 and
		// break the join.
		return FormatSql(L"SELECT * FROM %s", tableName);
	}
	// Without the B-tree index SQLite would have to sort the whole table for the ORDER BY. The
	// different case of the column name does not matter to SQLite.
	LOBJ_CHECK(HasIndex());
	return FormatSql(L"SELECT * FROM %s ORDER BY hashkey", tableName);
}

void CInvertedLshMatchIndexWithSQLite::zeroCounters() const
{
	comparisons = 0;
	rejected = 0;
	processed = 0;
}

void CInvertedLshMatchIndexWithSQLite::addMatchedItemsFromCache(
    const CReadCacheWithSameKeys& mine, const CReadCacheWithSameKeys& others,
    const IAuxDataMatcherForInvertedLshIndex* auxMatcher, const IIdfCalculatorForInvertedLshIndex* idf,
    CTwoIdsAndWeightCachedWriter* writer) const
{
	// A single weight is looked up for the whole group, which is right only if both sides have the
	// same key.
	LOBJ_CHECK(!mine.IsEmpty() && !others.IsEmpty() && mine.Key() == others.Key());
	bool skipped = false;
	const int weight = keyWeight(idf, mine.Key(), skipped);
	if (skipped) {
		return;
	}
	for (const CIdAndAux& record : mine.Cache()) {
		for (const CIdAndAux& other : others.Cache()) {
			comparisons++;
			// The matcher is called without a null test, so callers have to supply one.
			if (auxMatcher->IsMatched(record.Aux, other.Aux)) {
				writer->WriteNextRecord({record.Id, other.Id, weight});
			} else {
				rejected++;
			}
		}
	}
}

// The matcher is asked for each direction separately, with the first record's value first, so it
// may accept (a, b) and reject (b, a). A key with a single row yields nothing.
void CInvertedLshMatchIndexWithSQLite::addMatchedDuplicateItemsFromCache(
    const CReadCacheWithSameKeys& group, const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
    const IIdfCalculatorForInvertedLshIndex* idf, CTwoIdsAndWeightCachedWriter* writer) const
{
	LOBJ_CHECK(!group.IsEmpty());
	bool skipped = false;
	const int weight = keyWeight(idf, group.Key(), skipped);
	if (skipped) {
		return;
	}
	const LObj::CArray<CIdAndAux>& records = group.Cache();
	for (int i = 0; i < records.Size(); i++) {
		for (int j = 0; j < records.Size(); j++) {
			// Pairs within one image are no duplicates.
			if (i == j || (records[i].Id >> 32) == (records[j].Id >> 32)) {
				continue;
			}
			// Pairs within an image are not counted: two rows of image 1 and one of image 2 make 4
			// comparisons, two in each direction.
			comparisons++;
			if (auxMatcher->IsMatched(records[i].Aux, records[j].Aux)) {
				writer->WriteNextRecord({records[i].Id, records[j].Id, weight});
			} else {
				rejected++;
			}
		}
	}
}

// Scans the other table and looks each of its rows up in this one, so the work follows the other
// table's row count. That suits a small other table against a large one here, where Merge would
// read both through.
template <class K, class I, class A>
void CInvertedLshMatchIndexWithSQLite::Search(const CInvertedLshMatchIndexWithSQLite& other,
                                              const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
                                              const IIdfCalculatorForInvertedLshIndex* idf,
                                              const LObj::CUnicodeString& mergeTable,
                                              const CDatabaseConnectionHolder& mergeDb) const
{
	zeroCounters();
	LOBJ_CHECK(HasIndex() && other.HasIndex());
	// Declared before the writer that points to it, so that it is destroyed after the writer.
	CSqlStatementWrapper insert;
	prepareMergeTable(mergeTable, mergeDb, insert);
	CTwoIdsAndWeightCachedWriter writer(&insert);
	// Compiled once and only rebound for each row. The columns come in the order of CreateStorage:
	// 0 is the key, 1 the id, 2 the aux value.
	const CSqlStatementWrapper lookUp(db->GetDatabase(),
	                                  FormatSql(L"SELECT * FROM %s WHERE hashkey = ?1", tableName));
	// Key order makes successive look-ups land close together in this table's index.
	CSqlStatementWrapper otherRows(other.db->GetDatabase(),
	                               FormatSql(L"SELECT * FROM %s ORDER BY hashkey", other.tableName));
	CKeyIdAndAuxCachedReader<K, I, A> reader(&otherRows);
	sqlite3_stmt* s = lookUp.GetStatement();
	CKeyIdAndAux row;
	while (reader.ReadNextRecord(row)) {
		bool skipped = false;
		const int weight = keyWeight(idf, row.HashKey, skipped);
		if (skipped) {
			continue;
		}
		// SQLite refuses to bind to a statement that has been stepped and not reset.
		SQLiteColumns::Reset(s);
		SQLiteColumns::BindParameter<K>(s, 1, row.HashKey);
		int result;
		while ((result = sqlite3_step(s)) == SQLITE_ROW) {
			comparisons++;
			const long long id = sqlite3_column_int64(s, 1);
			// This table's aux value goes first and the pair is written in the same order, as in
			// Merge.
			if (auxMatcher->IsMatched(SQLiteColumns::ReadColumn<A>(s, 2), row.Aux)) {
				writer.WriteNextRecord({id, row.Id, weight});
			} else {
				rejected++;
			}
		}
		// The loop also ends on an error, which would otherwise pass for the end of the matches
		// and silently lose pairs.
		if (result != SQLITE_DONE) {
			RaiseSQLiteError("step", db->GetDatabase());
		}
	}
	// Pairs still buffered have to reach the table while its insert statement exists.
	writer.Flush();
}

// Walks both tables once, holding one key group of each. With keys 2, 5, 9 here and 3, 5, 7 in the
// other table, 2 finds the other side already at 3, 5 meets 5 and is written, and 9 moves past 7
// to the end of the other table, which stops the join. Keys are compared as signed numbers, the
// order in which SQLite sorts integers.
template <class K, class I, class A>
void CInvertedLshMatchIndexWithSQLite::Merge(const CInvertedLshMatchIndexWithSQLite& other,
                                             const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
                                             const IIdfCalculatorForInvertedLshIndex* idf,
                                             const LObj::CUnicodeString& mergeTable,
                                             const CDatabaseConnectionHolder& mergeDb,
                                             const IInvertedLshMatchIndexWithSQLiteCallback* callback) const
{
	zeroCounters();
	CSqlStatementWrapper insert;
	prepareMergeTable(mergeTable, mergeDb, insert);
	CTwoIdsAndWeightCachedWriter writer(&insert);
	CSqlStatementWrapper mineRows(db->GetDatabase(), groupStatement());
	CSqlStatementWrapper otherRows(other.db->GetDatabase(), other.groupStatement());
	CKeyIdAndAuxCachedReader<K, I, A> mineReader(&mineRows);
	CKeyIdAndAuxCachedReader<K, I, A> otherReader(&otherRows);
	CReadCacheWithSameKeys mine;
	CReadCacheWithSameKeys others;
	CKeyIdAndAux minePending;
	CKeyIdAndAux otherPending;
	bool hasMinePending = false;
	bool hasOtherPending = false;
	// The lambda uses callback unchecked, so progress may be touched only behind a null test.
	CSQLiteProgress progress(0, progressStep,
	                         [callback](long long rows) { callback->OnRecordsProcessed(rows); });
	bool mineMore = true;
	bool otherMore = true;
	// True while no unused group of the other table is at hand: at the start and after a match.
	bool needsOther = true;
	while (mineMore) {
		mineMore = readRecordsWithSameKeyToCache(mineReader, mine, hasMinePending, minePending);
		if (mine.IsEmpty()) {
			break;
		}
		// Counted before the join can break off, so the counting loop at the end does not take
		// this group twice.
		processed += mine.Cache().Size();
		if (callback != nullptr) {
			progress.Step(processed);
		}
		// The other side's groups up to this key, each read once it is used up.
		bool isOtherExhausted = false;
		// needsOther is tested first because Key() of an empty group is an internal error. A group
		// with a greater key stays in place for the next groups of this table.
		while (needsOther || others.Key() < mine.Key()) {
			if (!otherMore) {
				isOtherExhausted = true;
				break;
			}
			otherMore = readRecordsWithSameKeyToCache(otherReader, others, hasOtherPending, otherPending);
			// An empty group after a read means that the other table has no rows at all or none
			// left.
			needsOther = others.IsEmpty();
			if (needsOther) {
				isOtherExhausted = true;
				break;
			}
		}
		if (isOtherExhausted) {
			break;
		}
		if (others.Key() == mine.Key()) {
			addMatchedItemsFromCache(mine, others, auxMatcher, idf, &writer);
			// Each key forms one group per table, so a matched group of the other side cannot
			// match again.
			needsOther = true;
		}
	}
	// The rest of this table only counts.
	while (mineMore) {
		// Reading on keeps processed equal to the number of rows in this table, even when the
		// other table ends early.
		mineMore = readRecordsWithSameKeyToCache(mineReader, mine, hasMinePending, minePending);
		processed += mine.Cache().Size();
	}
	if (callback != nullptr) {
		progress.Final(processed);
	}
	writer.Flush();
}

// Needs a single scan, since all rows that can pair up stand in one key group. Only that group is
// held in memory, but its pairs grow with the square of its size: 100 rows from 100 images make
// 9900 comparisons.
template <class K, class I, class A>
void CInvertedLshMatchIndexWithSQLite::FindDuplicates(
    const IAuxDataMatcherForInvertedLshIndex* auxMatcher, const IIdfCalculatorForInvertedLshIndex* idf,
    const LObj::CUnicodeString& mergeTable, const CDatabaseConnectionHolder& mergeDb,
    const IInvertedLshMatchIndexWithSQLiteCallback* callback) const
{
	zeroCounters();
	CSqlStatementWrapper insert;
	prepareMergeTable(mergeTable, mergeDb, insert);
	CTwoIdsAndWeightCachedWriter writer(&insert);
	CSqlStatementWrapper rows(db->GetDatabase(), groupStatement());
	CKeyIdAndAuxCachedReader<K, I, A> reader(&rows);
	CReadCacheWithSameKeys group;
	CKeyIdAndAux pending;
	bool hasPending = false;
	CSQLiteProgress progress(0, progressStep,
	                         [callback](long long rows) { callback->OnRecordsProcessed(rows); });
	for (bool more = true; more;) {
		more = readRecordsWithSameKeyToCache(reader, group, hasPending, pending);
		// Happens only for a table without rows; `more` is false by then, so continue ends the
		// loop.
		if (group.IsEmpty()) {
			continue;
		}
		processed += group.Cache().Size();
		if (callback != nullptr) {
			progress.Step(processed);
		}
		// Called even when `more` is false, because the last group arrives together with that
		// answer.
		addMatchedDuplicateItemsFromCache(group, auxMatcher, idf, &writer);
	}
	writer.Flush();
	if (callback != nullptr) {
		progress.Final(processed);
	}
}

// The templates are defined in this source file, so other files can link only to the instances
// generated here. A further combination of widths needs its own line below.
#define IMAGE_SQLITE_SEARCH_INSTANCES(K, A)                                                                  \
	template void CInvertedLshMatchIndexWithSQLite::Search<K, long long, A>(                                 \
	    const CInvertedLshMatchIndexWithSQLite&, const IAuxDataMatcherForInvertedLshIndex*,                  \
	    const IIdfCalculatorForInvertedLshIndex*, const LObj::CUnicodeString&,                               \
	    const CDatabaseConnectionHolder&) const;                                                             \
	template void CInvertedLshMatchIndexWithSQLite::Merge<K, long long, A>(                                  \
	    const CInvertedLshMatchIndexWithSQLite&, const IAuxDataMatcherForInvertedLshIndex*,                  \
	    const IIdfCalculatorForInvertedLshIndex*, const LObj::CUnicodeString&,                               \
	    const CDatabaseConnectionHolder&, const IInvertedLshMatchIndexWithSQLiteCallback*) const;            \
	template void CInvertedLshMatchIndexWithSQLite::FindDuplicates<K, long long, A>(                         \
	    const IAuxDataMatcherForInvertedLshIndex*, const IIdfCalculatorForInvertedLshIndex*,                 \
	    const LObj::CUnicodeString&, const CDatabaseConnectionHolder&,                                       \
	    const IInvertedLshMatchIndexWithSQLiteCallback*) const;

// All four combinations of 32-bit and 64-bit keys and aux values; the id is 64-bit in each.
IMAGE_SQLITE_SEARCH_INSTANCES(int, int)
IMAGE_SQLITE_SEARCH_INSTANCES(int, long long)
IMAGE_SQLITE_SEARCH_INSTANCES(long long, int)
IMAGE_SQLITE_SEARCH_INSTANCES(long long, long long)

} // namespace Image
