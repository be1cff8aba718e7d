/*
 * Measures a gray page block by block and keeps the results in the block list and the image
 * context until the next pass. BuildContext clears both, prepares the binariser on the page, lays
 * out the grid and hands each block to processBlock with its band of pixel lines. That method
 * fills the block's histograms, decides its kind and passes text blocks on to addTextBlock, which
 * takes the edge and stroke measures. Each step relies on the one before: the threshold precedes
 * the run count, and the run count precedes the choice of kind.
 */
#include "QualityAssessmentContextCollector.h"

#include <ImageHistogramHelper.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

namespace {

// A margin in pixels: the percentage of the side, and at least one pixel, so that every block pixel
// has its neighbours in the image.
int marginOf(int side, int borderPercent)
{
	// A side of 1000 at 5 percent gives 50; a side of 15 gives 0, which is raised to 1.
	const int margin = side * borderPercent / 100;
	return margin < 2 ? 1 : margin;
}

} // namespace

CQualityAssessmentContextCollector::CQualityAssessmentContextCollector(int blockSize, int unsharpCoeff,
                                                                       int blackThreshold, int borderPercent)
    : blockSize(blockSize), unsharpCoeff(unsharpCoeff), blackThreshold(blackThreshold),
      borderPercent(borderPercent)
{
	checkBlockSize(blockSize);
	checkUnsharpCoeff(unsharpCoeff);
	checkBlackThreshold(blackThreshold);
	initialize();
}

void CQualityAssessmentContextCollector::SetBlockSize(int value)
{
	// Only the parameter changes here; the block area and the minimum perimeter keep their old
	// values until initialize derives them again.
	checkBlockSize(value);
	blockSize = value;
}

void CQualityAssessmentContextCollector::SetUnsharpCoeff(int value)
{
	checkUnsharpCoeff(value);
	unsharpCoeff = value;
}

void CQualityAssessmentContextCollector::SetBlackThreshold(int value)
{
	checkBlackThreshold(value);
	blackThreshold = value;
}

void CQualityAssessmentContextCollector::checkBlockSize(int value)
{
	LOBJ_CHECK(value >= 1);
}

void CQualityAssessmentContextCollector::checkUnsharpCoeff(int value)
{
	LOBJ_CHECK(value >= 2 && value <= 100);
}

void CQualityAssessmentContextCollector::checkBlackThreshold(int value)
{
	LOBJ_CHECK(value >= 0 && value <= 100);
}

void CQualityAssessmentContextCollector::initialize()
{
	// For a block size of 32 the minimum perimeter is 48 and the area 1024. Both follow from the
	// block size, so this must run after any change of it and before a block is processed.
	minimumPerimeter = blockSize * perimeterFactor / 100;
	blockArea = blockSize * blockSize;
	binarizer = LObj::CastOrFail<IBinarizationFast>(
	    LObj::DoCreateObject(L"Image.FastBinarizer", LObj::GetCurrentModuleHandle()));
	blocks.DeleteAll();
	imageContext.Reset();
}

bool CQualityAssessmentContextCollector::BuildContext(const IImage* grayImage)
{
	LOBJ_CHECK(grayImage != nullptr);
	LOBJ_CHECK(grayImage->GetFormat() == IF_Gray);
	checkBlockSize(blockSize);
	checkUnsharpCoeff(unsharpCoeff);
	checkBlackThreshold(blackThreshold);
	initialize();
	const IImageInfo* info = grayImage->GetImageInfo();
	width = info->GetWidth();
	height = info->GetHeight();
	imageContext.Width = width;
	imageContext.Height = height;
	const auto* reader = dynamic_cast<const IGrayImageReader*>(grayImage->GetReader());
	LOBJ_CHECK(reader != nullptr);
	// The binariser sees the whole page first, because processBlock asks it for a threshold at
	// each block's position.
	binarizer->Prepare(grayImage);

	const int marginY = marginOf(height, borderPercent);
	const int marginX = marginOf(width, borderPercent);
	// Not negative: a side narrower than its two margins holds no block.
	imageContext.Columns = std::max(0, (width - 2 * marginX) / blockSize);
	// Whole blocks only: a side of 1000 with margins of 50 and blocks of 32 holds 900 / 32 = 28,
	// and the last 4 pixels before the far margin are left out. The loops below make the same
	// count.
	imageContext.Rows = std::max(0, (height - 2 * marginY) / blockSize);
	imageContext.Blocks = imageContext.Rows * imageContext.Columns;
	if (imageContext.Blocks < 1) {
		return false;
	}
	blocks.SetBufferSize(imageContext.Blocks);
	// The band of one grid row: the line above it, its lines and the line below.
	std::vector<const uint8_t*> lines(blockSize + 2);
	for (int y = marginY; y + blockSize <= height - marginY; y += blockSize) {
		for (int i = 0; i < blockSize + 2; i++) {
			// The margin of at least 1 keeps both the line above the first band and the line below
			// the last one inside the image.
			lines[i] = reader->GetLine(y - 1 + i);
		}
		for (int x = marginX; x + blockSize <= width - marginX; x += blockSize) {
			CBlockContext& block = blocks.Vector().emplace_back(
			    blockSize, LObj::CPoint(x, y), (x - marginX) / blockSize, (y - marginY) / blockSize);
			processBlock(block, lines.data());
		}
		// Releases exactly the lines this band took. Neighbouring bands overlap by two lines,
		// which the next band takes again for itself.
		for (int i = 0; i < blockSize + 2; i++) {
			reader->ReleaseLine(y - 1 + i);
		}
	}
	// Done after the last block, so the real count is not disturbed. On a page without such blocks
	// the four kinds then add up to one more than the number of blocks.
	imageContext.LowRangeBlocks = std::max(1, imageContext.LowRangeBlocks);
	return true;
}

