// Geometric and morphological transforms of the run-length image, row by row through the line
// operations.

#include <RLEImage.h>

#include "RLEImageResizer.h"
#include "RLEImageRows.h"
#include "RLELineWalk.h"

#include <ImageLine.h>
#include <RLELine.h>

#include <LObj/Array.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using Image::CRleStroke;
using RLELine::Walk::IsTerminator;
using RLELine::Walk::SkipLine;

namespace {

// A capacity computed in 64 bits, checked to fit a body.
int checkedCapacity(int64_t capacity)
{
	// The narrowing cast below is exact only inside this range, so a larger total is stopped here
	// instead of wrapping to a small or negative capacity.
	LOBJ_CHECK(capacity >= 0 && capacity <= INT_MAX);
	return static_cast<int>(capacity);
}

// Number of passes that grow a window of one row to size rows when every pass at most doubles it.
int windowPasses(int size)
{
	// The last step is cut to what is still missing: size 6 goes 1, 2, 4, 6 in 3 passes, size 4
	// needs 2 and size 1 none.
	int passes = 0;
	for (int window = 1; window < size; window += std::min(window, size - window)) {
		passes++;
	}
	return passes;
}

} // namespace

// Two sweeps over the same row differences: the first sizes the new rows, the second fills them.
// Since vertical runs of all columns are found interleaved, the start of each new row must be
// known before the first boundary is written.
CRLEImage CRLEImage::Transpose() const
{
	const int width = Width();
	const int height = Height();
	// Vertical runs per column give the exact size of every new row.
	LObj::CFastArray<int, 256> rowStart;
	// One entry more than there are columns, because the counting also writes at index width.
	rowStart.SetSize(width + 1);
	RLELine::NumberOfVerticalStrokes(Lines(), rowStart.GetPtr(), width, height);
	int64_t capacity = 0;
	// Turns run counts into start slots in place, with one extra slot per new row for its
	// terminator. Counts 2, 0, 1 become starts 0, 3, 4 and a capacity of 6.
	for (int x = 0; x < width; x++) {
		const int runs = rowStart[x];
		rowStart[x] = static_cast<int>(capacity);
		capacity += runs + 1;
	}
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(height, width, checkedCapacity(capacity));
	CRleStroke* const lines = result->Lines();
	int* const start = rowStart.GetPtr();
	LObj::CFastArray<int, 256> boundaries;
	boundaries.SetSize(width);
	int* const written = boundaries.GetPtr();

	// Where a column differs between two adjacent rows, a vertical run starts or ends at the lower one.
	const CRleStroke* upper = &Image::SENTINEL_STROKE;
	const CRleStroke* next = Lines();
	// The additional step at y == height compares the last row with an empty one, which closes the
	// runs that reach the bottom edge. Without it they would keep no End.
	for (int y = 0; y <= height; y++) {
		const CRleStroke* lower = y < height ? next : &Image::SENTINEL_STROKE;
		const int16_t row = static_cast<int16_t>(y);
		const RLELine::Walk::CWalkEnd end =
		    RLELine::Walk::WalkDifferences(upper, lower, [&](int from, int to) {
			    for (int x = from; x < to; x++) {
				    // The number of boundaries already met in a column tells both the run and the
				    // field: an even count opens run written / 2, an odd one closes it. Boundaries
				    // 0 to 3 fill Start and End of run 0, then of run 1.
				    CRleStroke& stroke = lines[start[x] + written[x] / 2];
				    (written[x] % 2 == 0 ? stroke.Start : stroke.End) = row;
				    written[x]++;
			    }
		    });
		upper = lower;
		// The walk also yields the position after the lower row, so rows are found without a
		// separate skip.
		next = end.B;
	}
	// After the closing step each count is even, so half of it is the number of runs and points at
	// the slot reserved for the terminator.
	for (int x = 0; x < width; x++) {
		lines[start[x] + written[x] / 2] = CRleStroke::Sentinel;
	}
	return adopt(result);
}

