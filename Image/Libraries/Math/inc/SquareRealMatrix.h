#pragma once
// A square matrix of order n whose n·n elements are stored row-major in one contiguous array.

#include <LObj/Array.h>
#include <LObj/Errors.h>

namespace Image {

template <class T> class CSquareRealMatrix
{
public:
	CSquareRealMatrix() = default;
	// Order n, every element value-initialised (0 for numbers).
	explicit CSquareRealMatrix(int order) : order(order)
	{
		LOBJ_CHECK(order >= 0);
		elements.SetSize(order * order);
	}

	int Size() const { return order; }
	T& operator()(int row, int column) { return elements[index(row, column)]; }
	const T& operator()(int row, int column) const { return elements[index(row, column)]; }
	T* GetPtr() { return elements.GetPtr(); }
	const T* GetPtr() const { return elements.GetPtr(); }

private:
	int order = 0;
	LObj::CArray<T> elements;

	int index(int row, int column) const
	{
		LOBJ_CHECK(row >= 0 && row < order && column >= 0 && column < order);
		return row * order + column;
	}
};

} // namespace Image
