/*
 * Trains linear classifiers and regressions, choosing between liblinear and the solver behind
 * SolveLinear. A training call checks its parameters, builds one trainer around the problem's rows
 * and hands it a target list per plane; the trainer keeps the converted rows between calls. Planes
 * come back from both paths as feature weights followed by the free term, and that shared layout
 * lets the models be built in one way.
 */
#include <KelpML/Classic/Linear.h>

#include "LinearSolver.h"
#include "OneVersusRest.h"

#include <linear.h>

#include <memory>
#include <vector>

namespace KelpML {

namespace {

void silent(const char*) {}

// liblinear prints its progress unless told once, before any training, where to.
void quietLiblinear()
{
	// A static initialiser runs once per process, even when threads train at the same time.
	static const bool quiet = (set_print_string_function(silent), true);
	(void)quiet;
}

// The problem in liblinear's form, converted once: 1-based feature nodes, the bias node
// (index features + 1, value 1) and the terminator per row.
class CLiblinearProblem
{
public:
	CLiblinearProblem(const CSparseFloatMatrixDesc& matrix, int featureCount)
	    : targets(matrix.Height), rows(matrix, 1, feature_node{featureCount + 1, 1.0})
	{
		data.l = matrix.Height;
		// liblinear counts the bias as a feature, so three features give n = 4. data keeps raw
		// pointers into targets and rows, which must stay in place as long as it is used.
		data.n = featureCount + 1;
		data.y = targets.data();
		data.x = rows.Rows();
		data.bias = 1;
	}

	// The plane for the targets (of class +1 when classifying), weights then free term.
	std::vector<double> Train(const std::vector<double>& newTargets, int solver, double errorWeight,
	                          double tolerance)
	{
		// Copied in place, because data.y points at this buffer.
		std::copy(newTargets.begin(), newTargets.end(), targets.begin());
		parameter param{};
		param.solver_type = solver;
		param.eps = tolerance;
		param.C = errorWeight;
		// With no insensitive zone, L2-loss regression is plain squared error; the classification
		// solvers ignore p.
		param.p = 0;
		LOBJ_CHECK(check_parameter(&data, &param) == nullptr);
		quietLiblinear();
		model* trained = train(&data, &param);
		LOBJ_CHECK(trained != nullptr);
		// liblinear puts the labels in its own order, so the position of +1 is looked up; reading
		// coefficients for it fixes the plane's sign with class +1 on the positive side. A
		// regression has no labels and ignores the index.
		int labelIndex = 0;
		if (!check_regression_model(trained)) {
			while (labelIndex < trained->nr_class && trained->label[labelIndex] != 1) {
				labelIndex++;
			}
		}
		std::vector<double> plane(data.n);
		for (int j = 0; j < data.n - 1; j++) {
			plane[j] = get_decfun_coef(trained, j + 1, labelIndex);
		}
		plane.back() = get_decfun_bias(trained, labelIndex);
		free_and_destroy_model(&trained);
		return plane;
	}

private:
	std::vector<double> targets;
	CNodeRows<feature_node> rows;
	problem data{};
};

// Trains planes on one problem's rows for any number of target lists: on liblinear where it has
// the task (the rows converted once, on the first training), else on our solver.
class CPlaneTrainer
{
public:
	CPlaneTrainer(const CLinear::CParams& params, const CSparseFloatMatrixDesc& matrix, int featureCount,
	              std::vector<double> weights)
	    : params(params), matrix(matrix), featureCount(featureCount), weights(std::move(weights))
	{
		const bool l1 = params.L1Coeff > 0;
		// Dividing the objective by L1Coeff leaves its minimum in place and the L1 term with
		// factor 1: ErrorWeight 1 and L1Coeff 0.5 give 2, or 0.02 when normalised over 100
		// vectors.
		errorWeight = params.ErrorWeight / (l1 ? params.L1Coeff : 1.f);
		if (params.NormalizeError && matrix.Height > 0) {
			errorWeight /= matrix.Height;
		}
		// Read through the member function, because the parameter `weights` hides the member here
		// and has been moved from.
		const double shared = commonWeight();
		// liblinear gets no weight per vector, so it is used when all share one positive weight,
		// which is folded into the error weight below. Smoothed hinge and L1-regularised
		// regression go to SolveLinear.
		onLiblinear =
		    shared > 0 && params.Function != EF_SmoothedHinge && !(params.Function == EF_L2_Regression && l1);
		if (onLiblinear) {
			errorWeight *= shared;
		}
	}