CRLEImage CRLEImage::Resize(int newWidth, int newHeight) const
{
	RleRows::CheckImageSize(newWidth, newHeight);
	LOBJ_CHECK(!IsNull());
	if (newWidth == Width() && newHeight == Height()) {
		return *this;
	}
	return CRleImageResizer(*this, newWidth, newHeight).Resize();
}

// Halves the image by joining rows in pairs. The width is rounded up and the height down, so a 5 ×
// 5 image becomes 3 × 2 and its last row is dropped; a height below 2 leaves no pair and gives an
// empty result.
CRLEImage CRLEImage::Stretch2() const
{
	const int height = Height();
	if (height < 2) {
		return {};
	}
	// The source capacity is enough: a joined run uses up at least one source run, and two
	// terminators become one.
	LObj::CPtr<CRLEImageData> result =
	    CRLEImageData::Create((Width() + 1) / 2, height / 2, data().Capacity());
	const CRleStroke* row = Lines();
	CRleStroke* out = result->Lines();
	for (int y = 0; y < height / 2; y++) {
		const CRleStroke* second = SkipLine(row);
		out = RLELine::StretchTwoLines(row, second, out);
		row = SkipLine(second);
	}
	return adopt(result);
}

CRLEImage CRLEImage::Zoom2() const
{
	const int width = Width();
	const int height = Height();
	LOBJ_CHECK(2 * width <= RleRows::MaxSize && 2 * height <= RleRows::MaxSize);
	LObj::CPtr<CRLEImageData> result =
	    CRLEImageData::Create(2 * width, 2 * height, checkedCapacity(2 * int64_t{data().Capacity()}));
	const CRleStroke* row = Lines();
	CRleStroke* out = result->Lines();
	for (int y = 0; y < height; y++) {
		// The widened row is remembered so that the second copy is taken from the output just
		// written, not computed again.
		CRleStroke* const zoomed = out;
		out = RLELine::Zoom(row, out, 1);
		out = RLELine::CopyLine(zoomed, out, 1);
		row = SkipLine(row);
	}
	return adopt(result);
}

// At most one of the loops runs: negative n halves, positive n doubles, and 0 returns the image as
// it is.
CRLEImage CRLEImage::ScaleByPowerOf2(int n) const
{
	CRLEImage result = *this;
	for (int step = 0; step < -n; step++) {
		// Halving a height of 1 gives a null image, which may be the final result but not the
		// input of another step. Height 3 with n = -2 goes to 1 and then to null; n = -3 fails
		// here.
		LOBJ_CHECK(!result.IsNull());
		result = result.Stretch2();
	}
	for (int step = 0; step < n; step++) {
		result = result.Zoom2();
	}
	return result;
}

CRLEImage CRLEImage::Invert() const
{
	const int height = Height();
	// A row with r runs has at most r + 1 white stretches, hence one more slot per row than the
	// source.
	const int capacity = checkedCapacity(int64_t{data().Capacity()} + height);
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(Width(), height, capacity);
	const CRleStroke* end = RLELine::Invert(Lines(), result->Lines(), Width(), height);
	LOBJ_CHECK(end - result->Lines() <= capacity);
	return adopt(result);
}

CRLEImage CRLEImage::ExtractRect(const LObj::CRect& rect) const
{
	LOBJ_CHECK(0 <= rect.left && rect.left <= rect.right && rect.right <= Width());
	LOBJ_CHECK(0 <= rect.top && rect.top <= rect.bottom && rect.bottom <= Height());
	if (rect.IsRectEmpty()) {
		return {};
	}
	const int width = rect.Width();
	const int height = rect.Height();
	// Two upper limits, the smaller wins. Runs are separated by white, so a row has at most (width
	// + 1) / 2 of them plus a terminator: 4 slots for width 5. Clipping also never splits a run,
	// so the source capacity is a limit too.
	const int capacity =
	    static_cast<int>(std::min<int64_t>(int64_t{height} * ((width + 3) / 2), int64_t{data().Capacity()}));
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(width, height, capacity);
	const CRleStroke* end = RLELine::Mid(RleRows::Row(Lines(), rect.top), rect.left, rect.right,
	                                     result->Lines(), -rect.left, height);
	LOBJ_CHECK(end - result->Lines() <= capacity);
	return adopt(result);
}

