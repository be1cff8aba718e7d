#pragma once
// A plain-text table for logs and reports: rows of left, right or centred cells, cells merged
// across columns and separator rows drawn with a fill character. Columns are two spaces apart and
// as wide as their texts; positions are recalculated when the table has changed.

#include <LObj/Array.h>
#include <LObj/Strings.h>

namespace Cobalt {

enum TCellAlignment
{
	CA_Left = 0,
	CA_Right = 1,
	CA_Center = 2,
};

class CTableFormatter
{
public:
	CTableFormatter() = default;

	void Reset();
	// Makes the row and the cells up to the column exist; the cell then holds the text and is no
	// longer covered by a merge.
	void SetCellContent(int row, int column, const LObj::CUnicodeString& text, TCellAlignment alignment);
	// The cell at the column spans `count` columns: the cells it covers are emptied and marked merged.
	void MergeCells(int row, int column, int count);
	// The row is drawn with the fill character (0 makes it an ordinary row again); it holds no cells.
	void SetSeparatorRow(int row, wchar_t fill);
	void AddRow();
	void AddSeparatorRow(wchar_t fill);
	// Appends a cell to the last ordinary row (a new row when there is none) spanning `span` columns.
	void AddCell(const LObj::CUnicodeString& text, TCellAlignment alignment, int span = 1);

	LObj::CUnicodeString GetFormattedRow(int row);
	// Every row followed by rowEnd.
	LObj::CUnicodeString GetFormattedTable(const LObj::CUnicodeString& rowEnd);

private:
	struct CCell
	{
		LObj::CUnicodeString Text;
		TCellAlignment Alignment = CA_Left;
		bool IsMerged = false;
	};
	struct CRow
	{
		LObj::CArray<CCell> Cells;
		wchar_t Separator = 0;
	};

	LObj::CArray<CRow> rows;
	LObj::CArray<int> columnPositions;
	bool isDirty = true;

	CRow& ensureRow(int row);
	CCell& ensureCell(int row, int column);
	void recalculate();
	int tableWidth() const;
	int padding(const CRow& row, int cell) const;
};

} // namespace Cobalt
