/*
 * Formats text in the manner of printf and converts values to text and back. The Sprintf functions
 * and VSprintf lead to formatV, which reads each specification into a CSpec, fetches the argument
 * of the matching type and appends the result to a wide string. Numbers go through snprintf with a
 * rebuilt narrow specification, whereas strings and characters are cut and padded here. The
 * integer forms of Value share parseInteger. A Value function that returns false leaves its output
 * argument untouched.
 */
#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace LObj {

namespace {

// Tells which type va_arg must fetch. A wrong choice would misread this argument and those after
// it.
enum class TLength
{
	Default,
	Char,
	Short,
	Long,
	LongLong,
	Size,
	Max,
	PtrDiff,
	LongDouble
};

struct CSpec
{
	std::string Flags;
	// In width and precision -1 means not given, which differs from a precision of 0.
	int Width = -1;
	int Precision = -1;
	TLength Length = TLength::Default;
	wchar_t Conversion = 0;

	// The conversion for snprintf, with width and precision resolved and the given length modifier.
	std::string Printf(const char* length) const
	{
		// Appended piece by piece: GCC 12 at -O3 misreads "." + std::to_string(…) as an overlapping copy.
		std::string spec = "%";
		spec += Flags;
		if (Width >= 0) {
			spec += std::to_string(Width);
		}
		if (Precision >= 0) {
			spec += '.';
			spec += std::to_string(Precision);
		}
		// The modifier is the one for the type the caller fetched, not the one in the format, so
		// "%-5I64d" becomes "%-5lld".
		spec += length;
		spec += static_cast<char>(Conversion);
		return spec;
	}
};

template <class... Args> void appendPrintf(CUnicodeString& out, const std::string& spec, Args... args)
{
	char buffer[512];
	const int length = std::snprintf(buffer, sizeof(buffer), spec.c_str(), args...);
	LOBJ_CHECK(length >= 0);
	// snprintf returns the length without the terminator, so 511 characters still fit and 512 need
	// the second pass. The arguments are held by value and can be passed twice.
	if (length < static_cast<int>(sizeof(buffer))) {
		out.append(buffer, buffer + length);
		return;
	}
	std::string large(length + 1, '\0');
	std::snprintf(large.data(), large.size(), spec.c_str(), args...);
	out.append(large.begin(), large.begin() + length);
}

// Counts wide characters, not bytes. "%5.2ls" with "abc" is cut to "ab" and gets three spaces in
// front. Of the flags just "-" matters here, so a zero flag still pads with spaces.
void appendPadded(CUnicodeString& out, std::wstring_view text, const CSpec& spec)
{
	if (spec.Precision >= 0 && static_cast<int>(text.size()) > spec.Precision) {
		text = text.substr(0, spec.Precision);
	}
	const int padding = std::max(0, spec.Width - static_cast<int>(text.size()));
	const bool left = spec.Flags.find('-') != std::string::npos;
	if (!left) {
		out.append(padding, L' ');
	}
	out.append(text);
	if (left) {
		out.append(padding, L' ');
	}
}

// Leaves i on the first character that is not a digit. Without digits the result is 0, which is
// why "%.f" means precision 0.
int readNumber(std::wstring_view format, size_t& i)
{
	int value = 0;
	while (i < format.size() && format[i] >= L'0' && format[i] <= L'9') {
		value = value * 10 + (format[i] - L'0');
		i++;
	}
	return value;
}

TLength readLength(std::wstring_view format, size_t& i)
{
	const auto next = [&](wchar_t c) {
		if (i < format.size() && format[i] == c) {
			i++;
			return true;
		}
		return false;
	};
	// "I64" is the Microsoft spelling of the 64-bit modifier. Each branch below consumes its
	// letter only on a match, and doubled letters are tried straight after the first, so "hh" is
	// not taken for "h".
	if (format.substr(i, 3) == L"I64") {
		i += 3;
		return TLength::LongLong;
	}
	if (next(L'h')) {
		return next(L'h') ? TLength::Char : TLength::Short;
	}
	if (next(L'l')) {
		return next(L'l') ? TLength::LongLong : TLength::Long;
	}
	if (next(L'z')) {
		return TLength::Size;
	}
	if (next(L'j')) {
		return TLength::Max;
	}
	if (next(L't')) {
		return TLength::PtrDiff;
	}
	if (next(L'L')) {
		return TLength::LongDouble;
	}
	return TLength::Default;
}

// The list is passed by reference so that formatV continues with the argument after the one
// fetched here.
void appendSigned(CUnicodeString& out, const CSpec& spec, va_list& args)
{
	switch (spec.Length) {
	case TLength::Long:
		appendPrintf(out, spec.Printf("l"), va_arg(args, long));
		break;
	case TLength::LongLong:
	case TLength::Max:
		appendPrintf(out, spec.Printf("ll"), va_arg(args, long long));
		break;
	case TLength::Size:
	case TLength::PtrDiff:
		appendPrintf(out, spec.Printf("ll"), static_cast<long long>(va_arg(args, ptrdiff_t)));
		break;
	// char and short arguments arrive promoted to int, so they are fetched as int like those
	// without a modifier.
	default:
		appendPrintf(out, spec.Printf(""), va_arg(args, int));
	}
}

void appendUnsigned(CUnicodeString& out, const CSpec& spec, va_list& args)
{
	switch (spec.Length) {
	case TLength::Long:
		appendPrintf(out, spec.Printf("l"), va_arg(args, unsigned long));
		break;
	case TLength::LongLong:
	case TLength::Max:
		appendPrintf(out, spec.Printf("ll"), va_arg(args, unsigned long long));
		break;
	case TLength::Size:
	case TLength::PtrDiff:
		appendPrintf(out, spec.Printf("ll"), static_cast<unsigned long long>(va_arg(args, size_t)));
		break;
	default:
		appendPrintf(out, spec.Printf(""), va_arg(args, unsigned int));
	}
}

// Arguments are taken in the order of the format: a "*" width, a "*" precision, then the value. At
// the end of a pass i rests on the conversion letter and the loop's own increment steps over it.
CUnicodeString formatV(std::wstring_view format, va_list& args)
{
	CUnicodeString out;
	for (size_t i = 0; i < format.size(); i++) {
		if (format[i] != L'%') {
			out += format[i];
			continue;
		}
		i++;
		LOBJ_CHECK(i < format.size());
		if (format[i] == L'%') {
			out += L'%';
			continue;
		}
		CSpec spec;
		// A leading zero is consumed here as a flag, so "%08x" yields the flag "0" and the width
		// 8.
		while (i < format.size() && std::wstring_view(L"-+ #0").find(format[i]) != std::wstring_view::npos) {
			spec.Flags += static_cast<char>(format[i++]);
		}
		if (i < format.size() && format[i] == L'*') {
			i++;
			spec.Width = va_arg(args, int);
			// A negative "*" width means left alignment, as in C: -6 becomes the flag "-" and the
			// width 6.
			if (spec.Width < 0) {
				spec.Flags += '-';
				spec.Width = -spec.Width;
			}
		} else if (i < format.size() && format[i] >= L'0' && format[i] <= L'9') {
			spec.Width = readNumber(format, i);
		}
		if (i < format.size() && format[i] == L'.') {
			i++;
			if (i < format.size() && format[i] == L'*') {
				i++;
				// A negative "*" precision counts as not given, hence the clamp to -1.
				spec.Precision = std::max(va_arg(args, int), -1);
			} else {
				spec.Precision = readNumber(format, i);
			}
		}
		spec.Length = readLength(format, i);
		// A format that ends before its conversion letter fails this check instead of being read
		// past its end.
		LOBJ_CHECK(i < format.size());
		spec.Conversion = format[i];
		switch (spec.Conversion) {
		case L'd':
		case L'i':
			appendSigned(out, spec, args);
			break;
		case L'u':
		case L'x':
		case L'X':
		case L'o':
			appendUnsigned(out, spec, args);
			break;
		case L'e':
		case L'E':
		case L'f':
		case L'F':
		case L'g':
		case L'G':
		case L'a':
		case L'A':
			if (spec.Length == TLength::LongDouble) {
				appendPrintf(out, spec.Printf("L"), va_arg(args, long double));
			} else {
				appendPrintf(out, spec.Printf(""), va_arg(args, double));
			}
			break;
		case L'p':
			appendPrintf(out, spec.Printf(""), va_arg(args, void*));
			break;
		case L'c': {
			// "%lc" is passed as wint_t and "%c" as int, so each needs its own va_arg type.
			const wchar_t c =
			    static_cast<wchar_t>(spec.Length == TLength::Long ? va_arg(args, wint_t) : va_arg(args, int));
			appendPadded(out, std::wstring_view(&c, 1), spec);
			break;
		}
		case L's':
			// The modifier alone decides the string type, also in a wide format: "%ls" takes a
			// wide string, "%s" takes UTF-8. A null pointer prints as "(null)".
			if (spec.Length == TLength::Long) {
				const wchar_t* text = va_arg(args, const wchar_t*);
				appendPadded(out, text != nullptr ? text : L"(null)", spec);
			} else {
				const char* text = va_arg(args, const char*);
				appendPadded(out, UnicodeFromUtf8(text != nullptr ? text : "(null)"), spec);
			}
			break;
		default:
			// %n and unknown conversions are not supported.
			GenerateInternalError(__FILE__, __LINE__);
		}
	}
	return out;
}

// Trims the text, takes off one sign and, for radix 16, a "0x" prefix, then reads the digits as an
// unsigned 64-bit magnitude and applies the sign and the range of T at the end. "-0xFF" with radix
// 16 gives -255 for a signed T.
template <class T> bool parseInteger(std::wstring_view text, T& value, int radix)
{
	LOBJ_CHECK(radix >= 2 && radix <= 36);
	const CString narrow = Utf8FromUnicode(CUnicodeString(text).Trimmed());
	std::string_view digits = narrow;
	bool negative = false;
	if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
		negative = digits[0] == '-';
		digits.remove_prefix(1);
	}
	// More than two characters are required, so a bare "0x" keeps its prefix and fails below at
	// the "x".
	if (radix == 16 && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
		digits.remove_prefix(2);
	}
	if (digits.empty() || digits[0] == '+' || digits[0] == '-') {
		return false;
	}
	using Wide = std::conditional_t<std::is_signed_v<T>, __int128, unsigned __int128>;
	uint64_t magnitude = 0;
	const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, radix);
	// Refuses a magnitude beyond 64 bits as well as trailing characters, as in "12a".
	if (error != std::errc() || end != digits.data() + digits.size()) {
		return false;
	}
	// 128 bits hold any 64-bit magnitude with either sign, so the comparison cannot overflow. For
	// int32_t "-2147483648" is accepted while "2147483648" exceeds the maximum and is refused. An
	// unsigned T accepts "-0" but no other negative number.
	const Wide result = negative ? -static_cast<Wide>(magnitude) : static_cast<Wide>(magnitude);
	if (result < static_cast<Wide>(std::numeric_limits<T>::min()) ||
	    result > static_cast<Wide>(std::numeric_limits<T>::max()) ||
	    (negative && std::is_unsigned_v<T> && magnitude != 0)) {
		return false;
	}
	value = static_cast<T>(result);
	return true;
}

} // namespace

