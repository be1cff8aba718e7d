#pragma once
// Our own linear solver: accelerated proximal gradient (FISTA) with backtracking over
//   R(w) + C · Σ v_i · loss(t_i, w · x_i + w_bias),
// R = ‖w‖² / 2 (bias included) or ‖w‖₁. Used where liblinear has no such loss or no vector weights.

#include <KelpML/Classic/Linear.h>

#include <vector>

namespace KelpML {

struct CLinearSolverTask
{
	CSparseFloatMatrixDesc Matrix;
	int FeatureCount = 0;
	const double* Targets = nullptr; // ±1 for the classification losses
	const double* Weights = nullptr; // v_i
	TErrorFunction Function = EF_SquaredHinge;
	double ErrorWeight = 1;
	bool L1 = false;
	int MaxIterations = 1000;
	double Tolerance = 1e-4;
};

// FeatureCount weights, then the bias weight.
std::vector<double> SolveLinear(const CLinearSolverTask& task);

} // namespace KelpML
