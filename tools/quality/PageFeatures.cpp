/*
 * Computes the quality features of one gray page: the collector divides it into blocks, and the
 * calculator derives the global vector and those of a random choice of text blocks. When the
 * collector builds no context, the result keeps its defaults with HasBlocks false.
 */
#include "PageFeatures.h"

#include <QualityAssessmentContextCollector.h>
#include <QualityAssessmentFeaturesCalculator.h>

#include <TestImages.h>

#include <numeric>

namespace QualityTraining {

CPageFeatures ComputePageFeatures(const cv::Mat& gray, const CCollectorParams& params, int maxBlocks,
                                  cv::RNG& random)
{
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(gray);
	const LObj::CPtr<Image::CQualityAssessmentContextCollector> collector(
	    new Image::CQualityAssessmentContextCollector(params.BlockSize, params.UnsharpCoeff,
	                                                  params.BlackThreshold, 0));
	CPageFeatures page;
	if (!collector->BuildContext(image.Ptr())) {
		return page;
	}
	page.HasBlocks = true;
	const LObj::CPtr<Image::CQualityAssessmentFeaturesCalculator> calculator(
	    new Image::CQualityAssessmentFeaturesCalculator(*collector));
	calculator->GetGlobalFeatures(page.Global);
	std::vector<int> text;
	const LObj::CArray<Image::CBlockContext>& blocks = collector->GetBlocks();
	for (int i = 0; i < blocks.Size(); i++) {
		if (blocks[i].IsText()) {
			text.push_back(i);
		}
	}
	// A partial shuffle picks the blocks.
	const int taken = std::min(maxBlocks, static_cast<int>(text.size()));
	for (int k = 0; k < taken; k++) {
		// Swaps in one of the blocks not yet taken, k itself included, so none is picked twice.
		// With 5 text blocks and a limit of 2, the draws come from 0 to 4 and then 1 to 4. Even
		// when all blocks are taken, the generator advances and their order is shuffled.
		std::swap(text[static_cast<size_t>(k)],
		          text[static_cast<size_t>(random.uniform(k, static_cast<int>(text.size())))]);
		Image::CFrameQualityFeatures features;
		calculator->GetTextBlockFeatures(blocks[text[static_cast<size_t>(k)]], features);
		page.Blocks.push_back(features);
	}
	return page;
}

} // namespace QualityTraining