CUnicodeString VSprintf(const wchar_t* format, va_list args)
{
	LOBJ_CHECK(format != nullptr);
	va_list copy;
	// The copy leaves the caller's list where it was. It also gives formatV a real va_list to
	// refer to, since a va_list parameter decays to a pointer on platforms where the type is an
	// array.
	va_copy(copy, args);
	CUnicodeString result = formatV(format, copy);
	va_end(copy);
	return result;
}

CUnicodeString Sprintf(const wchar_t* format, ...)
{
	LOBJ_CHECK(format != nullptr);
	va_list args;
	va_start(args, format);
	CUnicodeString result = formatV(format, args);
	va_end(args);
	return result;
}

CString Sprintf(const char* format, ...)
{
	LOBJ_CHECK(format != nullptr);
	va_list args;
	va_start(args, format);
	// The format is widened so that both Sprintf forms share one parser, and the result goes back
	// to UTF-8.
	CUnicodeString result = formatV(UnicodeFromUtf8(format), args);
	va_end(args);
	return Utf8FromUnicode(result);
}

bool Value(std::wstring_view text, int32_t& value, int radix)
{
	return parseInteger(text, value, radix);
}

bool Value(std::wstring_view text, int64_t& value, int radix)
{
	return parseInteger(text, value, radix);
}