void CQualityAssessmentContextCollector::processBlock(CBlockContext& block, const uint8_t* const* lines)
{
	// Each block adds at most one text block, so before any block is handled the count must still
	// be below the size of the grid.
	LOBJ_CHECK(imageContext.TextBlocks < imageContext.Blocks);
	BlockMeasures::CountLevelsAndDifferences(block, lines);
	block.Mean = CImageHistogramHelper::Mean(block.Luminance, blockArea);
	block.FirstBin = CImageHistogramHelper::FirstNonZeroBin(block.Luminance);
	block.LastBin = std::max(CImageHistogramHelper::LastNonZeroBin(block.Luminance), block.FirstBin);
	block.Sigma = CImageHistogramHelper::Sigma(block.Luminance, block.Mean, blockArea);
	block.Range = block.LastBin - block.FirstBin;
	imageContext.SigmaSum += block.Sigma;

	// Either test is enough: levels 100 ... 130 have a range of 30 and qualify, and so does a
	// block with a wide range but a sigma of 7 or less, such as a flat area with a few stray
	// pixels.
	if (block.Range <= lowRangeLimit || block.Sigma <= lowRangeSigma) {
		// Background and flat areas: every pixel that is not 0 counts as black.
		imageContext.LowRangeLuminanceSum += block.Mean;
		imageContext.NonTextSigmaSum += block.Sigma;
		imageContext.LowRangeBlocks++;
		block.Flags = BK_LowDynamicRange;
		BlockMeasures::CountRuns(block, lines, runsScratch);
		return;
	}
	// Must be set before the runs are counted, as CountRuns compares each pixel with it.
	block.Threshold = binarizer->GetThreshold(block.Position);
	BlockMeasures::CountRuns(block, lines, runsScratch);
	LOBJ_CHECK(block.PerimeterPixels <= block.BlackPixels);
	// The perimeter is tested before the darkness, so a block that is almost wholly black but has
	// few edges is not counted as dark. With block size 32 and a black threshold of 60, a text
	// block has a perimeter above 48 and fewer than 614 black pixels. The test also guarantees
	// EstimateSharpness a perimeter above 0.
	if (block.PerimeterPixels <= minimumPerimeter) {
		block.Flags = BK_FewEdges;
		imageContext.FewEdgeBlocks++;
		imageContext.NonTextSigmaSum += block.Sigma;
	} else if (block.BlackPixels >= blockArea * blackThreshold / 100) {
		block.Flags = BK_Dark;
		imageContext.DarkBlocks++;
		imageContext.NonTextSigmaSum += block.Sigma;
	} else {
		addTextBlock(block);
	}
}

void CQualityAssessmentContextCollector::addTextBlock(CBlockContext& block)
{
	// Adds the mark to the initial flag, giving BK_Text, whereas the other kinds replace the flag.
	block.Flags |= BK_TextMark;
	imageContext.TextBlocks++;
	imageContext.TextSigmaSum += block.Sigma;
	// Blocks with a range of 30 or less never get here, so this counts ranges 31 ... 90.
	if (block.Range <= suspiciousRangeLimit) {
		imageContext.SuspiciousTextBlocks++;
	}
	imageContext.PerimeterSum += block.PerimeterPixels;
	imageContext.BlackSum += block.BlackPixels;
	imageContext.RangeSum += block.Range;

	// Fills the block's edge counts and sharpness, so it has to come before they are summed.
	BlockMeasures::EstimateSharpness(block, unsharpCoeff);
	imageContext.StrongEdgeSums += block.StrongEdges;
	imageContext.WeakEdgeSums += block.WeakEdges;
	for (int d = 0; d < ED_Count; d++) {
		// The sharpness serves directly as the bin index, which is valid only because
		// EstimateSharpness keeps it within 0 ... 100.
		imageContext.SharpnessAllDirections[block.Sharpness[d]]++;
		imageContext.SharpnessByDirection[d][block.Sharpness[d]]++;
	}

	// Needs the run histograms and the black pixel count that processBlock obtained earlier. The
	// image context receives plain sums over the text blocks, not means.
	BlockMeasures::MeasureStrokes(block);
	imageContext.VerticalLetterStrokeWidth += block.VerticalLetterStrokeWidth;
	imageContext.HorizontalLetterStrokeWidth += block.HorizontalLetterStrokeWidth;
	imageContext.LettersWidth += block.LettersWidth;
	imageContext.LettersHeight += block.LettersHeight;
	imageContext.WhiteStrokes += block.WhiteStrokes;
	imageContext.WhiteSpace += block.WhiteSpace;
}

} // namespace Image
