/*
 * Maps each fragment to the grid cells under its letters and finds neighbours by looking up the
 * same cells again. One footprint routine serves adding, deleting and querying; the first two use
 * margin 0, so a deletion finds exactly the cells that the addition filled, provided the letters
 * have not changed. The fragment array holds the references and the order, while the hash set and
 * the cell lists hold raw pointers, so all three must change together.
 */
#include "WordFragmentsGrid.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// Division rounding down, for negative numerators too.
int floorDivide(int value, int divisor)
{
	// Integer division truncates toward zero: -1 / 10 gives 0, and since 0 > -1 the result becomes
	// -1, while -20 / 10 is exact and stays -2. The test relies on a positive divisor.
	const int quotient = value / divisor;
	return quotient * divisor > value ? quotient - 1 : quotient;
}

} // namespace

CWordFragmentsGrid::CWordFragmentsGrid(int cellSize) : cellSize(cellSize)
{
	LOBJ_CHECK(cellSize > 0);
}

void CWordFragmentsGrid::getIntersectionCells(const CTextWordFragment* fragment, int margin,
                                              LObj::CArray<LObj::CPoint>& footprint) const
{
	LOBJ_CHECK(fragment != nullptr && margin >= 0);
	footprint.DeleteAll();
	// Letters are taken one by one, so a wide gap between two of them adds no cells.
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		const LObj::CRect rect = letter->Region->GetBoundingRect();
		const int firstColumn = floorDivide(rect.left - margin, cellSize);
		// The right edge is exclusive: with cells of 10 and no margin, 5..20 covers columns 0 and
		// 1, not 2. The maximum keeps an inverted rect from reaching further back than an empty
		// one.
		const int lastColumn = floorDivide(std::max(rect.left - margin, rect.right + margin) - 1, cellSize);
		const int firstRow = floorDivide(rect.top - margin, cellSize);
		const int lastRow = floorDivide(std::max(rect.top - margin, rect.bottom + margin) - 1, cellSize);
		for (int y = firstRow; y <= lastRow; y++) {
			for (int x = firstColumn; x <= lastColumn; x++) {
				footprint.Add(LObj::CPoint(x, y));
			}
		}
	}
	// Sorting brings equal cells together for the unique step and makes the order independent of
	// the letters' order.
	std::sort(footprint.begin(), footprint.end(), [](const LObj::CPoint& first, const LObj::CPoint& second) {
		return first.y != second.y ? first.y < second.y : first.x < second.x;
	});
	// Letters often share a cell; a repeated cell would enter the fragment twice in one list,
	// which DeleteFragment rejects.
	footprint.SetSize(static_cast<int>(std::unique(footprint.begin(), footprint.end()) - footprint.begin()));
}

void CWordFragmentsGrid::AddWordFragment(const CTextWordFragment* fragment)
{
	LOBJ_CHECK(fragment != nullptr && !fragmentSet.Has(fragment));
	fragments.Add(LObj::CPtr<const CTextWordFragment>(fragment));
	fragmentSet.Add(fragment);
	LObj::CArray<LObj::CPoint> footprint;
	getIntersectionCells(fragment, 0, footprint);
	for (const LObj::CPoint& cell : footprint) {
		cells.GetOrCreate(cell).Add(fragment);
	}
}

void CWordFragmentsGrid::DeleteFragment(const CTextWordFragment* fragment)
{
	// The check also performs the removal from the set.
	LOBJ_CHECK(fragment != nullptr && fragmentSet.Delete(fragment));
	LObj::CArray<LObj::CPoint> footprint;
	getIntersectionCells(fragment, 0, footprint);
	for (const LObj::CPoint& cell : footprint) {
		LObj::CArray<const CTextWordFragment*>* entries = cells.Lookup(cell);
		LOBJ_CHECK(entries != nullptr);
		const auto found = std::find(entries->begin(), entries->end(), fragment);
		LOBJ_CHECK(found != entries->end() &&
		           std::find(found + 1, entries->end(), fragment) == entries->end());
		entries->DeleteAt(static_cast<int>(found - entries->begin()));
		// Emptied cells are dropped, so the map holds occupied cells only; entries is not used
		// after this.
		if (entries->IsEmpty()) {
			cells.Delete(cell);
		}
	}
	const auto held =
	    std::find_if(fragments.begin(), fragments.end(),
	                 [&](const LObj::CPtr<const CTextWordFragment>& item) { return item == fragment; });
	LOBJ_CHECK(held != fragments.end());
	// This may release the last reference to the fragment, so it follows every use of its letters.
	fragments.DeleteAt(static_cast<int>(held - fragments.begin()));
}

void CWordFragmentsGrid::GetClosebyFragments(const CTextWordFragment* fragment, double distance,
                                             LObj::CArray<const CTextWordFragment*>& result) const
{
	LOBJ_CHECK(fragment != nullptr && fragmentSet.Has(fragment));
	// ceil(distance); -1 and below give a negative margin.
	LOBJ_CHECK(distance > -1 && distance < 1e9);
	// The cast truncates toward zero, so 2.0 stays 2, 2.1 becomes 3 and -0.5 becomes 0. The upper
	// bound above keeps it within int.
	int margin = static_cast<int>(distance);
	if (distance > margin) {
		margin++;
	}
	LObj::CArray<LObj::CPoint> footprint;
	getIntersectionCells(fragment, margin, footprint);
	result.DeleteAll();
	// A fragment can share several cells with the query. The table only filters repeats; the
	// result's order comes from the cells.
	LObj::CHashTable<const CTextWordFragment*> reported;
	for (const LObj::CPoint& cell : footprint) {
		const LObj::CArray<const CTextWordFragment*>* entries = cells.Lookup(cell);
		if (entries == nullptr) {
			continue;
		}
		for (const CTextWordFragment* other : *entries) {
			if (other != fragment && reported.Add(other)) {
				result.Add(other);
			}
		}
	}
}

} // namespace Image
