/*
 * Checks conversion between wide text and encoded bytes, and the editing functions of both string
 * classes. The code page functions are strict: bad input makes them return false. The UTF-8
 * helpers instead put a replacement character in place of what they cannot convert. Expected bytes
 * are written out, so a round trip that is wrong in both directions would still be noticed.
 */
#include <LObj/Strings.h>

#include <gtest/gtest.h>

using namespace LObj;

TEST(StringsTests, CodePageRoundTrips)
{
	// The last two characters lie above U+FFFF, so the UTF-16 pages have to use surrogate pairs.
	const CUnicodeString text = L"Grüße, мир, 漢字, \U0001F600 \U00010348";
	// 0 and 65001 are UTF-8, 1200 is little-endian UTF-16 and 1201 big-endian.
	for (int codePage : {0, 65001, 1200, 1201}) {
		SCOPED_TRACE(codePage);
		CString encoded;
		ASSERT_TRUE(CString::CreateFromUnicodeString(codePage, text, encoded));
		CUnicodeString decoded;
		ASSERT_TRUE(CString::CreateUnicodeString(codePage, encoded, decoded));
		EXPECT_EQ(decoded, text);
	}
}

TEST(StringsTests, CodePageEncodings)
{
	CString encoded;
	ASSERT_TRUE(CString::CreateFromUnicodeString(1200, L"A\U0001F600", encoded));
	// U+1F600 becomes the pair D83D DE00, stored low byte first as 3D D8 00 DE. The length 6 is
	// given because the bytes contain zeros.
	EXPECT_EQ(encoded, CString(std::string("A\0\x3D\xD8\x00\xDE", 6)));
	ASSERT_TRUE(CString::CreateFromUnicodeString(1201, L"A", encoded));
	EXPECT_EQ(encoded, CString(std::string("\0A", 2)));
	// Code page 0 is UTF-8.
	ASSERT_TRUE(CString::CreateFromUnicodeString(0, L"é", encoded));
	EXPECT_EQ(encoded, "\xC3\xA9");
	CUnicodeString decoded;
	ASSERT_TRUE(CString::CreateUnicodeString(1251, "\xCF\xF0\xE8", decoded));
	EXPECT_EQ(decoded, L"При");
}

TEST(StringsTests, InvalidInputReportsFailure)
{
	// Filled beforehand to show that a failed conversion empties the output.
	CUnicodeString decoded = L"stale";
	// C3 opens a two-byte sequence, but "(" is no continuation byte.
	EXPECT_FALSE(CString::CreateUnicodeString(65001, "ab\xC3(", decoded));
	EXPECT_TRUE(decoded.IsEmpty());
	EXPECT_FALSE(CString::CreateUnicodeString(65001, "\xED\xA0\x80", decoded)); // encoded surrogate
	EXPECT_FALSE(CString::CreateUnicodeString(1200, "abc", decoded));           // odd byte count
	// Unknown code pages are reported by the return value too, not by an exception.
	EXPECT_FALSE(CString::CreateUnicodeString(-5, "abc", decoded));
	EXPECT_FALSE(CString::CreateUnicodeString(99999, "abc", decoded));

	CString encoded;
	// A high surrogate with no low one after it.
	const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
	EXPECT_FALSE(CString::CreateFromUnicodeString(65001, lone, encoded));
	// One past the last Unicode code point, 10FFFF.
	const wchar_t tooLarge[] = {static_cast<wchar_t>(0x110000), 0};
	EXPECT_FALSE(CString::CreateFromUnicodeString(1200, tooLarge, encoded));
	// Code page 1252 lacks this character; the call fails and does not substitute another.
	EXPECT_FALSE(CString::CreateFromUnicodeString(1252, L"漢", encoded));
}

TEST(StringsTests, Utf8HelpersReplaceInvalidInput)
{
	// The literal is split because "b" is a hex digit and would otherwise be read as part of the
	// escape.
	EXPECT_EQ(UnicodeFromUtf8("a\xFF"
	                          "b"),
	          L"a\uFFFDb");
	EXPECT_EQ(UnicodeFromUtf8("\xF0\x9F\x98\x80"), L"\U0001F600");
	const wchar_t lone[] = {static_cast<wchar_t>(0xDC00), L'x', 0};
	EXPECT_EQ(Utf8FromUnicode(lone), "\xEF\xBF\xBDx");
}

TEST(StringsTests, EditingAndCase)
{
	const CUnicodeString text = L"  Hello, Wörld \t";
	EXPECT_EQ(text.Trimmed(), L"Hello, Wörld");
	EXPECT_EQ(text.Trimmed().Upper(), L"HELLO, WÖRLD");
	EXPECT_EQ(CUnicodeString(L"ÄbC").CompareNoCase(L"äBc"), 0);
	EXPECT_LT(CUnicodeString(L"abc").CompareNoCase(L"ABD"), 0);
	// A count beyond the end is cut to what is there, and a start beyond the end gives empty text.
	EXPECT_EQ(CUnicodeString(L"abc").Mid(1, 100), L"bc");
	EXPECT_EQ(CUnicodeString(L"abc").Mid(5), L"");
	EXPECT_EQ(CUnicodeString(L"abc").Right(2), L"bc");
	EXPECT_EQ(CUnicodeString(L"abc").Find(L'z'), NotFound);
	CUnicodeString path = L"a\\b\\c";
	// Returns the number of replacements made.
	EXPECT_EQ(path.ReplaceAll(L"\\", L"/"), 2);
	EXPECT_EQ(path, L"a/b/c");
	EXPECT_EQ(CString("MiXeD").Lower(), "mixed");
}
