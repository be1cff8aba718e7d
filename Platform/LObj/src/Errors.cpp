#include <LObj/Errors.h>

#include <cstring>

namespace LObj {

const CError ERR_BAD_ARCHIVE("ERR_BAD_ARCHIVE");
const CError ERR_BAD_ARCHIVE_VERSION("ERR_BAD_ARCHIVE_VERSION");
const CError ERR_DIVIDE_ZERO("ERR_DIVIDE_ZERO");
const CError ERR_INVALID_STRING_VALUE("ERR_INVALID_STRING_VALUE");

bool CError::operator==(const CError& other) const
{
	return std::strcmp(messageId, other.messageId) == 0;
}

CUnicodeString CMessage::Text() const
{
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

CCheckError::CCheckError(CMessage message)
    : CException(Utf8FromUnicode(message.Text())), message(std::move(message))
{
}

const CUnicodeString& CCheckError::Param(int index) const
{
	LOBJ_CHECK(index >= 0 && index < 3);
	return message.Params[index];
}

CFileException::CFileException(int type, CUnicodeString fileName)
    : CException("file exception " + std::to_string(type) + ": " + Utf8FromUnicode(fileName)), type(type),
      fileName(std::move(fileName))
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
	throw CCheckError(CMessage{error.MessageId(), {param1, param2, param3}});
}

void ThrowFileException(int type, const CUnicodeString& fileName)
{
	throw CFileException(type, fileName);
}

void ThrowMemoryException()
{
	throw CMemoryException();
}

void ThrowLastError(int lastError)
{
	if (lastError == 8) {
		ThrowMemoryException();
	}
	ThrowFileException(FET_Generic, L"system error " + std::to_wstring(lastError));
}

} // namespace LObj
