// Set algebra of whole regions (the band merge), appending rectangles and lines, and shifting rows.

#include <RegionN.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Rgn {

// Walks both band lists from the top and writes one strip for each stretch of rows where the
// current bands of a and b overlap. Both lists run from a first band at INT_MIN to the sentinel,
// so the two indexes reach their ends in the same step and no rows are left over.
void CRegion::processBinOp(CStrokes& newStrokes, CBands& newBands, const CRegion& a, const CRegion& b,
                           TRunOp op)
{
	newStrokes.DeleteAll();
	newBands.DeleteAll();
	newStrokes.SetBufferSize(a.strokes.Size() + b.strokes.Size());
	newBands.SetBufferSize(a.bands.Size() + b.bands.Size());
	const CVerticalInterval* bandA = a.bands.GetPtr();
	const CVerticalInterval* bandB = b.bands.GetPtr();
	const int lastA = a.lastBand();
	const int lastB = b.lastBand();
	int i = 0;
	int j = 0;
	while (i < lastA && j < lastB) {
		const int top = std::max(bandA[i].Top, bandB[j].Top);
		// The two-list run operations may write up to both input lengths plus one, so the strip is
		// reserved at that size and commitStrip gets the count really written.
		CIntRLEStroke* out =
		    reserveStrip(newStrokes, newBands, top, a.bandRunCount(i) + b.bandRunCount(j) + 1);
		commitStrip(newStrokes, newBands, op(a.bandRuns(i), b.bandRuns(j), out));
		const int nextA = bandA[i + 1].Top;
		const int nextB = bandB[j + 1].Top;
		// The band that ends first is left, and both are left when they end together; otherwise a
		// strip of no rows would follow. With ends at 10 and 15, only a moves on and the next
		// strip starts at 10.
		if (nextA <= nextB) {
			i++;
		}
		if (nextB <= nextA) {
			j++;
		}
	}
	appendSentinelBand(newStrokes, newBands);
}

CRegion CRegion::processBinOp(const CRegion& a, const CRegion& b, TRunOp op)
{
	CStrokes newStrokes;
	CBands newBands;
	processBinOp(newStrokes, newBands, a, b, op);
	return CRegion(newStrokes, newBands);
}

void CRegion::processBinOp(const CRegion& other, TRunOp op)
{
	CStrokes newStrokes;
	CBands newBands;
	processBinOp(newStrokes, newBands, *this, other, op);
	takeOver(newStrokes, newBands);
}

CRegion& CRegion::operator|=(const LObj::CRect& rect)
{
	const int lastReal = lastBand() - 1;
	const int lastTop = bands.GetPtr()[lastReal].Top;
	if (rect.top >= lastTop && isEmptyBand(lastReal)) {
		// Wholly below the content: only the tail changes.
		strokes.SetSize(bands.GetPtr()[lastReal].FirstStroke);
		bands.SetSize(lastReal);
		addRect(rect, lastTop);
	} else {
		processBinOp(CRegion(rect), orOp);
	}
	clearCaches();
	return *this;
}

namespace {

// One past the last row of a line of `height` rows at y; rows end before the sentinel's INT_MAX.
int lineEnd(int y, int height)
{
	return static_cast<int>(std::min<int64_t>(int64_t{y} + height, INT_MAX));
}

} // namespace

// Rows from y on take the runs of the line in place of what they held; nothing is united with the
// old runs.
void CRegion::AddLine(const Image::CRleStroke* line, int y, int height)
{
	LOBJ_CHECK(line != nullptr);
	LOBJ_CHECK(height >= 1 && y < INT_MAX);
	mask.DeleteAll();
	int runCount = 1;
	for (const Image::CRleStroke* run = line; !run->IsSentinel(); run++) {
		runCount++;
	}
	const int bandIndex = findBand(y);
	if (!addLineToTail(line, y, height, runCount, bandIndex)) {
		addLine(line, y, height, runCount, bandIndex);
	}
	clearCaches();
}

bool CRegion::addLineToTail(const Image::CRleStroke* line, int y, int height, int runCount, int bandIndex)
{
	// Rows from y down are all empty. The empty band is replaced when it starts at y and otherwise
	// ends there, so that empty rows appended one by one stay on this path too.
	const int lastReal = lastBand() - 1;
	if (bandIndex != lastReal || !isEmptyBand(lastReal)) {
		return false;
	}
	if (bands.GetPtr()[lastReal].Top == y) {
		strokes.SetSize(bands.GetPtr()[lastReal].FirstStroke);
		bands.SetSize(lastReal);
	} else {
		// Only the sentinel band goes: the empty band keeps its terminator and now ends at y.
		bands.DeleteLast();
	}
	commitStrip(strokes, bands, buildStrip(reserveStrip(strokes, bands, y, runCount), line));
	const int end = lineEnd(y, height);
	if (end != INT_MAX) {
		*reserveStrip(strokes, bands, end, 1) = CIntRLEStroke::Sentinel;
		commitStrip(strokes, bands, 1);
	}
	appendSentinelBand(strokes, bands);
	return true;
}

