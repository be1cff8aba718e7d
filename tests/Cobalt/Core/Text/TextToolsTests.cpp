/*
 * Checks the text helpers, mostly through tables of inputs and expected results: splitting and
 * wrapping lines, trimming, joining, escaping special characters, comparing names with numbers in
 * them, and formatting real numbers. Covering and uncovering are tested as a pair, first on fixed
 * texts, then on random ones, and finally on mutated escapes. Arrays are turned into vectors so
 * that they can be compared with the expected lists.
 */
#include <Cobalt.TextTools.h>

#include <LObj/Errors.h>
#include <MutationFuzzer.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

using LObj::CArray;
using LObj::CUnicodeString;
using Strings = std::vector<CUnicodeString>;

namespace {

Strings toVector(const CArray<CUnicodeString>& array)
{
	return Strings(array.begin(), array.end());
}

// Reduces a comparison result to -1, 0 or 1, because the tests rely only on its sign.
int sign(int value)
{
	return (value > 0) - (value < 0);
}

} // namespace

TEST(TextToolsTests, SplitIntoLines)
{
	// A carriage return followed by a line feed is one break, but the reverse order is two. A
	// break ends a line rather than starting another, so "a\r\nb\n" has two lines and an empty
	// text has none.
	const struct
	{
		const wchar_t* Text;
		Strings Lines;
	} cases[] = {
	    {L"a\r\nb\n", {L"a", L"b"}},
	    {L"\r\r", {L"", L""}},
	    {L"", {}},
	    {L"one", {L"one"}},
	    {L"x\n\ny", {L"x", L"", L"y"}},
	    {L"v\x0Bw\x0Cx\x2028y\x2029z", {L"v", L"w", L"x", L"y", L"z"}},
	    {L"\n\rq", {L"", L"", L"q"}},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(toVector(Cobalt::SplitIntoLines(item.Text)), item.Lines)
		    << testing::PrintToString(std::wstring(item.Text));
	}
	// The overload that fills an array must discard what was there before.
	CArray<CUnicodeString> lines{L"old"};
	Cobalt::SplitIntoLines(L"new", lines);
	EXPECT_EQ(toVector(lines), Strings{L"new"});
}

TEST(TextToolsTests, FindPrevLine)
{
	// Result is the index where the nearest break before Index begins, and LineStart is the index
	// just after that break. In "ab\r\ncd" the break covers 2 and 3, which gives 2 and 4. A break
	// at Index itself does not count, so "ab\ncd" with index 2 finds nothing.
	const struct
	{
		const wchar_t* Text;
		int Index;
		int Result;
		int LineStart;
	} cases[] = {
	    {L"ab\r\ncd", 5, 2, 4}, {L"ab\ncd", 5, 2, 3}, {L"ab\ncd", 3, 2, 3},
	    {L"ab\ncd", 2, -1, 99}, {L"\nab", 0, -1, 99}, {L"a\n\rb", 4, 2, 3},
	};
	for (const auto& item : cases) {
		// The value 99 can be no real position in these texts, so finding it afterwards proves
		// that a search without a result leaves the argument alone.
		int lineStart = 99;
		EXPECT_EQ(Cobalt::FindPrevLine(item.Text, item.Index, lineStart), item.Result) << item.Index;
		EXPECT_EQ(lineStart, item.LineStart);
	}
}

TEST(TextToolsTests, WrapAndIndent)
{
	// Blanks at a wrap point or before an existing break are dropped, and a word longer than the
	// width is cut. In "  ab cd" with width 3 the leading blanks and "ab" do not fit together, so
	// the break falls at the blanks and leaves an empty first line.
	const struct
	{
		const wchar_t* Text;
		int Width;
		const wchar_t* Wrapped;
	} wraps[] = {
	    {L"aaa bbb ccc", 7, L"aaa bbb\nccc"},
	    {L"abcdefghij", 4, L"abcd\nefgh\nij"},
	    {L"aaa   bbb", 4, L"aaa\nbbb"},
	    {L"ab\r\ncd ef", 3, L"ab\ncd\nef"},
	    {L"fits  \n", 10, L"fits\n"},
	    {L"  ab cd", 3, L"\nab\ncd"},
	    {L"", 5, L""},
	};
	for (const auto& item : wraps) {
		EXPECT_EQ(Cobalt::Wrap(item.Text, L"\n", item.Width), item.Wrapped)
		    << testing::PrintToString(std::wstring(item.Text));
	}
	EXPECT_THROW(Cobalt::Wrap(L"x", L"\n", 0), LObj::CInternalError);

	// The prefix goes before each line, empty ones too, but not after the final break; the
	// original kinds of break are kept.
	EXPECT_EQ(Cobalt::Indent(L"x\ny\n", L"> "), L"> x\n> y\n");
	EXPECT_EQ(Cobalt::Indent(L"x\r\n\ny", L"-"), L"-x\r\n-\n-y");
	EXPECT_EQ(Cobalt::Indent(L"", L"> "), L"");
}

