/*
 * Trains and runs a classifier on transformed features. Training resets the shared transformer,
 * lets it learn from the problem, trains the inner trainer on the transformed problem, and joins
 * the result to a copy of the transformer. Classification then takes the same path for one vector:
 * transformer first, inner model second, so the inner model meets features made as they were in
 * training.
 */
#include "FeaturesTransformingModel.h"

#include <KelpML/Classic/LegacyModel.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/OneVersusAll.h>

#include <LObj/Registry.h>

#include <typeinfo>

namespace Image {

namespace {

// A copy of the transformer made through its archive form; a class without a registered name (the
// identity) learns nothing that a later Initialize could change, so it is shared.
LObj::CPtr<IFeaturesTransformer> copyOf(IFeaturesTransformer& transformer)
{
	// The argument is a reference to the object, so typeid gives its concrete class and the lookup
	// is not made for the interface.
	if (LObj::GetRegisteredObjectName(typeid(transformer)).IsEmpty()) {
		return &transformer;
	}
	return LObj::DuplicateObjectOf<IFeaturesTransformer>(&transformer);
}

} // namespace

CFeaturesTransformingModel::CFeaturesTransformingModel(KelpML::IModel* model,
                                                       IFeaturesTransformer* transformer)
    : model(model), transformer(transformer)
{
	LOBJ_CHECK(model != nullptr && transformer != nullptr);
}

bool CFeaturesTransformingModel::Classify(const KelpML::CFloatVectorDesc& data,
                                          KelpML::CClassificationResult& result) const
{
	// Dense and sparse rows are both brought to a sparse vector, the form that the transformer
	// takes.
	const KelpML::CSparseFloatVector vector = data.IsDense()
	                                              ? KelpML::CFloatVector(data, data.Size).SparseVector()
	                                              : FeaturesTransformerTools::SparseVectorOf(data);
	return model->Classify(transformer->Transform(vector), result);
}

void CFeaturesTransformingModel::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		LOBJ_CHECK(model != nullptr && transformer != nullptr);
	}
	// The version changes only how the inner model is read; the transformer's record follows it in
	// both cases.
	if (version == 0) {
		model = LObj::CheckedCast<KelpML::IModel>(KelpML::LoadLegacyModel(archive));
	} else {
		KelpML::SerializeModel(archive, model);
	}
	archive.SerializeObject(transformer);
	if (archive.IsLoading()) {
		// The other methods use both pointers unchecked, so a null object must be refused while
		// loading.
		FeaturesTransformerTools::CheckArchive(archive, model != nullptr && transformer != nullptr);
	}
}

CFeaturesTransformingTraniningModel::CFeaturesTransformingTraniningModel(IFeaturesTransformer* transformer,
                                                                         KelpML::ITrainingModel* model)
    : transformer(transformer), model(model)
{
	LOBJ_CHECK(transformer != nullptr && model != nullptr);
}

LObj::CPtr<KelpML::IModel> CFeaturesTransformingTraniningModel::Train(const KelpML::IProblem& problem)
{
	// Initialize refuses a transformer that is already initialised, so a second training has to
	// reset it first.
	if (transformer->IsInitialized()) {
		transformer->Deinitialize();
	}
	transformer->Initialize(&problem);
	KelpML::COneVersusAll oneVersusAll(*model);
	const LObj::CPtr<const KelpML::IProblem> transformed = transformer->Transform(&problem);
	const LObj::CPtr<KelpML::IModel> trained = oneVersusAll.Train(*transformed);
	// Copied only now, when the transformer holds what it learned from this problem.
	return new CFeaturesTransformingModel(trained.Ptr(), copyOf(*transformer).Ptr());
}

} // namespace Image
