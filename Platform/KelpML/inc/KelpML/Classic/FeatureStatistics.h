#pragma once
// Statistics of a problem's features.

#include <KelpML/Classic/Problem.h>

namespace KelpML {

// One chi-square score per feature, of the feature's weighted sums per class against the sums that
// the class shares predict: Σ_c (O_c - E_c)² / E_c, O_c = Σ_{i in c} wᵢ xᵢ, E_c = (share of weight
// of c) · Σᵢ wᵢ xᵢ. Classes whose E_c is not above 0 add nothing, so a feature whose sum is 0 or
// below scores 0; negative values count like any other (scaled features may hold a few).
void CalcFeaturesChiSquare(const IProblem& problem, LObj::CArray<double>& chi2);

} // namespace KelpML
