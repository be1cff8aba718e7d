/*
 * Turns the pixels of one block into histograms and then reduces those histograms to a few
 * numbers. The level and difference counts need only the pixel lines, while the run counts also
 * need the block's threshold to be set already. Sharpness then combines the difference histograms
 * with the perimeter found by the run count, and the stroke measures combine the run histograms
 * with the black pixel count. The histograms are added to and not cleared, so each block must
 * arrive with zero bins and be counted once.
 */
#include "BlockMeasures.h"

#include <ImageHistogramHelper.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cstdint>

namespace Image::BlockMeasures {

namespace {

// Both the largest magnitude of a difference of two 8-bit levels and the bin of difference 0: -255
// lands in bin 0 and 255 in bin 510.
constexpr int zeroDifference = 255;

// Differences of a magnitude above the level (0 ... 254): bins k and 510 - k for k below 255 - level.
int countAbove(const CBlockContext::CDifferenceHistogram& histogram, int level)
{
	const int* bins = histogram.GetPtr();
	int count = 0;
	// Adds the two tails from the outside inwards. For level 100, k runs from 0 to 154, which
	// covers differences -255 ... -101 and 101 ... 255; magnitude 100 itself stays out.
	for (int k = 0; k < zeroDifference - level; k++) {
		count += bins[k] + bins[2 * zeroDifference - k];
	}
	return count;
}

// The first length n in 1 ... block size at which the length-weighted sum of both white run
// histograms reaches the limit; 0 when it never does.
int whiteStrokes(const CBlockContext& block, int limit)
{
	const int* horizontal = block.Runs[BST_HorizontalWhite].GetPtr();
	const int* vertical = block.Runs[BST_VerticalWhite].GetPtr();
	int64_t sum = 0;
	for (int n = 1; n <= block.BlockSize; n++) {
		// A run of length n covers n pixels, so the sum is in pixels, like the limit. With limit
		// 10, four runs of length 1 give 4 and three of length 2 bring it to 10, so the result is
		// 2. A limit of 0 is met at once and gives 1.
		sum += int64_t{n} * (horizontal[n] + vertical[n]);
		if (sum >= limit) {
			return n;
		}
	}
	return 0;
}

} // namespace

void CountLevelsAndDifferences(CBlockContext& block, const uint8_t* const* lines)
{
	const int size = block.BlockSize;
	int* luminance = block.Luminance.GetPtr();
	// Indexed by the signed difference.
	int* horizontal = block.Differences[ED_Horizontal].GetPtr() + zeroDifference;
	int* vertical = block.Differences[ED_Vertical].GetPtr() + zeroDifference;
	int* diagonal1 = block.Differences[ED_Diagonal1].GetPtr() + zeroDifference;
	int* diagonal2 = block.Differences[ED_Diagonal2].GetPtr() + zeroDifference;
	for (int r = 0; r < size; r++) {
		// The lines start one row above the block, so lines[r] is the neighbour row and lines[r +
		// 1] the block's own row r.
		const uint8_t* above = lines[r] + block.Position.x;
		const uint8_t* row = lines[r + 1] + block.Position.x;
		for (int c = 0; c < size; c++) {
			const int level = row[c];
			luminance[level]++;
			// At c = 0 this reads the column left of the block, and the second diagonal reads one
			// past its right side at the last c; the block must therefore keep a pixel of distance
			// from both image sides.
			horizontal[level - row[c - 1]]++;
			vertical[level - above[c]]++;
			diagonal1[level - above[c - 1]]++;
			diagonal2[level - above[c + 1]]++;
		}
	}
	// The slot after the four directions takes their sum, so every pixel of the block counts four
	// times in it.
	int* all = block.Differences[ED_Count].GetPtr();
	for (int k = 0; k < CBlockContext::CDifferenceHistogram::Size(); k++) {
		for (int d = 0; d < ED_Count; d++) {
			all[k] += block.Differences[d][k];
		}
	}
}

void CountRuns(CBlockContext& block, const uint8_t* const* lines, CRunsScratch& scratch)
{
	const int size = block.BlockSize;
	const int stride = size + 2;
	// Resizing may keep marks of the previous block; the loop below overwrites every cell, ring
	// included.
	scratch.Mask.resize(static_cast<size_t>(stride) * stride);
	for (int r = 0; r < stride; r++) {
		const uint8_t* line = lines[r] + block.Position.x - 1;
		uint8_t* black = scratch.Mask.data() + r * stride;
		for (int c = 0; c < stride; c++) {
			black[c] = line[c] > block.Threshold ? 1 : 0;
		}
	}
	// Unlike the mask, the column runs carry state from row to row, so they must start afresh for
	// each block.
	scratch.Columns.assign(size, CRun());
	int* horizontalWhite = block.Runs[BST_HorizontalWhite].GetPtr();
	int* horizontalBlack = block.Runs[BST_HorizontalBlack].GetPtr();
	int* verticalWhite = block.Runs[BST_VerticalWhite].GetPtr();
	int* verticalBlack = block.Runs[BST_VerticalBlack].GetPtr();
	int blackPixels = 0;
	int perimeterPixels = 0;
	for (int r = 0; r < size; r++) {
		// Skips the ring's top row and left column, so that indexes -1, size and one stride up or
		// down stay inside the mask.
		const uint8_t* row = scratch.Mask.data() + (r + 1) * stride + 1;
		CRun rowRun;
		for (int c = 0; c < size; c++) {
			const bool black = row[c] != 0;
			if (black) {
				blackPixels++;
				// The ring lets pixels on the block's edge be tested like inner ones: a black
				// pixel there is perimeter only if a real neighbour is white, not because the
				// block ends.
				if (row[c - 1] == 0 || row[c + 1] == 0 || row[c - stride] == 0 || row[c + stride] == 0) {
					perimeterPixels++;
				}
			}
			rowRun.Continue(black, horizontalWhite, horizontalBlack);
			scratch.Columns[c].Continue(black, verticalWhite, verticalBlack);
		}
		// A run is counted only when it ends, so the one that reaches the block's edge has to be
		// closed by hand. A row of white, black, black, white gives two white runs of 1 and one
		// black run of 2.
		rowRun.Close(horizontalWhite, horizontalBlack);
	}
	for (const CRun& column : scratch.Columns) {
		column.Close(verticalWhite, verticalBlack);
	}
	block.BlackPixels = blackPixels;
	block.PerimeterPixels = perimeterPixels;
}

void EstimateSharpness(CBlockContext& block, int unsharpCoeff)
{
	// The strong level: the magnitude above which the differences of all four directions hold
	// four times the perimeter, taken from both ends of the sum histogram inwards.
	const int* all = block.Differences[ED_Count].GetPtr();
	const int64_t enough = int64_t{4} * block.PerimeterPixels;
	int64_t accumulated = 0;
	int steps = 0;
	while (steps < zeroDifference) {
		// Step k takes in magnitude 255 - k from both signs. With a perimeter of 100 the loop
		// stops once 400 differences are gathered; if that takes 55 steps, magnitudes 201 ... 255
		// are in and the strong level is 200. With too few differences it ends at level 0.
		accumulated += all[steps] + all[2 * zeroDifference - steps];
		steps++;
		if (accumulated >= enough) {
			break;
		}
	}
	const int strongLevel = zeroDifference - steps;
	// At most the strong level (the coefficient is at most 100), so sharpness stays within 0 ... 100.
	const int weakLevel = unsharpCoeff * strongLevel / 100;
	for (int d = 0; d < ED_Count; d++) {
		block.StrongEdges[d] = countAbove(block.Differences[d], strongLevel);
		// At least 1, because this count is the divisor below. When no difference exceeds the weak
		// level, none exceeds the strong one either, and the sharpness becomes 0 / 1 = 0.
		block.WeakEdges[d] = std::max(1, countAbove(block.Differences[d], weakLevel));
	}
	block.Sharpness = block.StrongEdges;
	// Multiplied before the integer division: 30 strong and 40 weak edges give 3000 / 40 = 75,
	// while dividing first would give 0.
	block.Sharpness *= 100;
	block.Sharpness /= block.WeakEdges;
}

void MeasureStrokes(CBlockContext& block)
{
	using CHelper = CImageHistogramHelper;
	const int bins = block.BlockSize + 1;
	const int black = block.BlackPixels;
	const int* horizontalBlack = block.Runs[BST_HorizontalBlack].GetPtr();
	const int* verticalBlack = block.Runs[BST_VerticalBlack].GetPtr();
	// A run along a row measures across an upright shape, so the vertical width comes from the
	// horizontal runs and the horizontal width from the vertical ones.
	block.VerticalLetterStrokeWidth = CHelper::ScanWhileSumL(horizontalBlack, 0, bins, black / 10);
	block.HorizontalLetterStrokeWidth = CHelper::ScanWhileSumL(verticalBlack, 0, bins, black / 10);
	block.LettersWidth = CHelper::ReverseScanWhileSumL(horizontalBlack, 0, bins, black * 30 / 100);
	block.LettersHeight = CHelper::ReverseScanWhileSumL(verticalBlack, 0, bins, black * 30 / 100);
	block.WhiteStrokes = whiteStrokes(block, black / 10);
	// Half of the block's white pixels: a block of size 32 with 200 black pixels gives (1024 -
	// 200) / 2 = 412.
	const int whiteLimit = (block.BlockSize * block.BlockSize - black) / 2;
	block.WhiteSpace =
	    std::min(CHelper::ReverseScanWhileSumL(block.Runs[BST_HorizontalWhite].GetPtr(), 0, bins, whiteLimit),
	             CHelper::ReverseScanWhileSumL(block.Runs[BST_VerticalWhite].GetPtr(), 0, bins, whiteLimit));
}

} // namespace Image::BlockMeasures