TEST(TextToolsTests, TrimJoinAndSplit)
{
	EXPECT_EQ(Cobalt::Trim(L" \t a b \n"), L"a b");
	EXPECT_EQ(Cobalt::Join(CArray<CUnicodeString>{L"a", L"", L"b"}, L", "), L"a, , b");
	EXPECT_EQ(Cobalt::Join(CArray<CUnicodeString>(), L", "), L"");

	// Without flags, n separators always give n + 1 parts, so an empty text gives one empty part.
	// Trimming comes before the test for emptiness, which is why the blank tail of " a :: b ::  "
	// disappears when both flags are set. Separators match by case.
	const struct
	{
		const wchar_t* Text;
		const wchar_t* Separator;
		unsigned int Flags;
		Strings Parts;
	} splits[] = {
	    {L",a,,b,", L",", 0, {L"", L"a", L"", L"b", L""}},
	    {L",a,,b,", L",", Cobalt::SF_SkipEmpty, {L"a", L"b"}},
	    {L"", L",", 0, {L""}},
	    {L"", L",", Cobalt::SF_SkipEmpty, {}},
	    {L" a :: b ::  ", L"::", Cobalt::SF_Trim, {L"a", L"b", L""}},
	    {L" a :: b ::  ", L"::", Cobalt::SF_Trim | Cobalt::SF_SkipEmpty, {L"a", L"b"}},
	    {L"aXbxc", L"x", 0, {L"aXb", L"c"}},
	};
	for (const auto& item : splits) {
		EXPECT_EQ(toVector(Cobalt::Split(item.Text, item.Separator, item.Flags)), item.Parts)
		    << testing::PrintToString(std::wstring(item.Text));
	}
	EXPECT_THROW(Cobalt::Split(L"a", L""), LObj::CInternalError);
}

TEST(TextToolsTests, CoverAndUncoverSpecialCharacters)
{
	// The escape character and control characters are covered even when not listed as specials. An
	// escape has exactly four digits, so a character above U+FFFF is written as its two UTF-16
	// halves, which uncovering must join again.
	const struct
	{
		CUnicodeString Text;
		const wchar_t* Specials;
		CUnicodeString Covered;
	} cases[] = {
	    {L"\t", L"", L"%0009"},
	    {L"a%b", L"", L"a%0025b"},
	    {L"x=1;y", L"=;", L"x%003D1%003By"},
	    {L"plain", L"=", L"plain"},
	    {CUnicodeString(1, L'\0'), L"", L"%0000"},
	    {L"\U0001F600!", L"\U0001F600", L"%D83D%DE00!"},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(Cobalt::CoverSpecialCharacters(item.Text, item.Specials, L'%'), item.Covered);
		EXPECT_EQ(Cobalt::UncoverSpecialCharacters(item.Covered, L'%'), item.Text);
	}
	// Escapes that are not followed by four hexadecimal digits stay as they are.
	for (const wchar_t* text : {L"%00", L"%zz12", L"100%", L"%-001", L"%DE00"}) {
		// This text alone is a complete escape. It names a second half with no first half before
		// it, so it is kept as that single value.
		const CUnicodeString expected =
		    text == std::wstring_view(L"%DE00") ? CUnicodeString(1, wchar_t(0xDE00)) : text;
		EXPECT_EQ(Cobalt::UncoverSpecialCharacters(text, L'%'), expected)
		    << testing::PrintToString(std::wstring(text));
	}

	// Inverses for every code point as a special, control or plain character.
	std::mt19937 random(7);
	for (int round = 0; round < 200; round++) {
		CUnicodeString text;
		for (int i = 0; i < 20; i++) {
			// About a quarter of the draws fall below 40, which makes control characters and
			// common punctuation frequent enough to matter.
			const wchar_t c = static_cast<wchar_t>(random() % 4 == 0 ? random() % 40 : random() % 0x110000);
			// Surrogate values are left out because two neighbouring halves would come back joined
			// as one character. Using '#' instead also puts more escape characters into the text.
			text += (c >= 0xD800 && c <= 0xDFFF) ? L'#' : c;
		}
		const CUnicodeString specials = text.Mid(0, 5) + L"#";
		const CUnicodeString covered = Cobalt::CoverSpecialCharacters(text, specials.Ptr(), L'#');
		ASSERT_EQ(Cobalt::UncoverSpecialCharacters(covered, L'#'), text);
	}
}

