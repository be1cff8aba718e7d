#pragma once
// Errors of the object library. Everything is reported by exceptions derived from CException:
// contract violations (CInternalError, raised through LOBJ_CHECK), user-facing failures named by an
// error identifier with up to three string parameters (CCheckError), file and memory failures.

#include <LObj/Strings.h>

#include <exception>
#include <string>

namespace LObj {

// An error identifier: the message id of a user-facing failure ("ERR_BAD_ARCHIVE"). Declared as a
// constant object by whoever raises it; identity is by message id. Its meaning says in words what
// failed, so that a user reads more than a code; errors without one show the id alone.
class CError
{
public:
	explicit CError(const char* messageId, const char* meaning = nullptr)
	    : messageId(messageId), meaning(meaning)
	{
	}
	const char* MessageId() const { return messageId; }
	const char* Meaning() const { return meaning; }
	bool operator==(const CError& other) const;

private:
	const char* messageId;
	const char* meaning;
};

// A message id with its parameters, as a user-facing failure carries it.
struct CMessage
{
	CString MessageId;
	CUnicodeString Params[3];

	// "ID(param1, param2, param3)" with the empty trailing parameters left out.
	CUnicodeString Text() const;
};

class CException : public std::exception
{
public:
	const char* what() const noexcept override { return description.c_str(); }

protected:
	explicit CException(std::string description) : description(std::move(description)) {}

private:
	std::string description;
};

// A broken contract: a caller passed what the callee never accepts, or an invariant failed.
class CInternalError : public CException
{
public:
	// The condition is the text of the failed check; null when the error names only its place.
	CInternalError(const char* file, int line, const char* condition = nullptr);
	const char* File() const { return file; }
	int Line() const { return line; }
	// The failed check's text, empty when none was given.
	const char* Condition() const { return condition != nullptr ? condition : ""; }

private:
	const char* file;
	int line;
	const char* condition;
};

// A user-facing failure: an error identifier and up to three parameters. The description is the
// meaning, when there is one, before the message's text.
class CCheckError : public CException
{
public:
	explicit CCheckError(CMessage message, const char* meaning = nullptr);
	const CMessage& Message() const { return message; }
	const CString& MessageId() const { return message.MessageId; }
	const CUnicodeString& Param(int index) const;
	bool Is(const CError& error) const { return message.MessageId == error.MessageId(); }

private:
	CMessage message;
};

// File exception types of ThrowFileException.
enum TFileExceptionType
{
	FET_None = 0,
	FET_Generic = 1,
	FET_FileNotFound = 2,
	FET_BadPath = 3,
	FET_AccessDenied = 5,
	FET_BadSeek = 9,
	FET_HardIO = 10,
	FET_EndOfFile = 14,
	FET_DiskFull = 15,
};

class CFileException : public CException
{
public:
	CFileException(int type, CUnicodeString fileName);
	int Type() const { return type; }
	const CUnicodeString& FileName() const { return fileName; }

private:
	int type;
	CUnicodeString fileName;
};

class CMemoryException : public CException
{
public:
	CMemoryException();
};

// Raise the internal error for the given source place; never returns.
[[noreturn]] void GenerateInternalError(const char* file, int line);
// The same, carrying the text of the check that failed (what LOBJ_CHECK passes).
[[noreturn]] void GenerateInternalError(const char* file, int line, const char* condition);
// Raise a user-facing failure; never returns.
[[noreturn]] void GenerateCheck(const CError& error, const CUnicodeString& param1 = {},
                                const CUnicodeString& param2 = {}, const CUnicodeString& param3 = {});
[[noreturn]] void ThrowFileException(int type, const CUnicodeString& fileName);
[[noreturn]] void ThrowMemoryException();
// The last-error check of the operating-system layer: 8 (no memory) becomes the memory exception,
// any other non-zero code a file exception of the generic type carrying the code.
[[noreturn]] void ThrowLastError(int lastError);

// Error identifiers of the object library itself.
extern const CError ERR_BAD_ARCHIVE;         // param 1: archive file name
extern const CError ERR_BAD_ARCHIVE_VERSION; // param 1: archive file name
extern const CError ERR_DIVIDE_ZERO;
extern const CError ERR_INVALID_STRING_VALUE; // param 1: the text, param 2: what was expected

} // namespace LObj

// The one contract check: raises the internal error with the source place and the condition's text
// when the condition fails.
#define LOBJ_CHECK(condition)                                                                                \
	do {                                                                                                     \
		if (!(condition)) [[unlikely]] {                                                                     \
			::LObj::GenerateInternalError(__FILE__, __LINE__, #condition);                                   \
		}                                                                                                    \
	} while (false)
