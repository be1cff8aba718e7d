#pragma once
// A matrix whose size is set at run time, cells in row order.

#include <LObj/Array.h>

namespace KelpML {

template <class T> class CVariableMatrix
{
public:
	CVariableMatrix() = default;
	CVariableMatrix(int height, int width, const T& value = T()) { SetSize(height, width, value); }

	// Every cell becomes `value`.
	void SetSize(int height, int width, const T& value = T())
	{
		LOBJ_CHECK(height >= 0 && width >= 0);
		rows = height;
		columns = width;
		cells.DeleteAll();
		cells.Add(value, height * width);
	}

	int Height() const { return rows; }
	int Width() const { return columns; }
	T& operator()(int row, int column) { return cells[index(row, column)]; }
	const T& operator()(int row, int column) const { return cells[index(row, column)]; }

private:
	int rows = 0;
	int columns = 0;
	LObj::CArray<T> cells;

	int index(int row, int column) const
	{
		LOBJ_CHECK(row >= 0 && row < rows && column >= 0 && column < columns);
		return row * columns + column;
	}
};

} // namespace KelpML
