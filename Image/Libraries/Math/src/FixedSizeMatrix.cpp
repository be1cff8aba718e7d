/*
 * Implements a run-time sized matrix of doubles as an array of row vectors of equal length.
 * Constructors take width before height, while elements are addressed by row, then column. The
 * compound operators do the arithmetic, and most of the free operators copy an operand and apply
 * them. Sizes are checked before elements are combined, so a mismatch stops the operation before
 * the target changes.
 */
#include <FixedSizeMatrix.h>
#include <LinearAlgebra.h>

#include <utility>

namespace Image {

CFixedSizeMatrix::CFixedSizeMatrix(int width, int height)
{
	LOBJ_CHECK(width > 0);
	LOBJ_CHECK(height > 0);
	rows.Add(CFixedSizeVector(width), height);
}

CFixedSizeMatrix::CFixedSizeMatrix(std::initializer_list<CFixedSizeVector> list)
{
	LOBJ_CHECK(list.size() > 0);
	// The first row sets the width, and the others are compared with it before any is stored.
	const int width = list.begin()->Size();
	for (const CFixedSizeVector& row : list) {
		LOBJ_CHECK(row.Size() == width);
	}
	rows.SetBufferSize(static_cast<int>(list.size()));
	for (const CFixedSizeVector& row : list) {
		rows.Add(row);
	}
}

CFixedSizeMatrix::CFixedSizeMatrix(CFixedSizeMatrix&& other) noexcept
{
	other.rows.MoveTo(rows);
	// Leaves other without rows, so its Width() fails until it is assigned again.
	other.rows.FreeBuffer();
}

CFixedSizeMatrix& CFixedSizeMatrix::operator=(const CFixedSizeMatrix& other)
{
	if (this != &other) {
		rows = other.rows;
	}
	return *this;
}

CFixedSizeMatrix& CFixedSizeMatrix::operator=(CFixedSizeMatrix&& other) noexcept
{
	// Without this test, moving a matrix onto itself would end in freeing its own rows.
	if (this != &other) {
		other.rows.MoveTo(rows);
		other.rows.FreeBuffer();
	}
	return *this;
}

int CFixedSizeMatrix::Width() const
{
	// The width is read from row 0, so a matrix without rows has none.
	LOBJ_CHECK(!rows.IsEmpty());
	return rows.GetPtr()[0].Size();
}

CFixedSizeVector CFixedSizeMatrix::GetColumn(int column) const
{
	CFixedSizeVector result(Height());
	for (int i = 0; i < Height(); i++) {
		result(i) = (*this)(i, column);
	}
	return result;
}

void CFixedSizeMatrix::SetRow(int row, const CFixedSizeVector& values)
{
	// Width() looks at row 0 alone, so a row of another length must not get in.
	LOBJ_CHECK(values.Size() == Width());
	GetRow(row) = values;
}

void CFixedSizeMatrix::SetColumn(int column, const CFixedSizeVector& values)
{
	LOBJ_CHECK(values.Size() == Height());
	for (int i = 0; i < Height(); i++) {
		(*this)(i, column) = values(i);
	}
}

void CFixedSizeMatrix::SetZeros()
{
	for (CFixedSizeVector& row : rows) {
		row.SetZeros();
	}
}

void CFixedSizeMatrix::SetIdentical()
{
	LOBJ_CHECK(Width() == Height());
	SetZeros();
	for (int i = 0; i < Height(); i++) {
		(*this)(i, i) = 1.0;
	}
}

bool CFixedSizeMatrix::IsIdentical() const
{
	// An empty matrix counts as identical; this has to be answered before Width(), which fails
	// without rows.
	if (rows.IsEmpty()) {
		return true;
	}
	if (Width() != Height()) {
		return false;
	}
	for (int i = 0; i < Height(); i++) {
		for (int j = 0; j < Width(); j++) {
			// Exact comparison without tolerance: a diagonal element of 0.999999 gives false, and
			// so does a NaN anywhere.
			if ((*this)(i, j) != (i == j ? 1.0 : 0.0)) {
				return false;
			}
		}
	}
	return true;
}

// Copies the elements into the fixed 3×3 type and the inverse back. A singular matrix is an
// internal error in Invert3by3Matrix, so callers that can meet one must test first.
CFixedSizeMatrix CFixedSizeMatrix::Inv3x3() const
{
	LOBJ_CHECK(Width() == 3);
	LOBJ_CHECK(Height() == 3);
	CLinearAlgebraMethods::CMatrix3x3 matrix;
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			matrix(i, j) = (*this)(i, j);
		}
	}
	const CLinearAlgebraMethods::CMatrix3x3 inverse = CLinearAlgebraMethods::Invert3by3Matrix(matrix);
	CFixedSizeMatrix result(3, 3);
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			result(i, j) = inverse(i, j);
		}
	}
	return result;
}

