#pragma once
// The suitability road of the quality assessment: the area is cut from the gray image and measured
// block by block with the page estimator's grid parameters; the page quality is 1 - the page
// estimator's raw prediction on the frame-quality features (clamped to [0, 1]) or the CNN quality
// assessor's score; every text block gets the block estimator's quality; the verdict is the page
// estimator's of the page quality. A plain class used on the stack, for one analysis at a time.

#include <QualityAssessmentContextCollector.h>
#include <QualityAssessmentFeaturesCalculator.h>

#include <Image/Image.h>
#include <Image/QualityAssessment.h>

#include <LObj/Array.h>

namespace Image {

class CQualityAssessmentBlockAnalyser
{
public:
	// The result is written only when the analysis completes: an area (clipped to the image) in
	// which not one block fits gets the preset result (SCV_TotalyBad, quality 0, no blocks, block
	// size 0); missing estimators or networks and contract violations raise and leave it as it was.
	void AnalyseImage(const IImage* image, const CQualityAssessmentParams& params,
	                  CQualityAssessmentResult& result);

private:
	// Of the analysis in progress.
	LObj::CPtr<CQualityAssessmentContextCollector> collector;
	LObj::CPtr<CQualityAssessmentFeaturesCalculator> calculator;

	// One result per block of the collector, in grid order, at the block positions in the cut image.
	void analyseBlocks(LObj::CArray<CQualityAssessmentResult::CBlock>& blocks, bool detectGlare) const;
};

} // namespace Image
