/*
 * Keeps a set of pixels as rows of half-open column runs, sorted from left to right, with a
 * sentinel stroke ending each row, and does set algebra, reshaping and measuring on them. Builders
 * and most transforms fill a fresh vector of rows and hand it to Assign, which brings it into the
 * stored form that the queries rely on. Union, difference and intersection share combine, which
 * reads the other operand through IRegion's GetLine, so that operand need not be a CRegion.
 * Contours, hulls and the smallest enclosing rectangle are passed on to OpenCV as a mask or as
 * outline points. Some methods empty the region by clearing the rows alone and leave top as it
 * was, so top means something only while there are rows.
 */
#include "Region.h"

#include <LObj/Registry.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

namespace Image::EngineServices {

LOBJ_REGISTER_CLASS(CRegion, L"Image.Region");

namespace {
const int regionArchiveVersion = 1;
}

void CRegion::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		Write(archive, this);
	} else {
		Read(archive);
	}
}

// Uses only the IRegion interface, so another implementation can be stored too. The order is
// version, first row, row count, then the runs of each row, and Read must take them in the same
// order.
void CRegion::Write(LObj::CArchive& archive, const IRegion* region)
{
	LOBJ_CHECK(region != nullptr);
	archive.SerializeVersion(regionArchiveVersion);
	const LObj::CRect bounds = region->GetBoundingRect();
	archive << int32_t{bounds.top};
	// An empty region is stored with a count of 0, which Read turns back into an empty region
	// through Assign.
	archive.WriteCount(region->IsEmpty() ? 0 : bounds.Height());
	for (int y = bounds.top; y < bounds.bottom; y++) {
		WriteRuns(archive, region->GetLine(y));
	}
}

void CRegion::Read(LObj::CArchive& archive)
{
	archive.SerializeVersion(regionArchiveVersion);
	int32_t firstRow = 0;
	archive >> firstRow;
	const int rowCount = archive.ReadCount(4);
	// The sum is taken in 64 bits because it may not fit an int: first row 2147483647 with one row
	// gives 2147483648, which is refused.
	if (int64_t{firstRow} + rowCount > INT32_MAX) {
		archive.ThrowBadArchive(); // the bottom would not be a coordinate
	}
	std::vector<CRuns> newRows(rowCount);
	for (CRuns& row : newRows) {
		// The same column limits that Offset enforces.
		row = ReadRuns(archive, -32767, 32766);
	}
	Assign(firstRow, std::move(newRows));
}