bool Value(std::wstring_view text, uint32_t& value, int radix)
{
	return parseInteger(text, value, radix);
}

bool Value(std::wstring_view text, double& value)
{
	const CString narrow = Utf8FromUnicode(CUnicodeString(text).Trimmed());
	std::string_view digits = narrow;
	// from_chars accepts no leading plus, so it is removed here. The parsing ignores the locale:
	// the decimal separator is a point.
	if (!digits.empty() && digits[0] == '+') {
		digits.remove_prefix(1);
	}
	double result = 0;
	const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
	if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
		return false;
	}
	value = result;
	return true;
}

bool Value(std::wstring_view text, float& value)
{
	double result = 0;
	if (!Value(text, result) ||
	    (std::isfinite(result) && std::fabs(result) > std::numeric_limits<float>::max())) {
		return false;
	}
	value = static_cast<float>(result);
	return true;
}

bool Value(std::wstring_view text, bool& value)
{
	const CUnicodeString trimmed = CUnicodeString(text).Trimmed();
	if (trimmed.EqualsNoCase(L"true") || trimmed == L"1") {
		value = true;
		return true;
	}
	if (trimmed.EqualsNoCase(L"false") || trimmed == L"0") {
		value = false;
		return true;
	}
	return false;
}

bool Value(std::wstring_view text, CPoint& value)
{
	const size_t comma = text.find(L',');
	// Parsing into a local keeps value unchanged when the second half fails. The split is at the
	// first comma, so "3, 4" is accepted and "1,2,3" fails on "2,3".
	CPoint result;
	if (comma == std::wstring_view::npos || !Value(text.substr(0, comma), result.x) ||
	    !Value(text.substr(comma + 1), result.y)) {
		return false;
	}
	value = result;
	return true;
}

