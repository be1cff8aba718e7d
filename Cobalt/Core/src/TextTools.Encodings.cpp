/*
 * Converts between encoded bytes and wide strings, for memory, files, streams and module
 * resources. The reading functions collect the bytes and end in the ReadText that returns a bool,
 * where a byte-order mark takes precedence over the code page passed in. Writing goes through
 * WriteTextFile, which adds a mark only at the start of a file. The UTF-32 conversions at the end
 * are separate and raise an error on values that are not characters, where the other functions
 * substitute or report failure.
 */
#include <Cobalt.ResourceFile.h>
#include <Cobalt.TextEncodings.h>

#include <LObj/Array.h>
#include <LObj/Format.h>

#include <algorithm>
#include <climits>
#include <string>

namespace Cobalt {

const LObj::CError
    ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT("ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT",
                                                 "not a Unicode character");

namespace {

constexpr unsigned int Utf16LittleEndian = 1200;
constexpr unsigned int Utf16BigEndian = 1201;
constexpr unsigned int Utf8 = 65001;
constexpr unsigned char Utf8FileTag[] = {0xEF, 0xBB, 0xBF};
constexpr int StreamBlockSize = 8192;
constexpr wchar_t ReplacementCharacter = 0xFFFD;

void checkBuffer(const void* data, int size)
{
	// A null pointer is accepted only together with a size of 0.
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
}

void readUtf16(const unsigned char* bytes, int size, bool bigEndian, LObj::CUnicodeString& text)
{
	// An odd last byte is dropped.
	const int units = size / 2;
	const auto unitAt = [&](int i) {
		const unsigned int first = bytes[2 * i];
		const unsigned int second = bytes[2 * i + 1];
		return bigEndian ? (first << 8) | second : (second << 8) | first;
	};
	text.clear();
	text.reserve(static_cast<size_t>(units));
	for (int i = 0; i < units; i++) {
		const unsigned int unit = unitAt(i);
		// Zero units become spaces, so the text has no terminator in its middle; ReadText does the
		// same for 8-bit data.
		if (unit == 0) {
			text += L' ';
		} else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
		           unitAt(i + 1) <= 0xDFFF) {
			// Joins ten bits of each half: D83D and DE00 give 0xF600, and adding 0x10000 makes
			// U+1F600. The second half is then skipped.
			text += static_cast<wchar_t>((((unit & 0x3FF) << 10) | (unitAt(i + 1) & 0x3FF)) + 0x10000);
			i++;
		} else if (unit >= 0xD800 && unit <= 0xDFFF) {
			text += ReplacementCharacter; // a lone half of a pair
		} else {
			text += static_cast<wchar_t>(unit);
		}
	}
}

bool isUtf8CodePage(unsigned int codePage)
{
	// Code page 0 counts as UTF-8 here.
	return codePage == 0 || codePage == Utf8;
}

void appendUnit(LObj::CArray<unsigned char>& bytes, unsigned int unit, bool bigEndian)
{
	const unsigned char high = static_cast<unsigned char>(unit >> 8);
	const unsigned char low = static_cast<unsigned char>(unit);
	bytes.Add(bigEndian ? high : low);
	bytes.Add(bigEndian ? low : high);
}

void encodeUtf16(const LObj::CUnicodeString& text, bool bigEndian, bool withMark,
                 LObj::CArray<unsigned char>& bytes)
{
	bytes.SetBufferSize(2 * text.Length() + 2);
	if (withMark) {
		appendUnit(bytes, 0xFEFF, bigEndian);
	}
	for (const wchar_t c : text) {
		// The unsigned form makes a negative wchar_t a huge value, which the check below then
		// catches.
		unsigned int code = static_cast<unsigned int>(c);
		if (code > 0x10FFFF) {
			// No UTF-16 form: a unit cut from it would be a different character.
			code = ReplacementCharacter;
		}
		if (code >= 0x10000) {
			// For U+1F600 the offset 0xF600 shifted right by 10 is 0x3D, giving D83D; the low ten
			// bits 0x200 give DE00.
			appendUnit(bytes, 0xD800 | ((code - 0x10000) >> 10), bigEndian);
			// No subtraction is needed here, since 0x10000 has no bits among the low ten.
			appendUnit(bytes, 0xDC00 | (code & 0x3FF), bigEndian);
		} else {
			appendUnit(bytes, code, bigEndian);
		}
	}
}

// The text in an 8-bit code page; characters it cannot hold become its form of U+FFFD, or '?'.
LObj::CString encodeEightBit(const LObj::CUnicodeString& text, unsigned int codePage)
{
	LObj::CString result;
	// Tries the whole text at once; the slower pass by character runs only when something in it
	// cannot be converted.
	if (LObj::CString::CreateFromUnicodeString(static_cast<int>(codePage), text, result)) {
		return result;
	}
	LObj::CString replacement;
	if (!LObj::CString::CreateFromUnicodeString(static_cast<int>(codePage),
	                                            std::wstring_view(&ReplacementCharacter, 1), replacement)) {
		replacement = "?";
	}
	// Drops whatever the failed attempt may have left before building the text again.
	result.clear();
	for (const wchar_t c : text) {
		LObj::CString encoded;
		result += LObj::CString::CreateFromUnicodeString(static_cast<int>(codePage), std::wstring_view(&c, 1),
		                                                 encoded)
		              ? encoded
		              : replacement;
	}
	return result;
}

// The code page of the byte-order mark at the start of the bytes and the mark's length (0: none).
unsigned int markOf(const unsigned char* bytes, int size, int& markLength)
{
	markLength = 0;
	// The size is tested before the bytes, so short or empty data is not read past its end.
	if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
		markLength = 2;
		return Utf16LittleEndian;
	}
	if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
		markLength = 2;
		return Utf16BigEndian;
	}
	if (size >= 3 && std::equal(Utf8FileTag, Utf8FileTag + 3, bytes)) {
		markLength = 3;
		return Utf8;
	}
	return 0;
}

