// The previous frame's classified components in 20-pixel cells, and the match of a new candidate
// against a cached component through the converter between the two frames.

#include "TextOnNaturalScenesFinder.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Image {

namespace {

// Filling the grid and looking up a point must use the same cell size and column count, or the
// keys will not agree.
constexpr int CacheCellSize = 20;

// The number of cell columns of a frame of the width.
int cacheColumns(int width)
{
	// Rounds up so that a partial last column gets its own number: width 645 gives 33 columns.
	// With 32, column 32 of row 0 would share its key with column 0 of row 1.
	return width > 0 ? (width + CacheCellSize - 1) / CacheCellSize : width / CacheCellSize;
}

int64_t areaOf(const LObj::CRect& rect)
{
	// Multiplied in 64 bits, since the product of two int sides can overflow an int.
	return std::abs(int64_t{rect.Width()} * rect.Height());
}

// The bounding rect of the rect's corners mapped forward, rounded outwards.
LObj::CRect convertForward(const ICoordinatesConverter* converter, const LObj::CRect& rect)
{
	double left = 0;
	double top = 0;
	double right = 0;
	double bottom = 0;
	bool first = true;
	// All four corners are mapped, as a rotation or skew can make any of them the extreme one. The
	// loop variable is a copy because the conversion changes the point in place.
	for (CFPoint corner : {CFPoint(rect.left, rect.top), CFPoint(rect.right, rect.top),
	                       CFPoint(rect.right, rect.bottom), CFPoint(rect.left, rect.bottom)}) {
		converter->ConvertForward(corner);
		left = first ? corner.x : std::min(left, corner.x);
		top = first ? corner.y : std::min(top, corner.y);
		right = first ? corner.x : std::max(right, corner.x);
		bottom = first ? corner.y : std::max(bottom, corner.y);
		first = false;
	}
	return LObj::CRect(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
	                   static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)));
}

} // namespace

void CTextOnNaturalScenesFinder::placePreviousFrameCachedComponentsToGrid(const CComponents& components,
                                                                          CComponentsGrid& grid) const
{
	LOBJ_CHECK(PreviousFrameObjects != nullptr);
	grid.DeleteAll();
	const int columns = cacheColumns(PreviousFrameObjects->GetFrameImageSize().cx);
	for (const CComponent& component : components) {
		const LObj::CRect& rect = component.Description.Rect;
		// Right and bottom are exclusive, hence the -1: a rect from 15 to 40 fills columns 0 and
		// 1. A component is added to every cell it touches, so looking up a single point's cell is
		// enough to find it.
		for (int j = rect.top / CacheCellSize; j <= (rect.bottom - 1) / CacheCellSize; j++) {
			for (int k = rect.left / CacheCellSize; k <= (rect.right - 1) / CacheCellSize; k++) {
				grid.GetOrCreate(columns * j + k).Add(component);
			}
		}
	}
}

int CTextOnNaturalScenesFinder::previousFrameCellKey(int x, int y) const
{
	CFPoint point(x, y);
	// The point belongs to the current frame and the grid to the previous one. With 33 columns, a
	// point mapped to (50.7, 45.2) gets key 33 * 2 + 2 = 68.
	PreviousFrameConverter->ConvertBackward(point);
	const int columns = cacheColumns(PreviousFrameObjects->GetFrameImageSize().cx);
	return columns * (static_cast<int>(point.y) / CacheCellSize) + static_cast<int>(point.x) / CacheCellSize;
}

bool CTextOnNaturalScenesFinder::doRegionsMatch(const CDescription& candidate,
                                                const CDescription& cached) const
{
	const LObj::CRect mapped = convertForward(PreviousFrameConverter.Ptr(), cached.Rect);
	const LObj::CRect& rect = candidate.Rect;
	LObj::CRect common;
	common.IntersectRect(mapped, rect);
	// The overlap must reach half of the smaller area; exactly half passes.
	if (static_cast<double>(areaOf(common)) <
	    0.5 * static_cast<double>(std::min(areaOf(mapped), areaOf(rect)))) {
		return false;
	}
	// Integer division makes the tolerance strict for small candidates: width 30 allows a
	// difference of 7, width 3 allows none.
	if (std::abs(mapped.Width() - rect.Width()) > rect.Width() / 4 ||
	    std::abs(mapped.Height() - rect.Height()) > rect.Height() / 4) {
		return false;
	}
	// The tolerance is relative to the cached area: 100 accepts 80 to 120.
	return std::abs(candidate.Area - cached.Area) <= cached.Area / 5;
}

} // namespace Image
