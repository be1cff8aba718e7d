/*
 * Builds the resized rows in a body allocated by the constructor, which also prepares the split
 * points, the counters and the thresholds. Resize then walks the source once, by groups of rows
 * when the height shrinks and row by row otherwise. When pixels must be merged, countRow gathers
 * black counts, and writeBlocks or writeColumns turns them into one output row. Those writers also
 * clear the counters and the touched range, so a group must be written before the next is counted.
 */
#include "RLEImageResizer.h"

#include "RLEImageRows.h"
#include "RLELineWalk.h"

#include <ImageLine.h>
#include <RLELine.h>

#include <algorithm>
#include <climits>
#include <cstdint>

using Image::CRleStroke;
using RLELine::Walk::IsTerminator;
using RLELine::Walk::SkipLine;

namespace {

// Collects maximal runs of black output columns as strokes.
class CRunWriter
{
public:
	explicit CRunWriter(CRleStroke* out) : out(out) {}

	// Columns must arrive in increasing order, since a stroke is written only when the colour
	// changes. Black at 2 and 3 and white at 4 give {2, 4}.
	void Column(int x, bool black)
	{
		if (black != open) {
			if (black) {
				start = x;
			} else {
				*out++ = {static_cast<int16_t>(start), static_cast<int16_t>(x)};
			}
			open = black;
		}
	}
	CRleStroke* Finish(int width)
	{
		// A white column at the end closes a run that is still open.
		Column(width, false);
		return RLELine::Walk::WriteTerminator(out);
	}

private:
	CRleStroke* out;
	int start = 0;
	bool open = false;
};

} // namespace

CRleImageResizer::CRleImageResizer(const CRLEImage& source, int newWidth, int newHeight)
    : source(source), newWidth(newWidth), newHeight(newHeight), oldWidth(source.Width()),
      oldHeight(source.Height())
{
	createDivision(rowDivision, oldHeight, newHeight);
	createDivision(columnDivision, oldWidth, newWidth);
	// A shrinking width needs counts per output column even if the height grows. Counts per source
	// column serve only when the height alone shrinks.
	if (newWidth < oldWidth) {
		blockCounts.SetSize(newWidth);
		columnBlocks.SetSize(oldWidth);
		for (int m = 0; m < newWidth; m++) {
			for (int x = columnDivision[m]; x < columnDivision[m + 1]; x++) {
				columnBlocks[x] = m;
			}
		}
		createThresholds();
	} else if (newHeight < oldHeight) {
		// One extra entry, because a stroke may end at oldWidth and its end is marked there.
		columnCounts.SetSize(oldWidth + 1);
	}
	resetTouched();
	result = CRLEImageData::Create(newWidth, newHeight, newSize(source.Data()->Capacity()));
}

int CRleImageResizer::newSize(int capacity) const
{
	// Rounded up, as a source row may be repeated that often: from 3 rows to 7 some rows appear 3
	// times. Shrinking gives 1.
	const int64_t repeats = (newHeight + oldHeight - 1) / oldHeight;
	const int64_t size = capacity * repeats;
	LOBJ_CHECK(size <= INT_MAX);
	return static_cast<int>(size);
}

void CRleImageResizer::createDivision(CDivision& array, int a, int b)
{
	const int low = std::min(a, b);
	array.SetSize(low + 1);
	// Starting from low / 2 rounds the split points to the nearest. For 10 and 4 they are 0, 3, 5,
	// 8, 10, so group sizes differ by at most one.
	ImageLine::CreateBrezenhamDivisionEx(std::max(a, b), low, array.GetPtr(), low / 2);
}

// A threshold is half the block's pixels, rounded up. Groups have one of two row counts, so two
// tables suffice: 3 columns by 2 rows need 3 black pixels, 3 columns by 3 rows need 5.
void CRleImageResizer::createThresholds()
{
	shortThresholds.SetSize(newWidth);
	if (newHeight < oldHeight) {
		rowsPerGroupDown = oldHeight / newHeight;
		rowsPerGroupUp = (oldHeight + newHeight - 1) / newHeight;
		longThresholds.SetSize(newWidth);
	}
	for (int m = 0; m < newWidth; m++) {
		const int columns = columnDivision[m + 1] - columnDivision[m];
		if (newHeight < oldHeight) {
			shortThresholds[m] = (columns * rowsPerGroupDown + 1) / 2;
			longThresholds[m] = (columns * rowsPerGroupUp + 1) / 2;
		} else {
			shortThresholds[m] = (columns + 1) / 2;
		}
	}
}

CRLEImage CRleImageResizer::Resize()
{
	// Equal heights take the other branch, where each row is written once.
	if (newHeight < oldHeight) {
		shrinkVertical();
	} else {
		zoomVertical();
	}
	return CRLEImageAccess::Adopt(result);
}

void CRleImageResizer::countRow(const CRleStroke* row)
{
	if (newWidth < oldWidth) {
		countBlocks(row);
	} else {
		countColumns(row);
	}
}

