#pragma once
// The measures of one block of the quality context: its histograms from the pixels, its run
// histograms under a threshold, and the edge strengths and text measures of a text block.

#include "QualityAssessmentContext.h"

#include <cstdint>
#include <vector>

namespace Image::BlockMeasures {

// A run along a row or a column: its colour and its length so far. Every line starts in a white run
// of length 0, so a line that starts black counts a white run of 0.
struct CRun
{
	bool Black = false;
	int Length = 0;

	void Continue(bool black, int* whiteRuns, int* blackRuns)
	{
		if (black != Black) {
			Close(whiteRuns, blackRuns);
			Black = black;
			Length = 0;
		}
		Length++;
	}
	void Close(int* whiteRuns, int* blackRuns) const { (Black ? blackRuns : whiteRuns)[Length]++; }
};

// What counting the runs of a block keeps between blocks: the block's black pixels with a ring of
// neighbours, and the run of each column.
struct CRunsScratch
{
	std::vector<uint8_t> Mask;
	std::vector<CRun> Columns;
};

// The luminance histogram and the five difference histograms. lines: the row above the block, its
// rows and the row below, each from column 0; the block's left and right neighbour columns are read.
void CountLevelsAndDifferences(CBlockContext& block, const uint8_t* const* lines);
// Black and perimeter pixels and the four run histograms, under the block's threshold.
void CountRuns(CBlockContext& block, const uint8_t* const* lines, CRunsScratch& scratch);
// Strong and weak edge counts and their sharpness (a text block: its perimeter is not 0).
void EstimateSharpness(CBlockContext& block, int unsharpCoeff);
// Stroke widths, letter sizes, white strokes and white space from the run histograms.
void MeasureStrokes(CBlockContext& block);

} // namespace Image::BlockMeasures
