#include <BaseLinesCostFunctions.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace Image {
namespace {

using LObj::CPtr;
constexpr double degree = std::numbers::pi / 180;
constexpr double noCutoff = std::numeric_limits<double>::max();

// A table from -6 in steps of 1.5 (sample i at -6 + 1.5·i) with the given non-zero samples.
CSimpleFunctionInterpolation table(std::initializer_list<std::pair<int, double>> samples)
{
	LObj::CArray<double> values;
	values.Add(0.0, 16);
	for (const auto& [index, value] : samples) {
		values[index] = value;
	}
	CSimpleFunctionInterpolation result;
	result.Set(-6, 1.5, values);
	return result;
}

CLetterProfileRelativToReferenceLine placed(const CLetterProfileAtGivenDirection* profile, double offset,
                                            double min, double max)
{
	return {CPtr<const CLetterProfileAtGivenDirection>(profile), offset, min, max};
}

// Two letters whose outer ends both lie at 5 on the lower side (and at -5 on the upper side, seen
// mirrored): A with edges in its tables, B with empty tables; ten boundary points each.
class CPairCostTest : public testing::Test
{
protected:
	CPtr<CLetterProfileAtGivenDirection> edged{new CLetterProfileAtGivenDirection};
	CPtr<CLetterProfileAtGivenDirection> empty{new CLetterProfileAtGivenDirection};
	LObj::CArray<CLetterProfileRelativToReferenceLine> lower;
	LObj::CArray<CLetterProfileRelativToReferenceLine> upper;

