/*
 * Fills a bit set by asking ICU about each 16-bit code unit, and shares it through a
 * function-local static.
 */
#include <LangInfo/Unicode.h>

#include <unicode/uchar.h>

namespace LangInfo::Unicode {

namespace {

bool isSurrogate(UChar32 unit)
{
	return unit >= 0xD800 && unit <= 0xDFFF;
}

CCodeUnitSet buildLetters()
{
	CCodeUnitSet letters;
	// The counter must be wider than 16 bits to reach the end value.
	for (UChar32 unit = 0; unit < 0x10000; unit++) {
		letters[unit] = !isSurrogate(unit) && u_isalpha(unit) != 0;
	}
	return letters;
}

} // namespace

const CCodeUnitSet& GetLetters()
{
	static const CCodeUnitSet letters = buildLetters();
	return letters;
}

} // namespace LangInfo::Unicode
