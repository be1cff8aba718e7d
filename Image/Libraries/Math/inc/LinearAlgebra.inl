#pragma once
// Template bodies of CLinearAlgebraMethods.

#include <cfloat>
#include <cmath>

namespace Image {

template <class T>
void CLinearAlgebraMethods::EigenvaluesSymm2x2(const CSquareRealMatrix<T>& matrix, LObj::CArray<T>& out)
{
	LOBJ_CHECK(matrix.Size() == 2);
	LOBJ_CHECK(std::abs(matrix(1, 0) - matrix(0, 1)) <= DBL_EPSILON);
	const T difference = matrix(0, 0) - matrix(1, 1);
	const T discriminant = 4 * matrix(1, 0) * matrix(1, 0) + difference * difference;
	LOBJ_CHECK(discriminant >= 0);
	const T root = std::sqrt(discriminant);
	const T trace = matrix(0, 0) + matrix(1, 1);
	out.DeleteAll();
	out.Add((trace - root) * T(0.5));
	out.Add((trace + root) * T(0.5));
}

} // namespace Image
