#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/OneVersusAll.h>

#include "LinearSolver.h"

#include <linear.h>

#include <vector>

namespace KelpML {

namespace {

void silent(const char*) {}

// liblinear prints its progress unless told once, before any training, where to.
void quietLiblinear()
{
	static const bool quiet = (set_print_string_function(silent), true);
	(void)quiet;
}

// The problem in liblinear's form, converted once: 1-based feature nodes, the bias node
// (index features + 1, value 1) and the terminator per row.
class CLiblinearProblem
{
public:
	CLiblinearProblem(const CSparseFloatMatrixDesc& matrix, int featureCount, std::vector<double> targets)
	    : targets(std::move(targets))
	{
		size_t total = 0;
		for (int i = 0; i < matrix.Height; i++) {
			total += matrix.PointerE[i] - matrix.PointerB[i] + 2;
		}
		nodes.resize(total);
		rows.resize(matrix.Height);
		feature_node* node = nodes.data();
		for (int i = 0; i < matrix.Height; i++) {
			rows[i] = node;
			const CFloatVectorDesc row = matrix.GetRow(i);
			for (int k = 0; k < row.Size; k++) {
				*node++ = {row.Indexes[k] + 1, row.Values[k]};
			}
			*node++ = {featureCount + 1, 1.0};
			*node++ = {-1, 0.0};
		}
		data.l = matrix.Height;
		data.n = featureCount + 1;
		data.y = this->targets.data();
		data.x = rows.data();
		data.bias = 1;
	}

	// The plane of the given label (for classification), weights then free term.
	std::vector<double> Train(int solver, double errorWeight, double tolerance, double label) const
	{
		parameter param{};
		param.solver_type = solver;
		param.eps = tolerance;
		param.C = errorWeight;
		param.p = 0;
		LOBJ_CHECK(check_parameter(&data, &param) == nullptr);
		quietLiblinear();
		model* trained = train(&data, &param);
		LOBJ_CHECK(trained != nullptr);
		int labelIndex = 0;
		if (!check_regression_model(trained)) {
			while (labelIndex < trained->nr_class && trained->label[labelIndex] != static_cast<int>(label)) {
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
	std::vector<feature_node> nodes;
	std::vector<feature_node*> rows;
	problem data{};
};

// The weight shared by every vector, or a negative value when they differ.
double commonWeight(int count, const std::vector<double>& weights)
{
	for (int i = 1; i < count; i++) {
		if (weights[i] != weights[0]) {
			return -1;
		}
	}
	return count > 0 ? weights[0] : 1;
}

CFloatVector planeWeights(const std::vector<double>& plane)
{
	CFloatVector weights(static_cast<int>(plane.size()) - 1);
	for (int j = 0; j < weights.Size(); j++) {
		weights[j] = static_cast<float>(plane[j]);
	}
	return weights;
}

// Trains a plane on ±1 or real targets, on liblinear where it has the task, else on our solver.
std::vector<double> trainPlane(const CLinear::CParams& params, const CSparseFloatMatrixDesc& matrix,
                               int featureCount, std::vector<double> targets,
                               const std::vector<double>& weights)
{
	const bool l1 = params.L1Coeff > 0;
	double errorWeight = params.ErrorWeight / (l1 ? params.L1Coeff : 1.f);
	if (params.NormalizeError && matrix.Height > 0) {
		errorWeight /= matrix.Height;
	}
	const double shared = commonWeight(matrix.Height, weights);
	const bool liblinearHasIt =
	    params.Function != EF_SmoothedHinge && !(params.Function == EF_L2_Regression && l1);
	if (shared > 0 && liblinearHasIt) {
		int solver = L2R_L2LOSS_SVC;
		double tolerance = 0.01;
		switch (params.Function) {
		case EF_SquaredHinge:
			solver = l1 ? L1R_L2LOSS_SVC : L2R_L2LOSS_SVC;
			break;
		case EF_LogReg:
			solver = l1 ? L1R_LR : L2R_LR;
			break;
		default:
			solver = L2R_L2LOSS_SVR;
			tolerance = 0.001;
			break;
		}
		const CLiblinearProblem converted(matrix, featureCount, std::move(targets));
		return converted.Train(solver, errorWeight * shared,
		                       params.Tolerance > 0 ? params.Tolerance : tolerance, 1);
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
	if (params.Tolerance > 0) {
		task.Tolerance = params.Tolerance;
	}
	return SolveLinear(task);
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
	const int classCount = problem.GetClassCount();
	LOBJ_CHECK(classCount >= 2);
	if (classCount > 2) {
		LOBJ_CHECK(params.MulticlassMode == MM_OneVsAll);
		COneVersusAll oneVersusAll(*this);
		oneVersusAll.SetLog(log);
		return oneVersusAll.Train(problem);
	}
	const int count = problem.GetVectorCount();
	std::vector<double> targets(count);
	std::vector<double> weights(count);
	int positives = 0;
	for (int i = 0; i < count; i++) {
		targets[i] = problem.GetClass(i) == 1 ? 1 : -1;
		weights[i] = problem.GetVectorWeight(i);
		positives += problem.GetClass(i) == 1 ? 1 : 0;
	}
	const int featureCount = problem.GetFeatureCount();
	if (positives == 0 || positives == count) {
		// One class only: every vector gets it.
		return new CLinearBinaryModel(CFloatVector(featureCount), positives > 0 ? 1 : -1,
		                              params.SigmoidCoefficients);
	}
	if (log != nullptr) {
		*log << "Linear: " << int32_t{count} << " vectors, " << int32_t{featureCount} << " features\r\n";
	}
	const std::vector<double> plane =
	    trainPlane(params, problem.GetMatrix(), featureCount, std::move(targets), weights);
	return new CLinearBinaryModel(planeWeights(plane), plane.back(), params.SigmoidCoefficients);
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
	const std::vector<double> plane =
	    trainPlane(params, problem.GetMatrix(), problem.GetFeatureCount(), std::move(targets), weights);
	return new CLinearRegressionModel(planeWeights(plane), plane.back());
}

} // namespace KelpML
