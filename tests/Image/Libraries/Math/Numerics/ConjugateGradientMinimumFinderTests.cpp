#include <ConjugateGradientMinimumFinder.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using Image::CConjugateGradientMinimumFinder;
using TestSupport::ExpectInternalError;

namespace {

using CVector = LObj::CArray<double>;

// A model of given functions that records where it is evaluated: every objective value, and the
// number of objective values asked for before each gradient.
struct CRecordingModel
{
	int Dimension = 2;
	std::function<double(const CVector&)> Objective;
	std::function<void(const CVector&, CVector&)> Gradient;
	mutable std::vector<CVector> Evaluated;
	mutable std::vector<size_t> GradientAt;

	int GetDimension() const { return Dimension; }
	double GetObjectiveFunction(const CVector& p) const
	{
		Evaluated.push_back(p);
		return Objective(p);
	}
	void GetObjectiveFunctionGradient(const CVector& p, CVector& g) const
	{
		GradientAt.push_back(Evaluated.size());
		Gradient(p, g);
	}
};

// p0² + 10 p1², with its exact gradient.
CRecordingModel elongatedBowl()
{
	CRecordingModel model;
	model.Objective = [](const CVector& p) { return p[0] * p[0] + 10 * p[1] * p[1]; };
	model.Gradient = [](const CVector& p, CVector& g) {
		g.SetSize(2);
		g[0] = 2 * p[0];
		g[1] = 20 * p[1];
	};
	return model;
}

double distance(const CVector& a, const CVector& b)
{
	return std::hypot(a[0] - b[0], a[1] - b[1]);
}

using CFinder = CConjugateGradientMinimumFinder<CRecordingModel>;

} // namespace

TEST(ConjugateGradientMinimumFinderTests, AStartWithASmallGradientOrAFlatObjectiveIsTheResult)
{
	CRecordingModel bowl = elongatedBowl();
	CFinder finder(bowl, 2, 80, 1e-8, 1000);
	// Squared gradient norm 4 · 1 + 400 · 0.01 = 8, below 10.
	EXPECT_TRUE(finder.FindMinimum({1, 0.1}, 10.0));
	EXPECT_EQ(finder.GetIterationCount(), 1);
	EXPECT_EQ(finder.GetPoint(), (CVector{1, 0.1}));
	EXPECT_TRUE(bowl.Evaluated.empty());

	CRecordingModel flat;
	flat.Objective = [](const CVector&) { return 3.0; };
	flat.Gradient = [](const CVector&, CVector& g) { g = {0, 0}; };
	CFinder flatFinder(flat, 2, 80, 1e-8, 1000);
	EXPECT_TRUE(flatFinder.FindMinimum({5, -7}, 1e-12));
	EXPECT_EQ(flatFinder.GetIterationCount(), 1);
	EXPECT_EQ(flatFinder.GetPoint(), (CVector{5, -7}));
}

TEST(ConjugateGradientMinimumFinderTests, ConjugateStepsReachTheMinimumOfAQuadratic)
{
	CRecordingModel bowl = elongatedBowl();
	CFinder finder(bowl, 2, 80, 1e-8, 1000);
	EXPECT_TRUE(finder.FindMinimum({10, 1}, 1e-10));
	EXPECT_NEAR(finder.GetPoint()[0], 0, 1e-5);
	EXPECT_NEAR(finder.GetPoint()[1], 0, 1e-5);
	// Two exact line searches for two dimensions (and a last gradient), give or take the tolerance.
	EXPECT_LE(finder.GetIterationCount(), 4);
}

