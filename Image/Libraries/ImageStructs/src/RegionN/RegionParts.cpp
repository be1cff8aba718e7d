// The banded region's 4-connected parts and holes, and its archive form.

#include <RegionN.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>

namespace Rgn {

int CRegion::rootOf(const LObj::CArray<CConnectivityComponent>& components, int index) const
{
	while (components[index].Merge >= 0 && components[index].Merge != index) {
		index = components[index].Merge;
	}
	return index;
}

// One pass from the top band down: each run joins the root of the first run above it that shares
// a column, and merges the roots of later such runs into that one; a run with nothing above starts a
// component. Bands that merged redirect their runs to roots, so the next band only sees roots.
void CRegion::GetConnectedRegions(LObj::CArray<CRegion>& parts, int minArea) const
{
	parts.DeleteAll();
	LOBJ_CHECK(strokes.Size() >= 1);
	if (bands.Size() < 2) {
		return;
	}
	LObj::CArray<CConnectivityComponent> components;
	// The component of every run, parallel to the runs; the band above the first one is empty.
	LObj::CArray<int> componentOfRun;
	componentOfRun.Add(-1, strokes.Size());
	const CIntRLEStroke* const runs = strokes.GetPtr();
	const CIntRLEStroke emptyBand[] = {CIntRLEStroke::Sentinel};
	const CIntRLEStroke* previous = emptyBand;
	int previousFirst = -1;
	for (int band = 0; band < lastBand(); band++) {
		const int first = bands.GetPtr()[band].FirstStroke;
		bool merged = false;
		const CIntRLEStroke* above = previous;
		for (int r = first; !runs[r].IsSentinel(); r++) {
			while (!above->IsSentinel() && above->End < runs[r].Start) {
				above++;
			}
			int root = -1;
			for (const CIntRLEStroke* p = above; !p->IsSentinel() && p->Start < runs[r].End; p++) {
				if (runs[r].Start >= p->End) {
					continue; // touches at a column boundary only
				}
				const int pRoot =
				    rootOf(components, componentOfRun[previousFirst + static_cast<int>(p - previous)]);
				if (root < 0) {
					root = pRoot;
				} else if (pRoot != root) {
					components[pRoot].Merge = root;
					merged = true;
				}
			}
			if (root < 0) {
				root = components.Size();
				components.Append();
			}
			componentOfRun[r] = root;
		}
		if (merged) {
			for (int r = first; !runs[r].IsSentinel(); r++) {
				componentOfRun[r] = rootOf(components, componentOfRun[r]);
			}
		}
		previous = runs + first;
		previousFirst = first;
	}
	// Settle every component on its root; roots stay in creation order.
	for (int i = 0; i < components.Size(); i++) {
		components[i].Merge = rootOf(components, i);
	}
	for (int band = 0; band < lastBand(); band++) {
		const int top = bands.GetPtr()[band].Top;
		const int bottom = bands.GetPtr()[band + 1].Top;
		for (int r = bands.GetPtr()[band].FirstStroke; !runs[r].IsSentinel(); r++) {
			CConnectivityComponent& root = components[components[componentOfRun[r]].Merge];
			root.Rects.Add({runs[r].Start, top, runs[r].End, bottom});
			root.Area += (int64_t{runs[r].End} - runs[r].Start) * (int64_t{bottom} - top);
		}
	}
	for (int i = 0; i < components.Size(); i++) {
		if (components[i].Merge == i && components[i].Area > minArea) {
			parts.Add(CRegion(components[i].Rects));
		}
	}
}

void CRegion::GetHolesRegions(LObj::CArray<CRegion>& holes, int minArea) const
{
	const LObj::CRect bounds = SurroundingRect();
	const CRegion background = processBinOp(CRegion(bounds), *this, &subOp);
	background.GetConnectedRegions(holes, minArea);
	// A piece that reaches the bounding rectangle's border lies outside the region.
	for (int i = holes.Size() - 1; i >= 0; i--) {
		const LObj::CRect part = holes[i].SurroundingRect();
		if (part.left == bounds.left || part.top == bounds.top || part.right == bounds.right ||
		    part.bottom == bounds.bottom) {
			holes.DeleteAt(i);
		}
	}
}

void CRegion::Serialize(LObj::CArchive& archive)
{
	LObj::CArray<LObj::CRect> rects;
	if (archive.IsStoring()) {
		GetRects(rects);
		archive << rects;
		return;
	}
	archive >> rects;
	for (const LObj::CRect& rect : rects) {
		if (rect.right < rect.left || rect.bottom < rect.top) {
			archive.ThrowBadArchive();
		}
	}
	createFromRects(rects);
	maskBandIndex = -1;
	mask.DeleteAll();
	clearCaches();
}

} // namespace Rgn