// Moves the content while the top left corner stays, so the size changes with the offset: positive
// parts add white at the left or top, negative parts cut there. A 10 × 4 image shifted by (-2, 3)
// becomes 8 × 7.
CRLEImage CRLEImage::Shift(const LObj::CPoint& offset) const
{
	if (IsNull() || (offset.x == 0 && offset.y == 0)) {
		return *this;
	}
	const int64_t newWidth = int64_t{Width()} + offset.x;
	const int64_t newHeight = int64_t{Height()} + offset.y;
	// Returning here also bounds the offsets: below this point a negative offset is smaller in
	// size than the image, so negating it cannot overflow.
	if (newWidth <= 0 || newHeight <= 0) {
		return {};
	}
	LOBJ_CHECK(newWidth <= RleRows::MaxSize && newHeight <= RleRows::MaxSize);
	const int dropped = std::max(-offset.y, 0);
	const int added = std::max(offset.y, 0);
	const int kept = Height() - dropped;
	const CRleStroke* first = RleRows::Row(Lines(), dropped);
	// Counted from the first kept row, so dropped rows take no space. Clipping at the left can
	// only lower this number.
	const int keptSlots = RleRows::UsedSlots(first, kept);
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(
	    static_cast<int>(newWidth), static_cast<int>(newHeight), checkedCapacity(int64_t{keptSlots} + added));
	CRleStroke* out = result->Lines();
	for (int y = 0; y < added; y++) {
		out = RLELine::Walk::WriteTerminator(out);
	}
	// A move to the right touches no edge and needs plain addition. A move to the left has to clip
	// runs that cross column -offset.x, which the addition alone would push below zero.
	if (offset.x >= 0) {
		RLELine::ShiftLine(first, out, offset.x, kept);
	} else {
		RLELine::Mid(first, -offset.x, Width(), out, offset.x, kept);
	}
	return adopt(result);
}

CRLEImage CRLEImage::StitchVertical(const CRLEImage& other) const
{
	if (other.IsNull()) {
		return *this;
	}
	if (IsNull()) {
		return other;
	}
	// The rows hold no width of their own, so a narrower image needs no padding: the columns to
	// its right simply have no runs.
	const int height = Height() + other.Height();
	LOBJ_CHECK(height <= RleRows::MaxSize);
	// These counts are used as slot counts, so both copies rely on them including the row
	// terminators.
	const int usedThis = NumberOfStrokes();
	const int usedOther = other.NumberOfStrokes();
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(std::max(Width(), other.Width()), height,
	                                                         checkedCapacity(int64_t{usedThis} + usedOther));
	std::copy(Lines(), Lines() + usedThis, result->Lines());
	std::copy(other.Lines(), other.Lines() + usedOther, result->Lines() + usedThis);
	return adopt(result);
}

