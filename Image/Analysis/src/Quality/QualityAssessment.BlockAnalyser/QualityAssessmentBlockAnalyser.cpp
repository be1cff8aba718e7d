/*
 * Rates the chosen area of a page as a whole and block by block. The area is cut from the gray
 * image, the collector measures its blocks, and the calculator derives from them the features that
 * the page and block estimators score. Collector and calculator are members because analyseBlocks
 * reads them after AnalyseImage has set them up, in that order. Glare comes from a separate
 * network run on the same blocks.
 */
#include "QualityAssessmentBlockAnalyser.h"

#include <GlareDetectorOnFeatures.h>
#include <QualityAssessor.h>
#include <QualityFeaturesEstimator.h>

#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <algorithm>
#include <utility>

namespace Image {

namespace {

// A text block of this quality or less is of low quality.
constexpr int LowBlockQuality = 9;
// This flag and the next are single bits, or-ed into the flags the collector already gave the
// block.
constexpr int GlareFlag = 8;
constexpr int LowQualityFlag = 2;
// The probabilities the learning library's models may give, rounding included.
constexpr float ProbabilityTolerance = 1e-6f;

// The bounding rectangle of the corners, clipped to the image.
LObj::CRect analysedArea(const IImage& image, const LObj::CVector<LObj::CPoint, 4>& corners)
{
	int left = corners[0].x;
	int top = corners[0].y;
	int right = left;
	int bottom = top;
	for (int i = 1; i < 4; i++) {
		left = std::min(left, corners[i].x);
		top = std::min(top, corners[i].y);
		right = std::max(right, corners[i].x);
		bottom = std::max(bottom, corners[i].y);
	}
	const IImageInfo* info = image.GetImageInfo();
	// Corners (-10, 5) and (110, 80) as the extremes on an image of 100 × 60 give left 0, top 5,
	// right 100, bottom 60. An area wholly outside gives a width or height of 0 or less, which
	// AnalyseImage tests for.
	return LObj::CRect(std::max(left, 0), std::max(top, 0), std::min(right, info->GetWidth()),
	                   std::min(bottom, info->GetHeight()));
}

// 1 - the raw prediction, clamped to [0, 1]; not a number is 0.
float pageQualityOfRaw(float raw)
{
	// A raw value of 0.3 gives 0.7, and 1.2 gives 0. The clamp also keeps the result inside the
	// range that GetVerdict insists on.
	const float quality = 1.f - raw;
	if (quality > 1.f) {
		return 1.f;
	}
	return quality > 0.f ? quality : 0.f;
}

} // namespace

void CQualityAssessmentBlockAnalyser::AnalyseImage(const IImage* image,
                                                   const CQualityAssessmentParams& params,
                                                   CQualityAssessmentResult& result)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CRect area = analysedArea(*image, params.Area);
	// Everything is built in this local and moved out at the end; the early returns hand over its
	// preset values.
	CQualityAssessmentResult assessed;
	if (area.Width() <= 0 || area.Height() <= 0) {
		result = std::move(assessed);
		return;
	}
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	const LObj::CPtr<IImage> cut = CutImage(gray.Ptr(), area, nullptr);

	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<const CQualityFeaturesEstimator> pageEstimator =
	    patterns->GetQualityAssessmentClassifier();
	LOBJ_CHECK(pageEstimator != nullptr);
	collector = new CQualityAssessmentContextCollector(pageEstimator->GetBlockSize(),
	                                                   pageEstimator->GetUnsharpCoeff(),
	                                                   pageEstimator->GetBlackThreshold(), 0);
	if (!collector->BuildContext(cut.Ptr())) {
		result = std::move(assessed);
		return;
	}
	// Built only after BuildContext has succeeded, since it works from the collector's blocks.
	calculator = new CQualityAssessmentFeaturesCalculator(*collector);
	CFrameQualityFeatures features;
	calculator->GetGlobalFeatures(features);

	// The CNN score replaces only the page quality. The verdict's thresholds and the block grid
	// still come from the page estimator.
	assessed.Quality = params.UseCnnQuality ? DefectDetector::CQualityAssessor().GetImageQuality(cut.Ptr())
	                                        : pageQualityOfRaw(pageEstimator->PredictRaw(features));
	analyseBlocks(assessed.Blocks, params.DetectGlare);
	// Blocks are measured in the cut image, so the area's corner is added: a block at (64, 0) in
	// an area starting at (100, 50) lies at (164, 50) on the page.
	for (CQualityAssessmentResult::CBlock& block : assessed.Blocks) {
		block.Position.x += area.left;
		block.Position.y += area.top;
	}
	assessed.Verdict = pageEstimator->GetVerdict(assessed.Quality);
	assessed.BlockSize = pageEstimator->GetBlockSize();
	result = std::move(assessed);
}

void CQualityAssessmentBlockAnalyser::analyseBlocks(LObj::CArray<CQualityAssessmentResult::CBlock>& blocks,
                                                    bool detectGlare) const
{
	LOBJ_CHECK(collector != nullptr && calculator != nullptr);
	const LObj::CArray<CBlockContext>& contexts = collector->GetBlocks();
	const CImageContext& imageContext = collector->GetImageContext();
	blocks.SetSize(contexts.Size());

	// Stays empty when glare is not asked for, which is why the read below tests detectGlare
	// first.
	CGlareMap glare;
	if (detectGlare) {
		const CGlareDetectorOnFeatures detector;
		CGlareHeatMap heat;
		detector.DetectGlareOnFeatures(contexts, imageContext, heat);
		detector.ConvertHeatMapToGlareMap(heat, glare);
		// The map is read by block column and row: it must have the grid's shape.
		LOBJ_CHECK(glare.Size() == imageContext.Columns);
		for (const LObj::CArray<bool>& column : glare) {
			LOBJ_CHECK(column.Size() == imageContext.Rows);
		}
	}

	// Fetched at the first text block and kept for the rest; a page without text never asks for
	// it.
	LObj::CPtr<const CQualityFeaturesEstimator> blockEstimator;
	for (int i = 0; i < contexts.Size(); i++) {
		const CBlockContext& context = contexts[i];
		CQualityAssessmentResult::CBlock& block = blocks[i];
		block.Flags = context.Flags;
		block.Position = context.Position;
		block.Quality = 0;
		// Done before the text test, so blocks without text can carry the glare flag too.
		if (detectGlare && glare[context.Column][context.Row]) {
			block.Flags |= GlareFlag;
		}
		// Such a block keeps quality 0 but does not get the low-quality flag, so a quality of 0
		// alone does not mean poor text.
		if (!context.IsText()) {
			continue;
		}
		CFrameQualityFeatures features;
		calculator->GetTextBlockFeatures(context, features);
		if (blockEstimator == nullptr) {
			blockEstimator = CImageAnalysisPatternsManager::GetObjectW()->GetBlockQualityEstimator();
			LOBJ_CHECK(blockEstimator != nullptr);
		}
		const float score = blockEstimator->Classify(features);
		LOBJ_CHECK(score >= -ProbabilityTolerance && score <= 1.f + ProbabilityTolerance);
		// The cast cuts towards zero: 0.095 gives 9 and is low, 0.1 gives 10 and is not. The
		// tolerated overshoot on either side vanishes here, leaving 0 to 100.
		block.Quality = static_cast<int>(100 * score);
		if (block.Quality <= LowBlockQuality) {
			block.Flags |= LowQualityFlag;
		}
	}
}

} // namespace Image
