#pragma once
// Trainers of the classic learners: each turns a problem into a trained model. Trainers are plain
// objects owned by their users; the models they return are shared.

#include <KelpML/Classic/Model.h>
#include <KelpML/Classic/Problem.h>

namespace LObj {
class CTextStream;
}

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

// A two-class trainer that trains a model for every class against the rest in one go, converting
// the problem once; the one-versus-all trainer uses it when its inner trainer offers it.
class IOneVersusAllTraining
{
public:
	virtual ~IOneVersusAllTraining() = default;
	// One model per class, in class order, each telling its class (class 1) from the rest (class 0);
	// a line per class to the log when there is one.
	virtual LObj::CArray<LObj::CPtr<IModel>> TrainEachClass(const IProblem& problem,
	                                                        LObj::CTextStream* log) = 0;
};

class IRegressionTrainingModel
{
public:
	virtual ~IRegressionTrainingModel() = default;
	virtual LObj::CPtr<IRegressionModel> TrainRegression(const IRegressionProblem& problem) = 0;
};

} // namespace KelpML