namespace {

// One pass of vertical growth or shrinking: from rows (count of them) into out, row k becomes
// rows[k] with rows[k - step] (growth, count + step rows) or rows[k + step] (shrinking, count - step
// rows), missing rows taken as empty. Returns the new number of rows.
int verticalPass(const CRleStroke* rows, int count, int step, bool grow, CRleStroke* out)
{
	const CRleStroke* current = rows;
	if (grow) {
		const CRleStroke* other = rows;
		for (int k = 0; k < count + step; k++) {
			const RLELine::Walk::CLineResult line =
			    RLELine::Walk::OrLines(k < count ? current : &Image::SENTINEL_STROKE,
			                           k >= step ? other : &Image::SENTINEL_STROKE, out);
			out = line.Dst;
			current = k < count ? line.A : current;
			other = k >= step ? line.B : other;
		}
		return count + step;
	}
	// Here the second reader runs step rows ahead, and stopping at count - step keeps it inside
	// the input.
	const CRleStroke* other = RleRows::Row(rows, step);
	for (int k = 0; k < count - step; k++) {
		const RLELine::Walk::CLineResult line = RLELine::Walk::AndLines(current, other, out);
		out = line.Dst;
		current = line.A;
		other = line.B;
	}
	return count - step;
}

// Rows k = union (grow) or intersection (shrink) of the window of n + 1 source rows, built by
// passes that at most double the window, alternating between the result and a scratch array so
// that the last pass ends in the result.
void verticalWindow(const CRleStroke* source, int height, int n, bool grow, CRleStroke* result, int capacity)
{
	const int passes = windowPasses(n + 1);
	// Written before it is read: no need to clear it.
	const std::unique_ptr<CRleStroke[]> scratch =
	    std::make_unique_for_overwrite<CRleStroke[]>(passes > 1 ? capacity : 0);
	CRleStroke* targets[2] = {result, scratch.get()};
	// Targets alternate, so an odd number of passes starts in the result and an even number in the
	// scratch. For n = 3 the window grows 1, 2, 4: first pass to scratch, second to the result.
	int target = passes % 2 == 1 ? 0 : 1;
	const CRleStroke* rows = source;
	int count = height;
	for (int window = 1; window < n + 1; target = 1 - target) {
		// The last step may be shorter than the window, so the two joined windows overlap. That is
		// harmless, as a row united or intersected with itself does not change: n = 2 uses steps 1
		// and 1.
		const int step = std::min(window, n + 1 - window);
		count = verticalPass(rows, count, step, grow, targets[target]);
		rows = targets[target];
		window += step;
	}
}

} // namespace

// Row k of the result is the union of source rows k - n to k, so black grows downwards and the
// image gains n rows.
CRLEImage CRLEImage::VerticalExpandStrokes(int n) const
{
	LOBJ_CHECK(n >= 0);
	if (n == 0) {
		return *this;
	}
	const int width = Width();
	const int height = Height();
	LOBJ_CHECK(int64_t{height} + n <= RleRows::MaxSize);
	// Either the fullest possible rows, or each source slot repeated in the n + 1 result rows that
	// its row can reach.
	const int capacity = checkedCapacity(
	    std::min<int64_t>(int64_t{height + n} * ((width + 3) / 2), int64_t{n + 1} * data().Capacity()));
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(width, height + n, capacity);
	verticalWindow(Lines(), height, n, true, result->Lines(), capacity);
	return adopt(result);
}

// Row k of the result is the intersection of source rows k to k + n. White columns at both sides
// are then cut and left reports how many at the left; white rows stay, so top is 0.
CRLEImage CRLEImage::VerticalContractStrokes(int n, int& top, int& left) const
{
	LOBJ_CHECK(n >= 0);
	top = 0;
	left = 0;
	if (n == 0) {
		return *this;
	}
	const int width = Width();
	const int height = Height();
	if (n >= height) {
		return {};
	}
	// The limit uses the full height, not height - n, because the scratch shares it and earlier
	// passes still hold more rows than the final one.
	const int capacity = checkedCapacity(
	    std::min<int64_t>(int64_t{height} * ((width + 3) / 2), (int64_t{n} + 1) * data().Capacity()));
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(width, height - n, capacity);
	verticalWindow(Lines(), height, n, false, result->Lines(), capacity);

	int white = 0;
	int bottom = 0;
	int minStart = 0;
	int maxEnd = 0;
	RLELine::CalculateWhiteFields(result->Lines(), white, bottom, minStart, maxEnd, height - n);
	// Must come before the shift: with no black at all minStart is INT_MAX and gives no usable
	// offset.
	if (white == height - n) {
		return {};
	}
	RLELine::ShiftLine(result->Lines(), result->Lines(), -minStart, height - n);
	result->setSize(maxEnd - minStart, height - n);
	left = minStart;
	return adopt(result);
}

