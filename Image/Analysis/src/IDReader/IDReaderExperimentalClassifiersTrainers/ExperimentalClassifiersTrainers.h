#pragma once
// The linear and the support-vector trainers of the machine-learned classifier (kinds 2 and 3): each
// a one-versus-all wrapper around the learning library's two-class trainer with fixed parameters,
// cross-validated for the report before it trains on the whole problem.

#include <MLClassifierTrainer.h>

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/Svm.h>

namespace Image::IDReader {

class CLinearClassifierTrainer : public CMLClassifierTrainer
{
public:
	CLinearClassifierTrainer(const CClassifierConfiguration& configuration,
	                         const CClassifierTrainingData& data);

	// A one-versus-all model of linear two-class models (squared hinge, C 1, L2).
	LObj::CPtr<KelpML::IModel> TrainModel(const KelpML::IProblem* problem) override;

	const KelpML::CLinear::CParams& GetParams() const { return params; }

private:
	KelpML::CLinear::CParams params;
};

class CSVMClassifierTrainer : public CMLClassifierTrainer
{
public:
	CSVMClassifierTrainer(const CClassifierConfiguration& configuration, const CClassifierTrainingData& data);

	// A one-versus-all model of linear-kernel support-vector models (C 1, tolerance 0.1).
	LObj::CPtr<KelpML::IModel> TrainModel(const KelpML::IProblem* problem) override;

	const KelpML::CSvm::CParams& GetParams() const { return params; }

private:
	KelpML::CSvm::CParams params;
};

} // namespace Image::IDReader
