#pragma once
// The classification tasks of the module's image classifiers and their candidate trainers:
//   0 (and 3): RBF support vectors, default error weight 10 and gamma 0.0001;
//   1: linear support vectors behind chi-square and RBF-sampler pipes;
//   2: RBF support vectors, default error weight 100 and gamma 0.01.
// The search settings give the grids: logarithmic from SearchStart, SearchCount values, each
// SearchFactor times the one before.

#include "CrossValidationModels.h"

namespace Image {

using TCrossValidationTaskType = int;

struct CTasksModelsGenerator
{
	int IterationLimit = 0;
	// The support-vector free coefficient; also the gamma of the linear kernel.
	double FreeCoefficient = 0;
	int Degree = 0;
	double SearchStart = 0;
	double SearchFactor = 0;
	int SearchCount = 0;
	double Tolerance = 0;

	// The candidates of the task; null for a task outside 0 … 3.
	LObj::CPtr<ICrossValidationModels> GenerateParams(TCrossValidationTaskType task) const;

	LObj::CPtr<ICrossValidationModels> createFastConvNetFeaturesRbfSvmClassifier() const;
	LObj::CPtr<ICrossValidationModels> createFastConvNetFeaturesLinearSvmClassier() const;
	LObj::CPtr<ICrossValidationModels> createScansResNet18FeaturesRbfSvm() const;
	// The same set as the first.
	LObj::CPtr<ICrossValidationModels> createResNet50FeaturesLinearClassifier() const;
	// Logistic regression over error weights and L1 coefficients; no task uses it.
	LObj::CPtr<ICrossValidationModels> createFastConvNetFeaturesLinearClassifier() const;

private:
	LObj::CPtr<ICrossValidationModels> rbfSvm(double errorWeight, double gamma) const;
};

} // namespace Image
