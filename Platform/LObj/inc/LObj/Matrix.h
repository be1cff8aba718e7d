/*
 * Holds small matrices and vectors by value, with their sizes as template arguments, so operands
 * whose dimensions don't fit fail to compile. Indexed access, including that of the products and
 * the transpose, passes through a private function that raises the internal error for an index out
 * of range. The pointers from GetPtr skip that check. A closed interval type, independent of the
 * other two, ends the code.
 */
#pragma once
// Fixed-size matrices and vectors of the object library: plain row-major storage with checked
// element access. The module's own linear algebra builds on them.

#include <LObj/Errors.h>

#include <array>

namespace LObj {

template <class T, int N> class CVector
{
public:
	constexpr CVector() { values.fill(T()); }
	constexpr CVector(std::initializer_list<T> list)
	{
		// A list shorter than N leaves the rest at T(): {1, 2} with N = 3 gives 1, 2, 0. The
		// length check must precede the copy, which has no bound of its own.
		values.fill(T());
		LOBJ_CHECK(static_cast<int>(list.size()) <= N);
		std::copy(list.begin(), list.end(), values.begin());
	}

	static constexpr int Size() { return N; }
	T& operator[](int index) { return values[checked(index)]; }
	const T& operator[](int index) const { return values[checked(index)]; }
	T* GetPtr() { return values.data(); }
	const T* GetPtr() const { return values.data(); }
	bool operator==(const CVector&) const = default;

private:
	std::array<T, N> values;

	static int checked(int index)
	{
		LOBJ_CHECK(index >= 0 && index < N);
		return index;
	}
};

template <class T, int Rows, int Columns> class CMatrix
{
public:
	constexpr CMatrix() { values.fill(T()); }

	static constexpr int RowCount() { return Rows; }
	static constexpr int ColumnCount() { return Columns; }
	static CMatrix Identity()
	{
		// Fires only when Identity is used, so non-square matrices still compile.
		static_assert(Rows == Columns);
		CMatrix result;
		for (int i = 0; i < Rows; i++) {
			result(i, i) = T(1);
		}
		return result;
	}

	T& operator()(int row, int column) { return values[checked(row, column)]; }
	const T& operator()(int row, int column) const { return values[checked(row, column)]; }
	T* GetPtr() { return values.data(); }
	const T* GetPtr() const { return values.data(); }
	bool operator==(const CMatrix&) const = default;

	CMatrix<T, Columns, Rows> Transposed() const
	{
		CMatrix<T, Columns, Rows> result;
		for (int r = 0; r < Rows; r++) {
			for (int c = 0; c < Columns; c++) {
				result(c, r) = (*this)(r, c);
			}
		}
		return result;
	}

	template <int Other> CMatrix<T, Rows, Other> operator*(const CMatrix<T, Columns, Other>& other) const
	{
		CMatrix<T, Rows, Other> result;
		for (int r = 0; r < Rows; r++) {
			for (int c = 0; c < Other; c++) {
				T sum = T();
				for (int k = 0; k < Columns; k++) {
					sum += (*this)(r, k) * other(k, c);
				}
				result(r, c) = sum;
			}
		}
		return result;
	}

	CVector<T, Rows> operator*(const CVector<T, Columns>& vector) const
	{
		CVector<T, Rows> result;
		for (int r = 0; r < Rows; r++) {
			T sum = T();
			for (int k = 0; k < Columns; k++) {
				sum += (*this)(r, k) * vector[k];
			}
			result[r] = sum;
		}
		return result;
	}

private:
	std::array<T, Rows * Columns> values;

	static int checked(int row, int column)
	{
		// Row and column are checked separately because a bad column can still give an offset
		// inside the storage: with 2 rows and 3 columns, (0, 3) would reach offset 3, which is (1,
		// 0).
		LOBJ_CHECK(row >= 0 && row < Rows && column >= 0 && column < Columns);
		return row * Columns + column;
	}
};

// A closed interval [Begin, End] of an ordered type.
template <class T> struct CInterval
{
	T Begin{};
	T End{};

	// Equal ends hold one value, so a default interval, T() to T(), isn't empty.
	bool IsEmpty() const { return End < Begin; }
	bool Has(const T& value) const { return !(value < Begin) && !(End < value); }
	bool operator==(const CInterval&) const = default;
};

} // namespace LObj
