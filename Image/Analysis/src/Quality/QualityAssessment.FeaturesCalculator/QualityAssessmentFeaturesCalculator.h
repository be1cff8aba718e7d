#pragma once
// The 63 frame-quality features of a page and of each of its text blocks, computed from the quality
// context collector's measures. Their order and formulas are what the quality estimators were
// trained on.

#include "FrameQualityFeatures.h"
#include "MomentsStatistics.h"

#include <QualityAssessmentContextCollector.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CQualityAssessmentFeaturesCalculator : public LObj::CFastObject
{
public:
	// Reads the collector's image context: the collector must outlive the calculator and build no
	// other context while it is used.
	explicit CQualityAssessmentFeaturesCalculator(const CQualityAssessmentContextCollector& collector);
	// The same over an image context of blocks of that size, which must outlive the calculator.
	CQualityAssessmentFeaturesCalculator(const CImageContext& context, int blockSize);

	// The page's vector; a context without blocks is the internal error.
	void GetGlobalFeatures(CFrameQualityFeatures& features) const;
	// The vector of one text block of the collector's block size; another block is the internal
	// error.
	void GetTextBlockFeatures(const CBlockContext& block, CFrameQualityFeatures& features) const;
	// One vector per text block, in block order.
	void GetAllTextBlocksFeatures(const LObj::CArray<CBlockContext>& blocks,
	                              LObj::CArray<CFrameQualityFeatures>& features) const;

private:
	const CImageContext* imageContext;
	int blockSize;
};

} // namespace Image