	std::vector<double> Train(const std::vector<double>& targets)
	{
		const bool l1 = params.L1Coeff > 0;
		if (onLiblinear) {
			int solver = L2R_L2LOSS_SVR;
			double tolerance = 0.001;
			if (params.Function == EF_SquaredHinge) {
				solver = l1 ? L1R_L2LOSS_SVC : L2R_L2LOSS_SVC;
				tolerance = 0.01;
			} else if (params.Function == EF_LogReg) {
				solver = l1 ? L1R_LR : L2R_LR;
				tolerance = 0.01;
			}
			if (converted == nullptr) {
				converted = std::make_unique<CLiblinearProblem>(matrix, featureCount);
			}
			return converted->Train(targets, solver, errorWeight,
			                        params.Tolerance > 0 ? params.Tolerance : tolerance);
		}
		CLinearSolverTask task;
		task.Matrix = matrix;
		task.FeatureCount = featureCount;
		task.Targets = targets.data();
		task.Weights = weights.data();
		task.Function = params.Function;
		task.ErrorWeight = errorWeight;
		task.L1 = l1;
		task.MaxIterations = params.MaxIterations;
		// Otherwise the task keeps its own default.
		if (params.Tolerance > 0) {
			task.Tolerance = params.Tolerance;
		}
		return SolveLinear(task);
	}

private:
	const CLinear::CParams& params;
	CSparseFloatMatrixDesc matrix;
	int featureCount;
	std::vector<double> weights;
	double errorWeight = 1;
	bool onLiblinear = false;
	std::unique_ptr<CLiblinearProblem> converted;

	// The weight shared by every vector, or a negative value when they differ.
	double commonWeight() const
	{
		for (size_t i = 1; i < weights.size(); i++) {
			if (weights[i] != weights[0]) {
				return -1;
			}
		}
		return weights.empty() ? 1 : weights[0];
	}
};

// Drops the last element, the free term, which callers pass on separately.
CFloatVector planeWeights(const std::vector<double>& plane)
{
	CFloatVector weights(static_cast<int>(plane.size()) - 1);
	for (int j = 0; j < weights.Size(); j++) {
		weights[j] = static_cast<float>(plane[j]);
	}
	return weights;
}

std::vector<double> weightsOf(const IProblem& problem)
{
	std::vector<double> weights(problem.GetVectorCount());
	for (int i = 0; i < problem.GetVectorCount(); i++) {
		weights[i] = problem.GetVectorWeight(i);
	}
	return weights;
}

} // namespace

void CLinear::checkParams() const
{
	LOBJ_CHECK(params.Function >= EF_SquaredHinge && params.Function <= EF_L2_Regression);
	LOBJ_CHECK(params.ErrorWeight > 0 && params.L1Coeff >= 0 && params.MaxIterations >= 1);
}

LObj::CPtr<IModel> CLinear::Train(const IProblem& problem)
{
	checkParams();
	LOBJ_CHECK(params.Function != EF_L2_Regression);
	// Starting at class 1 trains a single model on a two-class problem, with class 1 as its
	// positive side.
	return TrainTwoOrOneVersusAll(*this, problem, params.MulticlassMode, log,
	                              [&] { return trainClasses(problem, 1, nullptr)[0]; });
}

LObj::CArray<LObj::CPtr<IModel>> CLinear::TrainEachClass(const IProblem& problem, LObj::CTextStream* classLog)
{
	// Starting at class 0 puts the model of class i at position i.
	return trainClasses(problem, 0, classLog);
}

LObj::CArray<LObj::CPtr<IModel>> CLinear::trainClasses(const IProblem& problem, int firstClass,
                                                       LObj::CTextStream* classLog)
{
	checkParams();
	LOBJ_CHECK(params.Function != EF_L2_Regression);
	const int count = problem.GetVectorCount();
	const int featureCount = problem.GetFeatureCount();
	CPlaneTrainer trainer(params, problem.GetMatrix(), featureCount, weightsOf(problem));
	LObj::CArray<LObj::CPtr<IModel>> models;
	std::vector<double> targets(count);
	for (int classIndex = firstClass; classIndex < problem.GetClassCount(); classIndex++) {
		if (classLog != nullptr) {
			*classLog << "One versus all: class " << int32_t{classIndex} << "\r\n";
		}
		const int positives = SetOneVersusRestTargets(problem, classIndex, targets);
		// Targets of one kind leave nothing to separate. Zero weights make the free term the whole
		// score, 1 or -1 for any vector.
		if (positives == 0 || positives == count) {
			// One class only: every vector gets it.
			models.Add(new CLinearBinaryModel(CFloatVector(featureCount), positives > 0 ? 1 : -1,
			                                  params.SigmoidCoefficients));
			continue;
		}
		if (log != nullptr) {
			*log << "Linear: " << int32_t{count} << " vectors, " << int32_t{featureCount} << " features\r\n";
		}
		const std::vector<double> plane = trainer.Train(targets);
		models.Add(new CLinearBinaryModel(planeWeights(plane), plane.back(), params.SigmoidCoefficients));
	}
	return models;
}

LObj::CPtr<IRegressionModel> CLinear::TrainRegression(const IRegressionProblem& problem)
{
	checkParams();
	LOBJ_CHECK(params.Function == EF_L2_Regression);
	const int count = problem.GetVectorCount();
	std::vector<double> targets(count);
	std::vector<double> weights(count);
	for (int i = 0; i < count; i++) {
		targets[i] = problem.GetValue(i);
		weights[i] = problem.GetVectorWeight(i);
	}
	CPlaneTrainer trainer(params, problem.GetMatrix(), problem.GetFeatureCount(), std::move(weights));
	const std::vector<double> plane = trainer.Train(targets);
	return new CLinearRegressionModel(planeWeights(plane), plane.back());
}

} // namespace KelpML
