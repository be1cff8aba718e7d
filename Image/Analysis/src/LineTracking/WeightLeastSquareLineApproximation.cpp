/*
 * Fits one weighted line in two passes: the first finds the weighted means, the second sums
 * deviations from them for the slope.
 */
#include "WeightLeastSquareLineApproximation.h"

#include <LObj/Errors.h>

#include <cfloat>
#include <cstdint>

namespace Image {

Cobalt::GeometryOld::CTwoDimensionalLine
CWeightLeastSquareLineApproximation::CalcLinearLeastSquareApproximation(
    const LObj::CArray<CPointWithWeight>& points) const
{
	LOBJ_CHECK(points.Size() >= 2);
	// In 64 bits: far points cannot overflow the sums.
	int64_t weightSum = 0;
	int64_t xSum = 0;
	int64_t ySum = 0;
	for (const CPointWithWeight& point : points) {
		weightSum += point.weight;
		xSum += int64_t{point.weight} * point.x;
		ySum += int64_t{point.weight} * point.y;
	}
	LOBJ_CHECK(weightSum != 0);
	const double meanX = static_cast<double>(xSum) / static_cast<double>(weightSum);
	const double meanY = static_cast<double>(ySum) / static_cast<double>(weightSum);
	double xy = 0;
	double yy = 0;
	for (const CPointWithWeight& point : points) {
		const double dx = point.x - meanX;
		// The weight goes into dy here and once more into xy, so both sums carry it squared.
		// Points (0, 0) and (2, 1) of weight 1 give xy = 1, yy = 0.5, slope 2 and the line x - 2y
		// = 0.
		const double dy = point.weight * (point.y - meanY);
		xy += point.weight * dx * dy;
		yy += dy * dy;
	}
	if (yy < DBL_EPSILON && yy > -DBL_EPSILON) {
		return {0, 1, -meanY};
	}
	const double slope = xy / yy;
	return {1, -slope, slope * meanY - meanX};
}

} // namespace Image
