/*
 * Lays out rows of text cells in aligned columns. Setting or adding cells just stores them and
 * marks the layout dirty; the next formatting call recalculates the column positions and then
 * places the cells by them. A cell can span several columns, in which case the first one holds the
 * text and the others are marked as merged. A separator row holds no cells and is drawn as one
 * repeated character across the table.
 */
#include <Cobalt.TableFormatter.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Cobalt {

namespace {
constexpr int ColumnGap = 2;
}

void CTableFormatter::Reset()
{
	rows.DeleteAll();
	columnPositions.DeleteAll();
	isDirty = true;
}

CTableFormatter::CRow& CTableFormatter::ensureRow(int row)
{
	LOBJ_CHECK(row >= 0);
	isDirty = true;
	if (rows.Size() <= row) {
		// Rows skipped on the way are created empty: setting row 5 of an empty table also makes
		// rows 0 to 4.
		rows.SetSize(row + 1);
	}
	return rows[row];
}

CTableFormatter::CCell& CTableFormatter::ensureCell(int row, int column)
{
	LOBJ_CHECK(column >= 0);
	CRow& target = ensureRow(row);
	LOBJ_CHECK(target.Separator == 0);
	if (target.Cells.Size() <= column) {
		target.Cells.SetSize(column + 1);
	}
	return target.Cells[column];
}

void CTableFormatter::SetCellContent(int row, int column, const LObj::CUnicodeString& text,
                                     TCellAlignment alignment)
{
	LOBJ_CHECK(alignment >= CA_Left && alignment <= CA_Center);
	CCell& cell = ensureCell(row, column);
	cell.Text = text;
	cell.Alignment = alignment;
	cell.IsMerged = false;
}

void CTableFormatter::MergeCells(int row, int column, int count)
{
	LOBJ_CHECK(count >= 1);
	// Growing the row to its last covered column comes first, so the loop below stays within the
	// array.
	ensureCell(row, column + count - 1);
	CRow& target = rows[row];
	for (int i = column + 1; i < column + count; i++) {
		// The covered cells lose their own text; the cell at column keeps its content.
		target.Cells[i] = CCell{{}, CA_Left, true};
	}
}

void CTableFormatter::SetSeparatorRow(int row, wchar_t fill)
{
	CRow& target = ensureRow(row);
	// A fill of 0 turns the row back into an ordinary one and is accepted even when it has cells.
	LOBJ_CHECK(fill == 0 || target.Cells.IsEmpty());
	target.Separator = fill;
}

void CTableFormatter::AddRow()
{
	rows.SetSize(rows.Size() + 1);
	isDirty = true;
}

void CTableFormatter::AddSeparatorRow(wchar_t fill)
{
	AddRow();
	rows.Last().Separator = fill;
}

void CTableFormatter::AddCell(const LObj::CUnicodeString& text, TCellAlignment alignment, int span)
{
	LOBJ_CHECK(span >= 1);
	if (rows.IsEmpty() || rows.Last().Separator != 0) {
		AddRow();
	}
	const int row = rows.Size() - 1;
	// Merged cells count in the size, so the next cell starts after the whole span of the one
	// before.
	const int column = rows.Last().Cells.Size();
	SetCellContent(row, column, text, alignment);
	MergeCells(row, column, span);
}

void CTableFormatter::recalculate()
{
	int columns = 0;
	for (const CRow& row : rows) {
		columns = std::max(columns, row.Cells.Size());
	}
	const int count = columns + 1;
	columnPositions.SetSize(count);
	for (int i = 0; i < count; i++) {
		columnPositions[i] = ColumnGap * i;
	}
	// Goes from left to right because a boundary builds on the position of the cell that ends
	// there. Cells "ab" and "c" give positions 0, 4 and 7.
	for (int boundary = 1; boundary < count; boundary++) {
		for (const CRow& row : rows) {
			const LObj::CArray<CCell>& cells = row.Cells;
			// Skips rows in which no cell ends at this boundary: the row is too short or a span
			// runs across it.
			if (cells.Size() < boundary || (boundary < cells.Size() && cells[boundary].IsMerged)) {
				continue;
			}
			int owner = boundary - 1;
			// Walks back to the cell that holds the text of the span.
			while (owner > 0 && cells[owner].IsMerged) {
				owner--;
			}
			columnPositions[boundary] = std::max(
			    columnPositions[boundary], columnPositions[owner] + cells[owner].Text.Length() + ColumnGap);
		}
	}
	isDirty = false;
}

int CTableFormatter::tableWidth() const
{
	const int last = columnPositions.IsEmpty() ? 0 : columnPositions.Last();
	// The last position includes a gap after the last column, which is not part of the width: 7
	// gives 5.
	return last < 3 ? 0 : last - ColumnGap;
}

int CTableFormatter::padding(const CRow& row, int cell) const
{
	const CCell& content = row.Cells[cell];
	if (content.Alignment == CA_Left) {
		return 0;
	}
	int end = cell + 1;
	while (end < row.Cells.Size() && row.Cells[end].IsMerged) {
		end++;
	}
	// For a one-character text between positions 4 and 10 this is 10 - 4 - 1 - 2 = 3 spaces. A
	// centred text gets 1 of them on the left.
	const int free = columnPositions[end] - columnPositions[cell] - content.Text.Length() - ColumnGap;
	// Holds once recalculate has run, as it made the end boundary wide enough for this text.
	LOBJ_CHECK(free >= 0);
	return content.Alignment == CA_Right ? free : free / 2;
}

LObj::CUnicodeString CTableFormatter::GetFormattedRow(int row)
{
	LOBJ_CHECK(row >= 0 && row < rows.Size());
	if (isDirty) {
		recalculate();
	}
	const CRow& target = rows[row];
	if (target.Separator != 0) {
		return LObj::CUnicodeString(static_cast<size_t>(tableWidth()), target.Separator);
	}
	LObj::CUnicodeString text;
	for (int i = 0; i < target.Cells.Size(); i++) {
		const CCell& cell = target.Cells[i];
		// An empty cell adds nothing, so a row does not end in padding; a later cell fills up to
		// its own position.
		if (cell.IsMerged || cell.Text.IsEmpty()) {
			continue;
		}
		const int start = columnPositions[i] + padding(target, i);
		text.append(static_cast<size_t>(std::max(0, start - text.Length())), L' ');
		text += cell.Text;
	}
	return text;
}

LObj::CUnicodeString CTableFormatter::GetFormattedTable(const LObj::CUnicodeString& rowEnd)
{
	if (isDirty) {
		recalculate();
	}
	LObj::CUnicodeString table;
	table.reserve(static_cast<size_t>(tableWidth() + rowEnd.Length()) * static_cast<size_t>(rows.Size()));
	for (int i = 0; i < rows.Size(); i++) {
		table += GetFormattedRow(i);
		table += rowEnd;
	}
	return table;
}

} // namespace Cobalt
