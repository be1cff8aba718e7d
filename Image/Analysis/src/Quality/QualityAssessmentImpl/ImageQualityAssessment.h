#pragma once
// The quality assessment ("Image.Analysis.QualityAssessment"): every call makes its own analyser,
// detector or assessor and lets it go before returning; only the trained models stay, cached by the
// patterns manager.

#include <Image/QualityAssessment.h>

namespace Image {

class CImageQualityAssessment : public IImageQualityAssesment
{
public:
	bool IsSuitableForOcr(const IImage* image, const LObj::CRect& area, bool detectGlare) const override;
	void IsSuitableForOcr(const IImage* image, const CQualityAssessmentParams& params,
	                      CQualityAssessmentResult& result) const override;
	void CalculateGlareHeatmap(const IImage* image, LObj::CArray<LObj::CArray<float>>& heatMap,
	                           bool useCnn) const override;
	float CalculateImageQuality(const IImage* image) const override;
	void CalculateImageQuality(const IImage* image, CQualityAssessmentResultNN& result) const override;
};

} // namespace Image
