/*
 * Offers helpers for line handling, splitting and joining, escaping, natural-order comparison and
 * number formatting. The line functions Wrap, Indent and SplitIntoLines share findNextLine and so
 * agree on what a line break is, with a carriage return and line feed pair counted as one.
 * CoverSpecialCharacters and UncoverSpecialCharacters are a pair that must use the same escape
 * character. Most functions take null-terminated text, reject null pointers and return new
 * strings.
 */
#include <Cobalt.TextTools.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>
#include <LObj/UnicodeSet.h>
#include <Portability/Strings.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace Cobalt {

const LObj::CUnicodeString StringOfZero(L"0");
const LObj::CUnicodeString StringOfNegativeZero(L"-0");
const LObj::CUnicodeString StringOfOne(L"1");
const LObj::CUnicodeString StringOfNegativeOne(L"-1");
// Indexed by the number of decimals in FormatRealNumber, which therefore uses it for at most 6.
const int PowOf10Table[7] = {1, 10, 100, 1000, 10000, 100000, 1000000};

namespace {

bool isLineBreak(wchar_t c)
{
	// Codes 10 to 13 are line feed, vertical tab, form feed and carriage return; the other two are
	// the Unicode line and paragraph separators.
	return (c >= 10 && c <= 13) || c == 0x2028 || c == 0x2029;
}

// The start of the line after the next break at or after `from`, or -1 when no break follows;
// lineEnd receives where the break begins.
int findNextLine(const wchar_t* text, int length, int from, int& lineEnd)
{
	for (int k = from; k < length; k++) {
		if (isLineBreak(text[k])) {
			lineEnd = k;
			// In "a\r\nb" the break begins at 1 and the next line at 3.
			return text[k] == L'\r' && k + 1 < length && text[k + 1] == L'\n' ? k + 2 : k + 1;
		}
	}
	return -1;
}

int textLength(const wchar_t* text)
{
	return static_cast<int>(std::wcslen(text));
}

LObj::CUnicodeString withoutTrailingSpace(const wchar_t* begin, const wchar_t* end)
{
	while (end > begin && LObj::IsSpace(end[-1])) {
		end--;
	}
	return LObj::CUnicodeString(begin, end);
}

void addPart(LObj::CArray<LObj::CUnicodeString>& parts, LObj::CUnicodeString part, unsigned int flags)
{
	// Trimming comes before the empty test, so with both flags a part of nothing but spaces is
	// dropped.
	if ((flags & SF_Trim) != 0) {
		part = part.Trimmed();
	}
	if ((flags & SF_SkipEmpty) == 0 || !part.IsEmpty()) {
		parts.Add(std::move(part));
	}
}

bool isDigit(wchar_t c)
{
	// Only ASCII digits count, which the digit-by-digit comparison in CompareLogical relies on.
	static const LObj::CUnicodeSet digits = [] {
		LObj::CUnicodeSet set;
		set.AddRange(U'0', U'9');
		return set;
	}();
	return digits.Has(static_cast<char32_t>(c));
}

void appendEscape(LObj::CUnicodeString& result, wchar_t escape, unsigned int code)
{
	result += LObj::Sprintf(L"%lc%04X", escape, code);
}

// The code of an escape at `index` (escape and four characters read as hexadecimal), or -1.
int escapedCode(const LObj::CUnicodeString& text, int index, wchar_t escape)
{
	// All four digits must lie within the text; an escape cut off at the end is not one.
	if (index + 4 >= text.Length() || text[index] != escape) {
		return -1;
	}
	int32_t code = 0;
	if (!LObj::Value(std::wstring_view(text).substr(static_cast<size_t>(index) + 1, 4), code, 16) ||
	    code < 0) {
		return -1;
	}
	return code;
}

bool isHighSurrogate(int code)
{
	return code >= 0xD800 && code <= 0xDBFF;
}

bool isLowSurrogate(int code)
{
	return code >= 0xDC00 && code <= 0xDFFF;
}

} // namespace

void SplitIntoLines(const wchar_t* text, LObj::CArray<LObj::CUnicodeString>& lines)
{
	LOBJ_CHECK(text != nullptr);
	lines.DeleteAll();
	const int length = textLength(text);
	// A break at the very end adds no empty line: "a\n" gives one line, "a\n\nb" gives three, and
	// an empty text gives none.
	for (int position = 0; position < length;) {
		int lineEnd = length;
		const int next = findNextLine(text, length, position, lineEnd);
		lines.Add(LObj::CUnicodeString(text + position, text + (next < 0 ? length : lineEnd)));
		if (next < 0) {
			break;
		}
		position = next;
	}
}

