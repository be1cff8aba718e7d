/*
 * Implements the string class for narrow and wide characters, and the conversions between wide
 * text, UTF-8 and code pages. A wide character holds a whole code point, while ICU converts
 * through UTF-16, so each conversion passes through a UTF-16 buffer. The code page functions are
 * strict: they return false and an empty result on input they cannot convert. The UTF-8 functions
 * put U+FFFD in place of bad input instead.
 */
#include <LObj/Strings.h>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace LObj {

namespace {

// Simple folding maps one character to one, so it never changes a text's length.
wchar_t foldCase(wchar_t c)
{
	return static_cast<wchar_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Only ASCII letters change in narrow text; bytes above 0x7F pass through, which keeps UTF-8
// sequences whole.
char foldCase(char c)
{
	return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

wchar_t toUpper(wchar_t c)
{
	return static_cast<wchar_t>(u_toupper(static_cast<UChar32>(c)));
}
wchar_t toLower(wchar_t c)
{
	return static_cast<wchar_t>(u_tolower(static_cast<UChar32>(c)));
}
char toUpper(char c)
{
	return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char toLower(char c)
{
	return foldCase(c);
}
bool isSpace(char c)
{
	return IsSpace(static_cast<unsigned char>(c));
}
bool isSpace(wchar_t c)
{
	return IsSpace(c);
}

struct CConverterCloser
{
	void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using CConverter = std::unique_ptr<UConverter, CConverterCloser>;

// The strict converter of a code page, or null for an unknown one.
CConverter openConverter(int codePage)
{
	std::string name;
	switch (codePage) {
	case 0:
	case 65001:
		name = "UTF-8";
		break;
	case 1200:
		name = "UTF-16LE";
		break;
	case 1201:
		name = "UTF-16BE";
		break;
	default:
		if (codePage < 0) {
			return nullptr;
		}
		// Code page 1252, for example, is opened as windows-1252; a name that ICU does not know
		// fails in ucnv_open.
		name = "windows-" + std::to_string(codePage);
	}
	UErrorCode status = U_ZERO_ERROR;
	CConverter converter(ucnv_open(name.c_str(), &status));
	if (U_FAILURE(status)) {
		return nullptr;
	}
	// ICU's default callbacks replace bad input and report success, so they are swapped for ones
	// that stop. ICU functions do nothing once status holds a failure, so one check after both
	// calls is enough.
	ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
	ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
	return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

bool utf16ToUnicode(const std::u16string& utf16, CUnicodeString& result)
{
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	// This first pass only measures. With no buffer, an overflow status is the normal outcome for
	// non-empty text.
	u_strToUTF32(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
	if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
		return false;
	}
	std::vector<UChar32> buffer(static_cast<size_t>(length) + 1);
	// Without this reset the second call would see the overflow status and return at once.
	status = U_ZERO_ERROR;
	u_strToUTF32(buffer.data(), length + 1, &length, utf16.data(), static_cast<int32_t>(utf16.size()),
	             &status);
	if (U_FAILURE(status)) {
		return false;
	}
	result.assign(buffer.begin(), buffer.begin() + length);
	return true;
}

// UTF-32 to UTF-16; values that are no scalar value fail, or become U+FFFD when `substitute`.
bool unicodeToUtf16(std::wstring_view text, bool substitute, std::u16string& result)
{
	result.clear();
	result.reserve(text.size());
	for (wchar_t c : text) {
		// The unsigned cast turns a negative wide character into a huge value, which the scalar
		// test rejects.
		char32_t value = static_cast<char32_t>(c);
		if (!IsUnicodeScalarValue(value)) {
			if (!substitute) {
				return false;
			}
			value = 0xFFFD;
		}
		if (value >= 0x10000) {
			// Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose high bits give
			// 0xD83D and low ten bits 0xDE00.
			value -= 0x10000;
			result.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
			result.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
		} else {
			result.push_back(static_cast<char16_t>(value));
		}
	}
	return true;
}

} // namespace

// Out-of-range arguments are clamped, because substr throws for a start past the end: Mid(3, 5) of
// "abcd" gives "d", and a negative start counts as 0.
template <class Char> CBasicString<Char> CBasicString<Char>::Mid(int first, int count) const
{
	const int length = Length();
	first = std::clamp(first, 0, length);
	count = std::clamp(count, 0, length - first);
	return CBasicString(this->substr(first, count));
}

template <class Char> CBasicString<Char> CBasicString<Char>::Right(int count) const
{
	count = std::clamp(count, 0, Length());
	return Mid(Length() - count, count);
}

// Returns the number of replacements. Neither argument may view this string's own text, since each
// replacement can change or move it.
template <class Char>
int CBasicString<Char>::ReplaceAll(std::basic_string_view<Char> from, std::basic_string_view<Char> to)
{
	// An empty pattern matches at every position, so the loop might never end.
	if (from.empty()) {
		return 0;
	}
	int count = 0;
	// The search resumes after the inserted text, so replacing "a" by "aa" ends: "aba" becomes
	// "aabaa" with a count of 2.
	for (auto pos = this->find(from); pos != Base::npos; pos = this->find(from, pos + to.size())) {
		this->replace(pos, from.size(), to);
		count++;
	}
	return count;
}

template <class Char> CBasicString<Char> CBasicString<Char>::Upper() const
{
	CBasicString result(*this);
	for (Char& c : result) {
		c = toUpper(c);
	}
	return result;
}

template <class Char> CBasicString<Char> CBasicString<Char>::Lower() const
{
	CBasicString result(*this);
	for (Char& c : result) {
		c = toLower(c);
	}
	return result;
}

// Compares folded characters one by one; when the common part is equal, the shorter text comes
// first, so "ab" precedes "ABC".
template <class Char> int CBasicString<Char>::CompareNoCase(std::basic_string_view<Char> other) const
{
	const size_t common = std::min(this->size(), other.size());
	for (size_t i = 0; i < common; i++) {
		const Char a = foldCase((*this)[i]);
		const Char b = foldCase(other[i]);
		if (a != b) {
			return a < b ? -1 : 1;
		}
	}
	return this->size() == other.size() ? 0 : (this->size() < other.size() ? -1 : 1);
}

template <class Char> CBasicString<Char> CBasicString<Char>::Trimmed() const
{
	size_t first = 0;
	size_t last = this->size();
	while (first < last && isSpace((*this)[first])) {
		first++;
	}
	// Stopping at first makes a text of spaces alone give an empty string.
	while (last > first && isSpace((*this)[last - 1])) {
		last--;
	}
	return CBasicString(this->substr(first, last - first));
}

// The members are defined in this source file, so they must be instantiated here for each
// character type that other files use.
template class CBasicString<char>;
template class CBasicString<wchar_t>;

// The Unicode White_Space property decides, so the no-break space U+00A0 counts as well as tab to
// carriage return.
bool IsSpace(wchar_t c)
{
	return (c >= 0x09 && c <= 0x0D) || u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Excludes surrogates and values above 0x10FFFF.
bool IsUnicodeScalarValue(char32_t c)
{
	return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

bool CString::CreateUnicodeString(int codePage, std::string_view text, CUnicodeString& result)
{
	result.Empty();
	CConverter converter = openConverter(codePage);
	if (converter == nullptr) {
		return false;
	}
	// Room for two UTF-16 units per byte and a terminator. A longer result would make the
	// conversion fail, not overrun the buffer.
	std::u16string utf16(text.size() * 2 + 2, u'\0');
	UErrorCode status = U_ZERO_ERROR;
	const int32_t length = ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
	                                     text.data(), static_cast<int32_t>(text.size()), &status);
	if (U_FAILURE(status)) {
		return false;
	}
	utf16.resize(length);
	return utf16ToUnicode(utf16, result);
}

bool CString::CreateFromUnicodeString(int codePage, std::wstring_view text, CString& result)
{
	result.Empty();
	CConverter converter = openConverter(codePage);
	std::u16string utf16;
	if (converter == nullptr || !unicodeToUtf16(text, false, utf16)) {
		return false;
	}
	std::string bytes(utf16.size() * 4 + 4, '\0');
	UErrorCode status = U_ZERO_ERROR;
	const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
	                                       utf16.data(), static_cast<int32_t>(utf16.size()), &status);
	if (U_FAILURE(status)) {
		return false;
	}
	bytes.resize(length);
	result = CString(std::move(bytes));
	return true;
}

CUnicodeString UnicodeFromUtf8(std::string_view text)
{
	UErrorCode status = U_ZERO_ERROR;
	// A UTF-8 byte yields at most one UTF-16 unit (four bytes make a pair of two), so the input
	// size plus a terminator is enough.
	std::u16string utf16(text.size() + 1, u'\0');
	int32_t length = 0;
	u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
	                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
	CUnicodeString result;
	if (U_SUCCESS(status)) {
		utf16.resize(length);
		utf16ToUnicode(utf16, result);
	}
	return result;
}

CString Utf8FromUnicode(std::wstring_view text)
{
	std::u16string utf16;
	unicodeToUtf16(text, true, utf16);
	// A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two
	// units.
	std::string bytes(utf16.size() * 3 + 1, '\0');
	UErrorCode status = U_ZERO_ERROR;
	int32_t length = 0;
	u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, utf16.data(),
	            static_cast<int32_t>(utf16.size()), &status);
	// A failed conversion gives an empty string, with no error for the caller.
	bytes.resize(U_SUCCESS(status) ? length : 0);
	return CString(std::move(bytes));
}

} // namespace LObj
