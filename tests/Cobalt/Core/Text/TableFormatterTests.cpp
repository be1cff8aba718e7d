/*
 * Checks how the table formatter lays out cells as text lines. Each case builds a table by
 * position (SetCellContent), by appending (AddCell, AddRow) or by both, and compares the whole
 * output. Columns are as wide as their content needs and stand two blanks apart, and separator
 * rows fill the full width. Rows end with a visible "|" here, which shows that no blanks are left
 * after the last text.
 */
#include <Cobalt.TableFormatter.h>

#include <LObj/Errors.h>
#include <gtest/gtest.h>

using Cobalt::CTableFormatter;
using LObj::CUnicodeString;

namespace {

CUnicodeString table(CTableFormatter& formatter)
{
	return formatter.GetFormattedTable(L"|\n");
}

} // namespace

TEST(TableFormatterTests, Layouts)
{
	const struct
	{
		// A plain function pointer is enough because the builders capture nothing.
		const char* Name;
		void (*Build)(CTableFormatter&);
		const wchar_t* Table;
	} cases[] = {
	    {"columns follow the texts",
	     [](CTableFormatter& t) {
		     t.SetCellContent(0, 0, L"ab", Cobalt::CA_Left);
		     t.SetCellContent(0, 1, L"x", Cobalt::CA_Left);
		     t.SetCellContent(1, 0, L"a", Cobalt::CA_Left);
		     t.SetCellContent(1, 1, L"bcd", Cobalt::CA_Left);
		     // The row is 7 wide: columns of 2 and 3 plus the gap of 2.
		     t.AddSeparatorRow(L'-');
	     },
	     L"ab  x|\na   bcd|\n-------|\n"},
	    {"right and centred cells",
	     [](CTableFormatter& t) {
		     t.SetCellContent(0, 0, L"q", Cobalt::CA_Left);
		     t.SetCellContent(0, 1, L"xyz", Cobalt::CA_Left);
		     // The second column starts at offset 3 and is 3 wide, so a right-aligned "x" lands at
		     // offset 5 and the centred "y" below at offset 4.
		     t.SetCellContent(1, 1, L"x", Cobalt::CA_Right);
		     t.SetCellContent(2, 1, L"y", Cobalt::CA_Center);
	     },
	     L"q  xyz|\n     x|\n    y|\n"},
	    {"a merged cell widens only the end of its span",
	     [](CTableFormatter& t) {
		     t.AddCell(L"a", Cobalt::CA_Left);
		     t.AddCell(L"b", Cobalt::CA_Left);
		     t.AddCell(L"c", Cobalt::CA_Left);
		     t.AddRow();
		     // The span needs 10, but two columns of 1 and their gap give 4. The missing 6 all go
		     // to the second column, so "b" stays at offset 3 and "c" moves to offset 12.
		     t.AddCell(L"0123456789", Cobalt::CA_Left, 2);
		     t.AddCell(L"z", Cobalt::CA_Left);
		     t.AddSeparatorRow(L'=');
	     },
	     L"a  b        c|\n0123456789  z|\n=============|\n"},
	    {"a centred span",
	     [](CTableFormatter& t) {
		     t.AddCell(L"abcd", Cobalt::CA_Left);
		     t.AddCell(L"efgh", Cobalt::CA_Left);
		     t.AddRow();
		     // The span is 4 + 2 + 4 = 10 wide. Of the 7 spare blanks 3 go to the left, so an odd
		     // blank falls on the right.
		     t.AddCell(L"mid", Cobalt::CA_Center, 2);
	     },
	     L"abcd  efgh|\n   mid|\n"},
	    {"separator rows start new rows for cells",
	     [](CTableFormatter& t) {
		     t.AddSeparatorRow(L'*');
		     t.AddCell(L"x", Cobalt::CA_Left);
	     },
	     L"*|\nx|\n"},
	    {"a separator without cells is empty", [](CTableFormatter& t) { t.AddSeparatorRow(L'-'); }, L"|\n"},
	    {"content ends a merge",
	     [](CTableFormatter& t) {
		     t.AddCell(L"wide text", Cobalt::CA_Left, 2);
		     // Giving the second cell its own content undoes the span, so the first column alone
		     // must now hold all 9 characters and "b" starts at offset 11.
		     t.SetCellContent(0, 1, L"b", Cobalt::CA_Left);
		     t.SetCellContent(1, 1, L"c", Cobalt::CA_Left);
	     },
	     L"wide text  b|\n           c|\n"},
	    {"empty cells and rows",
	     [](CTableFormatter& t) {
		     // The two empty columns have width 0 but keep their gaps, which puts "z" at offset 4
		     // and makes the separator 5 wide.
		     t.SetCellContent(2, 2, L"z", Cobalt::CA_Left);
		     t.SetSeparatorRow(1, L'~');
	     },
	     L"|\n~~~~~|\n    z|\n"},
	    {"no rows", [](CTableFormatter&) {}, L""},
	};
	for (const auto& item : cases) {
		CTableFormatter formatter;
		item.Build(formatter);
		EXPECT_EQ(table(formatter), item.Table) << item.Name;
	}
}

TEST(TableFormatterTests, ChangesRecalculateAndResetEmpties)
{
	CTableFormatter formatter;
	formatter.SetCellContent(0, 0, L"a", Cobalt::CA_Left);
	formatter.SetCellContent(0, 1, L"b", Cobalt::CA_Left);
	EXPECT_EQ(formatter.GetFormattedRow(0), L"a  b");
	formatter.SetCellContent(1, 0, L"long", Cobalt::CA_Left);
	// Row 0 itself did not change, yet the new text in row 1 widens the first column from 1 to 4,
	// so widths formatted earlier must not be reused.
	EXPECT_EQ(formatter.GetFormattedRow(0), L"a     b");
	// A fill of 0 keeps an ordinary row ordinary.
	formatter.SetSeparatorRow(1, 0);
	EXPECT_EQ(formatter.GetFormattedRow(1), L"long");
	formatter.Reset();
	EXPECT_EQ(table(formatter), L"");
	// After a reset there is no row 0 to ask for.
	EXPECT_THROW(formatter.GetFormattedRow(0), LObj::CInternalError);
}

TEST(TableFormatterTests, ContractViolations)
{
	CTableFormatter formatter;
	EXPECT_THROW(formatter.SetCellContent(-1, 0, L"x", Cobalt::CA_Left), LObj::CInternalError);
	EXPECT_THROW(formatter.SetCellContent(0, -1, L"x", Cobalt::CA_Left), LObj::CInternalError);
	EXPECT_THROW(formatter.SetCellContent(0, 0, L"x", static_cast<Cobalt::TCellAlignment>(3)),
	             LObj::CInternalError);
	EXPECT_THROW(formatter.MergeCells(0, 0, 0), LObj::CInternalError);
	EXPECT_THROW(formatter.AddCell(L"x", Cobalt::CA_Left, 0), LObj::CInternalError);
	// A row holds either cells or a separator: content and merging are refused on a separator row,
	// and a row with content cannot become one.
	formatter.SetSeparatorRow(0, L'-');
	EXPECT_THROW(formatter.SetCellContent(0, 0, L"x", Cobalt::CA_Left), LObj::CInternalError);
	EXPECT_THROW(formatter.MergeCells(0, 0, 1), LObj::CInternalError);
	formatter.SetCellContent(1, 0, L"x", Cobalt::CA_Left);
	EXPECT_THROW(formatter.SetSeparatorRow(1, L'-'), LObj::CInternalError);
}
