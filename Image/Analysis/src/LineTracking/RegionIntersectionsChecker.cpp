/*
 * Labels the connected areas of a region once, in the constructor, and rebuilds each as a region
 * of its own, so that a query only walks runs and adds up overlaps. The buffers are tied together
 * by indexes: rowStarts finds a row in strokes, a stroke leads to its area, and the area's Index
 * picks both the query's total and the entry in componentRegions. A region with no rows leaves
 * these buffers empty, which the query answers with no overlap.
 */
#include "RegionIntersectionsChecker.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cstdint>

namespace Image {

CRegionIntersectionsChecker::CRegionIntersectionsChecker(const IRegion* checked) : region(checked)
{
	LOBJ_CHECK(checked != nullptr);
	bounds = checked->GetBoundingRect();
	if (bounds.top >= bounds.bottom) {
		return;
	}
	buildConnectedAreas();
	buildConnectedAreasRegions();
}

void CRegionIntersectionsChecker::buildConnectedAreas()
{
	int records = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			records++;
		}
		records++;
	}
	// The buffer gets its final size before the calculator takes a pointer into it; resizing it
	// later could leave that pointer dangling. Rows with 2, 0 and 1 runs need 3 + 1 + 2 = 6
	// records, and rowStarts then becomes 0, 3, 4.
	strokes.SetSize(records);
	CCalculator calculator(&areas, std::max(bounds.right, 0), strokes.GetPtr(), records, nullptr, nullptr);
	for (int y = bounds.top; y < bounds.bottom; y++) {
		calculator.AddLine(region->GetLine(y));
	}
	// Index is set only on areas in the list, so each stroke must point to a listed area before
	// the component regions are built; another one would be looked up with -1.
	if (calculator.hasHangingAreas()) {
		calculator.redirectHangingStrokes();
	}
	int position = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		LOBJ_CHECK(position < strokes.Size());
		rowStarts.Add(position);
		while (!strokes[position].Stroke.IsSentinel()) {
			position++;
		}
		position++;
	}
}

void CRegionIntersectionsChecker::buildConnectedAreasRegions()
{
	int count = 0;
	for (CComponentArea* area = areas.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		area->Index = count++;
	}
	// Each area's rows, from its own top row (the calculator counts rows from the bounds' top).
	LObj::CArray<LObj::CArray<CRleStroke>> lines;
	lines.SetSize(count);
	LObj::CArray<int> nextRow;
	nextRow.Add(0, count);
	for (CComponentArea* area = areas.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		nextRow[area->Index] = area->Bounds.top;
	}
	for (int row = 0; row < rowStarts.Size(); row++) {
		for (const CStroke* stroke = &strokes[rowStarts[row]]; !stroke->Stroke.IsSentinel(); stroke++) {
			const int index = stroke->Area->Index;
			// Empty rows of the area since its last run.
			for (; nextRow[index] < row; nextRow[index]++) {
				lines[index].Add(CRleStroke::Sentinel);
			}
			lines[index].Add(stroke->Stroke);
		}
		// Rows are closed in a second pass because an area may have several runs in a row, with
		// runs of other areas between them. The first run met here closes the row and moves
		// nextRow on, so further runs of the same area add no second terminator.
		for (const CStroke* stroke = &strokes[rowStarts[row]]; !stroke->Stroke.IsSentinel(); stroke++) {
			const int index = stroke->Area->Index;
			if (nextRow[index] == row) {
				lines[index].Add(CRleStroke::Sentinel);
				nextRow[index]++;
			}
		}
	}
	componentRegions.SetSize(count);
	for (CComponentArea* area = areas.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		const int index = area->Index;
		LObj::CPtr<IRegion> component = CreateRegion();
		// Runs keep their x, hence the 0; only the rows need the shift, as the area's top counts
		// from the bounds' top.
		component->FromRLELines(lines[index].GetPtr(), area->Bounds.bottom - area->Bounds.top,
		                        LObj::CPoint(0, bounds.top + area->Bounds.top));
		componentRegions[index] = component;
	}
}

CConnectedComponentIntersectionArea
CRegionIntersectionsChecker::GetMaxIntersectionArea(const IRegion* other) const
{
	LOBJ_CHECK(other != nullptr);
	const LObj::CRect otherBounds = other->GetBoundingRect();
	const int top = std::max(bounds.top, otherBounds.top);
	const int bottom = std::min(bounds.bottom, otherBounds.bottom);
	// Leaving here without components also keeps max_element below from being read on empty
	// totals.
	if (top >= bottom || componentRegions.IsEmpty()) {
		return {};
	}
	LObj::CArray<int64_t> totals;
	totals.Add(0, componentRegions.Size());
	for (int y = top; y < bottom; y++) {
		const CRleStroke* otherRun = other->GetLine(y);
		for (const CStroke* stroke = &strokes[rowStarts[y - bounds.top]]; !stroke->Stroke.IsSentinel();
		     stroke++) {
			const CRleStroke run = stroke->Stroke;
			// Runs of the other region that end before this run starts end before every later one.
			while (!otherRun->IsSentinel() && otherRun->End <= run.Start) {
				otherRun++;
			}
			int shared = 0;
			// A second pointer looks ahead because one run of the other region may also overlap
			// the next stroke. For run 10..20 against 5..12 and 18..30 the sum is 2 + 2 = 4, and
			// 18..30 is still needed by a stroke at 25..28.
			for (const CRleStroke* overlap = otherRun; !overlap->IsSentinel() && overlap->Start < run.End;
			     overlap++) {
				shared += std::min(overlap->End, run.End) - std::max(overlap->Start, run.Start);
			}
			if (shared > 0) {
				totals[stroke->Area->Index] += shared;
			}
		}
	}
	const int64_t* largest = std::max_element(totals.begin(), totals.end());
	if (*largest == 0) {
		return {};
	}
	return {static_cast<int>(*largest),
	        componentRegions[static_cast<int>(largest - totals.begin())]->Duplicate()};
}

} // namespace Image
