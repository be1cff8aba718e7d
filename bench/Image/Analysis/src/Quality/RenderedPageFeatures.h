#pragma once
// The frame-quality features of the rendered page of the quality benchmarks.

#include <QualityAssessmentFeaturesCalculator.h>
#include <RenderedPage.h>

namespace QualityBenchmarks {

// The vector of every text block of the page, with the page's own; returns the text blocks' count.
inline int FeatureVectorsOfRenderedPage(Image::CFrameQualityFeatures& global,
                                        LObj::CArray<Image::CFrameQualityFeatures>& blocks)
{
	const Image::CQualityAssessmentFeaturesCalculator calculator(CollectedRenderedPage());
	calculator.GetGlobalFeatures(global);
	calculator.GetAllTextBlocksFeatures(CollectedRenderedPage().GetBlocks(), blocks);
	return blocks.Size();
}

} // namespace QualityBenchmarks
