#pragma once
// rational: a fraction of two int32 values, kept reduced with a positive denominator. Arithmetic is
// exact: products are formed in 64 bits and reduced; a result that still does not fit 32 bits after
// reduction is replaced by the nearest fraction that does (continued fractions). A zero denominator
// raises ERR_DIVIDE_ZERO.

#include <LObj/Values.h>

#include <cstdint>

namespace LObj {

class rational
{
public:
	constexpr rational() = default;
	constexpr rational(int32_t value) : num(value) {}
	rational(int64_t numerator, int64_t denominator);

	// The fraction nearest to the value with an error below 1e-6 (or the int32 range limit).
	static rational FromDouble(double value);

	int32_t numerator() const { return num; }
	int32_t denominator() const { return den; }
	double ToDouble() const { return static_cast<double>(num) / den; }
	explicit operator double() const { return ToDouble(); }
	// Rounded half away from zero.
	int32_t Round() const;

	rational operator-() const { return rational(-int64_t{num}, den); }
	friend rational operator+(const rational& a, const rational& b);
	friend rational operator-(const rational& a, const rational& b);
	friend rational operator*(const rational& a, const rational& b);
	friend rational operator/(const rational& a, const rational& b);
	rational& operator+=(const rational& other) { return *this = *this + other; }
	rational& operator-=(const rational& other) { return *this = *this - other; }
	rational& operator*=(const rational& other) { return *this = *this * other; }
	rational& operator/=(const rational& other) { return *this = *this / other; }

	friend bool operator==(const rational& a, const rational& b) { return a.num == b.num && a.den == b.den; }
	friend bool operator<(const rational& a, const rational& b)
	{
		return int64_t{a.num} * b.den < int64_t{b.num} * a.den;
	}
	friend bool operator>(const rational& a, const rational& b) { return b < a; }
	friend bool operator<=(const rational& a, const rational& b) { return !(b < a); }
	friend bool operator>=(const rational& a, const rational& b) { return !(a < b); }

private:
	int32_t num = 0;
	int32_t den = 1;

	void reduce(int64_t numerator, int64_t denominator);
};

// Each side multiplied by the fraction, halves rounded up.
CSize operator*(const CSize& size, const rational& factor);

} // namespace LObj
