#pragma once
// Strings of the object library: thin wrappers over std::basic_string that add the names the module
// uses. CUnicodeString holds 32-bit characters (UTF-32); CString holds 8-bit text in a code page.
//
// Code pages are Windows numbers: 65001 UTF-8, 1200 UTF-16 little-endian, 1201 UTF-16 big-endian,
// other numbers the ICU converter "windows-N". Code page 0, the default 8-bit code page, is UTF-8
// on this platform.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == 4, "CUnicodeString needs 32-bit wchar_t");

namespace LObj {

constexpr int NotFound = -1;

template <class Char> class CBasicString : public std::basic_string<Char>
{
public:
	using Base = std::basic_string<Char>;
	using Base::Base;
	CBasicString() = default;
	CBasicString(const Base& text) : Base(text) {}
	CBasicString(Base&& text) : Base(std::move(text)) {}
	CBasicString(std::basic_string_view<Char> text) : Base(text) {}

	int Length() const { return static_cast<int>(this->size()); }
	bool IsEmpty() const { return this->empty(); }
	void Empty() { this->clear(); }
	const Char* Ptr() const { return this->c_str(); }

	CBasicString Mid(int first, int count = INT32_MAX) const;
	CBasicString Left(int count) const { return Mid(0, count); }
	CBasicString Right(int count) const;
	// Position of the first occurrence at or after `from`, or NotFound.
	int Find(Char c, int from = 0) const { return position(this->find(c, from)); }
	int Find(std::basic_string_view<Char> text, int from = 0) const
	{
		return position(this->find(text, from));
	}
	int ReverseFind(Char c) const { return position(this->rfind(c)); }
	// Replaces every occurrence of `from` by `to`; returns the count.
	int ReplaceAll(std::basic_string_view<Char> from, std::basic_string_view<Char> to);

	// Case mapping and caseless comparison by simple Unicode case folding (ASCII for CString).
	CBasicString Upper() const;
	CBasicString Lower() const;
	int CompareNoCase(std::basic_string_view<Char> other) const;
	bool EqualsNoCase(std::basic_string_view<Char> other) const { return CompareNoCase(other) == 0; }

	// White space removed at the ends (IsSpace).
	CBasicString Trimmed() const;

private:
	static int position(typename Base::size_type pos)
	{
		return pos == Base::npos ? NotFound : static_cast<int>(pos);
	}
};

class CUnicodeString : public CBasicString<wchar_t>
{
public:
	using CBasicString<wchar_t>::CBasicString;
	CUnicodeString() = default;
	CUnicodeString(const CBasicString<wchar_t>& text) : CBasicString<wchar_t>(text) {}
	CUnicodeString(CBasicString<wchar_t>&& text) : CBasicString<wchar_t>(std::move(text)) {}
};

class CString : public CBasicString<char>
{
public:
	using CBasicString<char>::CBasicString;
	CString() = default;
	CString(const CBasicString<char>& text) : CBasicString<char>(text) {}
	CString(CBasicString<char>&& text) : CBasicString<char>(std::move(text)) {}

	// Decodes 8-bit text of the code page; false (result emptied) for an unknown code page or
	// input that is not valid in it.
	static bool CreateUnicodeString(int codePage, std::string_view text, CUnicodeString& result);
	// Encodes into the code page; false (result emptied) for an unknown code page or a character the
	// code page cannot hold (including values that are no Unicode scalar value).
	static bool CreateFromUnicodeString(int codePage, std::wstring_view text, CString& result);
};

// UTF-8 <-> UTF-32 for names and messages: invalid sequences and values become U+FFFD.
CUnicodeString UnicodeFromUtf8(std::string_view text);
CString Utf8FromUnicode(std::wstring_view text);

// Unicode white space (and the C0 controls TAB to CR).
bool IsSpace(wchar_t c);
bool IsUnicodeScalarValue(char32_t c);

} // namespace LObj

template <> struct std::hash<LObj::CUnicodeString> : std::hash<std::wstring>
{
};
template <> struct std::hash<LObj::CString> : std::hash<std::string>
{
};
