#pragma once
// The features calculator over an extractor that a classifier or trainer holds.

#include <CnnFeaturesExtractor.h>

namespace Image {

class CCnnFeaturesExtractorWrapper : public IImageCnnFeaturesCalculator
{
public:
	explicit CCnnFeaturesExtractorWrapper(const CCnnFeaturesExtractor* extractor);

	int GetNumberOfFeatures() const override;
	void GetImageFeatures(const IImage* image, LObj::CArray<double>& features) const override;
	void GetImageWithRotationFeatures(const IImage* image,
	                                  LObj::CArray<LObj::CArray<double>>& features) const override;

private:
	LObj::CPtr<const CCnnFeaturesExtractor> extractor;

	void appendValues(const KelpML::CSparseFloatVector& vector, LObj::CArray<double>& features) const;
};

} // namespace Image