TEST(ConjugateGradientMinimumFinderTests, LineSearchesStartAtTheFirstStepThenAtTheLastAcceptedOne)
{
	CRecordingModel bowl = elongatedBowl();
	CFinder finder(bowl, 2, 2, 1e-8, 1000);
	EXPECT_EQ(finder.GetLastStepLength(), -1.0);
	finder.FindMinimum({10, 1}, 1e-10);
	ASSERT_GE(bowl.GradientAt.size(), 2u);
	// Each line search evaluates x first, then its first trial step along the direction.
	const CVector& firstX = bowl.Evaluated[bowl.GradientAt[0]];
	EXPECT_EQ(firstX, (CVector{10, 1}));
	EXPECT_NEAR(distance(bowl.Evaluated[bowl.GradientAt[0] + 1], firstX), 0.05, 1e-12);

	// The step the first search accepted is x's move, and it starts the second search.
	const CVector& secondX = bowl.Evaluated[bowl.GradientAt[1]];
	const double accepted = distance(secondX, firstX);
	ASSERT_GT(accepted, 0.05);
	EXPECT_NEAR(distance(bowl.Evaluated[bowl.GradientAt[1] + 1], secondX), accepted, 1e-9);
	EXPECT_GT(finder.GetLastStepLength(), 0);
}

TEST(ConjugateGradientMinimumFinderTests, AFailedConjugateStepFallsBackToSteepestDescentWithATinyStep)
{
	// At the minimum of p0² + p1², with gradients that point uphill whichever way: (1, 0), then
	// (2, 1), ... Every line search finds no descent; the conjugate direction −(5, 1) fails, and the
	// steepest-descent direction −(2, 1) of the same iteration accepts a step below the tolerance.
	CRecordingModel model;
	model.Objective = [](const CVector& p) { return p[0] * p[0] + p[1] * p[1]; };
	int calls = 0;
	model.Gradient = [&calls](const CVector&, CVector& g) {
		calls++;
		g = {static_cast<double>(calls), calls == 1 ? 0.0 : 1.0};
	};
	CFinder finder(model, 2, 2, 1e-8, 1000);
	// Two iterations run out the limit: no line search failed.
	EXPECT_FALSE(finder.FindMinimum({0, 0}, 0.5));
	EXPECT_EQ(finder.GetIterationCount(), 2);
	ASSERT_EQ(model.GradientAt.size(), 2u);
	const CVector x = model.Evaluated[model.GradientAt[1]];
	EXPECT_LT(std::hypot(x[0], x[1]), 5e-8);

	// In the second iteration: x, the first trial along −(5, 1), ..., then x again and the first
	// trial along −(2, 1).
	const auto directionOf = [&](size_t evaluation, const CVector& from) {
		const CVector& p = model.Evaluated[evaluation];
		return CVector{(p[0] - from[0]) / 0.05, (p[1] - from[1]) / 0.05};
	};
	const size_t start = model.GradientAt[1];
	const CVector conjugate = directionOf(start + 1, x);
	EXPECT_NEAR(conjugate[0], -5 / std::hypot(5, 1), 1e-6);
	EXPECT_NEAR(conjugate[1], -1 / std::hypot(5, 1), 1e-6);
	size_t restart = start + 2;
	while (restart < model.Evaluated.size() && model.Evaluated[restart] != x) {
		restart++;
	}
	ASSERT_LT(restart + 1, model.Evaluated.size());
	const CVector steepest = directionOf(restart + 1, x);
	EXPECT_NEAR(steepest[0], -2 / std::hypot(2, 1), 1e-6);
	EXPECT_NEAR(steepest[1], -1 / std::hypot(2, 1), 1e-6);
	EXPECT_NE(finder.GetPoint(), x);
}

TEST(ConjugateGradientMinimumFinderTests, ContractViolations)
{
	CRecordingModel bowl = elongatedBowl();
	ExpectInternalError([&] { CFinder(bowl, 3, 80, 1e-8, 1000); }, "model.GetDimension()");
	ExpectInternalError([&] { CFinder(bowl, 2, 0, 1e-8, 1000); }, "iterationLimit > 0");
	ExpectInternalError([&] { CFinder(bowl, 2, 80, 0, 1000); }, "tolerance > 0");
	ExpectInternalError([&] { CFinder(bowl, 2, 80, 1e-8, 0); }, "lineSearchStepLimit > 0");
	CFinder finder(bowl, 2, 80, 1e-8, 1000);
	ExpectInternalError([&] { finder.FindMinimum({1, 2, 3}, 10.0); }, "start.Size() == dimension");
	ExpectInternalError([&] { finder.FindMinimum({1, 2}, 0); }, "gradientThreshold > 0");
}
