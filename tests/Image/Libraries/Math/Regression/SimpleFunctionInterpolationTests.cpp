/*
 * Checks a table of evenly spaced samples that is interpolated linearly and held constant beyond
 * its ends. Set either lays out a grid of zeros from start, end and step, or takes start, step and
 * the samples; it has to come before any lookup.
 */
#include <SimpleFunctionInterpolation.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Image::CSimpleFunctionInterpolation;

TEST(SimpleFunctionInterpolationTests, Grids)
{
	CSimpleFunctionInterpolation table;
	table.Set(0, 10, 1);
	EXPECT_EQ(table.GetMinIntervalValue(), 0);
	// The end is excluded: ten samples at 0..9.
	EXPECT_EQ(table.GetMaxIntervalValue(), 9);
	EXPECT_EQ(table.GetInterpolatedFunctionValue(4.5), 0);
	// One step would give a single sample, but a table has at least two, so the grid reaches 1.
	table.Set(0, 1, 1);
	EXPECT_EQ(table.GetMaxIntervalValue(), 1);
	table.Set(2, 3.5, 0.5);
	EXPECT_EQ(table.GetMaxIntervalValue(), 3);
	// A partial step still counts: samples at 0, 1 and 2.
	table.Set(0, 2.2, 1);
	EXPECT_EQ(table.GetMaxIntervalValue(), 2);

	EXPECT_THROW(table.Set(0, 10, 0), LObj::CInternalError);
	EXPECT_THROW(table.Set(0, 10, -1), LObj::CInternalError);
	EXPECT_THROW(table.Set(0, 10, std::numeric_limits<double>::quiet_NaN()), LObj::CInternalError);
	EXPECT_THROW(table.Set(0, 1, LObj::CArray<double>{5}), LObj::CInternalError);
	EXPECT_THROW(table.Set(0, 0, LObj::CArray<double>{5, 6}), LObj::CInternalError);
	// A step too small to move the last abscissa.
	EXPECT_THROW(table.Set(1e20, 1, LObj::CArray<double>{5, 6}), LObj::CInternalError);
}

TEST(SimpleFunctionInterpolationTests, InterpolationIsLinearAndClamped)
{
	CSimpleFunctionInterpolation table;
	// The samples lie at 1, 1.5 and 2, so x = 1.25 is halfway between 2 and 4 and gives 3.
	table.Set(1, 0.5, LObj::CArray<double>{2, 4, 8});
	EXPECT_EQ(table.GetMaxIntervalValue(), 2);
	struct
	{
		double x, value;
	} const cases[] = {{0, 2}, {1, 2}, {1.25, 3},  {1.5, 4},   {1.75, 6},
	                   {2, 8}, {5, 8}, {1e300, 8}, {-1e300, 2}};
	for (const auto& c : cases) {
		EXPECT_DOUBLE_EQ(table.GetInterpolatedFunctionValue(c.x), c.value) << c.x;
	}
	const CSimpleFunctionInterpolation copy = table;
	EXPECT_DOUBLE_EQ(copy.GetInterpolatedFunctionValue(1.25), 3);
	// Setting again replaces the samples.
	table.Set(1, 3, 0.5);
	EXPECT_EQ(table.GetInterpolatedFunctionValue(1.25), 0);
}

TEST(SimpleFunctionInterpolationTests, UnsetTableIsAContractViolation)
{
	const CSimpleFunctionInterpolation table;
	EXPECT_THROW(table.GetInterpolatedFunctionValue(0), LObj::CInternalError);
}
