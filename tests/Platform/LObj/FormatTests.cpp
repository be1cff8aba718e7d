/*
 * Pins down how text is formatted from values and parsed back into them. Formatting is checked
 * conversion by conversion, parsing by its success flag together with the output variable, and the
 * two are then joined in round trips. Splitting and joining strings are checked as inverses in the
 * same way.
 */
#include <LObj/Format.h>

#include <gtest/gtest.h>

using namespace LObj;

TEST(FormatTests, SprintfConversions)
{
	EXPECT_EQ(Sprintf(L"%d|%i|%5d|%-4d|%03d", 42, -7, 3, 9, 5), L"42|-7|    3|9   |005");
	// Both values need more than 32 bits: 1 shifted left by 40 is 1099511627776.
	EXPECT_EQ(Sprintf(L"%lli %I64i %I64d", -5000000000LL, 1LL << 40, -1LL), L"-5000000000 1099511627776 -1");
	EXPECT_EQ(Sprintf(L"%x %X %02X %o %u", 255, 255, 10, 8, 4000000000U), L"ff FF 0A 10 4000000000");
	// The star takes its precision, 1, from the arguments. 0.25 is exactly halfway between 0.2 and
	// 0.3 and rounds to the even digit, giving 0.2.
	EXPECT_EQ(Sprintf(L"%.2f %.3f %.*f %e", 3.14159, 2.0, 1, 0.25, 1e10), L"3.14 2.000 0.2 1.000000e+10");
	// In a wide format %s takes narrow UTF-8 text and %ls wide text. Precision cuts the text: .2
	// leaves "ab" of "abc".
	EXPECT_EQ(Sprintf(L"[%s] [%ls] [%6ls] [%-3s] [%.2ls]", "utf8 é", L"wide ü", L"ab", "x", L"abc"),
	          L"[utf8 é] [wide ü] [    ab] [x  ] [ab]");
	EXPECT_EQ(Sprintf(L"%c%lc%%", 'a', L'ж'), L"aж%");
	EXPECT_EQ(Sprintf("%s=%d", "n", 3), "n=3");
	EXPECT_EQ(Sprintf(L"%ls", static_cast<const wchar_t*>(nullptr)), L"(null)");
	EXPECT_FALSE(Sprintf(L"%p", static_cast<void*>(nullptr)).IsEmpty());
	EXPECT_THROW(Sprintf(L"%n", nullptr), CInternalError);
}

TEST(FormatTests, ValueParsing)
{
	int32_t number = 0;
	EXPECT_TRUE(Value(L" -17 ", number));
	EXPECT_EQ(number, -17);
	EXPECT_TRUE(Value(L"0x1F", number, 16));
	EXPECT_EQ(number, 31);
	EXPECT_TRUE(Value(L"ff", number, 16));
	EXPECT_EQ(number, 255);
	// One text for each way to fail: empty, trailing letters, doubled sign, one above the 32-bit
	// maximum, a fraction and mixed signs. The 99 shows that a failed parse leaves the output
	// untouched.
	for (const wchar_t* bad : {L"", L"12a", L"--1", L"2147483648", L"1.5", L"+-3"}) {
		number = 99;
		EXPECT_FALSE(Value(bad, number)) << bad;
		EXPECT_EQ(number, 99);
	}
	int64_t wide = 0;
	EXPECT_TRUE(Value(L"-9223372036854775808", wide));
	EXPECT_EQ(wide, INT64_MIN);
	uint32_t positive = 0;
	EXPECT_FALSE(Value(L"-1", positive));

	double real = 0;
	EXPECT_TRUE(Value(L"1.5e3", real));
	EXPECT_EQ(real, 1500.0);
	EXPECT_FALSE(Value(L"1.5x", real));
	bool flag = false;
	EXPECT_TRUE(Value(L"TRUE", flag));
	EXPECT_TRUE(flag);
	EXPECT_TRUE(Value(L"0", flag));
	EXPECT_FALSE(flag);
	EXPECT_FALSE(Value(L"yes", flag));
	CPoint point;
	EXPECT_TRUE(Value(L"3, -4", point));
	EXPECT_EQ(point, CPoint(3, -4));

	enum TColor
	{
		C_Red,
		C_Green
	};
	TColor color = C_Red;
	// Enum names match without regard to case, so "green" finds "Green".
	EXPECT_TRUE(Value(L"green", color, {{L"Red", C_Red}, {L"Green", C_Green}}));
	EXPECT_EQ(color, C_Green);
	EXPECT_FALSE(Value(L"blue", color, {{L"Red", C_Red}, {L"Green", C_Green}}));
}

TEST(FormatTests, ValueTextRoundTrips)
{
	// Exact equality is meant: the text must carry enough digits to give back the very same
	// double.
	for (double value : {0.1, -2.5, 1e-300, 123456789.125}) {
		double parsed = 0;
		ASSERT_TRUE(Value(UnicodeStr(value), parsed));
		EXPECT_EQ(parsed, value);
	}
	CPoint point;
	ASSERT_TRUE(Value(UnicodeStr(CPoint(-1, 2)), point));
	EXPECT_EQ(point, CPoint(-1, 2));
	EXPECT_EQ(UnicodeStr(true), L"true");
}

TEST(FormatTests, JoinAndSplit)
{
	CArray<CUnicodeString> parts;
	SplitStringsByDelimiter(L"a,,b,", L",", parts);
	// Three delimiters make four parts; empty ones are kept, also at the end, or joining could not
	// restore the text.
	EXPECT_EQ(parts, (CArray<CUnicodeString>{L"a", L"", L"b", L""}));
	EXPECT_EQ(JoinStrings(parts, L","), L"a,,b,");
	SplitStringsByDelimiter(L"", L"::", parts);
	// Empty text gives one empty part, not none. The four parts of the earlier split are replaced,
	// not added to.
	EXPECT_EQ(parts.Size(), 1);
	SplitStringsByDelimiter(L"x::y", L"::", parts);
	EXPECT_EQ(parts, (CArray<CUnicodeString>{L"x", L"y"}));
}
