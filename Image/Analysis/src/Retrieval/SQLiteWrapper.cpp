#include "SQLiteWrapper.h"

#include <LObj/Errors.h>
#include <LObj/Trace.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace Image {

const LObj::CError
    ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE("ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE",
                                                  "the index database cannot be used");

namespace {

std::string sqlText(const LObj::CUnicodeString& text)
{
	return std::string(LObj::Utf8FromUnicode(text));
}

LObj::CUnicodeString messageOf(sqlite3* db)
{
	return LObj::UnicodeFromUtf8(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// The files (device, inode) that holders of this process own. The cleaner must not even probe them:
// closing its probe descriptor would drop the fcntl locks SQLite holds on the file.
struct COwnedScratchFiles
{
	std::mutex Lock;
	std::set<std::pair<dev_t, ino_t>> Files;
};

COwnedScratchFiles& ownedScratchFiles()
{
	static COwnedScratchFiles owned;
	return owned;
}

bool isScratchFileName(const std::string& name, const std::string& stem)
{
	const std::string extension = ".dat";
	if (name == stem + extension) {
		return true;
	}
	return name.size() > stem.size() + 1 + extension.size() && name.starts_with(stem + ".") &&
	       name.ends_with(extension);
}

} // namespace

void RemoveAbandonedScratchFiles(const LObj::CUnicodeString& folder, const LObj::CUnicodeString& stem)
{
	std::error_code error;
	const std::string utf8Stem = sqlText(stem);
	for (const auto& entry : std::filesystem::directory_iterator(sqlText(folder), error)) {
		const std::string path = entry.path().string();
		struct stat info = {};
		if (!isScratchFileName(entry.path().filename().string(), utf8Stem) ||
		    ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
			continue;
		}
		{
			COwnedScratchFiles& owned = ownedScratchFiles();
			const std::lock_guard<std::mutex> guard(owned.Lock);
			if (owned.Files.count({info.st_dev, info.st_ino}) != 0) {
				continue;
			}
		}
		const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
		if (probe < 0) {
			continue;
		}
		// Unlocked: its owner is gone (a live owner in another process holds the lock).
		if (::flock(probe, LOCK_EX | LOCK_NB) == 0) {
			::unlink(path.c_str());
		}
		::close(probe);
	}
}

namespace {

// The file of the connection's main database; empty for the private temporary database.
std::string databaseFileOf(sqlite3* db)
{
	const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
	return name != nullptr ? name : "";
}

// Content that is not what this layer made: the file's fault, not the moment's.
bool isDamage(int code)
{
	switch (code & 0xff) {
	case SQLITE_CORRUPT:
	case SQLITE_NOTADB:
	case SQLITE_FORMAT:
	case SQLITE_ERROR:
	case SQLITE_SCHEMA:
	case SQLITE_MISMATCH:
	case SQLITE_CONSTRAINT:
		return true;
	default:
		return false;
	}
}

// The failure `code` of the database `file` (empty: the private temporary database); `internal` is
// the internal error's text.
[[noreturn]] void raiseFailure(const std::string& file, int code, const LObj::CUnicodeString& message,
                               const char* internal)
{
	if (file.empty()) {
		LObj::GenerateInternalError(__FILE__, __LINE__, internal);
	}
	if ((code & 0xff) == SQLITE_NOMEM) {
		LObj::ThrowMemoryException();
	}
	LObj::GenerateCheck(isDamage(code) ? LObj::ERR_BAD_ARCHIVE
	                                   : ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE,
	                    LObj::UnicodeFromUtf8(file), message);
}

} // namespace

void RaiseSQLiteError(const char* call, sqlite3* db)
{
	const std::string message = db != nullptr ? sqlite3_errmsg(db) : "no connection";
	// The internal error keeps the text's address: a copy that outlives this call.
	static thread_local std::string what;
	what = std::string(call) + ": " + message;
	raiseFailure(databaseFileOf(db), db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_MISUSE,
	             LObj::UnicodeFromUtf8(message), what.c_str());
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
	raiseFailure(databaseFileOf(db), result, text, "SQLite command failed");
}

CDatabaseConnectionHolder::CDatabaseConnectionHolder()
    : CDatabaseConnectionHolder(LObj::CUnicodeString(), DK_Scratch)
{
}

CDatabaseConnectionHolder::CDatabaseConnectionHolder(const LObj::CUnicodeString& fileName, TDatabaseKind kind)
    : kind(fileName.IsEmpty() ? DK_Scratch : kind)
{
	if (this->kind == DK_Scratch && !fileName.IsEmpty()) {
		lockScratchFile(fileName);
	}
	// An empty name is SQLite's private temporary database, never ":memory:".
	const int opened =
	    sqlite3_open_v2(sqlText(fileName).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
	try {
		if (opened != SQLITE_OK) {
			raiseFailure(sqlText(fileName), opened, messageOf(db), "open");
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
		unlockScratchFile();
		throw;
	}
}

CDatabaseConnectionHolder::~CDatabaseConnectionHolder()
{
	if (sqlite3_close(db) != SQLITE_OK) {
		LObj::Trace(L"%ls", messageOf(db).Ptr());
	}
	unlockScratchFile();
}

void CDatabaseConnectionHolder::lockScratchFile(const LObj::CUnicodeString& fileName)
{
	const std::string path = sqlText(fileName);
	// A cleaner may remove the file between its creation and the lock: then the lock holds a removed
	// file, and the next round makes it anew.
	for (;;) {
		ownerLock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
		if (ownerLock < 0) {
			LObj::GenerateInternalError(__FILE__, __LINE__, "a scratch file that can be created");
		}
		struct stat locked = {};
		struct stat named = {};
		if (::flock(ownerLock, LOCK_EX | LOCK_NB) != 0 || ::fstat(ownerLock, &locked) != 0) {
			unlockScratchFile();
			LObj::GenerateInternalError(__FILE__, __LINE__, "a scratch file without another owner");
		}
		if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
		    named.st_ino == locked.st_ino) {
			COwnedScratchFiles& owned = ownedScratchFiles();
			const std::lock_guard<std::mutex> guard(owned.Lock);
			owned.Files.insert({locked.st_dev, locked.st_ino});
			return;
		}
		::close(ownerLock);
		ownerLock = -1;
	}
}

void CDatabaseConnectionHolder::unlockScratchFile()
{
	if (ownerLock < 0) {
		return;
	}
	struct stat locked = {};
	if (::fstat(ownerLock, &locked) == 0) {
		COwnedScratchFiles& owned = ownedScratchFiles();
		const std::lock_guard<std::mutex> guard(owned.Lock);
		owned.Files.erase({locked.st_dev, locked.st_ino});
	}
	::close(ownerLock);
	ownerLock = -1;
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
