/*
 * Minimizes a weighted sum of losses plus a regularizer by repeated gradient steps with momentum.
 * CObjective computes the differentiable part and its gradient; SolveLinear steps from an
 * extrapolated point y, shrinks the result when the regularizer is L1, and stops once the weights
 * barely move. The bias is the last element of each weight vector and is regularized like the
 * others.
 */
#include "LinearSolver.h"

#include <cmath>

namespace KelpML {

namespace {

struct CLossAt
{
	double Value;
	double Derivative; // by the decision
};

CLossAt loss(TErrorFunction function, double target, double decision)
{
	const double margin = target * decision;
	switch (function) {
	case EF_SquaredHinge: {
		const double gap = std::max(0.0, 1 - margin);
		return {gap * gap, -2 * target * gap};
	}
	case EF_LogReg: {
		// log(1 + exp(-m)) without overflow.
		const double value =
		    margin > 0 ? std::log1p(std::exp(-margin)) : -margin + std::log1p(std::exp(margin));
		// For a large margin exp overflows to infinity and the quotient becomes 0, which is the
		// right limit.
		return {value, -target / (1 + std::exp(margin))};
	}
	case EF_SmoothedHinge:
		if (margin >= 1) {
			return {0, 0};
		}
		if (margin <= 0) {
			return {0.5 - margin, -target};
		}
		// The quadratic piece meets its neighbours smoothly: at margin 0 it gives 0.5 and slope
		// -target, at margin 1 it gives 0 and slope 0.
		return {0.5 * (1 - margin) * (1 - margin), -target * (1 - margin)};
	case EF_L2_Regression:
		return {(decision - target) * (decision - target), 2 * (decision - target)};
	}
	LOBJ_CHECK(false);
	return {};
}

class CObjective
{
public:
	explicit CObjective(const CLinearSolverTask& task) : task(task) {}

	// The smooth part at w, and its gradient when asked.
	double Smooth(const std::vector<double>& w, std::vector<double>* gradient) const
	{
		const int bias = task.FeatureCount;
		double value = 0;
		if (gradient != nullptr) {
			gradient->assign(w.size(), 0.0);
		}
		for (int i = 0; i < task.Matrix.Height; i++) {
			const CFloatVectorDesc row = task.Matrix.GetRow(i);
			double decision = w[bias];
			for (int k = 0; k < row.Size; k++) {
				decision += w[row.Indexes[k]] * row.Values[k];
			}
			const double scale = task.ErrorWeight * task.Weights[i];
			const CLossAt at = loss(task.Function, task.Targets[i], decision);
			value += scale * at.Value;
			// A row with zero derivative, such as one beyond the hinge's margin, would add
			// nothing, so its second pass is skipped.
			if (gradient != nullptr && at.Derivative != 0) {
				const double factor = scale * at.Derivative;
				for (int k = 0; k < row.Size; k++) {
					(*gradient)[row.Indexes[k]] += factor * row.Values[k];
				}
				(*gradient)[bias] += factor;
			}
		}
		// The L1 norm has no derivative at 0, so it is left out here and SolveLinear applies it by
		// thresholding.
		if (!task.L1) {
			for (size_t j = 0; j < w.size(); j++) {
				value += 0.5 * w[j] * w[j];
				if (gradient != nullptr) {
					(*gradient)[j] += w[j];
				}
			}
		}
		return value;
	}

private:
	const CLinearSolverTask& task;
};

} // namespace

std::vector<double> SolveLinear(const CLinearSolverTask& task)
{
	const CObjective objective(task);
	const size_t size = static_cast<size_t>(task.FeatureCount) + 1;
	std::vector<double> w(size, 0.0);
	std::vector<double> previous = w;
	std::vector<double> y = w;
	std::vector<double> gradient;
	std::vector<double> candidate(size);
	double lipschitz = 1;
	double t = 1;
	for (int iteration = 0; iteration < task.MaxIterations; iteration++) {
		const double atY = objective.Smooth(y, &gradient);
		// Backtracking: the largest step 1/L whose quadratic model bounds the smooth part.
		for (;;) {
			double linear = 0;
			double square = 0;
			for (size_t j = 0; j < size; j++) {
				double value = y[j] - gradient[j] / lipschitz;
				if (task.L1) {
					// Soft thresholding: with lipschitz 2 the threshold is 0.5, so 0.8 becomes
					// 0.3, -0.8 becomes -0.3 and 0.4 becomes exactly 0. This is what makes L1
					// weights sparse.
					const double threshold = 1 / lipschitz;
					value =
					    value > threshold ? value - threshold : (value < -threshold ? value + threshold : 0);
				}
				candidate[j] = value;
				linear += gradient[j] * (value - y[j]);
				square += (value - y[j]) * (value - y[j]);
			}
			// The tiny term relative to atY absorbs rounding; without it the test could keep
			// failing near the minimum, where both sides are almost equal.
			if (objective.Smooth(candidate, nullptr) <=
			    atY + linear + 0.5 * lipschitz * square + 1e-12 * std::fabs(atY)) {
				break;
			}
			lipschitz *= 2;
		}
		double step = 0;
		double norm = 0;
		for (size_t j = 0; j < size; j++) {
			step += (candidate[j] - w[j]) * (candidate[j] - w[j]);
			norm += candidate[j] * candidate[j];
		}
		// The swap keeps the old weights in previous before w is overwritten; the extrapolation
		// below needs both.
		previous.swap(w);
		w = candidate;
		const double nextT = (1 + std::sqrt(1 + 4 * t * t)) / 2;
		for (size_t j = 0; j < size; j++) {
			// The momentum factor is 0 in the first iteration, where t is 1, and about 0.28 in the
			// second, where t is 1.618 and nextT 2.194.
			y[j] = w[j] + (t - 1) / nextT * (w[j] - previous[j]);
		}
		t = nextT;
		// Lets the step grow again where the curvature is lower; the backtracking doubles
		// lipschitz if that was too bold.
		lipschitz *= 0.9;
		// The change is measured against the norm of the weights, but against 1 when the norm is
		// smaller, so weights near zero can still converge. Running out of iterations is no error:
		// the last weights are returned.
		if (std::sqrt(step) <= task.Tolerance * std::max(1.0, std::sqrt(norm))) {
			break;
		}
	}
	return w;
}

} // namespace KelpML
