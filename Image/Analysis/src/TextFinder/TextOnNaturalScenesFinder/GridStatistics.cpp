// Gray-level spreads of the image in overlapping square cells, the reference spread of the cells on
// words, and the areas whose cells are about as contrasted as the words.

#include "TextOnNaturalScenesFinder.h"

#include <WordsBuilderHelpers.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// The region has pixels in the rect.
bool touches(const IRegion* region, const LObj::CRect& rect)
{
	return region != nullptr && region->GetAreaInRect(rect) > 0;
}

} // namespace

void CTextOnNaturalScenesFinder::resetHistogram(CHistogram& histogram)
{
	for (int i = 0; i < 256; i++) {
		histogram[i] = 0;
	}
}

// Measures how far apart the dark and bright ends of a cell lie once 5 % of the pixels are cut
// from each end. With 200 pixels at level 40 and 200 at 180, the count is 400 and the share 20, so
// low stops at 40, high at 180 and the spread is 140.
void CTextOnNaturalScenesFinder::calcStatisticsFromHisto(const CHistogram& histogram,
                                                         CGridCellStatistics& cell)
{
	int64_t count = 0;
	for (int i = 0; i < 256; i++) {
		count += histogram[i];
	}
	LOBJ_CHECK(count >= 0);
	// A cell without pixels keeps the value it had, which is -1 after the grid's set-up.
	if (count == 0) {
		return;
	}
	const int64_t share = std::llround(0.05 * static_cast<double>(count));
	int low = 0;
	// The walk cannot run past the table, because the share is at most the count and the full sum
	// reaches it.
	for (int64_t sum = histogram[0]; sum < share; sum += histogram[++low]) {
	}
	int high = 255;
	for (int64_t sum = histogram[255]; sum < share; sum += histogram[--high]) {
	}
	cell.GrayLevelsSpread = high - low;
}

// Picks the value two thirds of the way up the sorted spreads instead of a mean, so a few extreme
// cells do not shift it. With 6 cells it is index 4, with a single cell index 0. The list must not
// be empty.
int CTextOnNaturalScenesFinder::calcAverageStatistics(const LObj::CArray<CGridCellStatistics>& values) const
{
	LOBJ_CHECK(!values.IsEmpty());
	LObj::CArray<int> spreads;
	for (const CGridCellStatistics& value : values) {
		spreads.Add(value.GrayLevelsSpread);
	}
	std::sort(spreads.begin(), spreads.end());
	return spreads[(2 * spreads.Size()) / 3];
}

// Fills the spread of each cell and then the reference spread. It works one grid row at a time
// with one histogram per column, so an image line is fetched once for all the cells of that row.
// The grid must have been given its size beforehand, otherwise the cell size is 0 and the check
// fails.
void CTextOnNaturalScenesFinder::calcStatisticsInGrid(const IImage* image, const IRegion* darkWordsRegion,
                                                      const IRegion* lightWordsRegion,
                                                      CImageStatisticsInGrid& grid) const
{
	const int cellSize = grid.GetCellSize();
	LOBJ_CHECK(cellSize >= 1);
	const IGrayImageReader* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const int step = cellSize / 2;
	const LObj::CPtr<const IRegion> clip = Params != nullptr ? Params->GetClipRegion() : nullptr;
	LObj::CArray<CHistogram> histograms;
	histograms.Add(CHistogram(), grid.GetGridWidth());
	LObj::CArray<CGridCellStatistics> wordCells;
	for (int v = 0; v < grid.GetGridHeight(); v++) {
		for (CHistogram& histogram : histograms) {
			resetHistogram(histogram);
		}
		// Rows start half a cell apart, so a line is usually read for two grid rows. The minimum
		// cuts off cells that hang over the bottom edge.
		for (int y = v * step; y < std::min(v * step + cellSize, height); y++) {
			const uint8_t* line = reader->GetLine(y);
			for (int u = 0; u < grid.GetGridWidth(); u++) {
				CHistogram& histogram = histograms[u];
				for (int x = u * step; x < std::min(u * step + cellSize, width); x++) {
					// Levels are counted inverted. That leaves the spread unchanged, since the
					// same share is cut from both ends.
					histogram[255 - line[x]]++;
				}
			}
			reader->ReleaseLine(y);
		}
		for (int u = 0; u < grid.GetGridWidth(); u++) {
			const LObj::CRect rect(u * step, v * step, u * step + cellSize, v * step + cellSize);
			// Skipped cells keep their earlier value and cannot contribute to the reference
			// spread.
			if (clip != nullptr && !touches(clip.Ptr(), rect)) {
				continue;
			}
			CGridCellStatistics& cell = grid.CellStatistics(u, v);
			calcStatisticsFromHisto(histograms[u], cell);
			if (touches(darkWordsRegion, rect) || touches(lightWordsRegion, rect)) {
				wordCells.Add(cell);
			}
		}
	}
	// A photograph whose words all lie outside the clip region has no reference.
	grid.TextStatistics().GrayLevelsSpread = wordCells.IsEmpty() ? -1 : calcAverageStatistics(wordCells);
}

