#pragma once
// A straight line through weighted integer points by least squares of x on y: the fit answers
// x = x̄ + k (y - ȳ), so a line whose x does not depend on y comes out exactly vertical. The means
// weigh the points linearly, the slope's sums by the squared weights.

#include <NonMaximumSuppression.h>

#include <Cobalt.GeometryPrimitives.h>

#include <LObj/Array.h>

namespace Image {

class CWeightLeastSquareLineApproximation
{
public:
	// The line a·x + b·y + c = 0, not normalised: (1, -k, k ȳ - x̄), or the row (0, 1, -ȳ) when every
	// point lies on one row. Fewer than two points or a weight sum of 0 are the internal error.
	Cobalt::GeometryOld::CTwoDimensionalLine
	CalcLinearLeastSquareApproximation(const LObj::CArray<CPointWithWeight>& points) const;
};

} // namespace Image
