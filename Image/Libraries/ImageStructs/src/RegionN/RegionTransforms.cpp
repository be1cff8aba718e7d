// Geometric transforms of the banded region: offset, doubling, halving of rows, rational scaling,
// growing and shrinking, transposing.

#include "RunWriting.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Rgn {

namespace {

using RunWriting::Saturate;

// Extremes of the coordinates that a transform moves: the real runs' columns and the tops of the
// bands between the first and the sentinel.
struct CExtent
{
	int64_t MinStart = INT64_MAX;
	int64_t MaxEnd = INT64_MIN;
	int64_t FirstTop = INT64_MAX;
	int64_t LastTop = INT64_MIN;

	// Whether a non-decreasing map keeps every moved coordinate inside the plane (tops strictly
	// between the first band and the sentinel), so that nothing has to be squeezed.
	template <class TMapX, class TMapY> bool Fits(const TMapX& mapX, const TMapY& mapY) const
	{
		// With no run or no inner band the extremes stay inverted and skip their test, so a map is
		// not called on INT64_MAX, where adding or doubling could overflow.
		return (MinStart > MaxEnd || (mapX(MinStart) >= INT_MIN && mapX(MaxEnd) <= INT_MAX)) &&
		       (FirstTop > LastTop || (mapY(FirstTop) > INT_MIN && mapY(LastTop) < INT_MAX));
	}
};

int64_t floorDivide(int64_t value, int64_t divisor)
{
	const int64_t quotient = value / divisor;
	// Division truncates toward zero, so an inexact negative result is lowered by one: -7 / 2
	// gives -3, and -3 * 2 differs from -7, so the answer is -4.
	return quotient * divisor != value && (value < 0) != (divisor < 0) ? quotient - 1 : quotient;
}

int64_t ceilDivide2(int64_t value)
{
	return -floorDivide(-value, 2);
}

int scaleDown(int value, LObj::rational factor)
{
	// Exact: the product of two int32 values fits 64 bits.
	return Saturate(floorDivide(int64_t{value} * factor.numerator(), factor.denominator()));
}

} // namespace

