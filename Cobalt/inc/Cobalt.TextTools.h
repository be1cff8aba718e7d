#pragma once
// Text tools on wide strings: lines, wrapping, indenting, trimming, joining and splitting, escaping
// of special characters, natural-order comparison and fixed-point numbers.

#include <LObj/Array.h>
#include <LObj/Strings.h>

namespace Cobalt {

// Ready texts of FormatRealNumber.
extern const LObj::CUnicodeString StringOfZero;
extern const LObj::CUnicodeString StringOfNegativeZero;
extern const LObj::CUnicodeString StringOfOne;
extern const LObj::CUnicodeString StringOfNegativeOne;
// 10 to the power of the number of decimals, 0 to 6.
extern const int PowOf10Table[7];

// Line breaks are LF, VT, FF, CR, U+2028 and U+2029; CR LF is one break.
// The lines of the text without their breaks: an empty text has none, a final break adds no empty
// line, two breaks in a row give an empty line.
void SplitIntoLines(const wchar_t* text, LObj::CArray<LObj::CUnicodeString>& lines);
LObj::CArray<LObj::CUnicodeString> SplitIntoLines(const wchar_t* text);
// The start of the nearest line break before `index` (the CR of a CR LF pair), or -1 when there is
// none; lineStart receives the start of the line after that break (untouched when there is none).
int FindPrevLine(const wchar_t* text, int index, int& lineStart);

// The text wrapped at `width` characters: pieces are cut after white space (a longer word is cut
// hard), lose their trailing white space and are joined by lineBreak; every break of the source
// becomes one lineBreak.
LObj::CUnicodeString Wrap(const wchar_t* text, const wchar_t* lineBreak, int width);
// The text with the prefix before every line (not after a final break).
LObj::CUnicodeString Indent(const wchar_t* text, const wchar_t* prefix);
LObj::CUnicodeString Trim(const LObj::CUnicodeString& text);
LObj::CUnicodeString Join(const LObj::CArray<LObj::CUnicodeString>& parts, const wchar_t* separator);

// Flags of Split.
enum TSplitFlags
{
	SF_Trim = 0x1,
	SF_SkipEmpty = 0x2,
};
// The parts of the text between occurrences of the separator: an empty text gives one empty part, a
// separator at the end a final empty part.
void Split(const wchar_t* text, const wchar_t* separator, LObj::CArray<LObj::CUnicodeString>& parts,
           unsigned int flags = 0);
LObj::CArray<LObj::CUnicodeString> Split(const wchar_t* text, const wchar_t* separator,
                                         unsigned int flags = 0);

// Control characters, the escape character and the listed specials as the escape character
// followed by four upper-case hexadecimal digits; a character above U+FFFF as its two UTF-16
// halves, each written so. UncoverSpecialCharacters is the inverse; an escape that is not
// followed by four hexadecimal digits stays as it is.
LObj::CUnicodeString CoverSpecialCharacters(const LObj::CUnicodeString& text, const wchar_t* specials,
                                            wchar_t escape);
LObj::CUnicodeString UncoverSpecialCharacters(const LObj::CUnicodeString& text, wchar_t escape);

// Natural order: runs of digits compare by value (more leading zeros first among equal values),
// other runs without regard to case; negative, 0 or positive.
int CompareLogical(const wchar_t* first, const wchar_t* second);
int CmpLogical(const LObj::CUnicodeString* first, const LObj::CUnicodeString* second);

// The value with `digits` decimals and "." as separator; with trimZeros the trailing zeros of the
// fraction (and a bare separator) are left out. Up to six decimals and magnitudes up to 2000 round
// half away from zero; beyond that the text is printf's ("%.*f"), which rounds the binary value
// (exact ties to even: 2000.5 with no decimals gives "2000").
LObj::CUnicodeString FormatRealNumber(double value, int digits, bool trimZeros);

} // namespace Cobalt