namespace {

// Closes a row under construction, so that loops that stop at IsSentinel can walk it.
void terminate(CRuns& runs)
{
	runs.push_back(CRleStroke::Sentinel);
}

// Floor of a / b for b > 0.
int64_t floorDiv(int64_t a, int64_t b)
{
	return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Half-open range of rows: First belongs to it, End does not. The default 0, 0 stands for no rows.
struct CRowRange
{
	int First = 0;
	int End = 0;
};

CRowRange rowsOf(const IRegion* region)
{
	const LObj::CRect bounds = region->GetBoundingRect();
	return region->IsEmpty() ? CRowRange{} : CRowRange{bounds.top, bounds.bottom};
}

} // namespace

// Sets the stored form: each row ends with a terminator, and the first and last rows hold at least
// one run. Blank rows in between stay. With firstRow 10 and the rows blank, blank, filled, blank,
// one row is left and top becomes 12. The caller's vector is used up.
void CRegion::Assign(int firstRow, std::vector<CRuns>&& newRows)
{
	for (CRuns& row : newRows) {
		// Rows may come with or without their terminator, since the run helpers and the archive
		// reader need not agree on it.
		if (row.empty() || !row.back().IsSentinel()) {
			terminate(row);
		}
	}
	size_t first = 0;
	// After the loop above, a row of size 1 holds just its terminator and so has no pixels.
	while (first < newRows.size() && newRows[first].size() == 1) {
		first++;
	}
	size_t end = newRows.size();
	while (end > first && newRows[end - 1].size() == 1) {
		end--;
	}
	if (first == end) {
		rows.clear();
		top = 0;
		return;
	}
	// The tail goes first: erasing the head would shift the rows and make end point at the wrong
	// place.
	newRows.erase(newRows.begin() + end, newRows.end());
	newRows.erase(newRows.begin(), newRows.begin() + first);
	rows = std::move(newRows);
	top = firstRow + static_cast<int>(first);
}

void CRegion::SetRect(const LObj::CRect& rect)
{
	rows.clear();
	AddRect(rect);
}

// The source holds the rows one after another, each closed by its own sentinel, so it must contain
// rowCount sentinels. A blank row is a lone sentinel. A null source gives an empty region.
void CRegion::FromRLELines(const CRleStroke* source, int rowCount, const LObj::CPoint& origin)
{
	LOBJ_CHECK(rowCount >= 0);
	std::vector<CRuns> newRows;
	if (source != nullptr) {
		newRows.resize(rowCount);
		for (int y = 0; y < rowCount; y++) {
			// Room for the row's runs and its terminator at once.
			const CRleStroke* end = source;
			while (!end->IsSentinel()) {
				end++;
			}
			newRows[y].reserve(static_cast<size_t>(end - source) + 1);
			for (; !source->IsSentinel(); source++) {
				// Runs must be non-empty and leave a gap to the one before. The stored End already
				// includes origin.x, so it is taken off again: with origin.x 100, a run [2, 5) is
				// stored as [102, 105), and the next must start after 105 - 100 = 5.
				LOBJ_CHECK(source->Start < source->End &&
				           (newRows[y].empty() || source->Start > newRows[y].back().End - origin.x));
				AppendRun(newRows[y], source->Start + origin.x, source->End + origin.x);
			}
			// Steps over the terminator to the first stroke of the next row.
			source++;
		}
	}
	Assign(origin.y, std::move(newRows));
}

void CRegion::FromBitRows(const LObj::CArray<LObj::CDynamicBitSet<>>& bitRows, const LObj::CPoint& origin)
{
	std::vector<CRuns> newRows(bitRows.Size());
	for (int y = 0; y < bitRows.Size(); y++) {
		const LObj::CDynamicBitSet<>& bits = bitRows[y];
		// Each stretch of set bits becomes one half-open run: bits 3, 4 and 5 with origin.x 10
		// give [13, 16).
		for (int x = bits.FindNext(0); x != LObj::NotFound;) {
			int end = x + 1;
			while (bits.Has(end)) {
				end++;
			}
			AppendRun(newRows[y], x + origin.x, end + origin.x);
			x = bits.FindNext(end);
		}
	}
	Assign(origin.y, std::move(newRows));
}

// Fills by the even-odd rule and adds the pixels that the edges pass through exactly, so the
// vertices belong to the region and a single point gives one pixel. For (0,0), (4,0), (0,4), row 2
// is crossed at 0/4 and 8/4, which gives the closed span 0 to 2 and the run [0, 3).
void CRegion::FromPolygon(const LObj::CPoint* points, int count)
{
	LOBJ_CHECK(count >= 0 && (count == 0 || points != nullptr));
	if (count == 0) {
		rows.clear();
		return;
	}
	int minY = points[0].y;
	int maxY = points[0].y;
	for (int i = 1; i < count; i++) {
		minY = std::min(minY, points[i].y);
		maxY = std::max(maxY, points[i].y);
	}
	std::vector<CRuns> newRows(maxY - minY + 1);
	std::vector<std::pair<int64_t, int64_t>> spans;     // closed column ranges of one row
	std::vector<std::pair<int64_t, int64_t>> crossings; // x as numerator / denominator (> 0)
	for (int y = minY; y <= maxY; y++) {
		spans.clear();
		crossings.clear();
		for (int i = 0; i < count; i++) {
			const LObj::CPoint a = points[i];
			// The modulo closes the polygon: the last point is joined to the first.
			const LObj::CPoint b = points[(i + 1) % count];
			if (a.y == b.y) {
				if (a.y == y) { // a horizontal edge on the row: its points are the polygon's
					spans.emplace_back(std::min(a.x, b.x), std::max(a.x, b.x));
				}
				continue;
			}
			const LObj::CPoint low = a.y < b.y ? a : b;
			const LObj::CPoint high = a.y < b.y ? b : a;
			if (y < low.y || y > high.y) {
				continue;
			}
			// x = low.x + (y - low.y) (high.x - low.x) / (high.y - low.y), exactly.
			const int64_t denominator = high.y - low.y;
			const int64_t numerator = int64_t{low.x} * denominator + int64_t{y - low.y} * (high.x - low.x);
			// Needed beside the crossings for tips: the lowest vertex of a triangle has no
			// crossing in its row because of the half-open test below, and gets its pixel only
			// here.
			if (numerator % denominator == 0) { // the edge passes through a pixel of the row
				spans.emplace_back(numerator / denominator, numerator / denominator);
			}
			if (y < high.y) { // half-open in y, so that a vertex is crossed once
				crossings.emplace_back(numerator, denominator);
			}
		}
		// Compares the fractions by cross-multiplication, without rounding. Both denominators are
		// positive, so the order is kept; the 128-bit type holds any product of two 64-bit values.
		std::sort(crossings.begin(), crossings.end(), [](const auto& p, const auto& q) {
			return static_cast<__int128>(p.first) * q.second < static_cast<__int128>(q.first) * p.second;
		});
		// A closed polygon crosses a row an even number of times under the half-open rule, so the
		// sorted crossings pair up as entry and exit. Rounding the entry up and the exit down
		// keeps only pixels between them: 3/2 to 7/2 gives 2 to 3.
		for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
			const int64_t from = -floorDiv(-crossings[i].first, crossings[i].second); // ceil
			const int64_t to = floorDiv(crossings[i + 1].first, crossings[i + 1].second);
			if (from <= to) {
				spans.emplace_back(from, to);
			}
		}
		// Spans can repeat or overlap, for instance where two edges share a vertex, so they are
		// handed to AppendRun in order of their start.
		std::sort(spans.begin(), spans.end());
		CRuns& row = newRows[y - minY];
		for (const auto& [from, to] : spans) {
			// The spans are closed and the runs half-open, hence the 1 added to the end.
			AppendRun(row, static_cast<int>(from), static_cast<int>(to + 1));
		}
	}
	Assign(minY, std::move(newRows));
}

