/*
 * Checks the letter table, which is indexed by single UTF-16 code units, with chosen units from
 * several scripts and with the whole surrogate range. A surrogate is half of a pair and is no
 * letter by itself, whatever character the pair encodes.
 */
#include <LangInfo/Unicode.h>

#include <gtest/gtest.h>

namespace {

struct CCodeUnitCase
{
	char16_t Unit;
	bool IsLetter;
};

TEST(LetterTableTest, MarksLettersOfEveryScriptAndNothingElse)
{
	const CCodeUnitCase cases[] = {
	    {u'a', true},       {u'Z', true},       {u'\u00E9', true},  {u'\u00DF', true},  // Latin
	    {u'\u03A9', true},  {u'\u03B1', true},                                          // Greek
	    {u'\u0416', true},  {u'\u044F', true},                                          // Cyrillic
	    {u'\u4E2D', true},  {u'\u3042', true},                                          // CJK, Hiragana
	    {u'\u0627', true},  {u'\u0645', true},                                          // Arabic
	    {u'0', false},      {u'9', false},      {u'\u0663', false},                     // digits
	    {u'.', false},      {u'-', false},      {u'\u00AB', false}, {u'\u3002', false}, // punctuation
	    {u' ', false},      {u'\t', false},     {u'\u00A0', false}, {u'\u3000', false}, // spaces
	    {u'\0', false},     {u'\uFFFD', false}, {u'\xD800', false}, {u'\xDB7F', false},
	    {u'\xDBFF', false},                                         // high surrogates
	    {u'\xDC00', false}, {u'\xDE00', false}, {u'\xDFFF', false}, // low surrogates
	};
	const LangInfo::Unicode::CCodeUnitSet& letters = LangInfo::Unicode::GetLetters();
	for (const CCodeUnitCase& c : cases) {
		EXPECT_EQ(letters[c.Unit], c.IsLetter) << std::hex << static_cast<int>(c.Unit);
	}
	// The counter is a char16_t but cannot wrap: it leaves the loop at 0xE000. ASSERT stops at the
	// first failure, where EXPECT could print a message for each of the 2048 surrogates.
	for (char16_t unit = 0xD800; unit <= 0xDFFF; unit++) {
		ASSERT_FALSE(letters[unit]) << std::hex << static_cast<int>(unit);
	}
}

} // namespace
