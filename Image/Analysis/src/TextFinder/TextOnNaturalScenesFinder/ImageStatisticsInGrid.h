#pragma once
// Gray-level contrast of an image in overlapping square cells spaced by half their side: per cell
// the spread between the 5 % quantiles from below and from above of its pixels, and a reference
// spread over the cells that lie on found words.

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

struct CGridCellStatistics
{
	// -1 when not computed.
	int GrayLevelsSpread = -1;
};

class CImageStatisticsInGrid
{
public:
	CImageStatisticsInGrid() = default;

	// The cell size must be at least 2; every cell becomes -1.
	void Initilize(const LObj::CSize& imageSize, int cellSize);
	LObj::CSize GetImageSize() const { return ImageSize; }
	int GetCellSize() const { return CellSize; }
	int GetGridWidth() const { return GridWidth; }
	int GetGridHeight() const { return GridHeight; }
	// A cell outside the grid is the internal error.
	CGridCellStatistics& CellStatistics(int column, int row);
	const CGridCellStatistics& CellStatistics(int column, int row) const;
	CGridCellStatistics& TextStatistics() { return textStatistics; }
	const CGridCellStatistics& TextStatistics() const { return textStatistics; }

private:
	LObj::CSize ImageSize;
	int CellSize = 0;
	int GridWidth = 0;
	int GridHeight = 0;
	LObj::CArray<CGridCellStatistics> Cells;
	CGridCellStatistics textStatistics;

	int cellIndex(int column, int row) const;
};

} // namespace Image