void CRleImageResizer::countColumns(const CRleStroke* row)
{
	int* const counts = columnCounts.GetPtr();
	if (!IsTerminator(*row)) {
		touchedFrom = std::min<int>(touchedFrom, row->Start);
	}
	for (; !IsTerminator(*row); row++) {
		// Marks only the two ends of the stroke; the running sum in writeColumns turns these
		// differences into counts.
		counts[row->Start]++;
		counts[row->End]--;
		touchedTo = std::max<int>(touchedTo, row->End);
	}
}

// Adds every stroke's share of each block it crosses, so that the work follows the strokes rather
// than the width.
void CRleImageResizer::countBlocks(const CRleStroke* row)
{
	int* const counts = blockCounts.GetPtr();
	const int* const division = columnDivision.GetPtr();
	if (!IsTerminator(*row)) {
		touchedFrom = std::min(touchedFrom, columnBlocks[row->Start]);
	}
	for (; !IsTerminator(*row); row++) {
		int x = row->Start;
		int m = columnBlocks[x];
		// With split points 0, 3, 5, 8 the stroke {2, 6} adds 1, 2 and 1 to blocks 0, 1 and 2. It
		// leaves m at 3, one past the last block touched.
		while (x < row->End) {
			const int end = std::min<int>(row->End, division[m + 1]);
			counts[m] += end - x;
			x = end;
			m++;
		}
		touchedTo = std::max(touchedTo, m);
	}
}

void CRleImageResizer::resetTouched()
{
	// This empty range makes the writers' loops do nothing, so a group without black gives a bare
	// terminator.
	touchedFrom = INT_MAX;
	touchedTo = 0;
}

// Output row from the counted rows when the width shrinks: every touched block against its
// threshold; the others hold no black pixel.
CRleStroke* CRleImageResizer::writeBlocks(CRleStroke* out, const CDivision& thresholds)
{
	int* const counts = blockCounts.GetPtr();
	const int* const threshold = thresholds.GetPtr();
	CRunWriter writer(out);
	for (int m = touchedFrom; m < touchedTo; m++) {
		writer.Column(m, counts[m] >= threshold[m]);
		counts[m] = 0;
	}
	out = writer.Finish(touchedTo);
	resetTouched();
	return out;
}

// Output row at the source width from the counted rows: a column is black with threshold pixels.
CRleStroke* CRleImageResizer::writeColumns(CRleStroke* out, int threshold)
{
	int* const counts = columnCounts.GetPtr();
	CRunWriter writer(out);
	int column = 0;
	for (int x = touchedFrom; x < touchedTo; x++) {
		// Strokes {2, 5} and {3, 6} sum to 1, 2, 2, 1 over columns 2 to 5; a threshold of 2 then
		// writes {3, 5}.
		column += counts[x];
		counts[x] = 0;
		writer.Column(x, column >= threshold);
	}
	// The loop stops before touchedTo, where the last stroke end left its mark. Uncleared, it
	// would spoil the next group.
	counts[touchedTo] = 0;
	out = writer.Finish(touchedTo);
	resetTouched();
	return out;
}

void CRleImageResizer::shrinkVertical()
{
	const CRleStroke* row = source.Lines();
	CRleStroke* out = result->Lines();
	for (int k = 0; k < newHeight; k++) {
		const int rows = rowDivision[k + 1] - rowDivision[k];
		for (int r = 0; r < rows; r++) {
			countRow(row);
			row = SkipLine(row);
		}
		if (newWidth < oldWidth) {
			// The group's row count selects the table built for that size.
			out = writeBlocks(out, rows == rowsPerGroupDown ? shortThresholds : longThresholds);
		} else {
			CRleStroke* const written = out;
			out = writeColumns(out, (rows + 1) / 2);
			if (newWidth > oldWidth) {
				// Widening in place moves the stroke ends but keeps their number, so out already
				// points past this row.
				RLELine::ZoomLine(written, written, columnDivision.GetPtr(), 1);
			}
		}
	}
}

void CRleImageResizer::zoomVertical()
{
	const CRleStroke* row = source.Lines();
	CRleStroke* out = result->Lines();
	for (int i = 0; i < oldHeight; i++) {
		CRleStroke* const built = out;
		if (newWidth < oldWidth) {
			countRow(row);
			// Just one source row was counted, and the short thresholds were built for that case
			// when the height does not shrink.
			out = writeBlocks(out, shortThresholds);
		} else if (newWidth == oldWidth) {
			out = RLELine::CopyLine(row, out, 1);
		} else {
			out = RLELine::ZoomLine(row, out, columnDivision.GetPtr(), 1);
		}
		// The first output row is already built, so copying starts one later: split points 2 and 5
		// mean 3 rows, 2 of them copies.
		for (int copy = rowDivision[i] + 1; copy < rowDivision[i + 1]; copy++) {
			out = RLELine::CopyLine(built, out, 1);
		}
		row = SkipLine(row);
	}
}
