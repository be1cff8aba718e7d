/*
 * Decides whether a gray image is blank by building one 256-level histogram per cell, a band of
 * cells at a time, and measuring how far each histogram spreads once its tails are cut off. The
 * range map is sized and zeroed before the scan and filled as cells are measured. After an early
 * exit it therefore holds measured values up to the deciding cell and zeros beyond it. The map is
 * the only state a test changes, and each test rebuilds it.
 */
#include "DetectorOfNoSignalImage.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

namespace {
// The share of the darkest and of the brightest pixels of a cell left out of its range.
constexpr double TailShare = 0.005;
} // namespace

CDetectorOfNoSignalImage::CDetectorOfNoSignalImage(int cellSize, int maxRange)
    : cellSize(cellSize), maxRange(maxRange)
{
	LOBJ_CHECK(cellSize >= 1 && maxRange >= 1);
}

bool CDetectorOfNoSignalImage::IsBlankImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_Gray);
	const auto& reader = dynamic_cast<const IGrayImageReader&>(*image->GetReader());
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	// Rounded up so that a partial cell at the edge is tested too: a width of 100 with cells of 32
	// gives (100 + 31) / 32 = 4 columns, the last one 4 pixels wide.
	const int columns = (width + cellSize - 1) / cellSize;
	const int rows = (height + cellSize - 1) / cellSize;
	initializeDynamicRangesMap(columns, rows);
	// One histogram per column, reused by each band, hence the zeroing at the top of the loop.
	LObj::CArray<CHistogram> histograms;
	histograms.Add(CHistogram(), columns);
	for (int row = 0; row < rows; row++) {
		for (CHistogram& histogram : histograms) {
			std::fill(histogram.GetPtr(), histogram.GetPtr() + CHistogram::Size(), 0);
		}
		const int top = row * cellSize;
		const int bottom = std::min(height, top + cellSize);
		for (int y = top; y < bottom; y++) {
			const uint8_t* line = reader.GetLine(y);
			for (int column = 0; column < columns; column++) {
				addLineFragmentToHistogram(line, column * cellSize, std::min(width, (column + 1) * cellSize),
				                           histograms[column]);
			}
		}
		bool signal = false;
		for (int column = 0; column < columns && !signal; column++) {
			const int range = getClippedDynamicRange(histograms[column]);
			setDynamicRange(column, row, range);
			signal = range > maxRange;
		}
		// Releases come before the return below, so that stopping early leaves no line of the band
		// held.
		for (int y = top; y < bottom; y++) {
			reader.ReleaseLine(y);
		}
		if (signal) {
			return false;
		}
	}
	return true;
}

const LObj::CArray<LObj::CArray<int>>& CDetectorOfNoSignalImage::GetDynamicRangesMap() const
{
	LOBJ_CHECK(!dynamicRangesMap.IsEmpty());
	return dynamicRangesMap;
}

void CDetectorOfNoSignalImage::initializeDynamicRangesMap(int columns, int rows)
{
	dynamicRangesMap.DeleteAll();
	LObj::CArray<int> zeros;
	zeros.Add(0, columns);
	dynamicRangesMap.Add(zeros, rows);
}

void CDetectorOfNoSignalImage::addLineFragmentToHistogram(const uint8_t* line, int begin, int end,
                                                          CHistogram& histogram)
{
	int* bins = histogram.GetPtr();
	for (int x = begin; x < end; x++) {
		bins[line[x]]++;
	}
}

int CDetectorOfNoSignalImage::getClippedDynamicRange(const CHistogram& histogram)
{
	const int* bins = histogram.GetPtr();
	int64_t total = 0;
	for (int level = 0; level < 256; level++) {
		total += bins[level];
	}
	// Truncated: a cell of 32 x 32 has 1024 pixels, 5.12 becomes 5, and the sixth pixel from
	// either end sets the level. Below 200 pixels nothing is cut.
	const auto tail = static_cast<int64_t>(static_cast<double>(total) * TailShare);
	int high = 0;
	int64_t sum = 0;
	for (int level = 255; level >= 0; level--) {
		sum += bins[level];
		if (sum > tail) {
			high = level;
			break;
		}
	}
	int low = 0;
	sum = 0;
	for (int level = 0; level < 256; level++) {
		sum += bins[level];
		if (sum > tail) {
			low = level;
			break;
		}
	}
	return std::max(0, high - low);
}

void CDetectorOfNoSignalImage::setDynamicRange(int column, int row, int value)
{
	LOBJ_CHECK(row >= 0 && row < dynamicRangesMap.Size() && column >= 0 &&
	           column < dynamicRangesMap[row].Size());
	dynamicRangesMap[row][column] = value;
}

} // namespace Image
