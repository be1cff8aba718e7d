#pragma once
// A trained classifier with an accept-or-reject decision at a required precision (model name
// "CalibratedClassifierModel"): classification is the inner model's, unchanged; ClassifyEx also asks
// the validation model whether the result holds at the precision.
//
// Archive form: the inner model's model record, then the validation model as an object record.

#include "DecisionRuleValidationModel.h"

#include <KelpML/Classic/Model.h>

namespace Image {

class CCalibratedClassifierModel : public KelpML::IModel
{
public:
	// Empty: to be loaded.
	CCalibratedClassifierModel() = default;
	CCalibratedClassifierModel(const KelpML::IModel* model,
	                           const IClassificationValidationlModel* validation);

	int GetClassCount() const override;
	using KelpML::IModel::Classify;
	bool Classify(const KelpML::CFloatVectorDesc& data, KelpML::CClassificationResult& result) const override;
	// The inner model's classification, and whether the decision rule of the precision in per cent
	// accepts it; false without a decision when the inner model cannot classify the vector.
	bool ClassifyEx(int precisionIndex, const KelpML::CSparseFloatVector& data,
	                KelpML::CClassificationResult& result) const;

	const KelpML::IModel* GetInnerModel() const { return model.Ptr(); }
	const IClassificationValidationlModel* GetValidationModel() const { return validation.Ptr(); }

	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CPtr<const KelpML::IModel> model;
	LObj::CPtr<const IClassificationValidationlModel> validation;
};

} // namespace Image