LObj::CArray<LObj::CUnicodeString> SplitIntoLines(const wchar_t* text)
{
	LObj::CArray<LObj::CUnicodeString> lines;
	SplitIntoLines(text, lines);
	return lines;
}

int FindPrevLine(const wchar_t* text, int index, int& lineStart)
{
	LOBJ_CHECK(text != nullptr && index >= 0);
	// Looks at the characters before index, which must not exceed the text length. The result is
	// where the break begins, so passing it back in steps to the line before. Without a break the
	// result is -1 and lineStart keeps its value.
	for (int k = index - 1; k >= 0; k--) {
		if (isLineBreak(text[k])) {
			lineStart = k + 1;
			return k > 0 && text[k] == L'\n' && text[k - 1] == L'\r' ? k - 1 : k;
		}
	}
	return -1;
}

LObj::CUnicodeString Wrap(const wchar_t* text, const wchar_t* lineBreak, int width)
{
	LOBJ_CHECK(text != nullptr && lineBreak != nullptr && width >= 1);
	const int length = textLength(text);
	LObj::CUnicodeString result;
	result.reserve(static_cast<size_t>(length + std::max(length / 4, 8)));
	for (int start = 0; start < length;) {
		int lineEnd = length;
		int next = findNextLine(text, length, start, lineEnd);
		if (next < 0) {
			next = lineEnd = length;
		}
		for (;;) {
			int cut = lineEnd;
			const int limit = start + width;
			// With width 4, "ab cde" has its limit inside the word, so the cut moves back to just
			// after the space and "cde" goes to the next line. A word longer than the width is cut
			// at the limit.
			if (lineEnd > limit) {
				cut = limit;
				// A space right at the limit means the text before it fills the width exactly, so
				// no search is needed.
				if (!LObj::IsSpace(text[limit])) {
					for (int k = limit - 1; k >= start; k--) {
						if (LObj::IsSpace(text[k])) {
							cut = k + 1;
							break;
						}
					}
				}
			}
			result += withoutTrailingSpace(text + start, text + cut);
			// Spaces around the cut are dropped, so a continued line does not start with them. A
			// width of at least 1 makes the loop advance.
			for (start = cut; start < lineEnd && LObj::IsSpace(text[start]); start++) {
			}
			if (start >= lineEnd) {
				break;
			}
			result += lineBreak;
		}
		// Puts lineBreak in place of the original break; a last line that had none gets none.
		if (lineEnd < next) {
			result += lineBreak;
		}
		start = next;
	}
	return result;
}

LObj::CUnicodeString Indent(const wchar_t* text, const wchar_t* prefix)
{
	LOBJ_CHECK(text != nullptr && prefix != nullptr);
	const int length = textLength(text);
	LObj::CUnicodeString result;
	for (int position = 0; position < length;) {
		int lineEnd = length;
		int next = findNextLine(text, length, position, lineEnd);
		if (next < 0) {
			next = length;
		}
		result += prefix;
		// The original break is copied along with the line, and blank lines get the prefix too.
		result.append(text + position, text + next);
		position = next;
	}
	return result;
}

LObj::CUnicodeString Trim(const LObj::CUnicodeString& text)
{
	return text.Trimmed();
}

LObj::CUnicodeString Join(const LObj::CArray<LObj::CUnicodeString>& parts, const wchar_t* separator)
{
	LOBJ_CHECK(separator != nullptr);
	// Besides the quick exit, this keeps Size() - 1 and parts[0] below valid.
	if (parts.IsEmpty()) {
		return {};
	}
	const size_t separatorLength = std::wcslen(separator);
	size_t total = separatorLength * static_cast<size_t>(parts.Size() - 1);
	for (const LObj::CUnicodeString& part : parts) {
		total += part.size();
	}
	LObj::CUnicodeString result;
	result.reserve(total);
	result += parts[0];
	for (int i = 1; i < parts.Size(); i++) {
		result.append(separator, separatorLength);
		result += parts[i];
	}
	return result;
}

