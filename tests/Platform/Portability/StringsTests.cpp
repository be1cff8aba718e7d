/*
 * Runs WcCompareNoCase over a table of string pairs, each with a limit on the characters compared.
 */
#include <Portability/Strings.h>

#include <gtest/gtest.h>

TEST(PortabilityStringsTests, CompareNoCase)
{
	struct CCase
	{
		const wchar_t* First;
		const wchar_t* Second;
		size_t Count;
		int Sign;
	};
	const CCase cases[] = {
	    {L"abc", L"ABC", 3, 0},
	    {L"Straße", L"STRASSE", 4, 0}, // simple folding: "ß" stays one character
	    {L"Straße", L"STRASSE", 6, 1},
	    {L"ÄÖ", L"äö", 2, 0},
	    {L"abc", L"abd", 3, -1},
	    {L"abc", L"abd", 2, 0},
	    {L"ab", L"abc", 10, -1},
	    {L"abc", L"ab", 10, 1},
	    {L"", L"", 5, 0},
	    {L"x", L"y", 0, 0},
	};
	for (const CCase& item : cases) {
		const int result = WcCompareNoCase(item.First, item.Second, item.Count);
		// Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 before the
		// comparison.
		EXPECT_EQ((result > 0) - (result < 0), item.Sign) << testing::PrintToString(std::wstring(item.First));
	}
}
