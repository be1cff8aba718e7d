#pragma once
// Linear trainers over a grid of loss functions, error weights and L1 coefficients (each error
// weight also once with the L2 regulariser).

#include "CrossValidationModels.h"

#include <SpaceIterators.h>

#include <KelpML/Classic/Linear.h>

namespace Image {

// The names of the loss functions in the traces: 0 "SquaredHinge", 1 "LogisticRegression",
// 2 "SmoothedHinge", 3 "L2LossForRegression".
extern const char* const imageClassifierEnumTable[4];

class CBinaryLinearClassifierCVModels : public ICrossValidationModels
{
public:
	CBinaryLinearClassifierCVModels(const KelpML::CLinear::CParams& params,
	                                const CLogSpaceIterator<double>& errorWeights,
	                                const CLogSpaceIterator<float>& l1Coefficients,
	                                const LObj::CArray<KelpML::TErrorFunction>& losses);

	KelpML::ITrainingModel* GetDefaultModel() const override;
	// For each loss, each error weight: each L1 coefficient, then L1 0 (the L2 regulariser); a
	// trace line per trainer.
	void GetGridSearchModels(LObj::CPointerArray<KelpML::ITrainingModel>& models) const override;
	bool IsTraningModelBinary() const override { return true; }

private:
	KelpML::CLinear::CParams params;
	mutable CLogSpaceIterator<double> errorWeights;
	mutable CLogSpaceIterator<float> l1Coefficients;
	LObj::CArray<KelpML::TErrorFunction> losses;
};

} // namespace Image
