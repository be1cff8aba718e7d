/*
 * Checks the function that a conjugate gradient search minimises to refine a homography: the sum
 * of squared errors of its linear equations, and the gradient of that sum. Point pairs are made
 * from a known homography with seeded noise and turned into equations by COfficialDocumentTools.
 * Eigen then computes the same quantities from the same rows as an independent reference. The
 * second test lets the finder run from a disturbed start and holds its result against the
 * least-squares solution.
 */
#include <PerspectiveTransformationModel.h>

#include <ConjugateGradientMinimumFinder.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Image;

namespace {

// A page's homography: a little rotation, scale and perspective.
constexpr double TrueHomography[8] = {0.92, -0.08, 35, 0.05, 0.97, 20, 2e-5, -1.5e-5};

// Applies the eight values with the ninth element fixed at 1. With TrueHomography the point (100,
// 100) has w = 1.0005 and goes to about (118.94, 121.94). Over the coordinates used here w stays
// near 1, so the division is harmless.
CFPoint project(const double h[8], const CFPoint& p)
{
	const double w = h[6] * p.x + h[7] * p.y + 1;
	return CFPoint((h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w);
}

// Pairs of the homography with up to half a pixel of noise on the targets.
CEquationsSystem noisySystem(int pairs, unsigned seed)
{
	// A fixed seed repeats the same pairs on each run, which the numeric bounds below depend on.
	std::mt19937 random(seed);
	std::uniform_real_distribution<double> coordinate(0, 900);
	std::uniform_real_distribution<double> noise(-0.5, 0.5);
	LObj::CArray<CFeaturePoint> source;
	LObj::CArray<CFeaturePoint> target;
	for (int i = 0; i < pairs; i++) {
		const CFPoint p(coordinate(random), coordinate(random) * 0.7);
		const CFPoint q = project(TrueHomography, p);
		source.Append().Point = p;
		target.Append().Point = CFPoint(q.x + noise(random), q.y + noise(random));
	}
	CEquationsSystem system;
	COfficialDocumentTools::BuildEquationsSystem(source, target, system);
	return system;
}

// The first eight columns of each row are the factors of the unknowns; the ninth is left to
// rightHandSideOf.
Eigen::MatrixXd coefficientsOf(const CEquationsSystem& system)
{
	Eigen::MatrixXd a(system.Size(), 8);
	for (int r = 0; r < system.Size(); r++) {
		for (int k = 0; k < 8; k++) {
			a(r, k) = system[r][k];
		}
	}
	return a;
}

Eigen::VectorXd rightHandSideOf(const CEquationsSystem& system)
{
	Eigen::VectorXd b(system.Size());
	for (int r = 0; r < system.Size(); r++) {
		b(r) = system[r][8];
	}
	return b;
}

LObj::CArray<double> asArray(const Eigen::VectorXd& v)
{
	LObj::CArray<double> values;
	for (int i = 0; i < v.size(); i++) {
		values.Add(v(i));
	}
	return values;
}

} // namespace

TEST(PerspectiveTransformationModelTests, ObjectiveAndGradientAreThoseOfTheAlgebraicError)
{
	const CEquationsSystem system = noisySystem(30, 3);
	const CPerspectiveTransformationModel model(system);
	EXPECT_EQ(model.GetDimension(), 8);
	const Eigen::MatrixXd a = coefficientsOf(system);
	const Eigen::VectorXd b = rightHandSideOf(system);
	Eigen::VectorXd p(8);
	// A point away from TrueHomography, so that neither the error nor the gradient is close to
	// zero.
	p << 0.9, -0.1, 30, 0.04, 1.0, 25, 1e-5, -1e-5;
	const double expected = (b - a * p).squaredNorm();
	EXPECT_NEAR(model.GetObjectiveFunction(asArray(p)), expected, expected * 1e-12);

	// Central differences of a quadratic are exact up to rounding: 2 Aᵀ (A p − b).
	LObj::CArray<double> gradient;
	model.GetObjectiveFunctionGradient(asArray(p), gradient);
	const Eigen::VectorXd analytic = 2 * a.transpose() * (a * p - b);
	ASSERT_EQ(gradient.Size(), 8);
	for (int i = 0; i < 8; i++) {
		// The tolerance is scaled by the largest component. The components differ by orders of
		// magnitude, and a bound relative to each one would ask too much of the small ones.
		EXPECT_NEAR(gradient[i], analytic(i), 1e-5 * analytic.cwiseAbs().maxCoeff()) << i;
	}
}

TEST(PerspectiveTransformationModelTests, TheMinimiserLowersTheAlgebraicErrorOfAPerturbedHomography)
{
	const CEquationsSystem system = noisySystem(60, 5);
	const CPerspectiveTransformationModel model(system);
	// The finder's settings.
	CConjugateGradientMinimumFinder<CPerspectiveTransformationModel> finder(model, 8, 80, 1e-8, 1000);
	LObj::CArray<double> start;
	for (const double h : TrueHomography) {
		start.Add(h);
	}
	// Moves four of the eight values off the truth, for example the x shift from 35 to 33. Each
	// step is in proportion to the size of its own value.
	start[0] += 0.01;
	start[2] -= 2;
	start[4] -= 0.01;
	start[6] += 1e-6;
	const double startError = model.GetObjectiveFunction(start);
	finder.FindMinimum(start, 10.0);
	const double finalError = model.GetObjectiveFunction(finder.GetPoint());
	EXPECT_LT(finalError, startError / 10);

	// Nothing lies below the least-squares solution; the ill-conditioned system (coefficients from 1e-5
	// to 1e6) keeps 80 iterations well above it.
	const Eigen::MatrixXd a = coefficientsOf(system);
	const Eigen::VectorXd b = rightHandSideOf(system);
	const Eigen::VectorXd best = a.colPivHouseholderQr().solve(b);
	// The factor just below 1 leaves room for rounding, so a finder that did reach the optimum
	// would not fail.
	EXPECT_GE(finalError, (b - a * best).squaredNorm() * (1 - 1e-9));
}
