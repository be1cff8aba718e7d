#pragma once
// The names of the SQLite tables and indices of the retrieval indices, and SQL text built with
// them. Values always go into SQL as bound parameters; names cannot, so every name that reaches
// SQL text must be one this layer makes (below) and goes in quoted as an identifier. Anything else
// is refused before any SQL is built.
//
// Names made here (N a decimal number without sign, at most 9 digits):
//   InvertedTable_N, Sorted_InvertedTable_N, Sorted2_InvertedTable_N, InvertedIndex_N,
//   MergeTable_N, MergedTableSorted_N, MergedTable_final, MatchedImagesPairsTable,
//   MatchedImagesPairsIndex, and the sort's temporary tables MergeSortKeyIdAndAuxTable_sorted_chunk_N,
//   sorted_chunk_N, sorted_merged_chunk_N, MatchedImagesPairs_sorted_chunk_N,
//   MatchedImagesPairs_sorted_merged_chunk_N.

#include <LObj/Strings.h>

#include <string_view>

namespace Image {

bool IsSQLiteTableName(std::wstring_view name);

// The format with each "%s" replaced, in order, by one of the names quoted as an identifier. A name
// that is not one of ours is the internal error.
LObj::CUnicodeString FormatSql(std::wstring_view format, const LObj::CUnicodeString& name);
LObj::CUnicodeString FormatSql(std::wstring_view format, const LObj::CUnicodeString& first,
                               const LObj::CUnicodeString& second);

// A name of a numbered family, e.g. NumberedName(L"sorted_chunk_", 3) is "sorted_chunk_3".
LObj::CUnicodeString NumberedName(std::wstring_view prefix, int number);

} // namespace Image
