/*
 * Turns the counts and sums of an image context, or of one of its text blocks, into a feature
 * vector. Both paths share the helpers for edge ratios, text measures and histogram moments, and
 * then add values that only a page or only a block has. The helpers address features by a first
 * index plus an offset, so they rely on the numbering of the feature enum. A vector is reset
 * before it is filled, and divisors that could be zero are given a lower bound.
 */
#include "QualityAssessmentFeaturesCalculator.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <array>
#include <functional>

namespace Image {

namespace {

// The ratios of strong to weak edges of the four directions and what the features derive from
// them, in the order of features 0 ... 4 and 11 ... 13 and 21.
void setOrientationFeatures(const COrientedCounter& strong, const COrientedCounter& weak,
                            CFrameQualityFeatures& features)
{
	std::array<float, ED_Count> ratios{};
	for (int d = 0; d < ED_Count; d++) {
		// The floor of 1 keeps a direction without weak edges finite: 12 strong and 0 weak edges
		// give 12.
		ratios[d] = static_cast<float>(strong[d]) / static_cast<float>(std::max(1, weak[d]));
		features[FQF_OrientationRatioHorizontal + d] = ratios[d];
	}
	features[FQF_MeanRatio] = (ratios[0] + ratios[1] + ratios[2] + ratios[3]) / 4;
	// Sorting puts the largest ratio at 0 and the smallest at 3. From here an index no longer
	// stands for a direction, so the directional features have to be written before this.
	std::sort(ratios.begin(), ratios.end(), std::greater<float>());
	// Ratios 4, 3, 2 and 1 give (4 + 3 + 2) / 3 / 1 = 3 here and (4 - 1) / (4 + 1) = 0.6 for the
	// sigma ratio.
	features[FQF_Impulse] = (ratios[0] + ratios[1] + ratios[2]) / 3 / std::max(ratios[3], 0.001f);
	features[FQF_Minimum] = ratios[3];
	features[FQF_Maximum] = ratios[0];
	features[FQF_SigmaRatio] = (ratios[0] - ratios[3]) / std::max(ratios[0] + ratios[3], 0.001f);
}

// The six text measures divided by the divisor (features 14 ... 19), and those again divided by
// the block size (30 ... 35).
void setTextFeatures(const std::array<int, 6>& measures, float divisor, int blockSize,
                     CFrameQualityFeatures& features)
{
	for (int i = 0; i < 6; i++) {
		const float value = static_cast<float>(measures[i]) / divisor;
		// The measures must come in the order of the enum, as i is the offset into both groups.
		features[FQF_HorLettersStrokesWidth + i] = value;
		features[FQF_HorLettersStrokesWidthNormalized + i] = value / static_cast<float>(blockSize);
	}
}

// Variance, kurtosis and skewness, in this order, from the first index on.
template <class THistogram>
void setMoments(const THistogram& histogram, int first, CFrameQualityFeatures& features)
{
	CMomentsStatistics<float> moments;
	CalcualteStatistics(histogram, moments);
	features[first] = moments.Variance;
	features[first + 1] = moments.Kurtosis;
	features[first + 2] = moments.Skewness;
}

float asFloat(int value)
{
	return static_cast<float>(value);
}

} // namespace

CQualityAssessmentFeaturesCalculator::CQualityAssessmentFeaturesCalculator(
    const CQualityAssessmentContextCollector& collector)
    : CQualityAssessmentFeaturesCalculator(collector.GetImageContext(), collector.GetBlockSize())
{
}

// Keeps only the context's address, so the features follow whatever the context holds at the time
// of the call.
CQualityAssessmentFeaturesCalculator::CQualityAssessmentFeaturesCalculator(const CImageContext& context,
                                                                           int blockSize)
    : imageContext(&context), blockSize(blockSize)
{
}

void CQualityAssessmentFeaturesCalculator::GetGlobalFeatures(CFrameQualityFeatures& features) const
{
	const CImageContext& context = *imageContext;
	LOBJ_CHECK(context.Blocks >= 1);
	features = CFrameQualityFeatures();
	const float blocks = asFloat(context.Blocks);
	// A page without text blocks divides by a tenth of one.
	const float textBlocks = context.TextBlocks > 0 ? asFloat(context.TextBlocks) : 0.1f;

	setOrientationFeatures(context.StrongEdgeSums, context.WeakEdgeSums, features);
	// The measures are sums over the page, so the divisor makes them averages per text block.
	setTextFeatures({context.HorizontalLetterStrokeWidth, context.VerticalLetterStrokeWidth,
	                 context.LettersWidth, context.LettersHeight, context.WhiteStrokes, context.WhiteSpace},
	                textBlocks, blockSize, features);
	setMoments(context.SharpnessAllDirections, FQF_SharpnessVariance, features);
	// Three features per direction: d = 0 starts at 39, d = 1 at 42, d = 2 at 45 and d = 3 at 48.
	// The order of the directions has to match that of the enum.
	for (int d = 0; d < ED_Count; d++) {
		setMoments(context.SharpnessByDirection[d], FQF_SharpnessVarianceH + 3 * d, features);
	}

	features[FQF_LowDynamicRangeBlocksRatio] = asFloat(context.LowRangeBlocks) / blocks;
	features[FQF_DarkBlocksRatio] = asFloat(context.DarkBlocks) / blocks;
	// Not 0 on a page without text: with 50 blocks it is 0.1 / 50 = 0.002.
	features[FQF_TextBlocksRatio] = textBlocks / blocks;
	features[FQF_Perimeter] = asFloat(context.PerimeterSum) / asFloat(std::max(1, context.BlackSum));
	// Unlike the text measures, this average divides by at least a whole block.
	features[FQF_DynamicRange] = asFloat(context.RangeSum) / asFloat(std::max(1, context.TextBlocks)) / 255;
	// Inverted, so a darker average gives a higher value; a luminance sum of 0 gives 1.
	features[FQF_LowDRMeanLuminance] =
	    (255 - asFloat(context.LowRangeLuminanceSum) / asFloat(std::max(1, context.LowRangeBlocks))) / 255;
	features[FQF_SuspiciousBlocksRatio] = asFloat(context.SuspiciousTextBlocks) / textBlocks;
	const float text = context.TextSigmaSum / textBlocks;
	const float global = context.SigmaSum / blocks;
	// Carries the tenth over as well: 40 blocks without text leave 39.9 here, not 40. It is 0 when
	// all blocks are text, and then the average below is set to 0 without a division.
	const float otherBlocks = blocks - textBlocks;
	const float other = otherBlocks == 0 ? 0.f : context.NonTextSigmaSum / std::max(otherBlocks, 0.1f);
	// The floor of 1 in these three ratios keeps a nearly flat divisor from inflating them: 12
	// over 0.2 stays 12.
	features[FQF_SigmaRatioTextToNonText] = text / std::max(other, 1.f);
	features[FQF_SigmaRatioGlobalToNonText] = global / std::max(other, 1.f);
	features[FQF_SigmaRatioGlobalToText] = global / std::max(text, 1.f);
	features[FQF_AverageSigmaLuminanceTextBlock] = text;
	features[FQF_AverageSigmaLuminanceGlobal] = global;
	features[FQF_AverageSigmaLuminanceNonTextBlock] = other;
	features[FQF_Height] = asFloat(context.Height);
	features[FQF_Width] = asFloat(context.Width);
}

void CQualityAssessmentFeaturesCalculator::GetTextBlockFeatures(const CBlockContext& block,
                                                                CFrameQualityFeatures& features) const
{
	// The normalized text features divide by the calculator's own block size, so a block of
	// another size would be scaled wrongly.
	LOBJ_CHECK(block.BlockSize >= 1 && block.BlockSize == blockSize);
	LOBJ_CHECK(block.IsText());
	// Clears what an earlier block left in the vector; the page-only features, such as sharpness,
	// are not set afterwards.
	features = CFrameQualityFeatures();
	setOrientationFeatures(block.StrongEdges, block.WeakEdges, features);
	// A single block needs no averaging, hence the divisor 1.
	setTextFeatures({block.HorizontalLetterStrokeWidth, block.VerticalLetterStrokeWidth, block.LettersWidth,
	                 block.LettersHeight, block.WhiteStrokes, block.WhiteSpace},
	                1, blockSize, features);
	features[FQF_Perimeter] = asFloat(block.PerimeterPixels) / asFloat(std::max(1, block.BlackPixels));
	// The block's mean luminance, not scaled.
	features[FQF_DynamicRange] = asFloat(block.Mean);
	features[FQF_AverageSigmaLuminanceTextBlock] = block.Sigma;
	// The size of the page, not of the block.
	features[FQF_Height] = asFloat(imageContext->Height);
	features[FQF_Width] = asFloat(imageContext->Width);
	setMoments(block.Runs[BST_HorizontalWhite], FQF_HorWhiteStrokesHistVariance, features);
	setMoments(block.Runs[BST_VerticalWhite], FQF_VerWhiteStrokesHistVariance, features);
	setMoments(block.Runs[BST_HorizontalBlack], FQF_HorBlackStrokesHistVariance, features);
	setMoments(block.Runs[BST_VerticalBlack], FQF_VerBlackStrokesHistVariance, features);
}

void CQualityAssessmentFeaturesCalculator::GetAllTextBlocksFeatures(
    const LObj::CArray<CBlockContext>& blocks, LObj::CArray<CFrameQualityFeatures>& features) const
{
	// The size comes from the context's own count, so the blocks must be those the context was
	// built from.
	features.SetSize(imageContext->TextBlocks);
	int next = 0;
	for (const CBlockContext& block : blocks) {
		if (block.IsText()) {
			GetTextBlockFeatures(block, features[next++]);
		}
	}
	// With fewer text blocks than the context counted, the vectors at the end would be left
	// unfilled.
	LOBJ_CHECK(next == features.Size());
}

} // namespace Image
