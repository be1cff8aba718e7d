/*
 * Trains the linear and support-vector models: a constructor fixes the library's parameters, and
 * TrainModel builds a two-class trainer from them, gives it the log of VerboseLog and passes it to
 * TrainOneVersusAll, which returns the model. The two-class trainer lives only for that call, so
 * the parameters are what carries over to the next one.
 */
#include "ExperimentalClassifiersTrainers.h"

#include <LObj/System.h>

namespace Image::IDReader {

namespace {

KelpML::CLinear::CParams linearParams()
{
	KelpML::CLinear::CParams params;
	params.Function = KelpML::EF_SquaredHinge;
	params.MaxIterations = 1000;
	params.ErrorWeight = 1.0;
	params.SigmoidCoefficients = {0, 0};
	params.Tolerance = -1.0;
	params.NormalizeError = false;
	params.L1Coeff = 0;
	// Taken from the machine, unlike the other parameters; the support-vector trainer below stays
	// on one thread.
	params.ThreadCount = LObj::GetLogicalProcessorsCount();
	params.MulticlassMode = KelpML::MM_OneVsAll;
	return params;
}

KelpML::CSvm::CParams svmParams()
{
	KelpML::CSvm::CParams params;
	params.KernelType = KelpML::KT_Linear;
	params.ErrorWeight = 1.0;
	params.MaxIterations = 10000;
	// Degree, Gamma and Coeff0 have no effect on a linear kernel, which is the plain dot product;
	// they would matter only with another KernelType.
	params.Degree = 1;
	params.Gamma = 1.0;
	params.Coeff0 = 1.0;
	params.Tolerance = 0.1;
	params.DoShrinking = true;
	params.ThreadCount = 1;
	params.MulticlassMode = KelpML::MM_OneVsAll;
	return params;
}

} // namespace

CLinearClassifierTrainer::CLinearClassifierTrainer(const CClassifierConfiguration& configuration,
                                                   const CClassifierTrainingData& data)
    : CMLClassifierTrainer(configuration, data), params(linearParams())
{
}

LObj::CPtr<KelpML::IModel> CLinearClassifierTrainer::TrainModel(const KelpML::IProblem* problem)
{
	KelpML::CLinear linear(params);
	linear.SetLog(VerboseLog());
	return TrainOneVersusAll(problem, linear);
}

CSVMClassifierTrainer::CSVMClassifierTrainer(const CClassifierConfiguration& configuration,
                                             const CClassifierTrainingData& data)
    : CMLClassifierTrainer(configuration, data), params(svmParams())
{
}

LObj::CPtr<KelpML::IModel> CSVMClassifierTrainer::TrainModel(const KelpML::IProblem* problem)
{
	KelpML::CSvm svm(params);
	svm.SetLog(VerboseLog());
	return TrainOneVersusAll(problem, svm);
}

} // namespace Image::IDReader
