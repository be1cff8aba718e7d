/*
 * Checks the weighted fit of a line a x + b y + c = 0 against hand-computed coefficients, and its
 * refusal of input without a defined fit. The fit takes x as a function of y, so a vertical line
 * is an ordinary case.
 */
#include <WeightLeastSquareLineApproximation.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <vector>

namespace Image {
namespace {

LObj::CArray<CPointWithWeight> pointsOf(const std::vector<CPointWithWeight>& points)
{
	LObj::CArray<CPointWithWeight> array;
	for (const CPointWithWeight& point : points) {
		array.Add(point);
	}
	return array;
}

TEST(WeightLeastSquareLineApproximationTests, FitsXOnYWithSquaredWeightsInTheSlope)
{
	struct CCase
	{
		const char* Name;
		std::vector<CPointWithWeight> Points;
		double A, B, C;
	};
	// In the row case y does not vary, so x cannot be expressed through y and the result is the
	// horizontal line y = 5 instead.
	const CCase cases[] = {
	    {"one column", {{10, 0, 1}, {10, 100, 3}}, 1, 0, -10},
	    {"one row", {{0, 5, 7}, {100, 5, 2}}, 0, 1, -5},
	    {"the diagonal", {{0, 0, 1}, {10, 10, 1}}, 1, -1, 0},
	    // Means weigh linearly (1, 2), the sums by squared weights: Sxy 16, Syy 32.
	    {"unequal weights", {{0, 0, 2}, {3, 6, 1}}, 1, -0.5, 0},
	    // x = 2 + 0.5 (y - 4) through three points of equal weight.
	    {"three points", {{0, 0, 1}, {2, 4, 1}, {4, 8, 1}}, 1, -0.5, 0},
	    // A zero weight leaves a point out of both the means and the slope.
	    {"a weightless point", {{7, 0, 1}, {7, 9, 1}, {100, 50, 0}}, 1, 0, -7},
	};
	const CWeightLeastSquareLineApproximation fit;
	for (const CCase& c : cases) {
		const Cobalt::GeometryOld::CTwoDimensionalLine line =
		    fit.CalcLinearLeastSquareApproximation(pointsOf(c.Points));
		EXPECT_DOUBLE_EQ(line.a, c.A) << c.Name;
		EXPECT_DOUBLE_EQ(line.b, c.B) << c.Name;
		// An absolute tolerance suits c, which is often 0 after terms cancel.
		EXPECT_NEAR(line.c, c.C, 1e-12) << c.Name;
	}
}

TEST(WeightLeastSquareLineApproximationTests, RefusesTooFewPointsAndNoWeight)
{
	const CWeightLeastSquareLineApproximation fit;
	TestSupport::ExpectInternalError(
	    [&] {
		    fit.CalcLinearLeastSquareApproximation(pointsOf({{1, 2, 5}}));
	    },
	    "points.Size() >= 2");
	TestSupport::ExpectInternalError(
	    [&] {
		    // Two points pass the count check, but their weights add up to 0 and the means would
		    // divide by it.
		    fit.CalcLinearLeastSquareApproximation(pointsOf({{0, 0, 0}, {5, 9, 0}}));
	    },
	    "weightSum != 0");
}

} // namespace
} // namespace Image