void CRegion::addLine(const Image::CRleStroke* line, int y, int height, int runCount, int bandIndex)
{
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.SetBufferSize(strokes.Size() + runCount + maxStrokesCount());
	newBands.SetBufferSize(bands.Size() + 2);
	// A band that starts above y is kept and now ends at y; one that starts at y is replaced. With
	// a band on rows 10 to 19 and a line of 3 rows at 12, the band keeps rows 10 and 11.
	copyStrips(newStrokes, newBands, 0, bands.GetPtr()[bandIndex].Top < y ? bandIndex + 1 : bandIndex);
	commitStrip(newStrokes, newBands, buildStrip(reserveStrip(newStrokes, newBands, y, runCount), line));
	const int end = lineEnd(y, height);
	if (end != INT_MAX) {
		// The band holding the first row after the line, possibly the one just cut, is written
		// again with end as its top. In the same example its runs resume at row 15.
		const int below = findBand(end);
		const int count = bandRunCount(below);
		std::copy_n(bandRuns(below), count, reserveStrip(newStrokes, newBands, end, count));
		commitStrip(newStrokes, newBands, count);
		copyStrips(newStrokes, newBands, below + 1, lastBand());
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
}

void CRegion::copyStrips(CStrokes& toStrokes, CBands& toBands, int from, int to) const
{
	if (from >= to) {
		return;
	}
	const CVerticalInterval* band = bands.GetPtr();
	// Rebases stroke indexes to the target: if the source strips start at stroke 7 and the target
	// already holds 12, each index grows by 5. band[to] is read below, so to may be the sentinel's
	// index but no more.
	const int offset = toStrokes.Size() - band[from].FirstStroke;
	for (int i = from; i < to; i++) {
		toBands.Add({band[i].Top, band[i].FirstStroke + offset});
	}
	const CIntRLEStroke* runs = strokes.GetPtr();
	toStrokes.Vector().insert(toStrokes.Vector().end(), runs + band[from].FirstStroke,
	                          runs + band[to].FirstStroke);
}

void CRegion::ShiftHorizontally(const LObj::CArray<int>& shifts, int y0)
{
	if (shifts.IsEmpty()) {
		return;
	}
	const int count = shifts.Size();
	// The shifted rows must exist: rows end before INT_MAX.
	LOBJ_CHECK(int64_t{y0} + count <= INT_MAX);
	const int* shift = shifts.GetPtr();
	const CVerticalInterval* band = bands.GetPtr();
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.SetBufferSize(strokes.Size());
	int current = findBand(y0);
	copyStrips(newStrokes, newBands, 0, band[current].Top < y0 ? current + 1 : current);
	int64_t row = y0;
	for (int j = 0; j < count;) {
		// Stops before the sentinel at the latest, since the check above keeps row below INT_MAX.
		while (band[current + 1].Top <= row) {
			current++;
		}
		// Rows with the same shift inside one band share one new band.
		int length = 1;
		// Shifts {2, 2, 2, 5} from row 8 with a band edge at 10 give strips at 8 (two rows), 10
		// (one row) and 11.
		while (j + length < count && shift[j + length] == shift[j] && row + length < band[current + 1].Top) {
			length++;
		}
		CIntRLEStroke* out = reserveStrip(newStrokes, newBands, static_cast<int>(row), bandRunCount(current));
		commitStrip(newStrokes, newBands, writeShiftedRuns(bandRuns(current), out, shift[j]));
		row += length;
		j += length;
	}
	// The last shifted band may reach below the shifted rows; its remaining rows are written back
	// unshifted.
	if (row < band[current + 1].Top) {
		const int n = bandRunCount(current);
		std::copy_n(bandRuns(current), n, reserveStrip(newStrokes, newBands, static_cast<int>(row), n));
		commitStrip(newStrokes, newBands, n);
	}
	const int next = current + 1;
	if (next < lastBand()) {
		const int n = bandRunCount(next);
		std::copy_n(bandRuns(next), n, reserveStrip(newStrokes, newBands, band[next].Top, n));
		commitStrip(newStrokes, newBands, n);
		copyStrips(newStrokes, newBands, next + 1, lastBand());
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
	clearCaches();
}

} // namespace Rgn
