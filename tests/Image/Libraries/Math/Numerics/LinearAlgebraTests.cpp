/*
 * Checks the singularity test and inversion of 3×3 matrices, and the eigenvalues of symmetric 2×2
 * ones. The two helpers build the inputs from plain numbers. Inversion is judged by multiplying
 * back to the identity, and refused input by the exception and an untouched output array.
 */
#include <LinearAlgebra.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Image::CLinearAlgebraMethods;
using Image::CSquareRealMatrix;
using LObj::CInternalError;
using CMatrix3x3 = LObj::CMatrix<double, 3, 3>;

namespace {

// Copies the values straight into the matrix storage, so callers must pass exactly nine.
CMatrix3x3 matrixOf(std::initializer_list<double> values)
{
	CMatrix3x3 matrix;
	std::copy(values.begin(), values.end(), matrix.GetPtr());
	return matrix;
}

CSquareRealMatrix<double> matrix2x2(double a, double b, double c, double d)
{
	CSquareRealMatrix<double> matrix(2);
	matrix(0, 0) = a;
	matrix(0, 1) = b;
	matrix(1, 0) = c;
	matrix(1, 1) = d;
	return matrix;
}

} // namespace

TEST(LinearAlgebraTests, SingularityAndInverse)
{
	const CMatrix3x3 identity = CMatrix3x3::Identity();
	EXPECT_FALSE(CLinearAlgebraMethods::Is3by3MatrixSingular(identity));
	EXPECT_EQ(CLinearAlgebraMethods::Invert3by3Matrix(identity), identity);

	// The determinant is 2·2·1e-17 = 4e-17: nonzero, yet treated as singular.
	const CMatrix3x3 nearlySingular = matrixOf({2, 0, 0, 0, 2, 0, 0, 0, 1e-17});
	EXPECT_TRUE(CLinearAlgebraMethods::Is3by3MatrixSingular(nearlySingular));
	EXPECT_THROW(CLinearAlgebraMethods::Invert3by3Matrix(nearlySingular), CInternalError);

	const double nan = std::numeric_limits<double>::quiet_NaN();
	const CMatrix3x3 withNan = matrixOf({nan, 0, 0, 0, 1, 0, 0, 0, 1});
	// A NaN is not reported as singular but still can't be inverted, so a false answer here
	// doesn't promise that inversion succeeds.
	EXPECT_FALSE(CLinearAlgebraMethods::Is3by3MatrixSingular(withNan));
	EXPECT_THROW(CLinearAlgebraMethods::Invert3by3Matrix(withNan), CInternalError);

	// A rotation and scale has determinant s²: singular once s < 2^-26.
	const auto similarity = [](double s) {
		const double a = 0.7;
		return matrixOf({s * std::cos(a), -s * std::sin(a), 3, s * std::sin(a), s * std::cos(a), 4, 0, 0, 1});
	};
	// s = 2^-27 gives the determinant 2^-54 and s = 2^-25 gives 2^-50, one on each side of the
	// limit 2^-52.
	EXPECT_TRUE(CLinearAlgebraMethods::Is3by3MatrixSingular(similarity(std::ldexp(1.0, -27))));
	EXPECT_FALSE(CLinearAlgebraMethods::Is3by3MatrixSingular(similarity(std::ldexp(1.0, -25))));

	const CMatrix3x3 general = matrixOf({2, -1, 0, 1, 3, 5, 0.5, 0, 4});
	const CMatrix3x3 product = general * CLinearAlgebraMethods::Invert3by3Matrix(general);
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			EXPECT_NEAR(product(i, j), i == j ? 1 : 0, 1e-15);
		}
	}
}

TEST(LinearAlgebraTests, EigenvaluesOfSymmetric2x2)
{
	struct CCase
	{
		double A, B, D;
		double Smaller, Larger;
	};
	// The smaller eigenvalue comes first whatever the order on the diagonal, as with 5 and −3; {0,
	// 2, 0} gives ±2.
	const CCase cases[] = {{2, 1, 2, 1, 3}, {1, 0, 1, 1, 1}, {5, 0, -3, -3, 5}, {0, 2, 0, -2, 2}};
	for (const CCase& c : cases) {
		// The three old values must be replaced, not appended to.
		LObj::CArray<double> out{42, 43, 44};
		CLinearAlgebraMethods::EigenvaluesSymm2x2(matrix2x2(c.A, c.B, c.B, c.D), out);
		ASSERT_EQ(out.Size(), 2);
		EXPECT_DOUBLE_EQ(out[0], c.Smaller);
		EXPECT_DOUBLE_EQ(out[1], c.Larger);
	}

	LObj::CArray<double> out{7};
	// An asymmetry of 1e-10 is already refused.
	EXPECT_THROW(CLinearAlgebraMethods::EigenvaluesSymm2x2(matrix2x2(1, 1e-10, 0, 1), out), CInternalError);
	const double nan = std::numeric_limits<double>::quiet_NaN();
	EXPECT_THROW(CLinearAlgebraMethods::EigenvaluesSymm2x2(matrix2x2(nan, 0, 0, 1), out), CInternalError);
	EXPECT_THROW(CLinearAlgebraMethods::EigenvaluesSymm2x2(CSquareRealMatrix<double>(3), out),
	             CInternalError);
	EXPECT_EQ(out, LObj::CArray<double>{7});
}
