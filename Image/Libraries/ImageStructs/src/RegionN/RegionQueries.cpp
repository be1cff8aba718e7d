// Read-only side of the banded region: bounds, area, shape tests, containment, intersection and
// equality. Lengths and areas are summed in 64 bits; an area that does not fit an int is refused.

#include "RunWriting.h"

#include <RegionN.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Rgn {

namespace {

// Answers questions about a region by walking its bands from the top and, inside a band, its
// sorted runs up to the terminator. Queries with a rectangle or point mostly start at findBand(),
// while those with a second region go through walkBandPairs(), which hands over each pair of bands
// sharing rows. The strip helpers at the end then compare the runs of one band with a column, a
// rectangle or another band's runs. Runs and bands are half-open, so shapes that only touch do not
// intersect. Bounds and area are computed on first use and kept until clearCaches().
int toArea(int64_t value)
{
	LOBJ_CHECK(value <= INT_MAX);
	return static_cast<int>(value);
}

} // namespace

LObj::CRect CRegion::SurroundingRect() const
{
	if (!isBoundsValid) {
		// A single band without runs is the empty region, whose GetTop() and GetBottom() would
		// give INT_MAX and INT_MIN.
		if (bands.Size() == 2 && isEmptyBand(0)) {
			bounds = LObj::CRect();
		} else {
			bounds.top = GetTop();
			bounds.bottom = GetBottom();
			bounds.left = INT_MAX;
			bounds.right = INT_MIN;
			const CIntRLEStroke* run = strokes.GetPtr();
			for (const CIntRLEStroke* end = run + strokes.Size(); run != end; run++) {
				if (!run->IsSentinel()) {
					bounds.left = std::min(bounds.left, run->Start);
					bounds.right = std::max(bounds.right, run->End);
				}
			}
		}
		isBoundsValid = true;
	}
	return bounds;
}

int CRegion::Area() const
{
	if (!isAreaValid) {
		int64_t sum = 0;
		for (int i = 0; i < lastBand(); i++) {
			// Empty bands must be skipped before the check below, because the outer ones normally
			// reach INT_MIN and INT_MAX.
			if (isEmptyBand(i)) {
				continue;
			}
			const int top = bands.GetPtr()[i].Top;
			const int bottom = bands.GetPtr()[i + 1].Top;
			LOBJ_CHECK(top != INT_MIN && bottom != INT_MAX);
			int64_t length = 0;
			for (const CIntRLEStroke* run = bandRuns(i); !run->IsSentinel(); run++) {
				length += int64_t{run->End} - run->Start;
			}
			sum += length * (int64_t{bottom} - top);
			LOBJ_CHECK(sum <= INT_MAX);
		}
		area = static_cast<int32_t>(sum);
		isAreaValid = true;
	}
	return area;
}

// An empty first band is followed by one with runs, as equal neighbours are merged, so the second
// Top is the region's first row.
int CRegion::GetTop() const
{
	return isEmptyBand(0) ? bands.GetPtr()[1].Top : INT_MIN;
}

int CRegion::GetBottom() const
{
	const int last = lastBand() - 1;
	return isEmptyBand(last) ? bands.GetPtr()[last].Top : INT_MAX;
}

// Decides from the entry counts alone, where the closing band and the terminators count too. Three
// real bands with four entries, the outer two empty, leave two entries in the middle: one run and
// its terminator. The empty region also counts as rectangular.
bool CRegion::IsRectangular() const
{
	const int n = bands.Size();
	const int s = strokes.Size();
	LOBJ_CHECK(n >= 2);
	if (s > 4 || n > 4) {
		return false;
	}
	switch (n) {
	case 2:
		return s == 1 || s == 2;
	case 3:
		return s == 3 && (isEmptyBand(0) || isEmptyBand(1));
	default:
		return s == 4 && isEmptyBand(0) && isEmptyBand(2);
	}
}

bool CRegion::IsPointInRegion(LObj::CPoint point) const
{
	const int band = findBand(point.y);
	return band < lastBand() && isInStrip(bandRuns(band), point.x);
}

