#include "UniquenessGrid.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

namespace {

// Enough cells for any page, few enough to stay in the cache.
constexpr int MaxCellsPerSide = 256;

} // namespace

void CUniquenessGrid::Initialize(const LObj::CSize& size, double searchDistance)
{
	LOBJ_CHECK(searchDistance > 0);
	distance = searchDistance;
	const int extent = std::max({size.cx, size.cy, 1});
	// Twice the distance: a query meets at most two cells a side.
	cellSize = std::max(2 * searchDistance, static_cast<double>(extent) / MaxCellsPerSide);
	columns = std::max(1, static_cast<int>(std::ceil(std::max(size.cx, 1) / cellSize)));
	rows = std::max(1, static_cast<int>(std::ceil(std::max(size.cy, 1) / cellSize)));
	heads.assign(static_cast<size_t>(columns) * rows, -1);
	stamps.assign(heads.size(), 0);
	stamp = 0;
	Clear();
}

void CUniquenessGrid::Clear()
{
	points.clear();
	next.clear();
	if (++stamp == 0) {
		std::fill(stamps.begin(), stamps.end(), 0);
		stamp = 1;
	}
}

int CUniquenessGrid::cellOf(double coordinate, int count) const
{
	const double cell = coordinate / cellSize;
	// Also NaN goes to the first cell.
	if (!(cell >= 0)) {
		return 0;
	}
	return cell >= count - 1 ? count - 1 : static_cast<int>(cell);
}

void CUniquenessGrid::Add(const CFPoint& point)
{
	const size_t cell = static_cast<size_t>(cellOf(point.y, rows)) * columns + cellOf(point.x, columns);
	next.push_back(stamps[cell] == stamp ? heads[cell] : -1);
	heads[cell] = static_cast<int>(points.size());
	stamps[cell] = stamp;
	points.push_back(point);
}

bool CUniquenessGrid::HasPointCloserThan(const CFPoint& point) const
{
	// The cells that the square of the distance around the point meets (clamping keeps the order).
	const int lastRow = cellOf(point.y + distance, rows);
	const int lastColumn = cellOf(point.x + distance, columns);
	for (int r = cellOf(point.y - distance, rows); r <= lastRow; r++) {
		for (int c = cellOf(point.x - distance, columns); c <= lastColumn; c++) {
			const size_t cell = static_cast<size_t>(r) * columns + c;
			if (stamps[cell] != stamp) {
				continue;
			}
			for (int i = heads[cell]; i >= 0; i = next[i]) {
				if (isCloserThan(points[i], point, distance)) {
					return true;
				}
			}
		}
	}
	return false;
}

} // namespace Image
