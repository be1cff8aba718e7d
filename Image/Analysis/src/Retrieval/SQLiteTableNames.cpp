/*
 * Builds SQL text around table and index names, which SQLite cannot take as bound parameters. Both
 * FormatSql overloads hand their names to one formatter, which tests each against the fixed names
 * and numbered prefixes before splicing it in.
 */
#include "SQLiteTableNames.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace Image {

namespace {

constexpr std::wstring_view numberedFamilies[] = {
    L"InvertedTable_",
    L"Sorted_InvertedTable_",
    L"Sorted2_InvertedTable_",
    L"InvertedIndex_",
    L"MergeTable_",
    L"MergedTableSorted_",
    L"MergeSortKeyIdAndAuxTable_sorted_chunk_",
    L"sorted_chunk_",
    L"sorted_merged_chunk_",
    L"MatchedImagesPairs_sorted_chunk_",
    L"MatchedImagesPairs_sorted_merged_chunk_",
};
constexpr std::wstring_view fixedNames[] = {L"MergedTable_final", L"MatchedImagesPairsTable",
                                            L"MatchedImagesPairsIndex"};

bool isNumber(std::wstring_view text)
{
	// all_of is true for no characters, so without the empty test a bare prefix would pass.
	return !text.empty() && text.size() <= 9 &&
	       std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

LObj::CUnicodeString format(std::wstring_view format,
                            std::initializer_list<const LObj::CUnicodeString*> names)
{
	LObj::CUnicodeString sql;
	auto name = names.begin();
	for (size_t at = 0;;) {
		const size_t next = format.find(L"%s", at);
		if (next == std::wstring_view::npos) {
			sql += format.substr(at);
			break;
		}
		LOBJ_CHECK(name != names.end());
		// An accepted name holds no quote character, so plain quoting needs no escaping.
		LOBJ_CHECK(IsSQLiteTableName(**name));
		sql += format.substr(at, next - at);
		sql += L"\"" + **name + L"\"";
		name++;
		// In "DROP TABLE %s" the marker is at 11, so the scan resumes at 13, the end, and appends
		// an empty tail.
		at = next + 2;
	}
	// A name left over means the format has too few markers.
	LOBJ_CHECK(name == names.end());
	return sql;
}

} // namespace

bool IsSQLiteTableName(std::wstring_view name)
{
	if (std::find(std::begin(fixedNames), std::end(fixedNames), name) != std::end(fixedNames)) {
		return true;
	}
	return std::any_of(std::begin(numberedFamilies), std::end(numberedFamilies),
	                   [name](std::wstring_view family) {
		                   return name.starts_with(family) && isNumber(name.substr(family.size()));
	                   });
}

LObj::CUnicodeString FormatSql(std::wstring_view sqlFormat, const LObj::CUnicodeString& name)
{
	return format(sqlFormat, {&name});
}

LObj::CUnicodeString FormatSql(std::wstring_view sqlFormat, const LObj::CUnicodeString& first,
                               const LObj::CUnicodeString& second)
{
	return format(sqlFormat, {&first, &second});
}

LObj::CUnicodeString NumberedName(std::wstring_view prefix, int number)
{
	// Nothing is checked here: -1 or a ten-digit number yields a name that FormatSql later
	// refuses.
	return LObj::CUnicodeString(prefix) + std::to_wstring(number);
}

} // namespace Image