TEST(TextToolsTests, CompareLogical)
{
	// Runs of digits compare by value, so "file9" comes before "file10". If the values are equal,
	// the run with more leading zeros comes first: "007", "07", "7". Letter case is ignored, and a
	// digit sorts before a letter.
	const struct
	{
		const wchar_t* First;
		const wchar_t* Second;
		int Sign;
	} cases[] = {
	    {L"file9", L"file10", -1}, {L"007", L"07", -1},    {L"07", L"7", -1},   {L"a1", L"aa", -1},
	    {L"img12", L"img012", 1},  {L"abc", L"ABC", 0},    {L"", L"", 0},       {L"a", L"", 1},
	    {L"", L"a", -1},           {L"x2y10", L"x2y9", 1}, {L"ab", L"abc", -1}, {L"12", L"12a", -1},
	    {L"99", L"100", -1},       {L"b", L"A", 1},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(sign(Cobalt::CompareLogical(item.First, item.Second)), item.Sign)
		    << testing::PrintToString(std::wstring(item.First)) << " "
		    << testing::PrintToString(std::wstring(item.Second));
		// Swapping the arguments must flip the sign, as a sort requires.
		EXPECT_EQ(sign(Cobalt::CompareLogical(item.Second, item.First)), -item.Sign);
	}
	const CUnicodeString a(L"v2");
	const CUnicodeString b(L"v10");
	// This form takes pointers to the strings and, unlike the one above, has to reject null.
	EXPECT_LT(Cobalt::CmpLogical(&a, &b), 0);
	EXPECT_THROW(Cobalt::CmpLogical(&a, nullptr), LObj::CInternalError);
}

TEST(TextToolsTests, FormatRealNumber)
{
	// Trimming removes zeros after the decimal point, and the point itself if nothing follows it,
	// but no zeros of the whole part: 3000.0 becomes "3000". A negative value that rounds to zero
	// keeps its sign, as -0.001 does in "-0.00".
	const struct
	{
		double Value;
		int Digits;
		bool Trim;
		const wchar_t* Text;
	} cases[] = {
	    {0.5, 2, false, L"0.50"},
	    {0.5, 2, true, L"0.5"},
	    {0.125, 2, false, L"0.13"},
	    {-0.001, 2, false, L"-0.00"},
	    {-0.3, 0, false, L"-0"},
	    {1.0, 3, true, L"1"},
	    {-1.0, 3, true, L"-1"},
	    {0.0, 3, true, L"0"},
	    {0.5, 7, true, L"0.5"},
	    {12.0, 2, true, L"12"},
	    {-12.25, 1, false, L"-12.3"},
	    {2.5, 0, false, L"3"},
	    {1999.999999, 6, false, L"1999.999999"},
	    {3000.5, 2, true, L"3000.5"},
	    {3000.0, 2, true, L"3000"},
	    // Half away from zero up to 2000, printf's ties to even above.
	    {1000.5, 0, false, L"1001"},
	    {2000.5, 0, false, L"2000"},
	    {-3000.125, 2, false, L"-3000.12"},
	    {12345.0, 0, true, L"12345"},
	    {0.1234, 4, false, L"0.1234"},
	    {10.01, 2, true, L"10.01"},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(Cobalt::FormatRealNumber(item.Value, item.Digits, item.Trim), item.Text)
		    << item.Value << " " << item.Digits << " " << item.Trim;
	}
	EXPECT_THROW(Cobalt::FormatRealNumber(1.0, -1, false), LObj::CInternalError);
}

TEST(TextToolsTests, UncoveringMutatedTextsIsTotal)
{
	const CUnicodeString covered = Cobalt::CoverSpecialCharacters(L"a%b;c\U0001F600", L"%;", L'%');
	TestSupport::ExpectOnlyNamedErrors(
	    {LObj::Utf8FromUnicode(covered)}, 3000,
	    [](const std::string& text) {
		    // The comparison is made on the uncovered text, not on the input, since different
		    // inputs can uncover to the same text: "%0041" gives "A", which is not covered again.
		    const CUnicodeString uncovered =
		        Cobalt::UncoverSpecialCharacters(LObj::UnicodeFromUtf8(text), L'%');
		    // Covering what was uncovered and uncovering it again gives it back.
		    EXPECT_EQ(Cobalt::UncoverSpecialCharacters(Cobalt::CoverSpecialCharacters(uncovered, L"%;", L'%'),
		                                               L'%'),
		              uncovered);
	    },
	    {});
}
