/*
 * Lays out and stores the table of cell statistics for one image. The set-up derives the number of
 * columns and rows from half the cell size and fills a row-major array, which both accessors reach
 * through one bounds-checked index. It has to run before any cell is read, because a new grid has
 * no cells.
 */
#include "ImageStatisticsInGrid.h"

#include <LObj/Errors.h>

namespace Image {

namespace {
// The size divided by the step, rounded up for positive sizes.
int cellsAlong(int size, int step)
{
	return size > 0 ? (size + step - 1) / step : size / step;
}
} // namespace

void CImageStatisticsInGrid::Initilize(const LObj::CSize& imageSize, int cellSize)
{
	LOBJ_CHECK(cellSize >= 2);
	ImageSize = imageSize;
	CellSize = cellSize;
	const int step = cellSize / 2;
	// Rounding up gives the last pixels a cell too: a width of 100 with a step of 8 makes 13
	// columns.
	GridWidth = cellsAlong(imageSize.cx, step);
	GridHeight = cellsAlong(imageSize.cy, step);
	Cells.DeleteAll();
	if (GridWidth > 0 && GridHeight > 0) {
		Cells.Add(CGridCellStatistics(), GridWidth * GridHeight);
	}
}

int CImageStatisticsInGrid::cellIndex(int column, int row) const
{
	LOBJ_CHECK(column >= 0 && column < GridWidth && row >= 0 && row < GridHeight);
	return column + row * GridWidth;
}

CGridCellStatistics& CImageStatisticsInGrid::CellStatistics(int column, int row)
{
	return Cells[cellIndex(column, row)];
}

const CGridCellStatistics& CImageStatisticsInGrid::CellStatistics(int column, int row) const
{
	return Cells[cellIndex(column, row)];
}

} // namespace Image
