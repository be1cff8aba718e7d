// Representation of the banded region: construction, strip building, the rectangle sweep, the
// builders from host lines and bit rows, the validity check and the row mask.

#include "RunWriting.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cstring>

namespace Rgn {

// Keeps a set of points as horizontal bands: a band gives its top row and the index of its first
// run, and reaches down to the next band's Top. The first band starts at INT_MIN and a closing
// entry at INT_MAX holds the run total, so the bands cover all rows, empty ones included. The
// builders from rectangle arrays, host lines and bit rows fill fresh arrays from the top down,
// leave out a band that repeats the one above, add the closing entry and hand both arrays to
// takeOver(). findBand() and the comparison of regions depend on this form, which isValid()
// checks.
const CRegion::CIntRLEStroke CRegion::CIntRLEStroke::Sentinel = {INT_MAX, INT_MIN};

namespace {

// The left edge comes first so that buildMask() can join rectangles into runs in one pass from
// left to right. The other edges break ties, which leaves only equal rectangles unordered and lets
// delRects() match by a plain merge.
bool lessRect(const LObj::CRect& a, const LObj::CRect& b)
{
	if (a.left != b.left) {
		return a.left < b.left;
	}
	if (a.right != b.right) {
		return a.right < b.right;
	}
	if (a.top != b.top) {
		return a.top < b.top;
	}
	return a.bottom < b.bottom;
}

// The last set bit of the group of set bits that starts at `first`.
int findEndGroupElement(const LObj::CDynamicBitSet<1>& set, int first)
{
	LOBJ_CHECK(set.Has(first));
	int last = first;
	while (last + 1 < set.Size() && set.Has(last + 1)) {
		last++;
	}
	return last;
}

} // namespace

// Events of one Top are ordered by rectangle, so the lists that createFromRects() gathers for a
// row are already in the order addRects() and delRects() need.
bool CRegion::CCmpEventTop::Predicate(const CEvent& first, const CEvent& second) const
{
	if (first.Top != second.Top) {
		return first.Top < second.Top;
	}
	return lessRect(first.Rect, second.Rect);
}

bool CRegion::CCmpEventTop::IsEqual(const CEvent& first, const CEvent& second) const
{
	return first.Top == second.Top && first.Rect == second.Rect;
}

void CRegion::CCmpEventTop::Swap(CEvent& first, CEvent& second) const
{
	std::swap(first, second);
}

CRegion::CRegion()
{
	bands.Add({INT_MIN, 0});
	strokes.Add(CIntRLEStroke::Sentinel);
	bands.Add({INT_MAX, 1});
}

CRegion::CRegion(const LObj::CRect& rect)
{
	addRect(rect, INT_MIN);
}

CRegion::CRegion(const LObj::CArray<LObj::CRect>& rects)
{
	createFromRects(rects);
}

// Empties the caller's arrays into the region. Their form is not checked here, so they must
// already satisfy isValid().
CRegion::CRegion(CStrokes& newStrokes, CBands& newBands)
{
	newStrokes.MoveTo(strokes);
	newBands.MoveTo(bands);
}

CRegion::CRegion(void*)
{
	::LObj::GenerateInternalError(__FILE__, __LINE__);
}

void* CRegion::CreateGDIRegion() const
{
	::LObj::GenerateInternalError(__FILE__, __LINE__);
}

// Unlike assignment, this does not copy the mask or its band index.
CRegion::CRegion(const CRegion& other) : bands(other.bands), strokes(other.strokes) {}

CRegion& CRegion::operator=(const CRegion& other)
{
	if (&other != this) {
		bands = other.bands;
		strokes = other.strokes;
		mask = other.mask;
		maskBandIndex = other.maskBandIndex;
	}
	clearCaches();
	return *this;
}

CRegion::~CRegion() = default;

void CRegion::MoveTo(CRegion& dest)
{
	if (&dest != this) {
		bands.MoveTo(dest.bands);
		strokes.MoveTo(dest.strokes);
		mask.MoveTo(dest.mask);
		dest.maskBandIndex = maskBandIndex;
		maskBandIndex = -1;
		dest.clearCaches();
	}
	clearCaches();
}

void CRegion::clearCaches()
{
	isBoundsValid = false;
	isAreaValid = false;
	isRotatedRectValid = false;
	isHullValid = false;
	isValidityComputed = false;
}

// Leaves the cache flags alone, so code that refills a region already queried must call
// clearCaches() itself, as Serialize() does.
void CRegion::takeOver(CStrokes& newStrokes, CBands& newBands)
{
	newStrokes.MoveTo(strokes);
	newBands.MoveTo(bands);
	mask.DeleteAll();
}

// Opens a band at top with room for n entries, terminator included. The pointer holds only until
// strokes grows again, so the strip must be filled and passed to commitStrip() before the next one
// is opened.
CRegion::CIntRLEStroke* CRegion::reserveStrip(CStrokes& strokes, CBands& bands, int top, int n)
{
	const int first = strokes.Size();
	bands.Add({top, first});
	strokes.SetSize(first + n);
	return strokes.GetPtr() + first;
}

// Trims the newest band to the n entries really written, then drops it if it repeats the band
// above, which thereby extends downwards. If {0,5} is stored from row 0 and comes again at row 10,
// the second band goes and the first runs on to the next Top.
void CRegion::commitStrip(CStrokes& strokes, CBands& bands, int n)
{
	const int count = bands.Size();
	const int first = bands.GetPtr()[count - 1].FirstStroke;
	strokes.SetSize(first + std::max(n, 0));
	if (count < 2) {
		return;
	}
	const CIntRLEStroke* previous = strokes.GetPtr() + bands.GetPtr()[count - 2].FirstStroke;
	const CIntRLEStroke* current = strokes.GetPtr() + first;
	// Both lists end with the terminator, so equal first n runs mean equal lists, and a shorter
	// previous list differs at its terminator before it is overrun.
	if (n <= 0 || std::equal(current, current + n, previous)) {
		bands.DeleteLast();
		strokes.SetSize(first);
	}
}

void CRegion::appendSentinelBand(CStrokes& strokes, CBands& bands)
{
	bands.Add({INT_MAX, strokes.Size()});
}

void CRegion::addRect(const LObj::CRect& rect, int lastTop)
{
	const bool isEmpty = rect.IsRectEmpty();
	// The rectangle with left 2, top 3, right 7, bottom 9 gives bands {INT_MIN,0}, {3,1}, {9,3},
	// {INT_MAX,4}. One that starts at INT_MIN gets no empty band above it, as that band would have
	// no rows.
	if (isEmpty || rect.top > lastTop) {
		bands.Add({lastTop, strokes.Size()});
		strokes.Add(CIntRLEStroke::Sentinel);
	}
	if (!isEmpty) {
		if (rect.top > lastTop) {
			bands.Add({rect.top, strokes.Size()});
			strokes.Add({rect.left, rect.right});
			strokes.Add(CIntRLEStroke::Sentinel);
		} else {
			CIntRLEStroke* out = reserveStrip(strokes, bands, rect.top, 2);
			out[0] = {rect.left, rect.right};
			out[1] = CIntRLEStroke::Sentinel;
			commitStrip(strokes, bands, 2);
		}
		if (rect.bottom != INT_MAX) {
			bands.Add({rect.bottom, strokes.Size()});
			strokes.Add(CIntRLEStroke::Sentinel);
		}
	}
	appendSentinelBand(strokes, bands);
	mask.DeleteAll();
}

void CRegion::buildEvents(const LObj::CArray<LObj::CRect>& rects, LObj::CArray<CEvent>& events)
{
	events.DeleteAll();
	events.SetBufferSize(2 * rects.Size());
	for (const LObj::CRect& rect : rects) {
		// A rectangle kept here has its opening event at a smaller Top than its closing one, so it
		// is active before delRects() looks for it.
		if (!rect.IsRectEmpty()) {
			events.Add({rect.top, rect, true});
			events.Add({rect.bottom, rect, false});
		}
	}
	if (!isSorted(events)) {
		events.QuickSort(CCmpEventTop());
	}
}

// The test is strict, so duplicate rectangles count as unsorted and merely cost a sort.
bool CRegion::isSorted(const LObj::CArray<CEvent>& events)
{
	const CCmpEventTop order;
	for (int i = 1; i < events.Size(); i++) {
		if (!order.Predicate(events.GetPtr()[i - 1], events.GetPtr()[i])) {
			return false;
		}
	}
	return true;
}

void CRegion::addRects(LObj::CArray<LObj::CRect>& active, LObj::CArray<LObj::CRect>& added)
{
	if (added.IsEmpty()) {
		return;
	}
	const int oldSize = active.Size();
	active.SetSize(oldSize + added.Size());
	// Merge from the back so that nothing is overwritten before it is read.
	LObj::CRect* out = active.GetPtr();
	int i = oldSize - 1;
	int j = added.Size() - 1;
	// The loop may stop once the added ones run out, because the remaining active ones already
	// stand in place. With A and C active and B added, C moves to slot 2, B takes slot 1 and A
	// stays.
	for (int k = active.Size() - 1; j >= 0; k--) {
		if (i >= 0 && lessRect(added.GetPtr()[j], out[i])) {
			out[k] = out[i--];
		} else {
			out[k] = added.GetPtr()[j--];
		}
	}
	added.DeleteAll();
}

// Both lists must be in lessRect() order. Each removed entry cancels one equal active entry, so a
// rectangle given twice needs both of its closing events to disappear.
void CRegion::delRects(LObj::CArray<LObj::CRect>& active, LObj::CArray<LObj::CRect>& removed)
{
	if (removed.IsEmpty()) {
		return;
	}
	LObj::CRect* rects = active.GetPtr();
	const int size = active.Size();
	int kept = 0;
	int j = 0;
	for (int i = 0; i < size; i++) {
		if (j < removed.Size() && rects[i] == removed.GetPtr()[j]) {
			j++;
		} else {
			// A removed rectangle that sorts before the current one cannot turn up further on, so
			// it was not in the active list.
			LOBJ_CHECK(j >= removed.Size() || !lessRect(removed.GetPtr()[j], rects[i]));
			rects[kept++] = rects[i];
		}
	}
	LOBJ_CHECK(j == removed.Size());
	active.SetSize(kept);
	removed.DeleteAll();
}

// The rectangles must be ordered by left edge, and out needs room for one run per rectangle plus
// the terminator, which the returned count includes.
int CRegion::buildMask(const LObj::CArray<LObj::CRect>& sortedRects, CIntRLEStroke* out)
{
	int n = 0;
	for (const LObj::CRect& rect : sortedRects) {
		RunWriting::AppendJoined(out, n, rect.left, rect.right);
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

// Sweeps the rows downwards, keeping the rectangles that cover the current row in active. Squares
// from (0,0) to (10,10) and from (5,5) to (15,15) give {0,10} from row 0, {0,15} from row 5,
// {5,15} from row 10 and an empty band from row 15.
void CRegion::createFromRects(const LObj::CArray<LObj::CRect>& rects)
{
	LObj::CArray<CEvent> events;
	buildEvents(rects, events);
	CStrokes newStrokes;
	CBands newBands;
	if (events.IsEmpty() || events.First().Top != INT_MIN) {
		newBands.Add({INT_MIN, 0});
		newStrokes.Add(CIntRLEStroke::Sentinel);
	}
	LObj::CArray<LObj::CRect> active;
	LObj::CArray<LObj::CRect> added;
	LObj::CArray<LObj::CRect> removed;
	const CEvent* event = events.GetPtr();
	for (int i = 0; i + 1 < events.Size(); i++) {
		(event[i].IsOpening ? added : removed).Add(event[i].Rect);
		// A strip is written only after the last event of its Top, so that all changes at that row
		// take effect together.
		if (event[i + 1].Top > event[i].Top) {
			addRects(active, added);
			delRects(active, removed);
			CIntRLEStroke* out = reserveStrip(newStrokes, newBands, event[i].Top, active.Size() + 1);
			commitStrip(newStrokes, newBands, buildMask(active, out));
		}
	}
	// The loop stops short of the last event. Its Top is the greatest bottom, so nothing is active
	// below it and an empty band follows, unless the region reaches INT_MAX.
	if (!events.IsEmpty() && events.Last().Top != INT_MAX) {
		*reserveStrip(newStrokes, newBands, events.Last().Top, 1) = CIntRLEStroke::Sentinel;
		commitStrip(newStrokes, newBands, 1);
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
}

int CRegion::buildStrip(CIntRLEStroke* out, const Image::CRleStroke* line)
{
	int n = 0;
	for (; !line->IsSentinel(); line++) {
		// A gap is required between runs: {0,5} followed by {5,8} fails the check. Testing n first
		// avoids reading before out.
		LOBJ_CHECK(line->Start < line->End && (n == 0 || line->Start > out[n - 1].End));
		out[n++] = {line->Start, line->End};
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

// Differences are tested before the terminator, so a line that ends early is told apart there and
// neither line is read past its end.
bool CRegion::areRLELinesIdentical(const Image::CRleStroke* a, const Image::CRleStroke* b)
{
	for (;; a++, b++) {
		if (a->Word() != b->Word()) {
			return false;
		}
		if (a->Word() == Image::SentinelStrokeWord) {
			return true;
		}
	}
}

void CRegion::createFromRLE(const Image::CRleStroke* lines, int height, LObj::CPoint origin)
{
	LOBJ_CHECK(lines != nullptr);
	LOBJ_CHECK(height >= 1);
	// Host columns are 16-bit; the rows must lie strictly between the plane's limits.
	LOBJ_CHECK(origin.x >= INT_MIN + 32768 && origin.x <= INT_MAX - 32767);
	LOBJ_CHECK(origin.y > INT_MIN && int64_t{origin.y} + height < INT_MAX);
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.Add(CIntRLEStroke::Sentinel);
	newBands.Add({INT_MIN, 0});
	// Starting from an empty line matches the empty band at INT_MIN, so blank rows at the top add
	// no band.
	const Image::CRleStroke* previous = &Image::SENTINEL_STROKE;
	const Image::CRleStroke* line = lines;
	for (int i = 0; i < height; i++) {
		const Image::CRleStroke* next = line;
		while (!next->IsSentinel()) {
			next++;
		}
		next++;
		// Only a row that differs from the one above opens a band. With origin.y 10 and rows A, A,
		// blank, bands start at 10 and 12.
		if (!areRLELinesIdentical(line, previous)) {
			newBands.Add({origin.y + i, newStrokes.Size()});
			for (const Image::CRleStroke* run = line; !run->IsSentinel(); run++) {
				newStrokes.Add({origin.x + run->Start, origin.x + run->End});
			}
			newStrokes.Add(CIntRLEStroke::Sentinel);
			previous = line;
		}
		line = next;
	}
	// A blank last row has already ended the region with its own band; otherwise an empty band is
	// due just below the last row.
	if (!previous->IsSentinel()) {
		newBands.Add({origin.y + height, newStrokes.Size()});
		newStrokes.Add(CIntRLEStroke::Sentinel);
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
}

void CRegion::createFromBWArray(const LObj::CArray<LObj::CDynamicBitSet<1>>& rows, LObj::CPoint origin)
{
	CStrokes newStrokes;
	CBands newBands;
	newStrokes.Add(CIntRLEStroke::Sentinel);
	newBands.Add({INT_MIN, 0});
	LOBJ_CHECK(origin.y > INT_MIN && int64_t{origin.y} + rows.Size() < INT_MAX);
	const LObj::CDynamicBitSet<1> empty;
	const LObj::CDynamicBitSet<1>* previous = &empty;
	for (int j = 0; j < rows.Size(); j++) {
		const LObj::CDynamicBitSet<1>& row = rows[j];
		if (row == *previous) {
			continue;
		}
		previous = &row;
		// With a negative origin.x the sum cannot exceed INT_MAX, so only the other case needs the
		// test.
		LOBJ_CHECK(origin.x >= 0 ? int64_t{origin.x} + row.Size() <= INT_MAX : true);
		newBands.Add({origin.y + j, newStrokes.Size()});
		// Set bits 2, 3 and 6 with origin.x 10 give the runs {12,14} and {16,17}, End being
		// exclusive.
		for (int first = row.FindNext(0); first != LObj::NotFound;) {
			const int last = findEndGroupElement(row, first);
			newStrokes.Add({origin.x + first, origin.x + last + 1});
			first = row.FindNext(last + 1);
		}
		newStrokes.Add(CIntRLEStroke::Sentinel);
	}
	if (!rows.IsEmpty() && !rows.Last().IsEmpty()) {
		newBands.Add({origin.y + rows.Size(), newStrokes.Size()});
		newStrokes.Add(CIntRLEStroke::Sentinel);
	}
	appendSentinelBand(newStrokes, newBands);
	takeOver(newStrokes, newBands);
}

bool CRegion::isValid() const
{
	if (!isValidityComputed) {
		validity = isValid(bands, strokes);
		isValidityComputed = true;
	}
	return validity;
}

// Accepts only the one form a set of points can have, which is what lets operator== compare the
// arrays directly.
bool CRegion::isValid(const CBands& bands, const CStrokes& strokes)
{
	const int count = bands.Size();
	if (count < 2 || bands.First().Top != INT_MIN || bands.First().FirstStroke != 0 ||
	    bands.Last().Top != INT_MAX || bands.Last().FirstStroke != strokes.Size()) {
		return false;
	}
	const CIntRLEStroke* runs = strokes.GetPtr();
	for (int i = 0; i + 1 < count; i++) {
		const CVerticalInterval& band = bands.GetPtr()[i];
		const CVerticalInterval& next = bands.GetPtr()[i + 1];
		// Even an empty band owns one entry, its terminator.
		if (band.Top >= next.Top || next.FirstStroke - band.FirstStroke < 1) {
			return false;
		}
		if (!runs[next.FirstStroke - 1].IsSentinel()) {
			return false;
		}
		// Runs that touch are refused too, since they should be a single run.
		for (int j = band.FirstStroke; j + 1 < next.FirstStroke; j++) {
			if (runs[j].IsSentinel() || runs[j].Start >= runs[j].End ||
			    (j > band.FirstStroke && runs[j].Start <= runs[j - 1].End)) {
				return false;
			}
		}
		// Two neighbouring bands with equal lists should be one band.
		if (i > 0) {
			const CVerticalInterval& previous = bands.GetPtr()[i - 1];
			if (band.FirstStroke - previous.FirstStroke == next.FirstStroke - band.FirstStroke &&
			    std::equal(runs + previous.FirstStroke, runs + band.FirstStroke, runs + band.FirstStroke)) {
				return false;
			}
		}
	}
	return true;
}

// Binary search for the last entry whose Top is at or above row y. For y equal to INT_MAX that is
// the closing entry, which has no runs, so callers must handle it.
int CRegion::findBand(int y) const
{
	const CVerticalInterval* band = bands.GetPtr();
	int low = 0; // band[low].Top <= y always holds: the first band starts at INT_MIN
	int high = bands.Size();
	while (high - low > 1) {
		const int middle = low + (high - low) / 2;
		if (band[middle].Top <= y) {
			low = middle;
		} else {
			high = middle;
		}
	}
	return low;
}

void CRegion::buildRLEMask(int y) const
{
	// The clamp keeps the closing entry from being used as a band.
	const int index = std::min(findBand(y), lastBand() - 1);
	maskBandIndex = index;
	mask.DeleteAll();
	for (const CIntRLEStroke* run = bandRuns(index); !run->IsSentinel(); run++) {
		// A host line marks its end with Start 32767, so real columns must stay below that value.
		LOBJ_CHECK(run->Start >= 0 && run->End <= 32766);
		mask.Add({static_cast<int16_t>(run->Start), static_cast<int16_t>(run->End)});
	}
	mask.Add(Image::CRleStroke::Sentinel);
}

} // namespace Rgn
