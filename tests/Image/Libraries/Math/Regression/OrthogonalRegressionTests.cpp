/*
 * Checks the line fitted to points by perpendicular distance, returned as a unit normal (A, B) and
 * offset C together with the centre of the points. Small and degenerate sets have fixed expected
 * lines, including the sign of the normal. Larger noisy sets are compared with an eigenvector
 * computed by Eigen. The two result forms agree on ordinary sets but differ when two points
 * coincide.
 */
#include <OrthogonalRegression.h>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using Image::COrthogonalRegression;

namespace {

COrthogonalRegression regressionOf(std::initializer_list<CFPoint> points)
{
	COrthogonalRegression regression;
	for (const CFPoint& point : points) {
		regression.AddPoint(point);
	}
	return regression;
}

} // namespace

TEST(OrthogonalRegressionTests, SmallAndDegenerateSets)
{
	CFPoint centre;
	const auto diagonal = regressionOf({{0, 0}, {1, 1}, {2, 2}});
	const Cobalt::Geometry::CFLine line = diagonal.CalcLineParameters(centre);
	EXPECT_NEAR(centre.x, 1, 1e-15);
	EXPECT_NEAR(centre.y, 1, 1e-15);
	// The line y = x with the normal (−√½, √½); the opposite normal describes the same line but
	// would fail here.
	EXPECT_NEAR(line.A, -std::sqrt(0.5), 1e-15);
	EXPECT_NEAR(line.B, std::sqrt(0.5), 1e-15);
	EXPECT_NEAR(line.C, 0, 1e-15);
	const Cobalt::GeometryOld::CTwoDimensionalLine old = diagonal.CalcLineParametersOld(centre);
	EXPECT_NEAR(old.a, -std::sqrt(0.5), 1e-15);
	EXPECT_NEAR(old.b, std::sqrt(0.5), 1e-15);
	EXPECT_NEAR(old.c, 0, 1e-15);

	// A vertical set: θ = π, the normal (-1, 0).
	const auto vertical = regressionOf({{0, 0}, {0, 1}, {0, 2}});
	EXPECT_NEAR(vertical.CalcLineParameters().A, -1, 1e-15);
	EXPECT_NEAR(vertical.CalcLineParameters().B, 0, 1e-15);
	EXPECT_NEAR(vertical.CalcLineParametersOld().c, 0, 1e-15);

	// Coincident points have no direction, so the fit falls back to the vertical line through
	// them: 1·x + 0·y − 3 = 0. The comparison is exact because no rounding is expected.
	struct
	{
		COrthogonalRegression regression;
		double a, b, c;
	} const verticalLines[] = {
	    {regressionOf({{3, 4}, {3, 4}, {3, 4}}), 1, 0, -3},
	    {regressionOf({{3, 4}}), 1, 0, -3},
	    {regressionOf({{3, 4}, {3, 4}}), 1, 0, -3},
	};
	for (const auto& c : verticalLines) {
		const Cobalt::Geometry::CFLine fit = c.regression.CalcLineParameters(centre);
		EXPECT_TRUE(fit.A == c.a && fit.B == c.b && fit.C == c.c);
		EXPECT_EQ(centre, CFPoint(3, 4));
	}
	EXPECT_EQ(regressionOf({{3, 4}}).CalcLineParametersOld().c, -3);
	// The old form accepts a single point but refuses two equal ones, for which CalcLineParameters
	// still returns a line.
	EXPECT_THROW(regressionOf({{3, 4}, {3, 4}}).CalcLineParametersOld(), LObj::CInternalError);
	EXPECT_THROW(COrthogonalRegression().CalcLineParameters(), LObj::CInternalError);
	EXPECT_THROW(COrthogonalRegression().CalcLineParametersOld(), LObj::CInternalError);

	// Two points: the line through them, in their order.
	const auto pair = regressionOf({{0, 0}, {4, 0}});
	EXPECT_EQ(pair.CalcLineParameters(centre).B, 1);
	EXPECT_EQ(centre, CFPoint(2, 0));
	EXPECT_EQ(pair.CalcLineParametersOld().b, 1);
}

TEST(OrthogonalRegressionTests, PrincipalAxisOfNoisyClouds)
{
	// The fixed seed repeats the same engine output on each run.
	std::mt19937 random(13);
	std::uniform_real_distribution<double> unit(-1, 1);
	std::normal_distribution<double> noise(0, 0.3);
	for (int trial = 0; trial < 500; trial++) {
		const double angle = unit(random) * 3.2;
		const CFPoint origin(50 * unit(random), 50 * unit(random));
		COrthogonalRegression regression;
		Eigen::Matrix2d scatter = Eigen::Matrix2d::Zero();
		std::vector<Eigen::Vector2d> cloud;
		// Sizes run from 3 to 42, so the special cases for one and two points stay out of this
		// test.
		const int n = 3 + trial % 40;
		for (int k = 0; k < n; k++) {
			const double t = 10 * unit(random);
			const CFPoint point(origin.x + t * std::cos(angle) + noise(random),
			                    origin.y + t * std::sin(angle) + noise(random));
			regression.AddPoint(point);
			cloud.emplace_back(point.x, point.y);
		}
		Eigen::Vector2d mean = Eigen::Vector2d::Zero();
		for (const auto& p : cloud) {
			mean += p;
		}
		mean /= n;
		for (const auto& p : cloud) {
			// The sum is not divided by n: that would scale the eigenvalues but leave the
			// eigenvectors as they are.
			scatter += (p - mean) * (p - mean).transpose();
		}
		// Eigen sorts the eigenvalues in increasing order, which makes column 0 the direction of
		// least spread.
		const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(scatter);
		// The normal is the eigenvector of the smallest eigenvalue.
		const Eigen::Vector2d normal = solver.eigenvectors().col(0);
		CFPoint centre;
		const Cobalt::Geometry::CFLine line = regression.CalcLineParameters(centre);
		ASSERT_NEAR(centre.x, mean.x(), 1e-9);
		ASSERT_NEAR(centre.y, mean.y(), 1e-9);
		// An eigenvector's sign is arbitrary, so only the absolute dot product counts; for unit
		// vectors 1 means parallel.
		ASSERT_NEAR(std::abs(line.A * normal.x() + line.B * normal.y()), 1, 1e-9) << trial;
		ASSERT_NEAR(line.A * mean.x() + line.B * mean.y() + line.C, 0, 1e-9);
		const Cobalt::GeometryOld::CTwoDimensionalLine old = regression.CalcLineParametersOld();
		// Both forms must also agree in sign, so they are compared directly.
		ASSERT_NEAR(old.a, line.A, 1e-12);
		ASSERT_NEAR(old.b, line.B, 1e-12);
		ASSERT_NEAR(old.c, line.C, 1e-9);
	}
}