CFixedSizeMatrix& CFixedSizeMatrix::operator+=(const CFixedSizeMatrix& other)
{
	LOBJ_CHECK(Width() == other.Width());
	LOBJ_CHECK(Height() == other.Height());
	for (int i = 0; i < Height(); i++) {
		GetRow(i) += other.GetRow(i);
	}
	return *this;
}

CFixedSizeMatrix& CFixedSizeMatrix::operator-=(const CFixedSizeMatrix& other)
{
	// Adds a negated copy, so the size checks are those of +=.
	return *this += -other;
}

CFixedSizeMatrix& CFixedSizeMatrix::operator*=(const CFixedSizeMatrix& right)
{
	LOBJ_CHECK(Width() == right.Height());
	// Built apart from this matrix, because its old rows are needed until the last column is done;
	// this also lets a matrix be multiplied by itself. A 2-row, 3-column matrix times a 3-row,
	// 4-column one gives width 4 and height 2.
	CFixedSizeMatrix product(right.Width(), Height());
	for (int j = 0; j < right.Width(); j++) {
		const CFixedSizeVector column = right.GetColumn(j);
		for (int i = 0; i < Height(); i++) {
			// Row times column is a dot product: row (1, 2) and column (5, 7) give 1·5 + 2·7 = 19.
			product(i, j) = GetRow(i) * column;
		}
	}
	*this = std::move(product);
	return *this;
}

CFixedSizeMatrix& CFixedSizeMatrix::operator*=(double factor)
{
	for (CFixedSizeVector& row : rows) {
		row *= factor;
	}
	return *this;
}

CFixedSizeMatrix& CFixedSizeMatrix::operator/=(double divisor)
{
	// Only an exact zero is refused; a tiny divisor passes and can overflow the elements.
	LOBJ_CHECK(divisor != 0.0);
	for (CFixedSizeVector& row : rows) {
		row /= divisor;
	}
	return *this;
}

CFixedSizeMatrix operator-(const CFixedSizeMatrix& matrix)
{
	CFixedSizeMatrix result(matrix);
	for (int i = 0; i < result.Height(); i++) {
		result.GetRow(i) = -matrix.GetRow(i);
	}
	return result;
}

CFixedSizeMatrix operator+(const CFixedSizeMatrix& left, const CFixedSizeMatrix& right)
{
	CFixedSizeMatrix result(left);
	result += right;
	return result;
}

CFixedSizeMatrix operator-(const CFixedSizeMatrix& left, const CFixedSizeMatrix& right)
{
	CFixedSizeMatrix result(left);
	result -= right;
	return result;
}

CFixedSizeMatrix operator*(const CFixedSizeMatrix& left, const CFixedSizeMatrix& right)
{
	CFixedSizeMatrix result(left);
	result *= right;
	return result;
}

CFixedSizeMatrix operator*(const CFixedSizeMatrix& matrix, double factor)
{
	CFixedSizeMatrix result(matrix);
	result *= factor;
	return result;
}

CFixedSizeMatrix operator*(double factor, const CFixedSizeMatrix& matrix)
{
	return matrix * factor;
}

CFixedSizeMatrix operator/(const CFixedSizeMatrix& matrix, double divisor)
{
	CFixedSizeMatrix result(matrix);
	result /= divisor;
	return result;
}

// Treats the vector as a column: its size must equal the width, and the result has one element per
// row.
CFixedSizeVector operator*(const CFixedSizeMatrix& matrix, const CFixedSizeVector& vector)
{
	LOBJ_CHECK(matrix.Width() == vector.Size());
	CFixedSizeVector result(matrix.Height());
	for (int i = 0; i < matrix.Height(); i++) {
		result(i) = matrix.GetRow(i) * vector;
	}
	return result;
}

// Though the point stands on the left, it is multiplied as the column (x, y, 1) on the matrix's
// right, so a translation sits in the third column. Rows (1, 0, 5), (0, 1, -2), (0, 0, 1) move (3,
// 4) to (8, 2).
CFPoint operator*(const CFPoint& point, const CFixedSizeMatrix& matrix)
{
	LOBJ_CHECK(matrix.Width() == 3);
	LOBJ_CHECK(matrix.Height() == 3);
	const CFixedSizeVector result = matrix * CFixedSizeVector{point.x, point.y, 1.0};
	// The third component is dropped without dividing by it, so the result is the mapped point
	// only when the last row is (0, 0, 1).
	return CFPoint(result(0), result(1));
}

} // namespace Image
