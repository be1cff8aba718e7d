/*
 * Builds the exceptions of the library and the text each one carries, and gives the functions that
 * throw them. A failed check pairs a CError, which has an id and a meaning, with up to three
 * parameters in a CMessage; file errors carry a type and a file name. The Generate and Throw
 * functions do not return, and callers rely on this by placing no return or break after them.
 */
#include <LObj/Errors.h>

#include <cstring>
#include <string>
#include <utility>

namespace LObj {

// The first string is the id, the second its meaning. A check error reads like "damaged, or not of
// the kind expected: ERR_BAD_ARCHIVE(file, class)".
const CError ERR_BAD_ARCHIVE("ERR_BAD_ARCHIVE", "damaged, or not of the kind expected");
const CError ERR_BAD_ARCHIVE_VERSION("ERR_BAD_ARCHIVE_VERSION", "written by a newer version");
const CError ERR_DIVIDE_ZERO("ERR_DIVIDE_ZERO", "a division by zero (a size or value of 0)");
const CError ERR_INVALID_STRING_VALUE("ERR_INVALID_STRING_VALUE", "not a valid value");

// Compares the id's characters and not its address, and leaves the meaning out.
bool CError::operator==(const CError& other) const
{
	return std::strcmp(messageId, other.messageId) == 0;
}

CUnicodeString CMessage::Text() const
{
	// Drops trailing empty parameters but keeps inner ones, so that positions stay clear: "a", "",
	// "c" gives ID(a, , c), while "a" alone gives ID(a). With none there are no parentheses.
	int last = 2;
	while (last >= 0 && Params[last].IsEmpty()) {
		last--;
	}
	CUnicodeString text = UnicodeFromUtf8(MessageId);
	if (last >= 0) {
		text += L'(';
		for (int i = 0; i <= last; i++) {
			text += (i > 0 ? L", " : L"") + Params[i];
		}
		text += L')';
	}
	return text;
}

CInternalError::CInternalError(const char* file, int line, const char* condition)
    : CException(std::string("internal error at ") + file + ":" + std::to_string(line) +
                 (condition != nullptr ? std::string(": ") + condition : std::string())),
      file(file), line(line), condition(condition)
{
}

namespace {

// The words of a file exception's type.
const char* fileExceptionMeaning(int type)
{
	switch (type) {
	case FET_FileNotFound:
		return "no such file";
	case FET_BadPath:
		return "a bad path";
	case FET_AccessDenied:
		return "access denied";
	case FET_BadSeek:
		return "a seek outside the file";
	case FET_HardIO:
		return "an input or output error";
	case FET_EndOfFile:
		return "the file ends too soon";
	case FET_DiskFull:
		return "the disk is full";
	default:
		return "a file error";
	}
}

} // namespace

// The base class is initialized before the members, so the text is taken from message before it is
// moved away. CFileException relies on the same order for its file name.
CCheckError::CCheckError(CMessage message, const char* meaning)
    : CException((meaning != nullptr ? std::string(meaning) + ": " : std::string()) +
                 Utf8FromUnicode(message.Text())),
      message(std::move(message))
{
}

const CUnicodeString& CCheckError::Param(int index) const
{
	LOBJ_CHECK(index >= 0 && index < 3);
	return message.Params[index];
}

CFileException::CFileException(int type, CUnicodeString fileName)
    : CException(std::string(fileExceptionMeaning(type)) + " (file exception " + std::to_string(type) +
                 "): " + Utf8FromUnicode(fileName)),
      type(type), fileName(std::move(fileName))
{
}

CMemoryException::CMemoryException() : CException("out of memory") {}

void GenerateInternalError(const char* file, int line)
{
	throw CInternalError(file, line);
}

void GenerateInternalError(const char* file, int line, const char* condition)
{
	throw CInternalError(file, line, condition);
}

void GenerateCheck(const CError& error, const CUnicodeString& param1, const CUnicodeString& param2,
                   const CUnicodeString& param3)
{
	throw CCheckError(CMessage{error.MessageId(), {param1, param2, param3}}, error.Meaning());
}

void ThrowFileException(int type, const CUnicodeString& fileName)
{
	throw CFileException(type, fileName);
}

void ThrowMemoryException()
{
	throw CMemoryException();
}

// Code 8 becomes a CMemoryException. Any other code is a file exception whose file name field
// holds the text, such as "system error 5".
void ThrowLastError(int lastError)
{
	if (lastError == 8) {
		ThrowMemoryException();
	}
	ThrowFileException(FET_Generic, L"system error " + std::to_wstring(lastError));
}

} // namespace LObj