void CRegion::FromRects(const LObj::CRect* rects, int count)
{
	LOBJ_CHECK(count >= 0 && (count == 0 || rects != nullptr));
	rows.clear();
	for (int i = 0; i < count; i++) {
		AddRect(rects[i]);
	}
}

void CRegion::CopyFrom(const IRegion* other)
{
	LOBJ_CHECK(other != nullptr);
	if (other == this) {
		return;
	}
	// Another CRegion is already in the stored form, so its rows are copied as they are; other
	// implementations are read row by row and go through Assign.
	if (const auto* region = dynamic_cast<const CRegion*>(other)) {
		top = region->top;
		rows = region->rows;
		return;
	}
	const CRowRange range = rowsOf(other);
	std::vector<CRuns> newRows(range.End - range.First);
	for (int y = range.First; y < range.End; y++) {
		newRows[y - range.First] = RunsOf(other->GetLine(y));
	}
	Assign(range.First, std::move(newRows));
}

LObj::CPtr<IRegion> CRegion::Duplicate() const
{
	LObj::CPtr<CRegion> copy(new CRegion);
	copy->top = top;
	copy->rows = rows;
	return LObj::CPtr<IRegion>(copy.Ptr());
}

// Builds the rectangle as a region of its own and unites it with this one, so overlap with pixels
// already present does no harm. An empty rectangle changes nothing.
void CRegion::AddRect(const LObj::CRect& rect)
{
	if (rect.IsRectEmpty()) {
		return;
	}
	CRegion box;
	std::vector<CRuns> boxRows(rect.Height());
	for (CRuns& row : boxRows) {
		AppendRun(row, rect.left, rect.right);
	}
	box.Assign(rect.top, std::move(boxRows));
	combine(&box, O_Union);
}

void CRegion::Union(const IRegion* other)
{
	combine(other, O_Union);
}

void CRegion::Subtract(const IRegion* other)
{
	combine(other, O_Difference);
}

void CRegion::RemoveRect(const LObj::CRect& rect)
{
	CRegion box;
	box.SetRect(rect);
	combine(&box, O_Difference);
}

void CRegion::Intersect(const IRegion* other)
{
	combine(other, O_Intersection);
}

void CRegion::CropToRect(const LObj::CRect& rect)
{
	// Only the region's own rows and columns can stay: the box is cut to them first, so that a
	// small region cropped to a page costs its own size.
	const LObj::CRect bounds = GetBoundingRect();
	const LObj::CRect kept(std::max(rect.left, bounds.left), std::max(rect.top, bounds.top),
	                       std::min(rect.right, bounds.right), std::min(rect.bottom, bounds.bottom));
	if (kept.left >= kept.right || kept.top >= kept.bottom) {
		rows.clear();
		return;
	}
	// Nothing would be cut off, so the intersection is spared.
	if (kept == bounds) {
		return;
	}
	CRegion box;
	box.SetRect(kept);
	combine(&box, O_Intersection);
}

