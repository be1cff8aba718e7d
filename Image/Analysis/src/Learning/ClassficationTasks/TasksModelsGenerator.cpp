/*
 * Turns a task number into a new set of candidate trainers. The RBF tasks differ only in the two
 * defaults that they hand to rbfSvm, while the linear task wraps its support vectors in feature
 * pipes. The public settings start at zero and are read when a set is created, so they must be
 * filled in before the call.
 */
#include "TasksModelsGenerator.h"

#include "BinaryLinearClassifierCVModels.h"
#include "BinarySvmCVModels.h"
#include "FeaturesSelectionCVModels.h"

namespace Image {

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::GenerateParams(TCrossValidationTaskType task) const
{
	switch (task) {
	case 0:
	case 3:
		return createFastConvNetFeaturesRbfSvmClassifier();
	case 1:
		return createFastConvNetFeaturesLinearSvmClassier();
	case 2:
		return createScansResNet18FeaturesRbfSvm();
	// Callers have to test for null before they use the set.
	default:
		return nullptr;
	}
}

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::createFastConvNetFeaturesRbfSvmClassifier() const
{
	return rbfSvm(10, 0.0001);
}

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::createScansResNet18FeaturesRbfSvm() const
{
	return rbfSvm(100, 0.01);
}

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::createResNet50FeaturesLinearClassifier() const
{
	return createFastConvNetFeaturesRbfSvmClassifier();
}

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::createFastConvNetFeaturesLinearSvmClassier() const
{
	// The values are positional: the fifth is the gamma and the sixth the free coefficient, as in
	// rbfSvm.
	const KelpML::CSvm::CParams params{
	    KelpML::KT_Linear, 10,        IterationLimit, Degree, FreeCoefficient,
	    FreeCoefficient,   Tolerance, true,           1,      KelpML::MM_OneVsAll};
	// The gamma grid has a count of 1, so the search varies the error weight alone.
	const LObj::CPtr<ICrossValidationModels> svm(
	    new CBinarySvmCVModels(params, CLogSpaceIterator<double>(FreeCoefficient, 0, 1),
	                           CLogSpaceIterator<double>(0.0001, SearchFactor, 9)));
	const CLinearSpaceIterator<float> quantiles(0.1f, 0.25f, 4);
	// Strategy 2 runs both pipe grids. The two quantile loops get the same values and each keeps
	// its own copy of the iterator.
	return new CFeaturesSelectionCVModels(svm.Ptr(), 2, 0.001f, quantiles, quantiles);
}

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::createFastConvNetFeaturesLinearClassifier() const
{
	const KelpML::CLinear::CParams params{KelpML::EF_LogReg,  1000, 0.1, {0.0, 0.0}, -1, false, 0.1f, 1,
	                                      KelpML::MM_OneVsAll};
	// The loss, error weight and L1 coefficient in params count only for the default trainer, as
	// the grid overwrites all three.
	return new CBinaryLinearClassifierCVModels(
	    params, CLogSpaceIterator<double>(0.001, SearchFactor, 4),
	    CLogSpaceIterator<float>(0.001f, static_cast<float>(SearchFactor), 4), {KelpML::EF_LogReg});
}

LObj::CPtr<ICrossValidationModels> CTasksModelsGenerator::rbfSvm(double errorWeight, double gamma) const
{
	const KelpML::CSvm::CParams params{
	    KelpML::KT_RBF,  errorWeight, IterationLimit, Degree, gamma,
	    FreeCoefficient, Tolerance,   true,           1,      KelpML::MM_OneVsAll};
	// One grid serves error weights and gammas, so SearchCount 5 gives 25 trainers. The two
	// arguments of this method reach only the default trainer.
	const CLogSpaceIterator<double> grid(SearchStart, SearchFactor, SearchCount);
	return new CBinarySvmCVModels(params, grid, grid);
}

} // namespace Image
