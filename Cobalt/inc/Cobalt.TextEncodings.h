#pragma once
// Text encodings and text files. Encodings are code-page numbers: 1200 UTF-16 little-endian, 1201
// UTF-16 big-endian, 65001 UTF-8, any other an 8-bit code page of the object library (0 its
// default). A byte-order mark at the start of the bytes overrides the code page when reading and is
// written at the start of a file for the three Unicode encodings (not for other code pages).

#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Strings.h>

namespace Cobalt {

// Parameter: the offending code as "0x%X".
extern const LObj::CError ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT;

// The code page of the buffer's byte-order mark, or the default.
unsigned int DetectTextEncoding(const void* data, int size, unsigned int defaultCodePage);
// Decodes the buffer into the text; zero bytes and zero units become spaces. False when the 8-bit
// conversion reports invalid input: the text then holds the decoding with replacement characters
// (UTF-8), or what the object library's conversion gave.
bool ReadText(const void* data, int size, LObj::CUnicodeString& text, unsigned int codePage);
LObj::CUnicodeString ReadText(const void* data, int size, unsigned int codePage);
// The file from its position, its length read at once.
LObj::CUnicodeString ReadTextFile(LObj::CBaseFile* file, unsigned int codePage);
LObj::CUnicodeString ReadTextFile(const LObj::CUnicodeString& fileName, unsigned int codePage);
// The file read in blocks until it gives nothing more, for files without a known length.
LObj::CUnicodeString ReadTextStream(LObj::CBaseFile* file, unsigned int codePage);
// A resource of a module (null: the module that holds it).
LObj::CUnicodeString ReadTextResource(const wchar_t* name, const wchar_t* type, unsigned int codePage,
                                      void* module);
// Writes the text at the file's position, with a byte-order mark when that position is 0.
// Characters the encoding cannot hold are written as U+FFFD, or as '?' where the code page has no
// U+FFFD.
void WriteTextFile(LObj::CBaseFile* file, const LObj::CUnicodeString& text, unsigned int codePage);
// Creates the file anew.
void WriteTextFile(const LObj::CUnicodeString& fileName, const LObj::CUnicodeString& text,
                   unsigned int codePage);

// Checked conversions between wide strings and UTF-32: a code that is no Unicode scalar value
// raises ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT.
LObj::CBasicString<char32_t> WideCharToUtf32(const LObj::CUnicodeString& text);
LObj::CUnicodeString Utf32ToWideChar(const LObj::CBasicString<char32_t>& text);

} // namespace Cobalt