template <class TMapX, class TMapY> void CRegion::remap(const TMapX& mapX, const TMapY& mapY)
{
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.SetBufferSize(strokes.Size());
	newBands.SetBufferSize(bands.Size());
	const CVerticalInterval* band = bands.GetPtr();
	const int last = lastBand();
	for (int i = 0; i < last; i++) {
		// The first top and the sentinel are pinned, not mapped, so the bands still cover the
		// whole plane. If mapY sends the second band's top to INT_MIN, the first band is skipped
		// and the second starts the list.
		const int top = i == 0 ? INT_MIN : mapY(band[i].Top);
		const int bottom = i + 1 == last ? INT_MAX : mapY(band[i + 1].Top);
		if (top >= bottom) {
			continue; // squeezed to no rows at a limit
		}
		CIntRLEStroke* out = reserveStrip(newStrokes, newBands, top, bandRunCount(i));
		int n = 0;
		for (const CIntRLEStroke* run = bandRuns(i); !run->IsSentinel(); run++) {
			const int start = mapX(run->Start);
			const int end = mapX(run->End);
			if (start < end) {
				RunWriting::AppendJoined(out, n, start, end);
			}
		}
		out[n++] = CIntRLEStroke::Sentinel;
		commitStrip(newStrokes, newBands, n);
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
}

namespace {

CExtent measure(const CRegion::CBands& bands, const CRegion::CStrokes& strokes)
{
	CExtent extent;
	for (const CRegion::CIntRLEStroke& run : strokes) {
		if (!run.IsSentinel()) {
			extent.MinStart = std::min<int64_t>(extent.MinStart, run.Start);
			extent.MaxEnd = std::max<int64_t>(extent.MaxEnd, run.End);
		}
	}
	if (bands.Size() > 2) {
		extent.FirstTop = bands[1].Top;
		extent.LastTop = bands[bands.Size() - 2].Top;
	}
	return extent;
}

} // namespace

// Edits the coordinates in place when all of them stay in range, since order and counts then do
// not change; otherwise remap holds them at the limits.
void CRegion::Offset(int dx, int dy)
{
	const CExtent extent = measure(bands, strokes);
	const auto moveX = [dx](int64_t value) { return value + dx; };
	const auto moveY = [dy](int64_t value) { return value + dy; };
	if (extent.Fits(moveX, moveY)) {
		CVerticalInterval* band = bands.GetPtr();
		for (int i = 1; i < lastBand(); i++) {
			band[i].Top += dy;
		}
		for (CIntRLEStroke& run : strokes) {
			if (!run.IsSentinel()) {
				run.Start += dx;
				run.End += dx;
			}
		}
		mask.DeleteAll();
	} else {
		remap([&](int value) { return Saturate(moveX(value)); },
		      [&](int value) { return Saturate(moveY(value)); });
	}
	clearCaches();
}

// Doubling both edges doubles the size too: run {3, 5} becomes {6, 10}, four columns in place of
// two, and band tops do the same for rows.
void CRegion::Zoom()
{
	const CExtent extent = measure(bands, strokes);
	const auto twice = [](int64_t value) { return 2 * value; };
	if (extent.Fits(twice, twice)) {
		CVerticalInterval* band = bands.GetPtr();
		for (int i = 1; i < lastBand(); i++) {
			band[i].Top *= 2;
		}
		for (CIntRLEStroke& run : strokes) {
			if (!run.IsSentinel()) {
				run.Start *= 2;
				run.End *= 2;
			}
		}
		mask.DeleteAll();
	} else {
		const auto map = [&](int value) { return Saturate(twice(value)); };
		remap(map, map);
	}
	clearCaches();
}

// Halves rows and columns: rowOp combines the runs of two old rows that share a new one, and
// columnOp halves the columns of a strip.
void CRegion::stretchOp(TRunOp rowOp, TColumnOp columnOp)
{
	// New row k stands for old rows 2k and 2k + 1.
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.SetBufferSize(strokes.Size() + 1);
	// An empty first band at INT_MIN is seeded by hand, because halved tops begin only at INT_MIN
	// / 2.
	newStrokes.Add(CIntRLEStroke::Sentinel);
	newBands.Add({INT_MIN, 0});
	const CVerticalInterval* band = bands.GetPtr();
	const int last = lastBand();
	for (int i = 0; i < last; i++) {
		// Takes the new rows whose two old rows both lie in this band: old rows 3 to 8 give first
		// = 2 and end = 4, so new rows 2 and 3.
		const int64_t first = ceilDivide2(band[i].Top);
		const int64_t end = floorDivide(band[i + 1].Top, 2);
		if (first < end) {
			CIntRLEStroke* out = reserveStrip(newStrokes, newBands, static_cast<int>(first), bandRunCount(i));
			commitStrip(newStrokes, newBands, columnOp(bandRuns(i), out));
		}
		const int next = band[i + 1].Top;
		if (i + 1 < last && next > 0 && next % 2 == 1) {
			// The new row that mixes the last row of this band with the first of the next.
			CIntRLEStroke* out =
			    reserveStrip(newStrokes, newBands, (next - 1) / 2, bandRunCount(i) + bandRunCount(i + 1) + 1);
			// With next = 9, old rows 8 and 9 meet in new row 4. columnOp then works in place,
			// which stretch allows.
			rowOp(bandRuns(i), bandRuns(i + 1), out);
			commitStrip(newStrokes, newBands, columnOp(out, out));
		}
	}
	*reserveStrip(newStrokes, newBands, INT_MAX / 2, 1) = CIntRLEStroke::Sentinel;
	// No band above is halved past INT_MAX / 2, so an empty strip closes the rows from there to
	// the sentinel.
	commitStrip(newStrokes, newBands, 1);
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
}

void CRegion::rebuildFromRects(const LObj::CArray<LObj::CRect>& rects)
{
	createFromRects(rects);
	clearCaches();
}

void CRegion::Scale(LObj::rational sx, LObj::rational sy)
{
	LOBJ_CHECK(sx.numerator() > 0 && sy.numerator() > 0);
	LObj::CArray<LObj::CRect> rects;
	GetRects(rects);
	const LObj::CRect bounds = SurroundingRect();
	scaleRects(rects, sx, sy, bounds.bottom, bounds.right);
	rebuildFromRects(rects);
}

void CRegion::scaleRects(LObj::CArray<LObj::CRect>& rects, LObj::rational sx, LObj::rational sy,
                         int boundBottom, int boundRight)
{
	const int maxX = scaleDown(boundRight, sx);
	const int maxY = scaleDown(boundBottom, sy);
	int kept = 0;
	LObj::CRect* rect = rects.GetPtr();
	for (int i = 0; i < rects.Size(); i++) {
		LObj::CRect scaled(scaleDown(rect[i].left, sx), scaleDown(rect[i].top, sy),
		                   scaleDown(rect[i].right, sx), scaleDown(rect[i].bottom, sy));
		// A piece thinner than one pixel keeps one, unless that would leave the scaled bounds.
		if (scaled.right == scaled.left) {
			// With sx = 1/4, edges 5 and 7 both scale to 1 and the piece widens to 1 and 2. If the
			// region itself ends at 7, maxX is 1, and the piece stays empty and is dropped below.
			scaled.right = static_cast<int>(std::min<int64_t>(int64_t{scaled.right} + 1, maxX));
		}
		if (scaled.bottom == scaled.top) {
			scaled.bottom = static_cast<int>(std::min<int64_t>(int64_t{scaled.bottom} + 1, maxY));
		}
		if (!scaled.IsRectEmpty()) {
			rect[kept++] = scaled;
		}
	}
	rects.SetSize(kept);
}

void CRegion::InflateHorizontally(int d)
{
	if (d == 0) {
		return;
	}
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.SetBufferSize(strokes.Size());
	newBands.SetBufferSize(bands.Size());
	for (int i = 0; i < lastBand(); i++) {
		CIntRLEStroke* out = reserveStrip(newStrokes, newBands, bands.GetPtr()[i].Top, bandRunCount(i));
		// A negative d shrinks: {10, 15} gives {12, 13} for d = -2 and is dropped for d = -3. Each
		// run gives at most one, so the input length is enough room.
		commitStrip(newStrokes, newBands, expandLine(bandRuns(i), out, d));
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
	clearCaches();
}

void CRegion::InflateVertically(int d)
{
	if (d == 0) {
		return;
	}
	// Shrinking must see whole columns: taking 1 off the stacked pieces 0 to 10 and 10 to 20 one
	// by one would open a gap from 9 to 11. After transposing, each column is a row of joined
	// runs.
	if (d < 0) {
		Transpose();
		InflateHorizontally(d);
		Transpose();
		return;
	}
	// Growing piece by piece is exact, since the grown pieces may overlap and their union is the
	// grown region.
	LObj::CArray<LObj::CRect> rects;
	GetRects(rects);
	inflateRects(rects, 0, d);
	rebuildFromRects(rects);
}

void CRegion::Inflate(int dx, int dy)
{
	if (dx == 0 && dy == 0) {
		return;
	}
	if (dy == 0) {
		InflateHorizontally(dx);
	} else if (dy < 0) {
		InflateHorizontally(dx);
		Transpose();
		InflateHorizontally(dy);
		Transpose();
	} else {
		LObj::CArray<LObj::CRect> rects;
		GetRects(rects);
		inflateRects(rects, dx, dy);
		rebuildFromRects(rects);
	}
}

void CRegion::inflateRects(LObj::CArray<LObj::CRect>& rects, int dx, int dy)
{
	int kept = 0;
	LObj::CRect* rect = rects.GetPtr();
	for (int i = 0; i < rects.Size(); i++) {
		const int left = Saturate(int64_t{rect[i].left} - dx);
		const int top = Saturate(int64_t{rect[i].top} - dy);
		// An over-shrunk piece becomes empty instead of inverted: left 10 and right 14 with dx =
		// -3 give 13 and 11, and right is raised to 13.
		const LObj::CRect inflated(left, top, std::max(left, Saturate(int64_t{rect[i].right} + dx)),
		                           std::max(top, Saturate(int64_t{rect[i].bottom} + dy)));
		if (!inflated.IsRectEmpty()) {
			rect[kept++] = inflated;
		}
	}
	rects.SetSize(kept);
}

// Turns each run of each band into a rectangle with its axes swapped and rebuilds the region, as
// the swapped pieces no longer come in band order.
void CRegion::Transpose()
{
	LObj::CArray<LObj::CRect> rects;
	GetRects(rects);
	for (LObj::CRect& rect : rects) {
		rect = LObj::CRect(rect.top, rect.left, rect.bottom, rect.right);
	}
	rebuildFromRects(rects);
}

} // namespace Rgn
