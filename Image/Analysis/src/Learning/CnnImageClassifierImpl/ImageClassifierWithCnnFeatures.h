#pragma once
// The CNN-feature image classifier ("Image.ImageClassifierWithCnnFeatures"): the model's classifier
// applied to the image's CNN features. A one-versus-all classifier scores each class by its own
// two-class model; any other gives the probabilities of its one classification.

#include "ModelForClassifierWithCnnFeatures.h"

namespace Image {

class CImageClassifierWithCnnFeatures : public IImageClassifierWithCnnFeatures
{
public:
	void Initialize(const IImageClassifierModelWithCnnFeatures* model) override;
	void ClassifyImage(const IImage* image, LObj::CArray<CResult>& results) override;
	LObj::CPtr<IImageCnnFeaturesCalculator> GetImageCnnFeaturesCalculator() const override;
	void ClassifyImage(const LObj::CArray<double>& features, LObj::CArray<CResult>& results) override;
	void ClassifyImage(const IImage* image, int precision, CResult& result) override;

private:
	LObj::CPtr<const CModelForClassifierWithCnnFeatures> model;

	const CModelForClassifierWithCnnFeatures& usedModel() const;
	void score(const KelpML::CSparseFloatVector& features, LObj::CArray<CResult>& results) const;
};

} // namespace Image
