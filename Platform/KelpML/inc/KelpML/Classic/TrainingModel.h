#pragma once
// Trainers of the classic learners: each turns a problem into a trained model. Trainers are plain
// objects owned by their users; the models they return are shared.

#include <KelpML/Classic/Model.h>
#include <KelpML/Classic/Problem.h>

namespace KelpML {

// How a two-class trainer meets a problem of more classes.
enum TMulticlassMode
{
	MM_SingleClassifier = 0, // two classes only
	MM_OneVsAll = 1,         // one model per class against the rest (a COneVersusAllModel)
	MM_OneVsOne = 2,         // not offered: more than two classes are the internal error
};

class ITrainingModel
{
public:
	virtual ~ITrainingModel() = default;
	virtual LObj::CPtr<IModel> Train(const IProblem& problem) = 0;
};

class IRegressionTrainingModel
{
public:
	virtual ~IRegressionTrainingModel() = default;
	virtual LObj::CPtr<IRegressionModel> TrainRegression(const IRegressionProblem& problem) = 0;
};

} // namespace KelpML