// Works row by row into new rows and replaces the old ones only at the end, so other may be this
// region itself. Rows outside a CRegion come from GetLine as a bare sentinel and count as blank.
void CRegion::combine(const IRegion* other, TOperation operation)
{
	LOBJ_CHECK(other != nullptr);
	const CRowRange mine{top, Bottom()};
	const CRowRange theirs = rowsOf(other);
	// Intersection and difference cannot add pixels outside this region's rows, so these are
	// enough. A union needs the span of both: rows [0, 5) and [8, 10) give [0, 10) with 5 to 7
	// blank.
	CRowRange range = mine;
	if (operation == O_Union) {
		// With no rows of its own, the region may still carry an old top, which must not stretch
		// the range.
		if (IsEmpty()) {
			range = theirs;
		} else if (theirs.End > theirs.First) {
			range = {std::min(mine.First, theirs.First), std::max(mine.End, theirs.End)};
		}
	}
	std::vector<CRuns> newRows(std::max(range.End - range.First, 0));
	for (int y = range.First; y < range.End; y++) {
		const CRleStroke* a = GetLine(y);
		const CRleStroke* b = other->GetLine(y);
		CRuns& out = newRows[y - range.First];
		switch (operation) {
		case O_Union:
			UniteRuns(a, b, out);
			break;
		case O_Intersection:
			IntersectRuns(a, b, out);
			break;
		case O_Difference:
			SubtractRuns(a, b, out);
			break;
		}
	}
	Assign(range.First, std::move(newRows));
}

// Positive amounts grow the region on both sides and negative ones shrink it: a single pixel with
// (1, 1) becomes 3 by 3, and (-1, -1) turns that back into one pixel. The two directions are
// independent steps.
void CRegion::Inflate(int dx, int dy)
{
	inflateHorizontally(dx);
	inflateVertically(dy);
}

void CRegion::inflateHorizontally(int dx)
{
	if (dx == 0 || IsEmpty()) {
		return;
	}
	std::vector<CRuns> newRows(rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		if (dx > 0) {
			InflateRuns(rows[i].data(), dx, newRows[i]);
		} else {
			for (const CRleStroke* run = rows[i].data(); !run->IsSentinel(); run++) {
				// dx is negative here, so both ends move inwards: [10, 20) with dx -3 becomes [13,
				// 17). For a run of 2 * |dx| pixels or fewer the ends meet or cross.
				AppendRun(newRows[i], run->Start - dx, run->End + dx);
			}
		}
	}
	Assign(top, std::move(newRows));
}

// Each result row combines the 2 * reach + 1 source rows centred on it, by union for growing and
// by intersection for shrinking. The work therefore rises with the reach as well as with the
// height.
void CRegion::inflateVertically(int dy)
{
	if (dy == 0 || IsEmpty()) {
		return;
	}
	const int reach = std::abs(dy);
	// Dilation: a row holds every row within reach; erosion: only what all of them share.
	const int first = dy > 0 ? top - reach : top + reach;
	const int end = dy > 0 ? Bottom() + reach : Bottom() - reach;
	std::vector<CRuns> newRows(std::max(end - first, 0));
	CRuns scratch;
	for (int y = first; y < end; y++) {
		CRuns& out = newRows[y - first];
		out = RunsOf(GetLine(y - reach));
		for (int source = y - reach + 1; source <= y + reach; source++) {
			// The partial result is an operand of the next step and is walked up to its sentinel,
			// so it has to be closed each time round.
			terminate(out);
			if (dy > 0) {
				UniteRuns(out.data(), GetLine(source), scratch);
			} else {
				IntersectRuns(out.data(), GetLine(source), scratch);
			}
			out.swap(scratch);
		}
	}
	Assign(first, std::move(newRows));
}

void CRegion::Offset(int dx, int dy)
{
	if (IsEmpty()) {
		return;
	}
	for (CRuns& row : rows) {
		for (CRleStroke& run : row) {
			// The terminator must keep its values, or the end of the row would no longer be
			// recognised.
			if (!run.IsSentinel()) {
				// The sums are checked as int, before the casts to 16 bits could wrap them.
				LOBJ_CHECK(run.Start + dx >= -32767 && run.End + dx <= 32766);
				run.Start = static_cast<int16_t>(run.Start + dx);
				run.End = static_cast<int16_t>(run.End + dx);
			}
		}
	}
	top += dy;
}

