#pragma once
// A score in [0, 1] kept as an exact fraction. Scores are combined by products and by operator|
// (a + b - a·b, "either of the two") and compared through their double values.

#include <LObj/Rational.h>

namespace Image {

class CQuality
{
public:
	// Zero.
	CQuality() = default;
	// The nearest fraction within 1e-6; a value outside [0, 1] is a contract violation.
	CQuality(double value);
	// A fraction outside [0, 1] is a contract violation.
	CQuality(const LObj::rational& value);

	const LObj::rational& GetRational() const { return value; }
	double ToDouble() const { return value.ToDouble(); }
	operator double() const { return ToDouble(); }

	CQuality operator*(const CQuality& other) const { return CQuality(value * other.value); }
	CQuality& operator*=(const CQuality& other) { return *this = *this * other; }

private:
	LObj::rational value;
};

// a + b - a·b, exact; a sum above 1 comes back as 1.
CQuality operator|(const CQuality& a, const CQuality& b);

} // namespace Image

namespace LObj {
// The larger value, approximated again within 1e-6.
Image::CQuality max(const Image::CQuality& a, const Image::CQuality& b);
} // namespace LObj