bool CRegion::IsRectInRegion(const LObj::CRect& rect) const
{
	for (int band = findBand(rect.top); band < lastBand(); band++) {
		if (!isInStrip(bandRuns(band), rect)) {
			return false;
		}
		// The closing Top is INT_MAX, so the last real band always satisfies this. The false after
		// the loop is for a rect.top of INT_MAX.
		if (bands.GetPtr()[band + 1].Top >= rect.bottom) {
			return true;
		}
	}
	return false;
}

bool CRegion::IsInRect(const LObj::CRect& rect) const
{
	// The empty region passes for every rectangle, since its top is INT_MAX and its bottom
	// INT_MIN.
	if (GetTop() < rect.top || rect.bottom < GetBottom()) {
		return false;
	}
	const CIntRLEStroke* run = strokes.GetPtr();
	for (const CIntRLEStroke* end = run + strokes.Size(); run != end; run++) {
		if (!run->IsSentinel() && (run->Start < rect.left || run->End > rect.right)) {
			return false;
		}
	}
	return true;
}

bool CRegion::HasIntersection(const LObj::CRect& rect) const
{
	if (rect.IsRectEmpty()) {
		return false;
	}
	// No bound on band is needed: the closing Top, INT_MAX, is never less than rect.bottom.
	for (int band = findBand(rect.top); bands.GetPtr()[band].Top < rect.bottom; band++) {
		if (hasIntersection(bandRuns(band), rect)) {
			return true;
		}
	}
	return false;
}

int CRegion::IntersectionArea(const LObj::CRect& rect) const
{
	if (rect.IsRectEmpty()) {
		return 0;
	}
	int64_t sum = 0;
	for (int band = findBand(rect.top); bands.GetPtr()[band].Top < rect.bottom; band++) {
		// Clips the band to the rectangle's rows. For a region from (0,0) to (10,10) and a
		// rectangle from (5,5) to (20,20), rows 5 to 10 times columns 5 to 10 give 25.
		const int64_t top = std::max(bands.GetPtr()[band].Top, rect.top);
		const int64_t bottom = std::min(bands.GetPtr()[band + 1].Top, rect.bottom);
		sum += getIntersection(bandRuns(band), rect) * (bottom - top);
		LOBJ_CHECK(sum <= INT_MAX);
	}
	return toArea(sum);
}

namespace {

// Steps through the band pairs of two regions that share rows: calls visit(bandOfA, bandOfB,
// shared rows) until it returns false; returns false when a visit did.
template <class TVisit>
bool walkBandPairs(const CRegion::CBands& a, const CRegion::CBands& b, const TVisit& visit)
{
	const CRegion::CVerticalInterval* bandA = a.GetPtr();
	const CRegion::CVerticalInterval* bandB = b.GetPtr();
	const int lastA = a.Size() - 1;
	const int lastB = b.Size() - 1;
	int i = 0;
	int j = 0;
	while (i < lastA && j < lastB) {
		const int64_t top = std::max(bandA[i].Top, bandB[j].Top);
		const int nextA = bandA[i + 1].Top;
		const int nextB = bandB[j + 1].Top;
		if (!visit(i, j, int64_t{std::min(nextA, nextB)} - top)) {
			return false;
		}
		// The band that ends first moves on, and both do when they end together, so the next pair
		// again shares at least one row.
		if (nextA <= nextB) {
			i++;
		}
		if (nextB <= nextA) {
			j++;
		}
	}
	return true;
}

} // namespace

bool CRegion::HasIntersection(const CRegion& other) const
{
	if (bands.Size() < 2) {
		return false;
	}
	// The visit returns false at the first overlap to stop the walk, hence the negation outside.
	return !walkBandPairs(bands, other.bands, [&](int i, int j, int64_t) {
		return !hasIntersection(bandRuns(i), other.bandRuns(j));
	});
}

// True when other lies inside this region, not the reverse.
bool CRegion::IsRegionInRegion(const CRegion& other) const
{
	return walkBandPairs(bands, other.bands, [&](int i, int j, int64_t) {
		return other.isEmptyBand(j) || isInStrip(bandRuns(i), other.bandRuns(j));
	});
}

