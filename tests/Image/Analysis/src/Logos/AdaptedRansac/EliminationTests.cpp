#include <AdaptedRansac.h>

#include <InternalErrors.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

CEquationsSystem systemOf(const Eigen::MatrixXd& a, const Eigen::VectorXd& b)
{
	CEquationsSystem system;
	for (int r = 0; r < a.rows(); r++) {
		LObj::CArray<double>& row = system.Append();
		for (int c = 0; c < a.cols(); c++) {
			row.Add(a(r, c));
		}
		row.Add(b(r));
	}
	return system;
}

} // namespace

TEST(EliminationTests, RandomSystemsGiveEigensSolution)
{
	std::mt19937 random(23);
	std::uniform_real_distribution<double> value(-10, 10);
	for (int trial = 0; trial < 100; trial++) {
		Eigen::MatrixXd a(8, 8);
		Eigen::VectorXd b(8);
		for (int r = 0; r < 8; r++) {
			for (int c = 0; c < 8; c++) {
				// Some exact zeros make the pivot search skip rows.
				a(r, c) = (r + c + trial) % 5 == 0 ? 0 : value(random);
			}
			b(r) = value(random);
		}
		const Eigen::VectorXd expected = a.fullPivLu().solve(b);
		LObj::CArray<double> solution;
		ASSERT_TRUE(CAdaptedRansac::SolveEquationsSystem(systemOf(a, b), solution)) << trial;
		ASSERT_EQ(solution.Size(), 8);
		for (int i = 0; i < 8; i++) {
			EXPECT_NEAR(solution[i], expected(i), 1e-6 * (1 + std::abs(expected(i)))) << trial << ": " << i;
		}
	}
}

TEST(EliminationTests, PivotsAreTakenInRowOrderAndAMissingOneIsRefused)
{
	// Column 0 only in the last row: it is the pivot of x0, and the others follow in order.
	Eigen::MatrixXd a(3, 3);
	a << 0, 2, 1, 0, 0, 3, 4, 1, 1;
	Eigen::VectorXd b(3);
	b << 5, 6, 7;
	LObj::CArray<double> solution;
	ASSERT_TRUE(CAdaptedRansac::SolveEquationsSystem(systemOf(a, b), solution));
	EXPECT_EQ(solution, (LObj::CArray<double>{0.875, 1.5, 2}));

	// Column 1 becomes zero everywhere after the first pivot: no pivot, no solution.
	Eigen::MatrixXd singular(3, 3);
	singular << 1, 2, 3, 2, 4, 7, 1, 2, 5;
	EXPECT_FALSE(CAdaptedRansac::SolveEquationsSystem(systemOf(singular, b), solution));
	// An entry brought below 1e-6 counts as zero.
	Eigen::MatrixXd nearly(2, 2);
	nearly << 1, 1, 1, 1 + 5e-7;
	EXPECT_FALSE(CAdaptedRansac::SolveEquationsSystem(systemOf(nearly, Eigen::Vector2d(1, 2)), solution));

	ExpectInternalError([&] { CAdaptedRansac::SolveEquationsSystem({}, solution); }, "!system.IsEmpty()");
	ExpectInternalError([&] { CAdaptedRansac::SolveEquationsSystem({{1, 2, 3}}, solution); }, "n + 1");
	ExpectInternalError(
	    [&] {
		    CAdaptedRansac::SolveEquationsSystem({{1, 2, 3}, {4, 5}}, solution);
	    },
	    "n + 1");
}
