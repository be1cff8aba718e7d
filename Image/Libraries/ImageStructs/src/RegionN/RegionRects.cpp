// The banded region as lists of rectangles, and the passes that turn a list of rectangles stacked
// top to bottom into a compatible chain (each touching the next from above and sharing columns).

#include <RegionN.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Rgn {

void CRegion::GetRects(LObj::CArray<LObj::CRect>& rects) const
{
	rects.DeleteAll();
	for (int i = 0; i < lastBand(); i++) {
		const int top = bands.GetPtr()[i].Top;
		const int bottom = bands.GetPtr()[i + 1].Top;
		for (const CIntRLEStroke* run = bandRuns(i); !run->IsSentinel(); run++) {
			rects.Add({run->Start, top, run->End, bottom});
		}
	}
}

void CRegion::GetFilledRects(LObj::CArray<LObj::CRect>& rects) const
{
	rects.DeleteAll();
	for (int i = 0; i < lastBand(); i++) {
		if (!isEmptyBand(i)) {
			const CIntRLEStroke* runs = bandRuns(i);
			rects.Add({runs[0].Start, bands.GetPtr()[i].Top, runs[bandRunCount(i) - 2].End,
			           bands.GetPtr()[i + 1].Top});
		}
	}
}

void CRegion::GetCompatibleRects(LObj::CArray<LObj::CRect>& rects) const
{
	GetFilledRects(rects);
	FillSpacesVertically(rects);
	FillSpacesHorizontally(rects);
}

void CRegion::FillSpacesVertically(LObj::CArray<LObj::CRect>& rects)
{
	for (int i = rects.Size() - 2; i >= 0; i--) {
		const LObj::CRect upper = rects[i];
		const LObj::CRect lower = rects[i + 1];
		if (upper.bottom >= lower.top) {
			continue;
		}
		const int left = std::max(upper.left, lower.left);
		const int right = std::min(upper.right, lower.right);
		LObj::CRect filler(left, upper.bottom, right, lower.top);
		if (left == right) {
			// Columns that only touch: a one-column bridge to the left of the contact.
			filler.left = left - 1;
		} else if (left > right) {
			// No common column: the bridge covers the gap between them.
			filler.left = right;
			filler.right = left;
		}
		rects.InsertAt(filler, i + 1);
	}
}

void CRegion::FillSpacesHorizontally(LObj::CArray<LObj::CRect>& rects)
{
	for (int i = 0; i + 1 < rects.Size(); i++) {
		LObj::CRect& cur = rects[i];
		const LObj::CRect next = rects[i + 1];
		LOBJ_CHECK(cur.bottom == next.top);
		const bool isOneRow = int64_t{cur.bottom} - cur.top < 2;
		if (cur.right <= next.left) {
			if (isOneRow) {
				cur.right = next.right;
			} else {
				cur.bottom--;
				const LObj::CRect bridge(cur.left, cur.bottom, next.right, next.top);
				rects.InsertAt(bridge, ++i);
			}
		} else if (cur.left >= next.right) {
			if (isOneRow) {
				cur.left = next.left;
			} else {
				cur.bottom--;
				const LObj::CRect bridge(next.left, cur.bottom, cur.right, next.top);
				rects.InsertAt(bridge, ++i);
			}
		}
	}
}

bool CRegion::IsCompatibleRects(const LObj::CArray<LObj::CRect>& rects)
{
	for (int i = 0; i + 1 < rects.Size(); i++) {
		const LObj::CRect& upper = rects[i];
		const LObj::CRect& lower = rects[i + 1];
		if (upper.bottom != lower.top || upper.left >= lower.right || lower.left >= upper.right) {
			return false;
		}
	}
	return true;
}

} // namespace Rgn