// Swaps rows and columns: the pixel at column x, row y moves to column y, row x.
void CRegion::Transpose()
{
	if (IsEmpty()) {
		return;
	}
	const LObj::CRect bounds = GetBoundingRect();
	// Column x of the source becomes row x: walk the columns with one cursor per source row.
	std::vector<CRuns> newRows(bounds.Width());
	std::vector<const CRleStroke*> cursors(rows.size());
	for (size_t i = 0; i < rows.size(); i++) {
		cursors[i] = rows[i].data();
	}
	for (int x = bounds.left; x < bounds.right; x++) {
		CRuns& out = newRows[x - bounds.left];
		for (size_t i = 0; i < rows.size(); i++) {
			// x only grows, so a cursor never has to go back and each run is passed once over the
			// whole walk.
			while (!cursors[i]->IsSentinel() && cursors[i]->End <= x) {
				cursors[i]++;
			}
			if (!cursors[i]->IsSentinel() && cursors[i]->Start <= x) {
				AppendRun(out, top + static_cast<int>(i), top + static_cast<int>(i) + 1);
			}
		}
	}
	Assign(bounds.left, std::move(newRows));
}

// Maps both ends of rows and runs by the floor of their product with the factor, so neighbours
// that met still meet. When shrinking, some rows and runs vanish: at 1/2, row 0 maps to the empty
// range 0 to 0 and row 1 to the range 0 to 1.
void CRegion::Scale(const LObj::rational& scaleX, const LObj::rational& scaleY)
{
	LOBJ_CHECK(scaleX > LObj::rational(0) && scaleY > LObj::rational(0));
	if (IsEmpty()) {
		return;
	}
	auto scaled = [](int64_t value, const LObj::rational& factor) {
		return floorDiv(value * factor.numerator(), factor.denominator());
	};
	const int first = static_cast<int>(scaled(top, scaleY));
	const int end = static_cast<int>(scaled(Bottom(), scaleY));
	std::vector<CRuns> newRows(std::max(end - first, 0));
	CRuns scaledRow;
	CRuns merged;
	for (size_t i = 0; i < rows.size(); i++) {
		const int y = top + static_cast<int>(i);
		scaledRow.clear();
		for (const CRleStroke* run = rows[i].data(); !run->IsSentinel(); run++) {
			AppendRun(scaledRow, static_cast<int>(scaled(run->Start, scaleX)),
			          static_cast<int>(scaled(run->End, scaleX)));
		}
		terminate(scaledRow);
		// Growing repeats a source row: at 3/2, row 1 covers floor(3/2) = 1 up to floor(6/2) = 3,
		// that is, rows 1 and 2.
		for (int64_t target = scaled(y, scaleY); target < scaled(y + 1, scaleY); target++) {
			CRuns& out = newRows[target - first];
			terminate(out);
			UniteRuns(out.data(), scaledRow.data(), merged);
			out.swap(merged);
		}
	}
	Assign(first, std::move(newRows));
}

// Halves both axes so that a target pixel is set if any of the source pixels it covers is set.
// Starts round down and ends round up, so unlike Scale by 1/2 it does not lose thin parts: [3, 4)
// becomes [1, 2).
void CRegion::HalveDoubledCoordinates()
{
	if (IsEmpty()) {
		return;
	}
	const int first = static_cast<int>(floorDiv(top, 2));
	const int end = static_cast<int>(floorDiv(Bottom() + 1, 2));
	std::vector<CRuns> newRows(end - first);
	CRuns halved;
	CRuns merged;
	for (size_t i = 0; i < rows.size(); i++) {
		halved.clear();
		for (const CRleStroke* run = rows[i].data(); !run->IsSentinel(); run++) {
			AppendRun(halved, static_cast<int>(floorDiv(run->Start, 2)),
			          static_cast<int>(floorDiv(run->End + 1, 2)));
		}
		terminate(halved);
		// Rows 2k and 2k + 1 land in the same target row, so the second is united with what the
		// first left there.
		CRuns& out = newRows[floorDiv(top + static_cast<int>(i), 2) - first];
		terminate(out);
		UniteRuns(out.data(), halved.data(), merged);
		out.swap(merged);
	}
	Assign(first, std::move(newRows));
}