void Split(const wchar_t* text, const wchar_t* separator, LObj::CArray<LObj::CUnicodeString>& parts,
           unsigned int flags)
{
	// An empty separator would be found again at the same position and the loop would not end.
	LOBJ_CHECK(text != nullptr && separator != nullptr && *separator != L'\0');
	parts.DeleteAll();
	const std::wstring_view whole(text);
	const std::wstring_view delimiter(separator);
	for (size_t position = 0;;) {
		const size_t found = whole.find(delimiter, position);
		// When nothing is found the count is still far beyond the end, and substr shortens it to
		// the rest of the text. An empty text therefore gives one empty part, unless SF_SkipEmpty
		// drops it.
		addPart(parts, LObj::CUnicodeString(whole.substr(position, found - position)), flags);
		if (found == std::wstring_view::npos) {
			break;
		}
		position = found + delimiter.size();
	}
}

LObj::CArray<LObj::CUnicodeString> Split(const wchar_t* text, const wchar_t* separator, unsigned int flags)
{
	LObj::CArray<LObj::CUnicodeString> parts;
	Split(text, separator, parts, flags);
	return parts;
}

LObj::CUnicodeString CoverSpecialCharacters(const LObj::CUnicodeString& text, const wchar_t* specials,
                                            wchar_t escape)
{
	LOBJ_CHECK(specials != nullptr);
	const auto isSpecial = [&](wchar_t c) {
		// The escape character is special itself; otherwise one already in the text could be taken
		// for the start of an escape when uncovering.
		return c < 32 || c == escape || std::wcschr(specials, c) != nullptr;
	};
	if (std::none_of(text.begin(), text.end(), isSpecial)) {
		return text;
	}
	LObj::CUnicodeString result;
	result.reserve(text.size() + 16);
	for (const wchar_t c : text) {
		if (!isSpecial(c)) {
			result += c;
		} else if (static_cast<unsigned int>(c) >= 0x10000) {
			// Four digits per escape, so that an escape is never followed by more of its own digits.
			const unsigned int offset = static_cast<unsigned int>(c) - 0x10000;
			// With a backslash as escape, U+1F600 is written as \D83D\DE00.
			appendEscape(result, escape, 0xD800 | (offset >> 10));
			appendEscape(result, escape, 0xDC00 | (offset & 0x3FF));
		} else {
			appendEscape(result, escape, static_cast<unsigned int>(c));
		}
	}
	return result;
}

LObj::CUnicodeString UncoverSpecialCharacters(const LObj::CUnicodeString& text, wchar_t escape)
{
	if (text.Find(escape) == LObj::NotFound) {
		return text;
	}
	LObj::CUnicodeString result;
	result.reserve(text.size());
	for (int i = 0; i < text.Length();) {
		const int code = escapedCode(text, i, escape);
		// What does not form a complete escape is copied as it stands, one character at a time.
		if (code < 0) {
			result += text[i];
			i++;
			continue;
		}
		// An escape takes five characters: the escape character and four digits.
		i += 5;
		// Only a high half looks for a partner. If no low half follows, the code is stored alone
		// and the text after it is read as usual.
		const int low = isHighSurrogate(code) ? escapedCode(text, i, escape) : -1;
		if (isLowSurrogate(low)) {
			result += static_cast<wchar_t>(0x10000 + ((code & 0x3FF) << 10) + (low & 0x3FF));
			i += 5;
		} else {
			result += static_cast<wchar_t>(code);
		}
	}
	return result;
}