int CRegion::IntersectionArea(const CRegion& other) const
{
	if (bands.Size() < 2) {
		return 0;
	}
	int64_t sum = 0;
	walkBandPairs(bands, other.bands, [&](int i, int j, int64_t rows) {
		const int64_t length = getIntersection(bandRuns(i), other.bandRuns(j));
		if (length != 0) {
			sum += length * rows;
			LOBJ_CHECK(sum <= INT_MAX);
		}
		return true;
	});
	return toArea(sum);
}

bool CRegion::operator==(const CRegion& other) const
{
	// Equal sets of points have equal arrays only while both regions keep the form isValid()
	// checks. Mask and caches play no part.
	return bands == other.bands && strokes == other.strokes;
}

int CRegion::maxStrokesCount() const
{
	int result = 0;
	for (int i = 0; i + 1 < bands.Size(); i++) {
		result = std::max(result, bandRunCount(i));
	}
	return result;
}

bool CRegion::hasIntersection(const CIntRLEStroke* runs, const LObj::CRect& rect)
{
	// The terminator's Start is INT_MAX, so this condition also stops at the end of the list.
	for (; runs->Start < rect.right; runs++) {
		if (runs->End > rect.left) {
			return true;
		}
	}
	return false;
}

bool CRegion::hasIntersection(const CIntRLEStroke* a, const CIntRLEStroke* b)
{
	while (!a->IsSentinel() && !b->IsSentinel()) {
		// The run that ends first cannot meet later runs of the other list. {0,5} and {5,8} share
		// no column, so the first is dropped.
		if (a->End <= b->Start) {
			a++;
		} else if (b->End <= a->Start) {
			b++;
		} else {
			return true;
		}
	}
	return false;
}

bool CRegion::isInStrip(const CIntRLEStroke* runs, int x)
{
	while (!runs->IsSentinel() && runs->End <= x) {
		runs++;
	}
	return !runs->IsSentinel() && runs->Start <= x;
}

bool CRegion::isInStrip(const CIntRLEStroke* runs, const LObj::CRect& rect)
{
	// The first run that ends right of rect.left is the only candidate: later ones start after a
	// gap, and one run must cover the whole width.
	while (!runs->IsSentinel() && runs->End <= rect.left) {
		runs++;
	}
	return !runs->IsSentinel() && runs->Start <= rect.left && runs->Start < rect.right &&
	       runs->End >= rect.right;
}

bool CRegion::isInStrip(const CIntRLEStroke* a, const CIntRLEStroke* b)
{
	for (; !b->IsSentinel(); b++) {
		// Since both lists rise, a is never rewound. With {0,10} in a, {2,4} passes, but {6,12}
		// uses up a and fails.
		while (!a->IsSentinel() && a->End < b->End) {
			a++;
		}
		if (a->IsSentinel() || a->Start > b->Start) {
			return false;
		}
	}
	return true;
}

int64_t CRegion::getIntersection(const CIntRLEStroke* runs, const LObj::CRect& rect)
{
	int64_t length = 0;
	for (; runs->Start < rect.right; runs++) {
		if (runs->End > rect.left) {
			// Widened before subtracting, as a run may span more columns than an int can count.
			length += int64_t{std::min(runs->End, rect.right)} - std::max(runs->Start, rect.left);
		}
	}
	return length;
}

int64_t CRegion::getIntersection(const CIntRLEStroke* a, const CIntRLEStroke* b)
{
	int64_t length = 0;
	RunWriting::ForEachOverlap(a, b, [&](int start, int end) { length += int64_t{end} - start; });
	return length;
}

// Rectangles of zero width or height pass; only reversed edges are refused.
bool CRegion::checkRect(const LObj::CRect& rect)
{
	return rect.right >= rect.left && rect.bottom >= rect.top;
}

bool CRegion::checkRects(const LObj::CArray<LObj::CRect>& rects)
{
	return std::all_of(rects.begin(), rects.end(), [](const LObj::CRect& rect) { return checkRect(rect); });
}

} // namespace Rgn