void CRegion::SplitToConnectedParts(TRegionConnectivity connectivity,
                                    LObj::CArray<LObj::CPtr<IRegion>>& parts) const
{
	LOBJ_CHECK(connectivity == RC_EightConnected || connectivity == RC_FourConnected);
	parts.DeleteAll();
	// Union-find over the runs, in raster order; runs of neighbouring rows that touch are joined.
	std::vector<int> rowFirstRun(rows.size() + 1, 0);
	for (size_t i = 0; i < rows.size(); i++) {
		rowFirstRun[i + 1] = rowFirstRun[i] + static_cast<int>(rows[i].size()) - 1;
	}
	std::vector<int> parent(rowFirstRun.back());
	std::iota(parent.begin(), parent.end(), 0);
	auto find = [&parent](int run) {
		while (parent[run] != run) {
			// Shortens the path while walking it, which keeps later searches quick.
			parent[run] = parent[parent[run]];
			run = parent[run];
		}
		return run;
	};
	// With 1, runs that meet only at a corner count as touching: [0, 3) above [3, 5) are joined
	// for eight-connectivity but not for four.
	const int reach = connectivity == RC_EightConnected ? 1 : 0;
	for (size_t i = 1; i < rows.size(); i++) {
		const CRuns& above = rows[i - 1];
		const CRuns& row = rows[i];
		size_t j = 0;
		for (size_t k = 0; k + 1 < row.size(); k++) {
			// A run above that ends before this one begins cannot touch the later runs of the row
			// either, so j never moves back. The inner loop starts from j without moving it, since
			// one wide run above may touch several below.
			while (j + 1 < above.size() && above[j].End + reach <= row[k].Start) {
				j++;
			}
			for (size_t m = j; m + 1 < above.size() && above[m].Start < row[k].End + reach; m++) {
				const int a = find(rowFirstRun[i - 1] + static_cast<int>(m));
				const int b = find(rowFirstRun[i] + static_cast<int>(k));
				if (a != b) {
					// The smaller number becomes the root, so a part's root is its first run in
					// raster order. The order of the parts and their top rows depend on this.
					parent[std::max(a, b)] = std::min(a, b);
				}
			}
		}
	}
	// Parts ordered by their first run; each gathers its runs row by row.
	std::vector<int> partOfRoot(parent.size(), -1);
	std::vector<std::vector<CRuns>> partRows;
	std::vector<int> partTop;
	for (size_t i = 0; i < rows.size(); i++) {
		for (size_t k = 0; k + 1 < rows[i].size(); k++) {
			const int root = find(rowFirstRun[i] + static_cast<int>(k));
			if (partOfRoot[root] < 0) {
				partOfRoot[root] = static_cast<int>(partRows.size());
				partRows.emplace_back();
				partTop.push_back(top + static_cast<int>(i));
			}
			const int part = partOfRoot[root];
			// The arithmetic is unsigned, but a negative top still comes out right through
			// wrap-around: top -5, i 7 and part top 1 give 1.
			const size_t rowIndex = top + i - partTop[part];
			if (partRows[part].size() <= rowIndex) {
				partRows[part].resize(rowIndex + 1);
			}
			partRows[part][rowIndex].push_back(rows[i][k]);
		}
	}
	for (size_t part = 0; part < partRows.size(); part++) {
		LObj::CPtr<CRegion> region(new CRegion);
		// The gathered rows have no terminators yet; Assign adds them.
		region->Assign(partTop[part], std::move(partRows[part]));
		parts.Add(LObj::CPtr<IRegion>(region.Ptr()));
	}
}

void CRegion::GetSubRegions(int mode, LObj::CArray<LObj::CPtr<IRegion>>& parts) const
{
	LOBJ_CHECK(mode == 0);
	SplitToConnectedParts(RC_EightConnected, parts);
}

LObj::CRect CRegion::GetBoundingRect() const
{
	if (IsEmpty()) {
		return {};
	}
	int left = INT32_MAX;
	int right = INT32_MIN;
	// Only the columns need a search, because Assign leaves no blank row at the top or bottom. The
	// last run sits just before the terminator, at size - 2.
	for (const CRuns& row : rows) {
		if (row.size() > 1) {
			left = std::min<int>(left, row.front().Start);
			right = std::max<int>(right, row[row.size() - 2].End);
		}
	}
	return {left, top, right, Bottom()};
}

