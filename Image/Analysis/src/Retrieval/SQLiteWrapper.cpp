#include "SQLiteWrapper.h"

#include <LObj/Errors.h>
#include <LObj/Trace.h>

#include <string>

namespace Image {

namespace {

std::string sqlText(const LObj::CUnicodeString& text)
{
	return std::string(LObj::Utf8FromUnicode(text));
}

LObj::CUnicodeString messageOf(sqlite3* db)
{
	return LObj::UnicodeFromUtf8(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

} // namespace

void RaiseSQLiteError(const char* call, sqlite3* db)
{
	const std::string what =
	    std::string(call) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no connection");
	LObj::GenerateInternalError(__FILE__, __LINE__, what.c_str());
}

void ExecuteCommand(const LObj::CUnicodeString& command, sqlite3* db)
{
	LOBJ_CHECK(db != nullptr);
	char* error = nullptr;
	const int result = sqlite3_exec(db, sqlText(command).c_str(), nullptr, nullptr, &error);
	if (result == SQLITE_OK) {
		return;
	}
	const LObj::CUnicodeString text =
	    LObj::UnicodeFromUtf8(error != nullptr ? error : sqlite3_errstr(result));
	sqlite3_free(error);
	const LObj::CUnicodeString message = L"\nSQLite error: " + text + L" (errorCode " +
	                                     std::to_wstring(result) + L")\ncommand: '" + command + L"'\n";
	LObj::Trace(L"%ls", message.Ptr());
	LObj::MessageBoxW(message.Ptr(), 0);
	LObj::GenerateInternalError(__FILE__, __LINE__, "SQLite command failed");
}

CDatabaseConnectionHolder::CDatabaseConnectionHolder()
    : CDatabaseConnectionHolder(LObj::CUnicodeString(), DK_Scratch)
{
}

CDatabaseConnectionHolder::CDatabaseConnectionHolder(const LObj::CUnicodeString& fileName, TDatabaseKind kind)
    : kind(fileName.IsEmpty() ? DK_Scratch : kind)
{
	// An empty name is SQLite's private temporary database, never ":memory:".
	const int opened =
	    sqlite3_open_v2(sqlText(fileName).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
	try {
		if (opened != SQLITE_OK) {
			RaiseSQLiteError("open", db);
		}
		if (this->kind == DK_Index) {
			ExecuteCommand(L"PRAGMA journal_mode = WAL", db);
			ExecuteCommand(L"PRAGMA synchronous = NORMAL", db);
		} else {
			ExecuteCommand(L"PRAGMA journal_mode = OFF", db);
			ExecuteCommand(L"PRAGMA synchronous = OFF", db);
		}
	} catch (...) {
		LObj::Trace(L"SQLite cannot use the database '%ls': %ls", fileName.Ptr(), messageOf(db).Ptr());
		sqlite3_close(db);
		throw;
	}
}

CDatabaseConnectionHolder::~CDatabaseConnectionHolder()
{
	if (sqlite3_close(db) != SQLITE_OK) {
		LObj::Trace(L"%ls", messageOf(db).Ptr());
	}
}

void CDatabaseConnectionHolder::BeginTransaction() const
{
	if (!isInTransaction) {
		ExecuteCommand(L"BEGIN TRANSACTION", db);
		isInTransaction = true;
	}
}

void CDatabaseConnectionHolder::EndTransaction() const
{
	if (isInTransaction) {
		ExecuteCommand(L"COMMIT", db);
		isInTransaction = false;
	}
}

void CDatabaseConnectionHolder::RollbackTransaction() const
{
	if (isInTransaction) {
		isInTransaction = false;
		// Without a journal SQLite cannot undo (its ROLLBACK is undefined then): a scratch database
		// keeps what was written, and the failed operation drops the tables it made.
		ExecuteCommand(kind == DK_Index ? L"ROLLBACK" : L"COMMIT", db);
	}
}

void CDatabaseConnectionHolder::CheckpointWal() const
{
	if (kind == DK_Index &&
	    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
		RaiseSQLiteError("checkpoint", db);
	}
}

CSqlStatementWrapper::CSqlStatementWrapper(sqlite3* db, const LObj::CUnicodeString& sql)
{
	PrepareStatement(db, sql);
}

CSqlStatementWrapper::~CSqlStatementWrapper()
{
	Release();
}

void CSqlStatementWrapper::PrepareStatement(sqlite3* db, const LObj::CUnicodeString& sql)
{
	LOBJ_CHECK(statement == nullptr);
	LOBJ_CHECK(db != nullptr);
	if (sqlite3_prepare_v2(db, sqlText(sql).c_str(), -1, &statement, nullptr) != SQLITE_OK) {
		sqlite3_finalize(statement);
		statement = nullptr;
		RaiseSQLiteError("prepare", db);
	}
}

void CSqlStatementWrapper::Release()
{
	sqlite3_finalize(statement);
	statement = nullptr;
}

} // namespace Image
