#pragma once
// A dense matrix of values of height rows by width columns, stored row by row: element (x, y) of
// column x and row y sits at x + y·width of the values.

#include <LObj/Array.h>
#include <LObj/Errors.h>

namespace Image {

template <class T> class CMatrixContainer
{
public:
	CMatrixContainer() = default;
	CMatrixContainer(int height, int width) { SetSize(height, width); }

	// Resizes to height x width; the values are then unspecified. A negative size is the internal error.
	void SetSize(int height, int width)
	{
		LOBJ_CHECK(height >= 0 && width >= 0);
		values.SetSize(height * width);
		this->height = height;
		this->width = width;
	}

	int GetHeight() const { return height; }
	int GetWidth() const { return width; }

	T& operator()(int x, int y) { return values[index(x, y)]; }
	const T& operator()(int x, int y) const { return values[index(x, y)]; }

	// All values, row by row.
	LObj::CArray<T>& GetValues() { return values; }
	const LObj::CArray<T>& GetValues() const { return values; }

private:
	int height = 0;
	int width = 0;
	LObj::CArray<T> values;

	int index(int x, int y) const
	{
		LOBJ_CHECK(x >= 0 && x < width && y >= 0 && y < height);
		return x + y * width;
	}
};

} // namespace Image