void CRLEImage::Mirror()
{
	CRLEImageData& image = exclusive();
	RLELine::Mirror(image.Lines(), image.Lines(), image.Width(), image.Height());
}

// Cuts the white border in place and reports the white rows above and the smallest start column.
// An image without black becomes null.
void CRLEImage::RemoveWhiteFields(int& top, int& left)
{
	const int width = Width();
	const int height = Height();
	int bottom = 0;
	int minStart = 0;
	int maxEnd = 0;
	RLELine::CalculateWhiteFields(Lines(), top, bottom, minStart, maxEnd, height);
	left = minStart;
	if (top == height) {
		becomeNull();
		return;
	}
	// Nothing to cut, so the body is left alone and exclusive() is not called.
	if (top == 0 && bottom == 0 && minStart == 0 && maxEnd == width) {
		return;
	}
	CRLEImageData& image = exclusive();
	const int kept = height - top - bottom;
	// The kept rows move towards the front: every slot is written at or before where it was read.
	RLELine::ShiftLine(RleRows::Row(image.Lines(), top), image.Lines(), -minStart, kept);
	image.setSize(maxEnd - minStart, kept);
}

// Maps run boundaries through a table and rewrites the rows in place. A source run yields at most
// one output run, so writing never overtakes reading.
void CRLEImage::HorizontalResize(int newWidth)
{
	LOBJ_CHECK(newWidth >= 1 && newWidth <= RleRows::MaxSize);
	const int width = Width();
	LObj::CFastArray<int, 256> division;
	// End may equal the width, so boundaries 0 to width need an entry.
	division.SetSize(width + 1);
	ImageLine::CreateBrezenhamDivisionEx(newWidth, width, division.GetPtr(), width / 2);
	const int* const table = division.GetPtr();

	CRLEImageData& image = exclusive();
	const CRleStroke* read = image.Lines();
	CRleStroke* write = image.Lines();
	for (int y = 0; y < image.Height(); y++, read++) {
		CRleStroke* const first = write;
		for (; !IsTerminator(*read); read++) {
			const int start = table[read->Start];
			const int end = table[read->End];
			// When the image shrinks, both boundaries may land on one column; such a run is
			// dropped, since a run must not be empty.
			if (start == end) {
				continue;
			}
			// Runs must stay separated by white. If boundaries 5 and 6 both map to 3, the runs [2,
			// 5) and [6, 9) are joined. Comparing with first keeps the test from looking at the
			// terminator of the previous row.
			if (write != first && start <= write[-1].End) {
				write[-1].End = static_cast<int16_t>(std::max<int>(write[-1].End, end));
			} else {
				*write++ = {static_cast<int16_t>(start), static_cast<int16_t>(end)};
			}
		}
		write = RLELine::Walk::WriteTerminator(write);
	}
	image.setSize(newWidth, image.Height());
}