CUnicodeString UnicodeStr(int32_t value)
{
	return std::to_wstring(value);
}

CUnicodeString UnicodeStr(int64_t value)
{
	return std::to_wstring(value);
}

CUnicodeString UnicodeStr(uint32_t value)
{
	return std::to_wstring(value);
}

CUnicodeString UnicodeStr(uint64_t value)
{
	return std::to_wstring(value);
}

CUnicodeString UnicodeStr(double value)
{
	char buffer[64];
	// Without a precision to_chars writes the shortest text that reads back as the same double,
	// 0.1 as "0.1". That takes at most 24 characters, well within the buffer.
	const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
	LOBJ_CHECK(error == std::errc());
	return CUnicodeString(buffer, end);
}

CUnicodeString UnicodeStr(bool value)
{
	return value ? L"true" : L"false";
}

CUnicodeString UnicodeStr(const CPoint& value)
{
	return UnicodeStr(value.x) + L"," + UnicodeStr(value.y);
}

CUnicodeString UnicodeStr(std::string_view utf8)
{
	return UnicodeFromUtf8(utf8);
}

CUnicodeString JoinStrings(const CArray<CUnicodeString>& parts, std::wstring_view delimiter)
{
	CUnicodeString result;
	for (int i = 0; i < parts.Size(); i++) {
		if (i > 0) {
			result += delimiter;
		}
		result += parts[i];
	}
	return result;
}

// Gives one part more than there are delimiters: "a,,b" yields "a", an empty part and "b", and an
// empty text yields one empty part. The text must not view a string held in parts, because the
// array is emptied before the text is read.
void SplitStringsByDelimiter(std::wstring_view text, std::wstring_view delimiter,
                             CArray<CUnicodeString>& parts)
{
	LOBJ_CHECK(!delimiter.empty());
	parts.DeleteAll();
	size_t start = 0;
	for (size_t found = text.find(delimiter); found != std::wstring_view::npos;
	     found = text.find(delimiter, start)) {
		parts.Add(CUnicodeString(text.substr(start, found - start)));
		start = found + delimiter.size();
	}
	parts.Add(CUnicodeString(text.substr(start)));
}

} // namespace LObj