int64_t CRegion::GetArea() const
{
	int64_t area = 0;
	for (const CRuns& row : rows) {
		area += RunsArea(row.data());
	}
	return area;
}

// Rows outside the region yield a shared sentinel instead of null, so callers can walk any y
// without a range test. A pointer into the rows holds only until the region changes.
const CRleStroke* CRegion::GetLine(int y) const
{
	if (y < top || y >= Bottom()) {
		return &SENTINEL_STROKE;
	}
	return rows[y - top].data();
}

// Collects, in raster order, the pixels with at least one of their four neighbours outside the
// region. A 3 by 3 square gives its 8 border pixels, a single pixel gives itself.
void CRegion::outlinePoints(std::vector<LObj::CPoint>& points) const
{
	// Inner pixels keep all four neighbours: the erosion by the cross, which is the common part of
	// the erosions by a horizontal and a vertical segment.
	CRegion horizontal;
	horizontal.CopyFrom(this);
	horizontal.inflateHorizontally(-1);
	CRegion vertical;
	vertical.CopyFrom(this);
	vertical.inflateVertically(-1);
	horizontal.Intersect(&vertical);
	CRegion outline;
	outline.CopyFrom(this);
	outline.Subtract(&horizontal);
	points.clear();
	for (size_t i = 0; i < outline.rows.size(); i++) {
		for (const CRleStroke* run = outline.rows[i].data(); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				points.emplace_back(x, outline.top + static_cast<int>(i));
			}
		}
	}
}

void CRegion::GetOutlinePoints(LObj::CArray<LObj::CPoint>& points) const
{
	outlinePoints(points.Vector());
}

// Writes 255 for region pixels and 0 elsewhere, in a tightly packed image of the bounding
// rectangle; the first mask row is bounds.top.
void CRegion::toMask(std::vector<uint8_t>& mask, LObj::CRect& bounds) const
{
	bounds = GetBoundingRect();
	mask.assign(static_cast<size_t>(bounds.Width()) * bounds.Height(), 0);
	for (size_t i = 0; i < rows.size(); i++) {
		uint8_t* line = mask.data() + i * bounds.Width();
		for (const CRleStroke* run = rows[i].data(); !run->IsSentinel(); run++) {
			std::fill(line + run->Start - bounds.left, line + run->End - bounds.left, 255);
		}
	}
}

// Traces only the first part in raster order, the one with the topmost run, and only its outer
// border: holes are left out. The vertices are border pixels, with points inside straight
// stretches dropped.
void CRegion::GetPolygon(LObj::CArray<LObj::CPoint>& vertices) const
{
	vertices.DeleteAll();
	if (IsEmpty()) {
		return;
	}
	LObj::CArray<LObj::CPtr<IRegion>> parts;
	SplitToConnectedParts(RC_EightConnected, parts);
	const CRegion& first = dynamic_cast<const CRegion&>(*parts[0]);
	std::vector<uint8_t> mask;
	LObj::CRect bounds;
	first.toMask(mask, bounds);
	// The matrix uses the mask's memory without copying it, so mask has to outlive image.
	cv::Mat image(bounds.Height(), bounds.Width(), CV_8UC1, mask.data());
	std::vector<std::vector<cv::Point>> contours;
	// The offset turns positions in the mask back into the region's coordinates.
	cv::findContours(image, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE,
	                 cv::Point(bounds.left, bounds.top));
	LOBJ_CHECK(!contours.empty());
	for (const cv::Point& point : contours.front()) {
		vertices.Add(LObj::CPoint(point.x, point.y));
	}
}

void CRegion::GetConvexHull(LObj::CArray<LObj::CPoint>& vertices) const
{
	vertices.DeleteAll();
	std::vector<LObj::CPoint> outline;
	// Extreme pixels lie on the outline, so the inner ones can be left out without changing the
	// hull.
	outlinePoints(outline);
	if (outline.empty()) {
		return;
	}
	std::vector<cv::Point> points(outline.size());
	std::transform(outline.begin(), outline.end(), points.begin(),
	               [](const LObj::CPoint& p) { return cv::Point(p.x, p.y); });
	std::vector<cv::Point> hull;
	cv::convexHull(points, hull, false); // OpenCV counts the sense with y upward
	for (const cv::Point& point : hull) {
		vertices.Add(LObj::CPoint(point.x, point.y));
	}
}

