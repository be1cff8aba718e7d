#pragma once
// The measures of one block of the quality context: its histograms from the pixels, its run
// histograms under a threshold, and the edge strengths and text measures of a text block.

#include "QualityAssessmentContext.h"

#include <cstdint>
#include <vector>

namespace Image::BlockMeasures {

// The luminance histogram and the five difference histograms. lines: the row above the block, its
// rows and the row below, each from column 0; the block's left and right neighbour columns are read.
void CountLevelsAndDifferences(CBlockContext& block, const uint8_t* const* lines);
// Black and perimeter pixels and the four run histograms, under the block's threshold. mask: room
// for the block with a ring of neighbours.
void CountRuns(CBlockContext& block, const uint8_t* const* lines, std::vector<uint8_t>& mask);
// Strong and weak edge counts and their sharpness (a text block: its perimeter is not 0).
void EstimateSharpness(CBlockContext& block, int unsharpCoeff);
// Stroke widths, letter sizes, white strokes and white space from the run histograms.
void MeasureStrokes(CBlockContext& block);

} // namespace Image::BlockMeasures
