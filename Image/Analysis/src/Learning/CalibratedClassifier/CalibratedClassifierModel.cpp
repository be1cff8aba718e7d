/*
 * Forwards classification to an inner model and, in ClassifyEx, hands the result to a validation
 * model that accepts or rejects it. A default-constructed object has neither part until Serialize
 * loads them.
 */
#include "CalibratedClassifierModel.h"

#include <KelpML/Classic/ModelRegistry.h>

namespace Image {

KELPML_REGISTER_MODEL(CCalibratedClassifierModel, "CalibratedClassifierModel");

CCalibratedClassifierModel::CCalibratedClassifierModel(const KelpML::IModel* model,
                                                       const IClassificationValidationlModel* validation)
    : model(model), validation(validation)
{
}

int CCalibratedClassifierModel::GetClassCount() const
{
	LOBJ_CHECK(model != nullptr);
	return model->GetClassCount();
}

bool CCalibratedClassifierModel::Classify(const KelpML::CFloatVectorDesc& data,
                                          KelpML::CClassificationResult& result) const
{
	LOBJ_CHECK(model != nullptr);
	return model->Classify(data, result);
}

bool CCalibratedClassifierModel::ClassifyEx(int precisionIndex, const KelpML::CSparseFloatVector& data,
                                            KelpML::CClassificationResult& result) const
{
	LOBJ_CHECK(model != nullptr);
	// The caller's result is filled before the decision, and false can mean either a failed
	// classification or a rejection.
	if (!model->Classify(data, result)) {
		return false;
	}
	LOBJ_CHECK(validation != nullptr);
	return validation->ClassifyEx(result, precisionIndex);
}

void CCalibratedClassifierModel::Serialize(LObj::CArchive& archive)
{
	// The records hold non-const objects; nothing here changes them.
	LObj::CPtr<KelpML::IModel> inner(const_cast<KelpML::IModel*>(model.Ptr()));
	LObj::CPtr<IClassificationValidationlModel> rules(
	    const_cast<IClassificationValidationlModel*>(validation.Ptr()));
	KelpML::SerializeModel(archive, inner);
	archive.SerializeObject(rules);
	// When loading, the members take over the new objects after both records have been read; when
	// storing, the same objects are put back.
	model = inner;
	validation = rules;
}

} // namespace Image
