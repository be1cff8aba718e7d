#pragma once
// Stateless numeric helpers on 3×3 and small square matrices.

#include <SquareRealMatrix.h>

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Matrix.h>

namespace Image {

// Raised by callers that meet a singular matrix as a user-facing failure.
extern const LObj::CError ERR_IMAGE_MATH_LA_SINGULAR_MATRIX;

class CLinearAlgebraMethods
{
public:
	using CMatrix3x3 = LObj::CMatrix<double, 3, 3>;

	// True when |det| < DBL_EPSILON (a NaN determinant gives false).
	static bool Is3by3MatrixSingular(const CMatrix3x3& matrix);
	// The inverse by the adjugate; a matrix with |det| not at least DBL_EPSILON (NaN included) is an
	// internal error: callers that can meet one test Is3by3MatrixSingular first.
	static CMatrix3x3 Invert3by3Matrix(const CMatrix3x3& matrix);

	// The two eigenvalues of a symmetric 2×2 matrix, the smaller first; out is emptied first.
	// Another order, an asymmetry above DBL_EPSILON or a NaN discriminant is an internal error.
	template <class T>
	static void EigenvaluesSymm2x2(const CSquareRealMatrix<T>& matrix, LObj::CArray<T>& out);
};

} // namespace Image

#include <LinearAlgebra.inl>
