#pragma once
// A text log: every piece is appended as written (callers end their lines with "\r\n"), in UTF-8, to
// a file that the stream does not own, or kept in memory when there is none.

#include <LObj/File.h>
#include <LObj/Strings.h>

#include <cstdint>
#include <string_view>

namespace LObj {

class CTextStream
{
public:
	CTextStream() = default;
	explicit CTextStream(CBaseFile* file) : file(file) {}
	virtual ~CTextStream() = default;

	void Write(std::wstring_view text);
	void Write(std::string_view utf8);

	CTextStream& operator<<(std::wstring_view text)
	{
		Write(text);
		return *this;
	}
	CTextStream& operator<<(const wchar_t* text) { return *this << std::wstring_view(text); }
	CTextStream& operator<<(const CUnicodeString& text) { return *this << std::wstring_view(text); }
	CTextStream& operator<<(const char* utf8)
	{
		Write(std::string_view(utf8));
		return *this;
	}
	// Integers in decimal.
	CTextStream& operator<<(int32_t value);
	CTextStream& operator<<(int64_t value);

	// What was written, when the stream has no file.
	const CString& GetText() const { return text; }

private:
	CBaseFile* file = nullptr;
	CString text;
};

} // namespace LObj