// Pixels count as points at their coordinates, not as unit squares, so an upright block of 10 by 5
// pixels measures 9 by 4. An empty region gives a default rectangle.
CRotatedRect CRegion::GetMinAreaRect() const
{
	std::vector<LObj::CPoint> outline;
	outlinePoints(outline);
	if (outline.empty()) {
		return {};
	}
	std::vector<cv::Point2f> points(outline.size());
	std::transform(outline.begin(), outline.end(), points.begin(), [](const LObj::CPoint& p) {
		return cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
	});
	const cv::RotatedRect box = cv::minAreaRect(points);
	return {CFPoint(box.center.x, box.center.y), CFSize(box.size.width, box.size.height), box.angle};
}

bool CRegion::ContainsPoint(const LObj::CPoint& point) const
{
	for (const CRleStroke* run = GetLine(point.y); !run->IsSentinel(); run++) {
		// Runs are sorted, so once one starts to the right of the point, no later one can hold it.
		if (point.x < run->Start) {
			return false;
		}
		if (point.x < run->End) {
			return true;
		}
	}
	return false;
}

bool CRegion::LiesInRect(const LObj::CRect& rect) const
{
	if (IsEmpty()) {
		return true;
	}
	const LObj::CRect bounds = GetBoundingRect();
	return bounds.left >= rect.left && bounds.top >= rect.top && bounds.right <= rect.right &&
	       bounds.bottom <= rect.bottom;
}

int64_t CRegion::GetAreaInRect(const LObj::CRect& rect) const
{
	CRegion box;
	box.SetRect(rect);
	return GetSharedArea(&box);
}

int64_t CRegion::GetSharedArea(const IRegion* other) const
{
	LOBJ_CHECK(other != nullptr);
	int64_t shared = 0;
	for (int y = top; y < Bottom(); y++) {
		shared += SharedPixels(GetLine(y), other->GetLine(y));
	}
	return shared;
}

// True if the shared pixels are all the pixels of other, so an empty region is contained in any
// region.
bool CRegion::Contains(const IRegion* other) const
{
	LOBJ_CHECK(other != nullptr);
	return GetSharedArea(other) == other->GetArea();
}

bool CRegion::Overlaps(const IRegion* other) const
{
	LOBJ_CHECK(other != nullptr);
	for (int y = top; y < Bottom(); y++) {
		if (SharedPixels(GetLine(y), other->GetLine(y)) > 0) {
			return true;
		}
	}
	return false;
}

// Decides by the shared area against the two full areas: 4 shared out of 10 here and 4 there means
// this region contains the other. The order of tests matters: two empty regions are equal, while
// one empty region beside a filled one is disjoint, although Contains would say yes.
TRegionRelation CRegion::TestRegion(const IRegion* other) const
{
	LOBJ_CHECK(other != nullptr);
	const int64_t shared = GetSharedArea(other);
	const int64_t mine = GetArea();
	const int64_t theirs = other->GetArea();
	if (shared == mine && shared == theirs) {
		return RR_Equal;
	}
	if (shared == 0) {
		return RR_Disjoint;
	}
	if (shared == theirs) {
		return RR_Contains;
	}
	return shared == mine ? RR_IsInside : RR_Overlaps;
}

bool CRegion::IsEqual(const IRegion* other) const
{
	LOBJ_CHECK(other != nullptr);
	const CRowRange theirs = rowsOf(other);
	// An empty region counts as rows 0 to 0 whatever its top is, to match rowsOf.
	if (theirs.First != (IsEmpty() ? 0 : top) || theirs.End != (IsEmpty() ? 0 : Bottom())) {
		return false;
	}
	for (int y = theirs.First; y < theirs.End; y++) {
		const CRleStroke* a = GetLine(y);
		const CRleStroke* b = other->GetLine(y);
		// Stops at this row's sentinel or at the first difference. The test after it then fails if
		// the other row has runs left or differs.
		for (; !a->IsSentinel() && *a == *b; a++, b++) {
		}
		if (!(*a == *b)) {
			return false;
		}
	}
	return true;
}

bool CRegion::IsRect() const
{
	// The region lies within its bounding rectangle, so equal areas mean that no pixel of the
	// rectangle is missing.
	return !IsEmpty() && GetArea() == GetBoundingRect().Area();
}

} // namespace Image::EngineServices