// Growing repeats rows into a new body, because the output would overrun rows not yet read.
// Shrinking unites groups of rows in place, so that black in any row of a group survives.
void CRLEImage::VerticalResize(int newHeight)
{
	LOBJ_CHECK(newHeight >= 1 && newHeight <= RleRows::MaxSize);
	const int width = Width();
	const int height = Height();
	if (newHeight == height) {
		return;
	}
	LObj::CFastArray<int, 256> division;
	if (newHeight > height) {
		division.SetSize(height + 1);
		ImageLine::CreateBrezenhamDivisionEx(newHeight, height, division.GetPtr(), height / 2);
		// The quotient rounded up: growing 4 rows to 10 repeats a row at most 3 times, provided
		// the table spreads the rows evenly.
		const int repeats = (newHeight + height - 1) / height;
		LObj::CPtr<CRLEImageData> result =
		    CRLEImageData::Create(width, newHeight, checkedCapacity(int64_t{data().Capacity()} * repeats));
		const CRleStroke* row = Lines();
		CRleStroke* out = result->Lines();
		for (int y = 0; y < height; y++) {
			for (int copy = division[y]; copy < division[y + 1]; copy++) {
				out = RLELine::CopyLine(row, out, 1);
			}
			row = SkipLine(row);
		}
		body = LObj::CCopyOnWritePtr<CRLEImageData>(result.Ptr());
		return;
	}
	division.SetSize(newHeight + 1);
	ImageLine::CreateBrezenhamDivisionEx(height, newHeight, division.GetPtr(), newHeight / 2);
	// A group's union is gathered in scratch rows; it never needs more slots than the group's rows,
	// so writing it back never reaches rows still to be read.
	const int rowSlots = (width + 3) / 2;
	// Two rows are needed, because a union can have more runs than either input and so cannot be
	// written over the one being read.
	std::vector<CRleStroke> scratch(2 * static_cast<size_t>(rowSlots));
	CRleStroke* united = scratch.data();
	CRleStroke* spare = scratch.data() + rowSlots;

	CRLEImageData& image = exclusive();
	const CRleStroke* read = image.Lines();
	CRleStroke* write = image.Lines();
	for (int k = 0; k < newHeight; k++) {
		const int rows = division[k + 1] - division[k];
		if (rows == 1) {
			// The next row has to be found before copying: the copy may overlap this row and
			// overwrite its terminator.
			const CRleStroke* next = SkipLine(read);
			write = RLELine::CopyLine(read, write, 1);
			read = next;
			continue;
		}
		RLELine::CopyLine(read, united, 1);
		read = SkipLine(read);
		for (int r = 1; r < rows; r++) {
			read = RLELine::Walk::OrLines(united, read, spare).B;
			std::swap(united, spare);
		}
		write = RLELine::CopyLine(united, write, 1);
	}
	image.setSize(width, newHeight);
}

// Shifts each row by its own offset, in two sweeps: the first finds the common left edge and
// width, the second moves the rows in place so that the leftmost black lands on column 0. The
// applied shifts are stored if shifts is given.
void CRLEImage::CorrectSkew(LObj::rational slope, int& left, int* shifts, int firstRow)
{
	LOBJ_CHECK(firstRow >= 0);
	const int height = Height();
	// Offset of row i: (i + firstRow) × slope to the nearest integer, halves toward zero.
	const int64_t numerator = slope.numerator();
	const int64_t denominator = slope.denominator();
	auto offset = [&](int row) {
		const int64_t product = (int64_t{row} + firstRow) * numerator;
		// Rounding the magnitude and restoring the sign treats both directions alike. With slope
		// 1/2, row 3 gives 1.5 and becomes 1, row -3 would give -1; with slope 2/3, row 1 becomes
		// 1.
		const int64_t magnitude = product < 0 ? -product : product;
		int64_t rounded = magnitude / denominator;
		if (2 * (magnitude % denominator) > denominator) {
			rounded++;
		}
		return product < 0 ? -rounded : rounded;
	};

	int64_t minimum = INT64_MAX;
	int64_t maximum = INT64_MIN;
	const CRleStroke* row = Lines();
	for (int y = 0; y < height; y++) {
		// Only the first start and the last end of a row can set the limits; empty rows are passed
		// over.
		if (!IsTerminator(*row)) {
			const int64_t shift = offset(y);
			minimum = std::min(minimum, row->Start - shift);
			while (!IsTerminator(row[1])) {
				row++;
			}
			maximum = std::max(maximum, row->End - shift);
			row++;
		}
		row++;
	}
	// Without black the limits keep their starting values, and the image becomes one column wide
	// with left 0.
	int64_t newWidth = 1;
	int64_t newLeft = 0;
	if (minimum < maximum) {
		newWidth = maximum - minimum;
		newLeft = minimum;
	}
	LOBJ_CHECK(newWidth <= RleRows::MaxSize && newLeft >= INT_MIN && newLeft <= INT_MAX);

	CRLEImageData& image = exclusive();
	CRleStroke* line = image.Lines();
	for (int y = 0; y < height; y++) {
		const int64_t shift = -(offset(y) + newLeft);
		LOBJ_CHECK(shift >= INT_MIN && shift <= INT_MAX);
		line = RLELine::ShiftLine(line, line, static_cast<int>(shift), 1);
		if (shifts != nullptr) {
			shifts[y] = static_cast<int>(shift);
		}
	}
	image.setSize(static_cast<int>(newWidth), height);
	left = static_cast<int>(newLeft);
}

