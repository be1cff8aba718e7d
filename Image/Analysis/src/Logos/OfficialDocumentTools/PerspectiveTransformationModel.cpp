/*
 * Evaluates the sum of squared residuals of a linear system at a parameter vector and estimates
 * its gradient numerically by calling that same evaluation sixteen times; the row lengths are
 * checked at construction only, so rows must not be resized later.
 */
#include "PerspectiveTransformationModel.h"

#include <LObj/Errors.h>

namespace Image {

namespace {

// The objective is quadratic in the parameters, so central differences have no truncation error
// here and the step affects rounding only.
constexpr double GradientStep = 1e-4;

} // namespace

CPerspectiveTransformationModel::CPerspectiveTransformationModel(const CEquationsSystem& system)
    : system(system)
{
	for (const LObj::CArray<double>& row : system) {
		LOBJ_CHECK(row.Size() == Dimension + 1);
	}
}

double CPerspectiveTransformationModel::GetObjectiveFunction(const LObj::CArray<double>& p) const
{
	LOBJ_CHECK(p.Size() == Dimension);
	const double* values = p.GetPtr();
	double sum = 0;
	for (const LObj::CArray<double>& row : system) {
		const double* coefficients = row.GetPtr();
		double residual = coefficients[Dimension];
		for (int k = 0; k < Dimension; k++) {
			residual -= coefficients[k] * values[k];
		}
		sum += residual * residual;
	}
	return sum;
}

void CPerspectiveTransformationModel::GetObjectiveFunctionGradient(const LObj::CArray<double>& p,
                                                                   LObj::CArray<double>& gradient) const
{
	LOBJ_CHECK(p.Size() == Dimension);
	gradient.SetSize(Dimension);
	LObj::CArray<double> shifted = p;
	for (int i = 0; i < Dimension; i++) {
		// One coordinate is displaced at a time and put back before the next, so the other seven
		// stay at p.
		shifted[i] = p[i] + GradientStep;
		const double above = GetObjectiveFunction(shifted);
		shifted[i] = p[i] - GradientStep;
		const double below = GetObjectiveFunction(shifted);
		shifted[i] = p[i];
		gradient[i] = (above - below) / (2 * GradientStep);
	}
}

} // namespace Image
