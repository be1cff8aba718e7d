#pragma once
// Cuts a gray page into a grid of square blocks, sorts each block into a kind (low dynamic range,
// few edges, dark, text) and measures the text blocks, summing the measures of all blocks into an
// image context. Its three parameters come with a trained model, so that the features computed from
// the context are those the model was trained on.
//
// A pixel is black when its level is above the threshold that the fast binariser gives at the
// block's top-left point: the binariser's threshold marks the level at or below which ink lies, so
// the paper of a text block is black and its strokes white. Trained models take the measures so.

#include "BlockMeasures.h"
#include "QualityAssessmentContext.h"

#include <Image/Image.h>
#include <Image/TransformerParams.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class CQualityAssessmentContextCollector : public LObj::CFastObject
{
public:
	// The block size at least 1, the unsharp coefficient (the weak-edge level in percent of the
	// strong-edge level) 2 ... 100 and the black threshold (the percentage of black pixels that makes
	// a block dark) 0 ... 100, else the internal error; the border is the margin left out on each
	// side, in percent of the side.
	CQualityAssessmentContextCollector(int blockSize, int unsharpCoeff, int blackThreshold,
	                                   int borderPercent);

	// With the same checks; they take effect at the next BuildContext.
	void SetBlockSize(int value);
	void SetUnsharpCoeff(int value);
	void SetBlackThreshold(int value);

	int GetBlockSize() const { return blockSize; }
	int GetUnsharpCoeff() const { return unsharpCoeff; }
	int GetBlackThreshold() const { return blackThreshold; }

	// The blocks and the image context of a gray image (anything else is the internal error); false
	// when not one block fits inside the margins, leaving no blocks and a context of the size and
	// the grid alone. The previous pass's results are dropped first.
	bool BuildContext(const IImage* grayImage);

	// Valid until the next BuildContext. Row by row from the top, left to right in a row.
	const LObj::CArray<CBlockContext>& GetBlocks() const { return blocks; }
	const CImageContext& GetImageContext() const { return imageContext; }

private:
	static constexpr int lowRangeLimit = 30;
	static constexpr int suspiciousRangeLimit = 90;
	// Percent of the block size that a block's perimeter must exceed to hold text.
	static constexpr int perimeterFactor = 150;
	static constexpr float lowRangeSigma = 7.0f;

	int width = 0;
	int height = 0;
	LObj::CPtr<IBinarizationFast> binarizer;
	int blockSize;
	int unsharpCoeff;
	int blackThreshold;
	int borderPercent;
	int minimumPerimeter = 0;
	int blockArea = 0;
	CImageContext imageContext;
	LObj::CArray<CBlockContext> blocks;
	BlockMeasures::CRunsScratch runsScratch;

	static void checkBlockSize(int value);
	static void checkUnsharpCoeff(int value);
	static void checkBlackThreshold(int value);
	void initialize();
	// lines: the row above the block, its rows and the row below, from column 0.
	void processBlock(CBlockContext& block, const uint8_t* const* lines);
	void addTextBlock(CBlockContext& block);
};

} // namespace Image
