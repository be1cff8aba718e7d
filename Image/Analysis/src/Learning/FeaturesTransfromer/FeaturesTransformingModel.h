#pragma once
// A classifier that sees transformed features: a feature transformer in front of a trained model,
// and the trainer that makes one (the transformer learns from the problem, the inner trainer is
// trained one-versus-all on the transformed problem).

#include "FeaturesTransformer.h"

#include <KelpML/Classic/TrainingModel.h>

#include <memory>

namespace Image {

class CFeaturesTransformingModel : public KelpML::IModel
{
public:
	// Empty, for loading.
	CFeaturesTransformingModel() = default;
	// Neither may be null.
	CFeaturesTransformingModel(KelpML::IModel* model, IFeaturesTransformer* transformer);

	int GetClassCount() const override { return model->GetClassCount(); }
	// The inner model's answer for the transformed vector.
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override;
	using KelpML::IModel::Classify;

	// Version 1: the inner model's record, then the transformer as an object. Version 0 held the
	// inner model in the library's older format.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<KelpML::IModel> model;
	LObj::CPtr<IFeaturesTransformer> transformer;
};

class CFeaturesTransformingTraniningModel : public KelpML::ITrainingModel
{
public:
	// Shares the transformer and owns the trainer; neither may be null.
	CFeaturesTransformingTraniningModel(IFeaturesTransformer* transformer, KelpML::ITrainingModel* model);

	// Each model trained keeps a copy of the transformer as initialised for it, so training again
	// leaves the models trained before as they were.
	LObj::CPtr<KelpML::IModel> Train(const KelpML::IProblem& problem) override;

private:
	LObj::CPtr<IFeaturesTransformer> transformer;
	std::unique_ptr<KelpML::ITrainingModel> model;
};

} // namespace Image
