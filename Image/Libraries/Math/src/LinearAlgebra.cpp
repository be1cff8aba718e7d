/*
 * Tests 3 by 3 matrices for singularity and inverts them, both from one determinant and one
 * threshold. Inversion refuses what the test calls singular, so callers with doubtful input ask
 * the test first.
 */
#include <LinearAlgebra.h>

#include <cfloat>
#include <cmath>

namespace Image {

const LObj::CError ERR_IMAGE_MATH_LA_SINGULAR_MATRIX("ERR_IMAGE_MATH_LA_SINGULAR_MATRIX",
                                                     "a singular matrix");

namespace {

// The rule of Sarrus, always summed in the same order so that the test and the inverse agree.
double determinant3by3(const LObj::CMatrix<double, 3, 3>& m)
{
	const double* a = m.GetPtr();
	// a[3 * row + column]
	return a[0] * a[4] * a[8] - a[2] * a[4] * a[6] + a[2] * a[3] * a[7] - a[0] * a[5] * a[7] +
	       a[1] * a[5] * a[6] - a[1] * a[3] * a[8];
}

} // namespace

bool CLinearAlgebraMethods::Is3by3MatrixSingular(const CMatrix3x3& matrix)
{
	// The threshold is absolute, not relative to the elements: 1e-6 times the identity has
	// determinant 1e-18 and counts as singular, although it has an inverse.
	return DBL_EPSILON > std::abs(determinant3by3(matrix));
}

CLinearAlgebraMethods::CMatrix3x3 CLinearAlgebraMethods::Invert3by3Matrix(const CMatrix3x3& matrix)
{
	const double determinant = determinant3by3(matrix);
	LOBJ_CHECK(std::abs(determinant) >= DBL_EPSILON);
	const double r = 1 / determinant;
	const double* a = matrix.GetPtr();
	CMatrix3x3 result;
	double* inverse = result.GetPtr();
	// The transposed cofactors times 1 / determinant. Element 1 of the inverse therefore comes
	// from the cofactor of element 3, and swapping the two would yield the transposed inverse.
	inverse[0] = (a[4] * a[8] - a[5] * a[7]) * r;
	inverse[1] = (a[2] * a[7] - a[1] * a[8]) * r;
	inverse[2] = (a[1] * a[5] - a[2] * a[4]) * r;
	inverse[3] = (a[5] * a[6] - a[3] * a[8]) * r;
	inverse[4] = (a[0] * a[8] - a[2] * a[6]) * r;
	inverse[5] = (a[2] * a[3] - a[0] * a[5]) * r;
	inverse[6] = (a[3] * a[7] - a[4] * a[6]) * r;
	inverse[7] = (a[1] * a[6] - a[0] * a[7]) * r;
	inverse[8] = (a[0] * a[4] - a[1] * a[3]) * r;
	return result;
}

} // namespace Image
