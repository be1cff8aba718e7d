/*
 * Creates, fills and indexes one table of hash-key rows through a connection holder that it points
 * to but does not own. CreateStorage has to come before PrepareToInsertRecords, because SQLite
 * compiles a statement against existing tables, and AddRecord needs the prepared statement. The
 * matching operations use prepareMergeTable for their output and leave their counts for
 * GetMatchCounters.
 */
#include "InvertedLshMatchIndexWithSQLite.h"

#include "SQLiteTableNames.h"

#include <LObj/Errors.h>

namespace Image {

CInvertedLshMatchIndexWithSQLite::CInvertedLshMatchIndexWithSQLite(const CDatabaseConnectionHolder& db,
                                                                   const LObj::CUnicodeString& tableName,
                                                                   const LObj::CUnicodeString& indexName,
                                                                   bool isDataSorted, long long rows)
    : tableName(tableName), indexName(indexName), isDataSorted(isDataSorted), rows(rows), db(&db)
{
	// Names are pasted into the SQL text, as SQLite cannot bind identifiers as parameters, so they
	// are checked here once for all statements.
	LOBJ_CHECK(IsSQLiteTableName(tableName) && IsSQLiteTableName(indexName));
}

void CInvertedLshMatchIndexWithSQLite::CreateStorage()
{
	ExecuteCommand(FormatSql(L"CREATE TABLE %s (hashKey INT, id INT, aux INT);", tableName),
	               db->GetDatabase());
}

void CInvertedLshMatchIndexWithSQLite::PrepareToInsertRecords()
{
	insertStatement.PrepareStatement(db->GetDatabase(),
	                                 FormatSql(L"INSERT INTO %s VALUES (?1, ?2, ?3)", tableName));
}

bool CInvertedLshMatchIndexWithSQLite::HasIndex() const
{
	const CSqlStatementWrapper query(db->GetDatabase(), FormatSql(L"PRAGMA index_info( %s )", indexName));
	const int result = sqlite3_step(query.GetStatement());
	// A database that cannot be read is no answer.
	if (result != SQLITE_ROW && result != SQLITE_DONE) {
		RaiseSQLiteError("step", db->GetDatabase());
	}
	return result == SQLITE_ROW;
}

void CInvertedLshMatchIndexWithSQLite::BuildIndex() const
{
	if (!HasIndex()) {
		// With hashKey leading, the index serves both look-ups and key-order scans; holding all
		// three columns, it spares SQLite the visit to the table.
		ExecuteCommand(
		    FormatSql(L"CREATE INDEX IF NOT EXISTS %s ON %s (hashKey, id, aux)", indexName, tableName),
		    db->GetDatabase());
	}
}

void CInvertedLshMatchIndexWithSQLite::DropIndex() const
{
	ExecuteCommand(FormatSql(L"DROP INDEX IF EXISTS %s", indexName), db->GetDatabase());
}

// The values are those of the latest matching operation, since each one starts from zero.
void CInvertedLshMatchIndexWithSQLite::GetMatchCounters(long long& comparisonsMade, long long& rejectedByAux,
                                                        long long& recordsProcessed) const
{
	comparisonsMade = comparisons;
	rejectedByAux = rejected;
	recordsProcessed = processed;
}

void CInvertedLshMatchIndexWithSQLite::prepareMergeTable(const LObj::CUnicodeString& name,
                                                         const CDatabaseConnectionHolder& mergeDb,
                                                         CSqlStatementWrapper& insert) const
{
	// There is no IF NOT EXISTS, so a name already taken in the merge database is an error and
	// results of two runs do not mix.
	ExecuteCommand(FormatSql(L"CREATE TABLE %s (thisPointId INT, otherPointId INT, weight INT);", name),
	               mergeDb.GetDatabase());
	insert.PrepareStatement(mergeDb.GetDatabase(), FormatSql(L"INSERT INTO %s VALUES (?1, ?2, ?3)", name));
}

} // namespace Image