[[noreturn]] void throwInvalidCodePoint(unsigned int code)
{
	LObj::GenerateCheck(ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT, LObj::Sprintf(L"0x%X", code));
}

} // namespace

unsigned int DetectTextEncoding(const void* data, int size, unsigned int defaultCodePage)
{
	checkBuffer(data, size);
	int markLength = 0;
	const unsigned int marked = markOf(static_cast<const unsigned char*>(data), size, markLength);
	// Decided by the length of the mark; without one the caller's default is returned unchanged.
	return markLength > 0 ? marked : defaultCodePage;
}

bool ReadText(const void* data, int size, LObj::CUnicodeString& text, unsigned int codePage)
{
	checkBuffer(data, size);
	const auto* bytes = static_cast<const unsigned char*>(data);
	int markLength = 0;
	const unsigned int marked = markOf(bytes, size, markLength);
	// A mark overrides the caller's code page and is cut off, so it does not show up in the text.
	if (markLength > 0) {
		codePage = marked;
		bytes += markLength;
		size -= markLength;
	}
	if (codePage == Utf16LittleEndian || codePage == Utf16BigEndian) {
		readUtf16(bytes, size, codePage == Utf16BigEndian, text);
		return true;
	}
	std::string eightBit(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
	std::replace(eightBit.begin(), eightBit.end(), '\0', ' ');
	if (LObj::CString::CreateUnicodeString(static_cast<int>(codePage), eightBit, text)) {
		return true;
	}
	// Keep what can be read of a damaged text instead of nothing.
	if (isUtf8CodePage(codePage)) {
		text = LObj::UnicodeFromUtf8(eightBit);
	}
	return false;
}

LObj::CUnicodeString ReadText(const void* data, int size, unsigned int codePage)
{
	LObj::CUnicodeString text;
	// The success flag is dropped: this form returns whatever the other one left in the text.
	ReadText(data, size, text, codePage);
	return text;
}

LObj::CUnicodeString ReadTextFile(LObj::CBaseFile* file, unsigned int codePage)
{
	LOBJ_CHECK(file != nullptr);
	const int64_t length = file->GetLength();
	LOBJ_CHECK(length >= 0 && length <= INT32_MAX);
	std::string buffer(static_cast<size_t>(length), '\0');
	// One Read from the current position is made, and only the bytes it delivered are decoded.
	const int read = file->Read(buffer.data(), static_cast<int>(length));
	LOBJ_CHECK(read >= 0 && read <= length);
	return ReadText(buffer.data(), read, codePage);
}

LObj::CUnicodeString ReadTextFile(const LObj::CUnicodeString& fileName, unsigned int codePage)
{
	LObj::CFile file(fileName, LObj::OF_ReadExisting);
	return ReadTextFile(&file, codePage);
}

LObj::CUnicodeString ReadTextStream(LObj::CBaseFile* file, unsigned int codePage)
{
	LOBJ_CHECK(file != nullptr);
	std::string buffer;
	size_t used = 0;
	for (;;) {
		// For sources whose length is not asked for: the buffer grows by one block before each
		// Read, and a Read of 0 bytes ends the loop.
		buffer.resize(used + StreamBlockSize, '\0');
		const int read = file->Read(buffer.data() + used, StreamBlockSize);
		LOBJ_CHECK(read >= 0 && read <= StreamBlockSize);
		if (read == 0) {
			break;
		}
		used += static_cast<size_t>(read);
	}
	// ReadText takes an int size, so a longer stream is refused instead of being cut.
	LOBJ_CHECK(used <= INT32_MAX);
	return ReadText(buffer.data(), static_cast<int>(used), codePage);
}

LObj::CUnicodeString ReadTextResource(const wchar_t* name, const wchar_t* type, unsigned int codePage,
                                      void* module)
{
	CResourceFile file(name, type, module);
	return ReadTextFile(&file, codePage);
}

void WriteTextFile(LObj::CBaseFile* file, const LObj::CUnicodeString& text, unsigned int codePage)
{
	LOBJ_CHECK(file != nullptr);
	// Taken before the first Write moves the position. Text appended to a file with content gets
	// no mark in its middle.
	const bool atStart = file->GetPosition() == 0;
	if (codePage == Utf16LittleEndian || codePage == Utf16BigEndian) {
		LObj::CArray<unsigned char> bytes;
		encodeUtf16(text, codePage == Utf16BigEndian, atStart, bytes);
		file->Write(bytes.GetPtr(), bytes.Size());
		return;
	}
	// Only the explicit UTF-8 code page writes a mark; code page 0 does not.
	if (codePage == Utf8 && atStart) {
		file->Write(Utf8FileTag, sizeof(Utf8FileTag));
	}
	const LObj::CString encoded = encodeEightBit(text, codePage);
	file->Write(encoded.Ptr(), encoded.Length());
}

void WriteTextFile(const LObj::CUnicodeString& fileName, const LObj::CUnicodeString& text,
                   unsigned int codePage)
{
	LObj::CFile file(fileName, LObj::OF_CreateForWriting);
	WriteTextFile(&file, text, codePage);
	file.Close();
}

LObj::CBasicString<char32_t> WideCharToUtf32(const LObj::CUnicodeString& text)
{
	LObj::CBasicString<char32_t> result;
	result.reserve(text.size());
	for (const wchar_t c : text) {
		const char32_t code = static_cast<char32_t>(c);
		// Rejects surrogate halves and values above 0x10FFFF; one bad character fails the whole
		// conversion.
		if (!LObj::IsUnicodeScalarValue(code)) {
			throwInvalidCodePoint(code);
		}
		result.push_back(code);
	}
	return result;
}

LObj::CUnicodeString Utf32ToWideChar(const LObj::CBasicString<char32_t>& text)
{
	LObj::CUnicodeString result;
	result.reserve(text.size());
	for (const char32_t code : text) {
		// The same check in the other direction, so both conversions accept the same characters.
		if (!LObj::IsUnicodeScalarValue(code)) {
			throwInvalidCodePoint(code);
		}
		result.push_back(static_cast<wchar_t>(code));
	}
	return result;
}

} // namespace Cobalt
