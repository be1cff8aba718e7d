#pragma once
// A dense vector of doubles whose size is fixed when it is built.

#include <LObj/Array.h>
#include <LObj/Errors.h>

#include <initializer_list>

// Element access is unchecked in release builds (it is hot); debug builds check the indices.
#ifdef NDEBUG
#define IMAGE_MATH_DEBUG_CHECK(condition) ((void)0)
#else
#define IMAGE_MATH_DEBUG_CHECK(condition) LOBJ_CHECK(condition)
#endif

namespace Image {

class CFixedSizeVector
{
public:
	// size zeros; size must be at least 1.
	explicit CFixedSizeVector(int size);
	// The listed values in order; an empty list gives a vector of size 0.
	CFixedSizeVector(std::initializer_list<double> values);
	CFixedSizeVector(const CFixedSizeVector& other) = default;
	// The source is left with size 0 and no buffer.
	CFixedSizeVector(CFixedSizeVector&& other) noexcept;
	CFixedSizeVector& operator=(const CFixedSizeVector& other);
	CFixedSizeVector& operator=(CFixedSizeVector&& other) noexcept;

	double& operator()(int index)
	{
		IMAGE_MATH_DEBUG_CHECK(index >= 0 && index < Size());
		return elements.GetPtr()[index];
	}
	const double& operator()(int index) const
	{
		IMAGE_MATH_DEBUG_CHECK(index >= 0 && index < Size());
		return elements.GetPtr()[index];
	}
	int Size() const { return elements.Size(); }
	void SetZeros();
	LObj::CArray<double>& GetArray() { return elements; }
	const LObj::CArray<double>& GetArray() const { return elements; }

	CFixedSizeVector& operator+=(const CFixedSizeVector& other);
	CFixedSizeVector& operator-=(const CFixedSizeVector& other);
	CFixedSizeVector& operator*=(double factor);
	CFixedSizeVector& operator/=(double divisor);

private:
	LObj::CArray<double> elements;
};

// Every element's sign flipped; the operand must have at least one element.
CFixedSizeVector operator-(const CFixedSizeVector& vector);
CFixedSizeVector operator+(const CFixedSizeVector& left, const CFixedSizeVector& right);
CFixedSizeVector operator-(const CFixedSizeVector& left, const CFixedSizeVector& right);
CFixedSizeVector operator*(const CFixedSizeVector& vector, double factor);
CFixedSizeVector operator*(double factor, const CFixedSizeVector& vector);
CFixedSizeVector operator/(const CFixedSizeVector& vector, double divisor);
// The dot product, summed in index order; two empty vectors give 0.
double operator*(const CFixedSizeVector& left, const CFixedSizeVector& right);

} // namespace Image
