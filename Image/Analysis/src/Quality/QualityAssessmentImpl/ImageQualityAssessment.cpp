/*
 * Forwards each request of the quality interface to a freshly made analyser, glare detector or
 * assessor. The rectangle form of the suitability check is expressed through the form with
 * parameters, so both give the same verdict for the same area. No state is kept between calls.
 */
#include "ImageQualityAssessment.h"

#include <CanGlareDetector.h>
#include <GlareDetectorOnFeatures.h>
#include <QualityAssessmentBlockAnalyser.h>
#include <QualityAssessor.h>

#include <LObj/Registry.h>

namespace Image {

// The name under which the class is registered; changing it breaks lookups by that name.
LOBJ_REGISTER_CLASS(CImageQualityAssessment, L"Image.Analysis.QualityAssessment");

bool CImageQualityAssessment::IsSuitableForOcr(const IImage* image, const LObj::CRect& area,
                                               bool detectGlare) const
{
	LOBJ_CHECK(image != nullptr);
	CQualityAssessmentParams params;
	// The rectangle becomes a quadrangle, its corners running from top left through top right and
	// bottom right to bottom left.
	params.Area = {LObj::CPoint(area.left, area.top), LObj::CPoint(area.right, area.top),
	               LObj::CPoint(area.right, area.bottom), LObj::CPoint(area.left, area.bottom)};
	params.DetectGlare = detectGlare;
	CQualityAssessmentResult result;
	IsSuitableForOcr(image, params, result);
	// Possible errors still count as suitable; any other verdict gives false.
	return result.Verdict == CQualityAssessmentResult::SCV_Good ||
	       result.Verdict == CQualityAssessmentResult::SCV_GoodWithPossibleErrors;
}

void CImageQualityAssessment::IsSuitableForOcr(const IImage* image, const CQualityAssessmentParams& params,
                                               CQualityAssessmentResult& result) const
{
	LOBJ_CHECK(image != nullptr);
	CQualityAssessmentBlockAnalyser().AnalyseImage(image, params, result);
}

void CImageQualityAssessment::CalculateGlareHeatmap(const IImage* image,
                                                    LObj::CArray<LObj::CArray<float>>& heatMap,
                                                    bool useCnn) const
{
	LOBJ_CHECK(image != nullptr);
	if (useCnn) {
		CCanGlareDetector().DetectGlare(image, heatMap);
	} else {
		CGlareDetectorOnFeatures().DetectGlare(image, heatMap);
	}
}

float CImageQualityAssessment::CalculateImageQuality(const IImage* image) const
{
	// The assessor checks the image for null itself, as its first step.
	return DefectDetector::CQualityAssessor().GetImageQuality(image);
}

void CImageQualityAssessment::CalculateImageQuality(const IImage* image,
                                                    CQualityAssessmentResultNN& result) const
{
	DefectDetector::CQualityAssessor().GetImageQuality(image, result);
}

} // namespace Image
