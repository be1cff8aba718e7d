#pragma once
// SQLite under the module's conventions: one command run with every failure traced and raised, a
// connection holder with flat shared transactions, and a prepared-statement holder.
//
// Index databases (the files of a retrieval index) run in WAL mode with synchronous writes at
// NORMAL: a committed transaction survives the process being killed, an unfinished one leaves
// nothing. Scratch databases (merges, sorts, indices without a folder) are SQLite's private
// temporary database, whose pages go to a temporary file when they outgrow the cache, with the
// journal and synchronous writes off: their content dies with the connection anyway. A scratch
// database in a named file (a search's merge database in an index folder) is owned by its holder,
// which keeps an exclusive lock (flock) on the file while it lives: the files of a folder whose owner
// died can so be told from live ones and removed.

#include <LObj/Errors.h>
#include <LObj/Strings.h>

#include <sqlite3.h>

namespace Image {

// A database file that SQLite cannot use now: locked or held by another process, unreadable,
// unwritable or on a full disk. Param 1: the file, param 2: what SQLite says is wrong.
extern const LObj::CError ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE;

// Failures of SQLite calls. On the private temporary database they are the internal error. On a
// database file, which another process or a damaged copy may spoil, they are the file's own error:
// damaged content (not a database, corrupt or cut pages, tables unlike the ones made) is
// LObj::ERR_BAD_ARCHIVE, anything else ERR_IMAGE_ANALYSIS_INDEX_DATABASE_UNAVAILABLE, both with the
// file's name and SQLite's message.

// Runs the command; a failure is traced, shown through the message box and raised as above. A null
// connection is the internal error.
void ExecuteCommand(const LObj::CUnicodeString& command, sqlite3* db);

// Raises the failure of a SQLite call as above, carrying the call and SQLite's message.
[[noreturn]] void RaiseSQLiteError(const char* call, sqlite3* db);

enum TDatabaseKind
{
	DK_Scratch, // the private temporary database, journal and synchronous writes off
	DK_Index,   // a file, created when absent; WAL, synchronous NORMAL
};

// Removes the folder's scratch database files named stem + "." … ".dat" (the stem alone too) that no
// live holder, of this process or another, owns: what a process left that died before its holder went.
void RemoveAbandonedScratchFiles(const LObj::CUnicodeString& folder, const LObj::CUnicodeString& stem);

class CDatabaseConnectionHolder
{
public:
	// A scratch database.
	CDatabaseConnectionHolder();
	// An index database file (a non-empty name) or a scratch database. A file that SQLite cannot
	// use is the file's error (above), with SQLite's message and the file name in the trace too; the
	// file is left as it was. A named scratch file is locked for the holder's life (another owner is
	// the internal error).
	CDatabaseConnectionHolder(const LObj::CUnicodeString& fileName, TDatabaseKind kind);
	// Closes the connection; a failure is traced, never raised.
	~CDatabaseConnectionHolder();
	CDatabaseConnectionHolder(const CDatabaseConnectionHolder&) = delete;
	CDatabaseConnectionHolder& operator=(const CDatabaseConnectionHolder&) = delete;

	sqlite3* GetDatabase() const { return db; }
	TDatabaseKind GetKind() const { return kind; }

	// Flat transactions shared by every user of the holder: a begin inside an open transaction does
	// nothing, the first end commits everything since the outermost begin.
	void BeginTransaction() const;
	void EndTransaction() const;
	// Ends the open transaction, if any, after a failure: an index database undoes it, so that a
	// later end of the flat transaction commits nothing of it; a scratch database, which has no
	// journal, keeps what was written (its users drop the tables the failed operation made).
	void RollbackTransaction() const;
	bool IsInTransaction() const { return isInTransaction; }
	// Copies the WAL of an index database into the file and truncates it (after a large transaction,
	// so that the WAL does not grow across them); nothing for a scratch database.
	void CheckpointWal() const;

private:
	sqlite3* db = nullptr;
	TDatabaseKind kind;
	// The descriptor that holds the owner's lock of a named scratch file, closed after the connection
	// (closing a descriptor of a file drops the process's fcntl locks on it, SQLite's among them).
	int ownerLock = -1;

	void lockScratchFile(const LObj::CUnicodeString& fileName);
	void unlockScratchFile();
	mutable bool isInTransaction = false;
};

class CSqlStatementWrapper
{
public:
	CSqlStatementWrapper() = default;
	CSqlStatementWrapper(sqlite3* db, const LObj::CUnicodeString& sql);
	~CSqlStatementWrapper();
	CSqlStatementWrapper(const CSqlStatementWrapper&) = delete;
	CSqlStatementWrapper& operator=(const CSqlStatementWrapper&) = delete;

	// A holder that already holds a statement, or a statement SQLite refuses, is the internal error.
	void PrepareStatement(sqlite3* db, const LObj::CUnicodeString& sql);
	// Finalizes the statement, if any.
	void Release();
	sqlite3_stmt* GetStatement() const { return statement; }

private:
	sqlite3_stmt* statement = nullptr;
};

} // namespace Image
