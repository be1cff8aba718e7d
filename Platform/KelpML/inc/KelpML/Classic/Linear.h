#pragma once
// The linear trainer: a plane found by minimising the regulariser plus the error weight times the
// weighted loss of every vector. Squared hinge and logistic regression (either regulariser) and L2
// regression with L2 run on liblinear; the smoothed hinge, L2 regression with L1 and problems whose
// vector weights differ run on our own accelerated proximal-gradient solver with the same objective.
// Class 1 is the positive side; the free term is a feature of value 1, regularised like the others
// (as liblinear does it).

#include <KelpML/Classic/LinearModels.h>
#include <KelpML/Classic/TrainingModel.h>

#include <LObj/TextStream.h>

namespace KelpML {

enum TErrorFunction
{
	EF_SquaredHinge = 0,  // max(0, 1 - y·d)²
	EF_LogReg = 1,        // log(1 + exp(-y·d))
	EF_SmoothedHinge = 2, // 0 from y·d = 1 up, (1 - y·d)² / 2 between 0 and 1, 1/2 - y·d below 0
	EF_L2_Regression = 3, // (d - value)², regression only
};

class CLinear : public ITrainingModel, public IRegressionTrainingModel, public IOneVersusAllTraining
{
public:
	struct CParams
	{
		TErrorFunction Function = EF_SquaredHinge;
		// Our own solver's limit; liblinear keeps its own (1000 Newton steps).
		int MaxIterations = 1000;
		// The error weight C; above 0.
		double ErrorWeight = 1;
		// The trained models' probabilities (none set: the logistic function of the distance).
		CSigmoid SigmoidCoefficients;
		// The stopping tolerance; 0 or below for the solver's default (liblinear: 0.01, for L2
		// regression 0.001; ours: 0.0001 of the relative step).
		double Tolerance = -1;
		// Divides the error weight by the number of vectors.
		bool NormalizeError = false;
		// Above 0: the L1 regulariser, its weight relative to the error (C becomes C / L1Coeff);
		// 0: the L2 regulariser ‖w‖² / 2.
		float L1Coeff = 0;
		// Accepted; training runs on the caller's thread.
		int ThreadCount = 1;
		TMulticlassMode MulticlassMode = MM_OneVsAll;
	};

	explicit CLinear(const CParams& params) : params(params) {}

	void SetLog(LObj::CTextStream* newLog) { log = newLog; }

	// Two classes: a CLinearBinaryModel; more, with one-versus-all: a COneVersusAllModel of them.
	// L2 regression, fewer than two classes, more classes in another mode or parameters out of
	// range are the internal error.
	LObj::CPtr<IModel> Train(const IProblem& problem) override;
	// L2 regression only: a CLinearRegressionModel.
	LObj::CPtr<IRegressionModel> TrainRegression(const IRegressionProblem& problem) override;
	// CLinearBinaryModels.
	LObj::CArray<LObj::CPtr<IModel>> TrainEachClass(const IProblem& problem,
	                                                LObj::CTextStream* classLog) override;

private:
	CParams params;
	LObj::CTextStream* log = nullptr;

	void checkParams() const;
	LObj::CArray<LObj::CPtr<IModel>> trainClasses(const IProblem& problem, int firstClass,
	                                              LObj::CTextStream* classLog);
};

} // namespace KelpML
