/*
 * Vectors of doubles whose length is chosen at construction, with arithmetic in which the operands
 * must agree in length. The compound operators change the left side in place; the binary ones copy
 * an operand and apply the matching compound operator to the copy, so length and divisor checks
 * stay in one place. Arithmetic keeps the length, whereas assignment takes over the length of its
 * source.
 */
#include <FixedSizeVector.h>

namespace Image {

CFixedSizeVector::CFixedSizeVector(int size)
{
	LOBJ_CHECK(size > 0);
	elements.Add(0.0, size);
}

CFixedSizeVector::CFixedSizeVector(std::initializer_list<double> values) : elements(values) {}

CFixedSizeVector::CFixedSizeVector(CFixedSizeVector&& other) noexcept
{
	// The elements go to this vector and the source also gives up its buffer, so the source does
	// not keep its size and must be assigned before it serves as an operand again.
	other.elements.MoveTo(elements);
	other.elements.FreeBuffer();
}

CFixedSizeVector& CFixedSizeVector::operator=(const CFixedSizeVector& other)
{
	if (this != &other) {
		elements = other.elements;
	}
	return *this;
}

CFixedSizeVector& CFixedSizeVector::operator=(CFixedSizeVector&& other) noexcept
{
	if (this != &other) {
		other.elements.MoveTo(elements);
		other.elements.FreeBuffer();
	}
	return *this;
}

void CFixedSizeVector::SetZeros()
{
	for (double& element : elements) {
		element = 0.0;
	}
}

CFixedSizeVector& CFixedSizeVector::operator+=(const CFixedSizeVector& other)
{
	// Checked before the first write, so a mismatch leaves this vector unchanged.
	LOBJ_CHECK(Size() == other.Size());
	double* target = elements.GetPtr();
	const double* source = other.elements.GetPtr();
	for (int i = 0; i < Size(); i++) {
		target[i] += source[i];
	}
	return *this;
}

CFixedSizeVector& CFixedSizeVector::operator-=(const CFixedSizeVector& other)
{
	// Adds a negated temporary, so v -= v is well defined and gives zeros. The negation refuses an
	// empty vector, and so does this operator, though += accepts two empty ones.
	return *this += -other;
}

CFixedSizeVector& CFixedSizeVector::operator*=(double factor)
{
	for (double& element : elements) {
		element *= factor;
	}
	return *this;
}

CFixedSizeVector& CFixedSizeVector::operator/=(double divisor)
{
	LOBJ_CHECK(divisor != 0.0);
	for (double& element : elements) {
		element /= divisor;
	}
	return *this;
}

CFixedSizeVector operator-(const CFixedSizeVector& vector)
{
	LOBJ_CHECK(vector.Size() > 0);
	CFixedSizeVector result(vector);
	for (double& element : result.GetArray()) {
		element = -element;
	}
	return result;
}

CFixedSizeVector operator+(const CFixedSizeVector& left, const CFixedSizeVector& right)
{
	CFixedSizeVector result(left);
	result += right;
	return result;
}

CFixedSizeVector operator-(const CFixedSizeVector& left, const CFixedSizeVector& right)
{
	CFixedSizeVector result(left);
	result -= right;
	return result;
}

CFixedSizeVector operator*(const CFixedSizeVector& vector, double factor)
{
	CFixedSizeVector result(vector);
	result *= factor;
	return result;
}

CFixedSizeVector operator*(double factor, const CFixedSizeVector& vector)
{
	return vector * factor;
}

CFixedSizeVector operator/(const CFixedSizeVector& vector, double divisor)
{
	CFixedSizeVector result(vector);
	result /= divisor;
	return result;
}

// The scalar product: (1, 2) * (3, 4) gives 3 + 8 = 11. Two empty vectors give 0.
double operator*(const CFixedSizeVector& left, const CFixedSizeVector& right)
{
	LOBJ_CHECK(left.Size() == right.Size());
	const double* a = left.GetArray().GetPtr();
	const double* b = right.GetArray().GetPtr();
	double sum = 0.0;
	for (int i = 0; i < left.Size(); i++) {
		sum += a[i] * b[i];
	}
	return sum;
}

} // namespace Image