// Lengthens runs to the right, so the width grows by n to hold a run that ended at the old edge.
void CRLEImage::ExpandStrokes(int n)
{
	LOBJ_CHECK(n >= 0 && int64_t{Width()} + n <= RleRows::MaxSize);
	CRLEImageData& image = exclusive();
	RLELine::ExpandStrokes(image.Lines(), image.Lines(), n, image.Height());
	image.setSize(image.Width() + n, image.Height());
}

void CRLEImage::ExpandStrokesPreserveWhite(int n)
{
	LOBJ_CHECK(n >= 0 && int64_t{Width()} + n <= RleRows::MaxSize);
	CRLEImageData& image = exclusive();
	RLELine::ExpandStrokesPreserveWhite(image.Lines(), image.Lines(), n, image.Height());
	image.setSize(image.Width() + n, image.Height());
}

// Shortens runs from the right, dropping those of n columns or fewer, then cuts white columns at
// both sides. Emptied rows are kept, hence top is 0.
void CRLEImage::ContractStrokes(int n, int& top, int& left)
{
	LOBJ_CHECK(n >= 0);
	CRLEImageData& image = exclusive();
	const int height = image.Height();
	RLELine::ContractStrokes(image.Lines(), image.Lines(), n, height);
	int white = 0;
	int bottom = 0;
	int minStart = 0;
	int maxEnd = 0;
	RLELine::CalculateWhiteFields(image.Lines(), white, bottom, minStart, maxEnd, height);
	top = 0;
	if (white == height) {
		left = 0;
		becomeNull();
		return;
	}
	left = minStart;
	RLELine::ShiftLine(image.Lines(), image.Lines(), -minStart, height);
	image.setSize(maxEnd - minStart, height);
}

// Starts do not move and a run keeps at least one column, so nothing is cut at the left and only
// the width follows the largest end. An image is blank afterwards only if it had no runs before.
void CRLEImage::ContractStrokesPreserveBlack(int n)
{
	LOBJ_CHECK(n >= 0);
	CRLEImageData& image = exclusive();
	const int height = image.Height();
	RLELine::ContractStrokesPreserveBlack(image.Lines(), image.Lines(), n, height);
	int white = 0;
	int bottom = 0;
	int minStart = 0;
	int maxEnd = 0;
	RLELine::CalculateWhiteFields(image.Lines(), white, bottom, minStart, maxEnd, height);
	if (white == height) {
		becomeNull();
		return;
	}
	image.setSize(maxEnd, height);
}

void CRLEImage::FilterBlackStrokes(int n)
{
	LOBJ_CHECK(n >= 0);
	CRLEImageData& image = exclusive();
	RLELine::FilterBlack(image.Lines(), image.Lines(), n, image.Height());
}

// Fills gaps of up to n columns between runs; the white margins of a row are not gaps and stay.
void CRLEImage::FilterWhiteStrokes(int n)
{
	LOBJ_CHECK(n >= 0);
	CRLEImageData& image = exclusive();
	RLELine::FilterWhite(image.Lines(), image.Lines(), n, image.Height());
}
