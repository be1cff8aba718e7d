#pragma once
// Support-vector trainers over a grid of error weights and gammas.

#include "CrossValidationModels.h"

#include <SpaceIterators.h>

#include <KelpML/Classic/Svm.h>

namespace Image {

class CBinarySvmCVModels : public ICrossValidationModels
{
public:
	CBinarySvmCVModels(const KelpML::CSvm::CParams& params, const CLogSpaceIterator<double>& gammas,
	                   const CLogSpaceIterator<double>& errorWeights);

	// A trainer over the parameters as given.
	KelpML::ITrainingModel* GetDefaultModel() const override;
	// For each error weight, each gamma; a trace line per trainer.
	void GetGridSearchModels(LObj::CPointerArray<KelpML::ITrainingModel>& models) const override;
	bool IsTraningModelBinary() const override { return true; }

private:
	KelpML::CSvm::CParams params;
	// Walked by every grid request.
	mutable CLogSpaceIterator<double> gammas;
	mutable CLogSpaceIterator<double> errorWeights;
};

} // namespace Image
