#pragma once
// Base64 coding of object-library files with a configurable alphabet and padding character. With
// the MIME alphabet and '=' it is the encoding of RFC 4648 (section 4), without line breaks.

#include <LObj/Array.h>
#include <LObj/File.h>
#include <LObj/Strings.h>

namespace LumoTools {

// "A…Za…z0…9+/".
extern const char mimeBase64Symbols[];

class CBase64Coder
{
public:
	static const LObj::CString mimeBase64Alphabet;

	// The alphabet holds 64 distinct 7-bit characters; the padding character (0: none) is another.
	CBase64Coder(const LObj::CString& alphabet, char padding);

	// The text of the file's content from its position, which must be its start.
	LObj::CString Encode(LObj::CBaseFile& file) const;
	// Writes the decoded bytes to the file; false for text that is no valid Base64 (the groups before
	// a bad character are written by then).
	bool Decode(const LObj::CString& text, LObj::CBaseFile& file) const;
	// Whether Decode accepts the text, checked without decoding.
	bool IsEncodedString(const LObj::CString& text) const;

private:
	LObj::CString alphabet;
	LObj::CFastArray<int, 256> decodingTable;
	char padding;

	int valueOf(char c) const { return decodingTable[static_cast<unsigned char>(c)]; }
};

// The standard coding of a string's bytes; an empty string gives an empty text.
LObj::CString EncodeStringAsBase64(const LObj::CString& text);
// The decoded bytes up to the first zero byte. The text must be valid (see
// IsCorrectBase64EncodedString): anything else is an internal error.
LObj::CString DecodeStringAsBase64(const LObj::CString& text);
bool IsCorrectBase64EncodedString(const LObj::CString& text);

} // namespace LumoTools
