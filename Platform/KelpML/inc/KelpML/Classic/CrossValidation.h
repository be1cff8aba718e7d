#pragma once
// Cross-validation: the problem split into parts, a model trained on all parts but one and scored on
// that one, for every part.

#include <KelpML/Classic/TrainingModel.h>

namespace KelpML {

// A score of the results of classifying every vector of the problem (results[i] for vector i).
using TScore = double (*)(const LObj::CArray<CClassificationResult>& results, const IProblem* problem);

// The weighted share of the vectors whose preferred class is their class; the result count must
// be the problem's vector count. 0 for a problem without weight.
double AccuracyScore(const LObj::CArray<CClassificationResult>& results, const IProblem* problem);

struct CCrossValidationResult
{
	// One per part: the model trained without the part, and the score of its results on the part.
	LObj::CArray<LObj::CPtr<IModel>> Models;
	LObj::CArray<double> Success;
	// One per vector of the problem, in its order: the result of the model that did not see it, and
	// that model's part.
	LObj::CArray<CClassificationResult> Results;
	LObj::CArray<int> ModelIndex;

	// The mean of the parts' scores (0 with no part).
	double MeanSuccess() const;
};

class CCrossValidation
{
public:
	// Neither is owned; both must outlive the cross-validation.
	CCrossValidation(ITrainingModel& trainingModel, const IProblem* problem);

	// Without stratification vector i goes to part i mod partsCount; with it the vectors are taken
	// class by class (in index order within a class) and dealt to the parts in turn, so every part
	// gets its share of each class. partsCount must lie in [2, vector count]; a model that cannot
	// classify a vector is the internal error.
	void Execute(int partsCount, TScore score, CCrossValidationResult& results, bool stratified);

private:
	ITrainingModel& trainingModel;
	const IProblem* problem;
};

} // namespace KelpML