// Appends the areas whose contrast is close to that of the words; entries already in the list are
// left alone. For a reference of 100, a cell of 85 counts as high, one of 60 as low, and one of 75
// as neither.
void CTextOnNaturalScenesFinder::classifyAreasByStatistics(const CImageStatisticsInGrid& grid,
                                                           LObj::CArray<LObj::CPtr<IRegion>>& areas) const
{
	const int cellSize = grid.GetCellSize();
	LOBJ_CHECK(cellSize >= 1);
	const int reference = grid.TextStatistics().GrayLevelsSpread;
	if (reference < 0) {
		return;
	}
	const int high = static_cast<int>(std::lround(0.8 * reference));
	const int low = static_cast<int>(std::lround(0.7 * reference));
	const int step = cellSize / 2;
	LObj::CArray<LObj::CRect> highRects;
	LObj::CArray<LObj::CRect> lowRects;
	for (int v = 0; v < grid.GetGridHeight(); v++) {
		for (int u = 0; u < grid.GetGridWidth(); u++) {
			// The extra pixel lets a lone cell survive the shrinking test below: a cell of 20
			// gives a side of 21, and taking 10 from both ends leaves 1.
			const LObj::CRect rect(u * step, v * step, u * step + cellSize + 1, v * step + cellSize + 1);
			const int spread = grid.CellStatistics(u, v).GrayLevelsSpread;
			if (spread >= high) {
				highRects.Add(rect);
			} else if (spread < low) {
				// Cells never measured hold -1 and land here whenever the lower bound is above -1,
				// which it is for any reference that gets this far.
				lowRects.Add(rect);
			}
		}
	}
	const LObj::CPtr<IRegion> highRegion = WordsBuilderHelpers::NewRegion();
	const LObj::CPtr<IRegion> lowRegion = WordsBuilderHelpers::NewRegion();
	highRegion->FromRects(highRects.GetPtr(), highRects.Size());
	lowRegion->FromRects(lowRects.GetPtr(), lowRects.Size());
	// Cells overlap by half, so a high cell loses the part it shares with a low neighbour.
	highRegion->Subtract(lowRegion.Ptr());
	LObj::CArray<LObj::CPtr<IRegion>> parts;
	highRegion->SplitToConnectedParts(RC_EightConnected, parts);
	const int first = areas.Size();
	areas.Add(parts);
	// Runs backwards so that a deletion does not shift the parts still to be visited.
	for (int i = areas.Size() - 1; i >= first; i--) {
		// The shrinking is done on a copy and serves only as a test: parts too narrow to hold a
		// cell vanish and are dropped, while the survivors grow from their full shape.
		const LObj::CPtr<IRegion> shrunk = areas[i]->Duplicate();
		shrunk->Inflate(-(cellSize / 2), -(cellSize / 2));
		if (shrunk->IsEmpty()) {
			areas.DeleteAt(i);
			continue;
		}
		areas[i]->Inflate(cellSize / 2, cellSize / 2);
		areas[i]->CropToRect(ImageRect);
	}
}

} // namespace Image
