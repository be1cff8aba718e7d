#pragma once
// A dense row-major matrix of doubles whose dimensions are fixed when it is built.

#include <FixedSizeVector.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

#include <initializer_list>

namespace Image {

class CFixedSizeMatrix
{
public:
	// height rows of width zeros; both must be at least 1.
	CFixedSizeMatrix(int width, int height);
	// The rows in order; the list must not be empty and all rows must have the size of the first.
	CFixedSizeMatrix(std::initializer_list<CFixedSizeVector> rows);
	CFixedSizeMatrix(const CFixedSizeMatrix& other) = default;
	// The source is left without rows.
	CFixedSizeMatrix(CFixedSizeMatrix&& other) noexcept;
	CFixedSizeMatrix& operator=(const CFixedSizeMatrix& other);
	CFixedSizeMatrix& operator=(CFixedSizeMatrix&& other) noexcept;

	double& operator()(int row, int column) { return GetRow(row)(column); }
	const double& operator()(int row, int column) const { return GetRow(row)(column); }

	// The size of row 0; a matrix without rows is an internal error.
	int Width() const;
	int Height() const { return rows.Size(); }
	CFixedSizeVector& GetRow(int row)
	{
		IMAGE_MATH_DEBUG_CHECK(row >= 0 && row < Height());
		return rows.GetPtr()[row];
	}
	const CFixedSizeVector& GetRow(int row) const
	{
		IMAGE_MATH_DEBUG_CHECK(row >= 0 && row < Height());
		return rows.GetPtr()[row];
	}
	CFixedSizeVector GetColumn(int column) const;
	void SetRow(int row, const CFixedSizeVector& values);
	void SetColumn(int column, const CFixedSizeVector& values);

	void SetZeros();
	// The matrix must be square.
	void SetIdentical();
	// Exact comparison with the identity; a matrix without rows is identical, one that is not square
	// is not.
	bool IsIdentical() const;
	// The inverse of a 3×3 matrix; another size or a (near-)singular matrix is an internal error.
	CFixedSizeMatrix Inv3x3() const;

	CFixedSizeMatrix& operator+=(const CFixedSizeMatrix& other);
	CFixedSizeMatrix& operator-=(const CFixedSizeMatrix& other);
	// This matrix times right; Width must equal right's Height.
	CFixedSizeMatrix& operator*=(const CFixedSizeMatrix& right);
	CFixedSizeMatrix& operator*=(double factor);
	CFixedSizeMatrix& operator/=(double divisor);

private:
	LObj::CArray<CFixedSizeVector> rows;
};

CFixedSizeMatrix operator-(const CFixedSizeMatrix& matrix);
CFixedSizeMatrix operator+(const CFixedSizeMatrix& left, const CFixedSizeMatrix& right);
CFixedSizeMatrix operator-(const CFixedSizeMatrix& left, const CFixedSizeMatrix& right);
CFixedSizeMatrix operator*(const CFixedSizeMatrix& left, const CFixedSizeMatrix& right);
CFixedSizeMatrix operator*(const CFixedSizeMatrix& matrix, double factor);
CFixedSizeMatrix operator*(double factor, const CFixedSizeMatrix& matrix);
CFixedSizeMatrix operator/(const CFixedSizeMatrix& matrix, double divisor);
// A vector of Height elements: the dot products of the rows with the vector.
CFixedSizeVector operator*(const CFixedSizeMatrix& matrix, const CFixedSizeVector& vector);
// The first two components of the 3×3 matrix times (x, y, 1), without homogeneous division.
CFPoint operator*(const CFPoint& point, const CFixedSizeMatrix& matrix);

} // namespace Image