	void SetUp() override
	{
		edged->NegativeDirectionProfile = table({{7, 4}, {8, 2}, {13, 6}});
		edged->PositiveDirectionProfile = table({{1, 4}});
		edged->BoundaryPointsCount = 10;
		empty->NegativeDirectionProfile = table({});
		empty->PositiveDirectionProfile = table({});
		empty->BoundaryPointsCount = 10;
		lower.Add(placed(edged.Ptr(), 0, -5, 5));
		lower.Add(placed(empty.Ptr(), 1, -3, 5));
		upper.Add(placed(edged.Ptr(), 0, -5, 5));
		upper.Add(placed(empty.Ptr(), -1, -5, 3));
	}
};

TEST_F(CPairCostTest, LinesAtTheLettersEndsCostOnlyProfilesAndTouches)
{
	struct CCase
	{
		bool Upper;
		double X0;
		double X1;
		bool Smooth;
		double Cost;
	};
	// With both lines at the common end U = 5 the background, order, side, crossing and attraction
	// groups are 0; what remains is 2·10 - (profile bonus) per letter, with the touch groups 2 each.
	const CCase cases[] = {
	    {false, 5, 5, false, (20 - 4) + 20 + 2 + 2},
	    {true, -5, -5, false, (20 - 4) + 20 + 2 + 2},
	    // Interpolated: 4·2/3 + 2/3 at s = 5, half of it for the supplementary line.
	    {false, 5, 5, true, (20 - 10.0 / 3) + 20 + 2 + 2},
	    // B = 1 < 1.8: background 0.5; only the larger profile value (4, not 1) and touch bonus count.
	    {false, 5, 6, false, 0.5 + (20 - 4) + 20 + 2 + 2},
	    // B = 8 >= 7.8: background 4; both profile values count (4 + 3), the far line touches nothing.
	    {false, 5, 13, false, 4 + (20 - 7) + 20 + 2 + 2},
	};
	for (const CCase& testCase : cases) {
		const CBaseLinesPairCostFunction cost(testCase.Upper ? upper : lower, testCase.Upper);
		EXPECT_NEAR(cost.GetCostOfBaseLinesPair(testCase.X0, testCase.X1, noCutoff, testCase.Smooth),
		            testCase.Cost, 1e-12)
		    << testCase.X0 << " " << testCase.X1;
		EXPECT_EQ(cost.GetCostOfBaseLinesPair(testCase.X0, testCase.X1, -1, testCase.Smooth),
		          0.5 * (cost.costOfBackgroundField(testCase.X0) + cost.costOfBackgroundField(testCase.X1)));
	}
}

TEST_F(CPairCostTest, WrongSideAndCutoff)
{
	const CBaseLinesPairCostFunction lowerCost(lower, false);
	const CBaseLinesPairCostFunction upperCost(upper, true);
	// Background 0.5·(7 + 0) = 3.5 is not above the cutoff 3.5; the wrong side adds 10·2² and stops.
	EXPECT_EQ(lowerCost.GetCostOfBaseLinesPair(-2, 5, 3.5, false), 3.5 + 40);
	EXPECT_EQ(upperCost.GetCostOfBaseLinesPair(2, -5, 3.5, false), 3.5 + 40);
	// Supplementary line nearer than the base line: 10·(3 - 5)² after the background 0.5·(0 + 8).
	EXPECT_EQ(lowerCost.GetCostOfBaseLinesPair(5, -3, 4, false), 4 + 40);
	EXPECT_GT(lowerCost.GetCostOfBaseLinesPair(-2, 5, noCutoff, false), 43.5);

	LObj::CArray<double> point;
	point.Add({5.0, 5.0});
	EXPECT_EQ(lowerCost.GetObjectiveFunction(point), lowerCost.GetCostOfBaseLinesPair(5, 5, noCutoff, false));
	point.Add(1.0);
	EXPECT_THROW(lowerCost.GetObjectiveFunction(point), LObj::CInternalError);
	LObj::CArray<CLetterProfileRelativToReferenceLine> single;
	single.Add(lower[0]);
	EXPECT_THROW(CBaseLinesPairCostFunction(single, false), LObj::CInternalError);
}

TEST_F(CPairCostTest, Terms)
{
	const CBaseLinesPairCostFunction cost(lower, false);
	EXPECT_EQ(cost.balanceBonuses(1, 0.5, 1.7), 1);
	EXPECT_EQ(cost.balanceBonuses(1, 0.5, 4.8), 1.25);
	EXPECT_EQ(cost.balanceBonuses(1, 0.5, 7.9), 1.5);
	EXPECT_EQ(cost.bonusForToucnhingLetterEndPoint(0.4), 1);
	EXPECT_NEAR(cost.bonusForToucnhingLetterEndPoint(1.5), 0.3, 1e-15);
	EXPECT_EQ(cost.bonusForToucnhingLetterEndPoint(2.0), 0);
	EXPECT_EQ(cost.costOfClosenessToReferenceLine(2), 1);
	EXPECT_EQ(cost.costOfClosenessToReferenceLine(-2), 2);
	EXPECT_EQ(cost.costOfMainLineUnderrun(1, 10), 2);
	EXPECT_EQ(cost.costOfMainLineUnderrun(-1, 10), 4 + 10);
	EXPECT_EQ(cost.costOfIntersectionOfLineWithLetter(-2), 2);
	EXPECT_EQ(cost.costOfIntersectionOfLineWithLetter(2), 0);
	EXPECT_EQ(cost.costOfBackgroundField(7), 2);
	EXPECT_EQ(CBaseLinesPairCostFunction(upper, true).costOfBackgroundField(-7), 2);
}

TEST(BaseLinesDirectionsCostTests, TablesPlusAnglePenalty)
{
	LObj::CArray<double> lowerValues;
	lowerValues.Add({1.0, 2.0, 3.0});
	LObj::CArray<double> upperValues;
	upperValues.Add({5.0, 4.0, 0.0});
	CSimpleFunctionInterpolation lowerCosts;
	lowerCosts.Set(-1 * degree, degree, lowerValues);
	CSimpleFunctionInterpolation upperCosts;
	upperCosts.Set(-1 * degree, degree, upperValues);
	const CBaseLinesDirectionsCostFunction cost(lowerCosts, upperCosts);

	EXPECT_NEAR(cost.GetCostOfBaseLinesDirections(0, 0), 2 + 4, 1e-12);
	// Δ = 2°: (2/2)⁴ + 5·2 = 11 on top of the tables.
	EXPECT_NEAR(cost.GetCostOfBaseLinesDirections(-1 * degree, 1 * degree), 1 + 0 + 11, 1e-9);
	EXPECT_NEAR(cost.GetCostOfBaseLinesDirections(1 * degree, -1 * degree), 3 + 5 + 11, 1e-9);
	// Δ = 4° outside the tables: the end samples, 2⁴ + 20.
	EXPECT_NEAR(cost.GetCostOfBaseLinesDirections(-3 * degree, 1 * degree), 1 + 0 + 36, 1e-9);
	EXPECT_NEAR(cost.GetCostOfBaseLinesDirections(0.5 * degree, 0.5 * degree), 2.5 + 2, 1e-12);

	LObj::CArray<double> point;
	point.Add({-1 * degree, 1 * degree});
	EXPECT_EQ(cost.GetObjectiveFunction(point), cost.GetCostOfBaseLinesDirections(-1 * degree, 1 * degree));
	point.DeleteLast();
	EXPECT_THROW(cost.GetObjectiveFunction(point), LObj::CInternalError);
}

} // namespace
} // namespace Image
