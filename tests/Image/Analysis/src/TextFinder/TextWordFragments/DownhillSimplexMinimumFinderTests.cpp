/*
 * Checks the downhill simplex search on functions of two variables whose minimum or step sequence
 * can be worked out by hand. A recording function notes each point it is asked for, so a test can
 * compare the exact order of evaluations as well as the result. The finder gets a pointer to that
 * function, then a start simplex, an iteration limit and a tolerance for each search. Its minimum
 * value and iteration count are read back after the search.
 */
#include <AdvancedWordBaseLineFinder.h>
#include <DownhillSimplexMinimumFinder.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace Image {
namespace {

using CPoint2 = std::pair<double, double>;

// A function of two variables that records every point it is asked for.
class CRecordingFunction
{
public:
	explicit CRecordingFunction(std::function<double(double, double)> function)
	    : function(std::move(function))
	{
	}

	int GetNumberOfDimensions() const { return 2; }
	double GetObjectiveFunction(const LObj::CArray<double>& point) const
	{
		EXPECT_EQ(point.Size(), 2);
		evaluated.emplace_back(point[0], point[1]);
		return function(point[0], point[1]);
	}

	// Mutable because GetObjectiveFunction is const yet has to append to it. The order is kept, as
	// the step test compares the whole sequence.
	mutable std::vector<CPoint2> evaluated;

private:
	std::function<double(double, double)> function;
};

// Vertices that aren't given stay at the zeros set by CSimplex(2), so an empty list still yields
// three points of two coordinates. A fourth vertex would make SetVertex throw.
CAdvancedWordBaseLineFinder::CSimplex simplex(std::initializer_list<CPoint2> vertices)
{
	CAdvancedWordBaseLineFinder::CSimplex result(2);
	int i = 0;
	for (const CPoint2& vertex : vertices) {
		LObj::CArray<double> point;
		point.Add({vertex.first, vertex.second});
		result.SetVertex(i++, point);
	}
	return result;
}

TEST(DownhillSimplexMinimumFinderTests, ReachesTheToleranceOnABowl)
{
	const CRecordingFunction bowl(
	    [](double x, double y) { return (x - 1) * (x - 1) + 2 * (y + 2) * (y + 2); });
	CDownhillSimplexMinimumFinder<CRecordingFunction> finder(&bowl);
	// The minimum is 0 at (1, -2), outside both start triangles, so the simplex has to travel and
	// not merely shrink.
	for (const auto& start : {simplex({{0, 0}, {1.5, 0}, {0, 1.5}}), simplex({{5, 5}, {6, 5}, {5, 7}})}) {
		LObj::CArray<double> result;
		ASSERT_TRUE(finder.FindMinimum(start, 1000, 1e-6, result));
		EXPECT_NEAR(result[0], 1, 1e-5);
		EXPECT_NEAR(result[1], -2, 1e-5);
		EXPECT_NEAR(finder.GetMinimumValue(), 0, 1e-10);
		// More than 10 steps shows that the search really moved; fewer than 1000 shows that it
		// stopped on the tolerance and not on the limit.
		EXPECT_GT(finder.GetIterationsCount(), 10);
		EXPECT_LT(finder.GetIterationsCount(), 1000);
	}
}

TEST(DownhillSimplexMinimumFinderTests, OneStepEvaluatesTheNelderMeadPoints)
{
	struct CCase
	{
		const char* Name;
		std::function<double(double, double)> Function;
		std::vector<CPoint2> Evaluated;
	};
	// From (0, 0), (1, 0), (0, 1): the worst is the last of the highest values, (0, 1); the centre
	// of the others is (0.5, 0) and the reflection (1, -1).
	const CCase cases[] = {
	    // The reflection beats the best: the expansion c + 2·(c - w) is tried.
	    {"expansion",
	     [](double x, double y) { return x + 2 * y; },
	     {{0, 0}, {1, 0}, {0, 1}, {1, -1}, {1.5, -2}}},
	    // Reflection and contraction c - 0.5·(c - w) both fail: every vertex but the best moves to
	    // b + 0.5·(b - v).
	    {"shrink",
	     [](double x, double y) {
		     // The start values are 0, 1 and 1, and any other point costs 10. So the reflection
		     // (1, -1) and the contraction (0.25, 0.5) both fail, and (1, 0) and (0, 1) move to
		     // (-0.5, 0) and (0, -0.5).
		     if (x == 0 && y == 0) {
			     return 0.0;
		     }
		     return (x == 1 && y == 0) || (x == 0 && y == 1) ? 1.0 : 10.0;
	     },
	     {{0, 0}, {1, 0}, {0, 1}, {1, -1}, {0.25, 0.5}, {-0.5, 0}, {0, -0.5}}},
	};
	for (const CCase& testCase : cases) {
		const CRecordingFunction function(testCase.Function);
		CDownhillSimplexMinimumFinder<CRecordingFunction> finder(&function);
		LObj::CArray<double> result;
		// A single iteration is allowed and the tolerance isn't reached in it, hence false.
		EXPECT_FALSE(finder.FindMinimum(simplex({{0, 0}, {1, 0}, {0, 1}}), 1, 1e-9, result));
		// The three start vertices come first, then the points of the step; the best vertex is not
		// evaluated again after a shrink.
		EXPECT_EQ(function.evaluated, testCase.Evaluated) << testCase.Name;
		EXPECT_EQ(finder.GetIterationsCount(), 1);
	}
}

TEST(DownhillSimplexMinimumFinderTests, NoIterationsGiveTheBestStartVertex)
{
	// The start vertices below give 9, 1 and 1.
	const CRecordingFunction function([](double x, double y) { return (x - 3) * (x - 3) + y * y; });
	CDownhillSimplexMinimumFinder<CRecordingFunction> finder(&function);
	LObj::CArray<double> result;
	// (2, 0) and (4, 0) are equally good: the first of them wins.
	EXPECT_FALSE(finder.FindMinimum(simplex({{0, 0}, {2, 0}, {4, 0}}), 0, 1e9, result));
	// The result is filled in although FindMinimum returned false. With no iterations allowed,
	// even the huge tolerance of 1e9 doesn't turn that into success.
	EXPECT_EQ(result[0], 2);
	EXPECT_EQ(result[1], 0);
	EXPECT_EQ(finder.GetMinimumValue(), 1);
	EXPECT_EQ(finder.GetIterationsCount(), 0);
	EXPECT_EQ(function.evaluated.size(), 3u);
}

TEST(DownhillSimplexMinimumFinderTests, WrongSimplicesAreRefused)
{
	const CRecordingFunction function([](double x, double y) { return x * x + y * y; });
	CDownhillSimplexMinimumFinder<CRecordingFunction> finder(&function);
	LObj::CArray<double> result;
	// Held as a plain array of arrays so that its shape can be spoiled: two variables need three
	// vertices of two coordinates each.
	LObj::CArray<LObj::CArray<double>> twoVertices = simplex({});
	twoVertices.DeleteLast();
	EXPECT_THROW(finder.FindMinimum(twoVertices, 10, 0.1, result), LObj::CInternalError);
	LObj::CArray<LObj::CArray<double>> longVertex = simplex({});
	longVertex[1].Add(1.0);
	EXPECT_THROW(finder.FindMinimum(longVertex, 10, 0.1, result), LObj::CInternalError);

	// When every vertex is infinite there is no best one to return, so the call throws even with
	// no iterations allowed.
	const CRecordingFunction infinite([](double, double) { return std::numeric_limits<double>::infinity(); });
	CDownhillSimplexMinimumFinder<CRecordingFunction> lost(&infinite);
	EXPECT_THROW(lost.FindMinimum(simplex({{0, 0}, {1, 0}, {0, 1}}), 0, 0.1, result), LObj::CInternalError);

	EXPECT_THROW(CAdvancedWordBaseLineFinder::CSimplex(0), LObj::CInternalError);
	CAdvancedWordBaseLineFinder::CSimplex start(2);
	EXPECT_EQ(start.Size(), 3);
	EXPECT_EQ(start[2].Size(), 2);
	EXPECT_EQ(start[2][1], 0);
	LObj::CArray<double> point;
	point.Add({1.0, 2.0});
	// For two variables the valid vertex indices are 0 to 2.
	EXPECT_THROW(start.SetVertex(3, point), LObj::CInternalError);
	EXPECT_THROW(start.SetVertex(-1, point), LObj::CInternalError);
}

} // namespace
} // namespace Image
