#pragma once
// Formatting and parsing of values as text.
//
// Sprintf takes printf conversions with these meanings on both string kinds: %s an 8-bit UTF-8
// string (const char*), %ls a wide string (const wchar_t*), %c a char, %lc a wchar_t,
// %I64i / %I64d / %I64u / %I64x a 64-bit integer, and the usual d i u x X o e f g p with flags,
// width and precision (also "*"). %% prints a percent sign.

#include <LObj/Array.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace LObj {

CUnicodeString Sprintf(const wchar_t* format, ...);
CUnicodeString VSprintf(const wchar_t* format, va_list args);
CString Sprintf(const char* format, ...);

// Text to value; false (value unchanged) when the whole text, less surrounding white space, is no
// such value. Integers take an optional sign; radix 16 also accepts a "0x" prefix. Booleans are
// "true" or "false" in any case, or 1 or 0. A point is "x,y".
bool Value(std::wstring_view text, int32_t& value, int radix = 10);
bool Value(std::wstring_view text, int64_t& value, int radix = 10);
bool Value(std::wstring_view text, uint32_t& value, int radix = 10);
bool Value(std::wstring_view text, double& value);
bool Value(std::wstring_view text, float& value);
bool Value(std::wstring_view text, bool& value);
bool Value(std::wstring_view text, CPoint& value);

// An enumeration by name (case-insensitive) from a table of names and values.
template <class E>
bool Value(std::wstring_view text, E& value, std::initializer_list<std::pair<const wchar_t*, E>> names)
{
	const CUnicodeString trimmed = CUnicodeString(text).Trimmed();
	for (const auto& [name, item] : names) {
		if (trimmed.EqualsNoCase(name)) {
			value = item;
			return true;
		}
	}
	return false;
}

// Value to text; doubles in the shortest form that reads back to the same value.
CUnicodeString UnicodeStr(int32_t value);
CUnicodeString UnicodeStr(int64_t value);
CUnicodeString UnicodeStr(uint32_t value);
CUnicodeString UnicodeStr(uint64_t value);
CUnicodeString UnicodeStr(double value);
CUnicodeString UnicodeStr(bool value);
CUnicodeString UnicodeStr(const CPoint& value);
// UTF-8 text to wide text (invalid sequences become U+FFFD).
CUnicodeString UnicodeStr(std::string_view utf8);

CUnicodeString JoinStrings(const CArray<CUnicodeString>& parts, std::wstring_view delimiter);
// Every part between delimiters, empty ones included; an empty text gives one empty part.
void SplitStringsByDelimiter(std::wstring_view text, std::wstring_view delimiter,
                             CArray<CUnicodeString>& parts);

} // namespace LObj
