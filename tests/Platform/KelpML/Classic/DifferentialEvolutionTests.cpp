/*
 * Runs the differential evolution optimiser on small functions whose best points are known, and
 * checks the point found, the repeatability of a seeded run and the moment the search stops.
 * CFunction adapts a lambda to the interface the optimiser works with: it supplies the traits and
 * bounds of each dimension, and Evaluate turns a parameter vector into plain doubles and counts
 * the call. The traits given for the result set the direction of the search, so the same adapter
 * serves minimising and maximising.
 */
#include <KelpML/Classic/DifferentialEvolution.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace KelpML;

namespace {

// A function of real (and optionally integer) dimensions given as a lambda.
class CFunction : public IFunctionEvaluation
{
public:
	CFunction(int reals, int integers, double low, double high,
	          std::function<double(const std::vector<double>&)> f,
	          const IParamTraits& result = CDoubleTraits::GetInstance())
	    : reals(reals), integers(integers), low(low), high(high), f(std::move(f)), result(result)
	{
	}

	int Evaluations = 0;

	int NumberOfDimensions() const override { return reals + integers; }
	const IParamTraits& GetParamTraits(int dimension) const override
	{
		// The cast gives both branches the common base type; references to two different traits
		// classes would not combine in one conditional expression.
		return dimension < reals ? static_cast<const IParamTraits&>(CDoubleTraits::GetInstance())
		                         : CIntTraits::GetInstance();
	}
	const IParamTraits& GetResultTraits() const override { return result; }
	CFunctionParam GetMinConstraint(int dimension) const override { return bound(dimension, low); }
	CFunctionParam GetMaxConstraint(int dimension) const override { return bound(dimension, high); }
	CFunctionParam Evaluate(const CFunctionParamVector& param) override
	{
		Evaluations++;
		std::vector<double> x;
		for (int d = 0; d < param.Size(); d++) {
			// Integer parameters are read through their own type and widened, so the lambda sees
			// one vector of doubles.
			x.push_back(d < reals ? CDoubleParam::Get(param[d]) : CIntParam::Get(param[d]));
			// Holds for trial points as well as for the random first generation; both bounds are
			// allowed values.
			EXPECT_TRUE(x.back() >= low && x.back() <= high);
		}
		return new CDoubleParam(f(x));
	}

private:
	int reals;
	int integers;
	double low;
	double high;
	std::function<double(const std::vector<double>&)> f;
	// A reference, so the traits object has to outlive the function; the tests pass the shared
	// instances.
	const IParamTraits& result;

	CFunctionParam bound(int dimension, double value) const
	{
		if (dimension < reals) {
			return new CDoubleParam(value);
		}
		// The cast cuts towards zero: a bound of 2.5 would become 2 and -2.5 would become -2. The
		// bounds used with integer dimensions here are whole numbers.
		return new CIntParam(static_cast<int>(value));
	}
};

// The minimum is 0 at (1, 1), at the bottom of a curved valley along x1 = x0²; at (0, 0) the value
// is 1.
double rosenbrock(const std::vector<double>& x)
{
	return (1 - x[0]) * (1 - x[0]) + 100 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]);
}

// Reads each coordinate as a double, so it suits only functions without integer dimensions.
std::vector<double> optimum(CDifferentialEvolution& evolution)
{
	std::vector<double> x;
	for (const CFunctionParam& param : evolution.GetOptimalVector()) {
		x.push_back(CDoubleParam::Get(param));
	}
	return x;
}

} // namespace

TEST(DifferentialEvolutionTests, FindsTheMinimumOfRosenbrockReproducibly)
{
	std::vector<std::vector<double>> runs;
	for (int run = 0; run < 2; run++) {
		CFunction function(2, 0, -2, 2, rosenbrock, CDoubleMinimizeTraits::GetInstance());
		// Made anew in each run: one generator shared by both would go on with its sequence, and
		// the exact comparison of the runs below would not hold.
		CRandom random(2024);
		CDifferentialEvolution evolution(function, 0.5, 0.5, 60, &random);
		evolution.SetMaxGenerationCount(3000);
		evolution.SetMaxNonGrowingBestValue(100);
		evolution.RunOptimization();
		runs.push_back(optimum(evolution));
		EXPECT_NEAR(runs.back()[0], 1, 1e-3);
		EXPECT_NEAR(runs.back()[1], 1, 1e-3);
		EXPECT_LT(CDoubleParam::Get(evolution.GetOptimalValue()), 1e-6);
	}
	EXPECT_EQ(runs[0], runs[1]);
}

TEST(DifferentialEvolutionTests, IntegerDimensionsAndMaximisation)
{
	// Maximise -(x - 0.5)² - (n - 3)² with n an integer in [-4, 4]: plain double traits look for the
	// highest value.
	CFunction function(1, 1, -4, 4, [](const std::vector<double>& x) {
		return -(x[0] - 0.5) * (x[0] - 0.5) - (x[1] - 3) * (x[1] - 3);
	});
	CDifferentialEvolution evolution(function, 0.5, 0.5, 20);
	evolution.SetMaxGenerationCount(200);
	evolution.RunOptimization();
	EXPECT_NEAR(CDoubleParam::Get(evolution.GetOptimalVector()[0]), 0.5, 1e-3);
	EXPECT_EQ(CIntParam::Get(evolution.GetOptimalVector()[1]), 3);
	// Reading a real coordinate as an integer throws instead of converting it.
	EXPECT_THROW(CIntParam::Get(evolution.GetOptimalVector()[0]), LObj::CInternalError);
}

TEST(DifferentialEvolutionTests, StopRules)
{
	// 20 generations of 60: the first random one, then 19 with a trial per member.
	CFunction sphere(3, 0, -1, 1,
	                 [](const std::vector<double>& x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; });
	CDifferentialEvolution limited(sphere, 0.5, 0.5, 60);
	limited.SetMaxGenerationCount(20);
	// The function has to gain often enough that this rule does not end the run before generation
	// 20.
	limited.SetMaxNonGrowingBestValue(5);
	int generations = 0;
	while (!limited.BuildNextGeneration()) {
		generations++;
	}
	// The call that builds the last generation returns true, so the loop body runs 19 times.
	EXPECT_EQ(generations + 1, 20);
	EXPECT_EQ(sphere.Evaluations, 20 * 60);
	EXPECT_TRUE(limited.BuildNextGeneration()); // done stays done, without evaluating
	EXPECT_EQ(sphere.Evaluations, 20 * 60);

	// A constant never gains: the first generation and 5 without gain.
	CFunction constant(2, 0, -1, 1, [](const std::vector<double>&) { return 1.0; });
	CDifferentialEvolution flat(constant, 0.5, 0.5, 60);
	flat.SetMaxGenerationCount(20);
	flat.SetMaxNonGrowingBestValue(5);
	flat.RunOptimization();
	EXPECT_EQ(flat.GetGenerationCount(), 6);
	EXPECT_EQ(constant.Evaluations, 6 * 60);

	EXPECT_THROW(CDifferentialEvolution(constant, 0.5, 0.5, 3), LObj::CInternalError);
}