int CompareLogical(const wchar_t* first, const wchar_t* second)
{
	LOBJ_CHECK(first != nullptr && second != nullptr);
	const wchar_t* a = first;
	const wchar_t* b = second;
	while (*a != L'\0') {
		if (*b == L'\0') {
			return 1;
		}
		// Digit runs compare by value without being converted, so their length cannot overflow a
		// number. After the leading zeros, the longer run is larger, and equal lengths compare
		// digit by digit: "file9" comes before "file10".
		if (isDigit(*a) && isDigit(*b)) {
			int zerosA = 0;
			int zerosB = 0;
			for (; *a == L'0'; a++) {
				zerosA++;
			}
			for (; *b == L'0'; b++) {
				zerosB++;
			}
			int lengthA = 0;
			int lengthB = 0;
			for (; isDigit(a[lengthA]); lengthA++) {
			}
			for (; isDigit(b[lengthB]); lengthB++) {
			}
			if (lengthA != lengthB) {
				return lengthA > lengthB ? 1 : -1;
			}
			for (int i = 0; i < lengthA; i++) {
				if (a[i] != b[i]) {
					return a[i] > b[i] ? 1 : -1;
				}
			}
			// Equal values are ordered by their leading zeros, the one with more first: "01" comes
			// before "1".
			if (zerosA != zerosB) {
				return zerosA > zerosB ? -1 : 1;
			}
			a += lengthA;
			b += lengthB;
		} else {
			int lengthA = 0;
			int lengthB = 0;
			for (; a[lengthA] != L'\0' && !isDigit(a[lengthA]); lengthA++) {
			}
			for (; b[lengthB] != L'\0' && !isDigit(b[lengthB]); lengthB++) {
			}
			// Text runs compare without case over their shared length; if that is equal the
			// shorter run comes first, as "ab1" before "abc".
			const int common = WcCompareNoCase(a, b, static_cast<size_t>(std::min(lengthA, lengthB)));
			if (common != 0) {
				return common;
			}
			if (lengthA != lengthB) {
				return lengthA > lengthB ? 1 : -1;
			}
			a += lengthA;
			b += lengthB;
		}
	}
	// The first text has ended: they are equal if the second has too, otherwise the shorter comes
	// first.
	return *b == L'\0' ? 0 : -1;
}

int CmpLogical(const LObj::CUnicodeString* first, const LObj::CUnicodeString* second)
{
	LOBJ_CHECK(first != nullptr && second != nullptr);
	return CompareLogical(first->Ptr(), second->Ptr());
}

LObj::CUnicodeString FormatRealNumber(double value, int digits, bool trimZeros)
{
	LOBJ_CHECK(digits >= 0);
	// Within these limits the scaled value is at most 2000 * 1000000, which fits an int. NaN fails
	// the comparison and goes to the general path below.
	if (digits <= 6 && std::fabs(value) <= 2000) {
		const int power = PowOf10Table[digits];
		const double scaled = value * power;
		// The cast truncates, so adding half first rounds halves away from zero: 1.25 with one
		// decimal becomes 12.5, then 13, giving 1.3.
		const int rounded = static_cast<int>(scaled > 0 ? scaled + 0.5 : scaled - 0.5);
		int magnitude = std::abs(rounded);
		// Taken from the value before rounding, so -0.001 with two decimals keeps its sign and
		// gives "-0.00", or "-0" when trimmed.
		const bool negative = value < 0;
		const bool trimming = trimZeros || digits == 0;
		if (trimming && magnitude == 0) {
			return negative ? StringOfNegativeZero : StringOfZero;
		}
		if (trimming && magnitude == power) {
			return negative ? StringOfNegativeOne : StringOfOne;
		}
		// Written from the right, then reversed.
		LObj::CUnicodeString text;
		bool anyDecimal = false;
		for (int i = 0; i < digits; i++) {
			const int digit = magnitude % 10;
			magnitude /= 10;
			// Skips zeros until the first other digit from the right: 1.5 with three decimals is
			// 1500 and gives "1.5", while the inner zero of 1.05 stays.
			if (digit != 0 || anyDecimal || !trimming) {
				text += static_cast<wchar_t>(L'0' + digit);
				anyDecimal = true;
			}
		}
		if (anyDecimal) {
			text += L'.';
		}
		// Runs at least once, so a value below 1 gets its "0" before the point.
		do {
			text += static_cast<wchar_t>(L'0' + magnitude % 10);
			magnitude /= 10;
		} while (magnitude > 0);
		if (negative) {
			text += L'-';
		}
		std::reverse(text.begin(), text.end());
		return text;
	}
	LObj::CUnicodeString text = LObj::Sprintf(L"%.*f", digits, value);
	// A locale may print a comma as the decimal separator; the result uses a point in both paths.
	std::replace(text.begin(), text.end(), L',', L'.');
	const int separator = text.Find(L'.');
	if (trimZeros && separator != LObj::NotFound &&
	    std::all_of(text.begin() + separator + 1, text.end(),
	                [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
		int end = text.Length();
		while (end > separator + 1 && text[end - 1] == L'0') {
			end--;
		}
		// The point goes too when no decimals remain: "2500.00" becomes "2500", and "2500.50"
		// becomes "2500.5".
		text.resize(static_cast<size_t>(end == separator + 1 ? separator : end));
	}
	return text;
}

} // namespace Cobalt
