/*
 * Fraction arithmetic on 32-bit terms. The four arithmetic operators multiply out in 64 bits and
 * pass the raw numerator and denominator to the constructor, where reduce moves the sign to the
 * numerator, divides by the common divisor and stores the terms. A result is exact while its
 * reduced terms fit; otherwise reduce replaces it with a continued-fraction approximation, the
 * same routine that turns a double into a fraction.
 */
#include <LObj/Errors.h>
#include <LObj/Rational.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace LObj {

namespace {

constexpr int64_t maxValue = std::numeric_limits<int32_t>::max();

// The range is symmetric: the lowest int32 value is refused, so a stored numerator can be negated
// without overflow.
bool fits(int64_t value)
{
	return value >= -maxValue && value <= maxValue;
}

// The continued-fraction convergent of |value| that is the first within `tolerance`, or the last
// whose terms fit the int32 range; the sign is put back on the numerator.
rational convergent(double value, double tolerance)
{
	const double magnitude = std::fabs(value);
	// Magnitudes at or above the limit saturate to it instead of failing.
	if (magnitude >= static_cast<double>(maxValue)) {
		return rational(value < 0 ? -maxValue : maxValue);
	}
	// p1/q1 is the newest convergent and p0/q0 the one before. For 0.75 the steps give 0/1, 1/1
	// and 3/4.
	int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
	double rest = magnitude;
	for (int step = 0; step < 64; step++) {
		const double a = std::floor(rest);
		const int64_t p2 = static_cast<int64_t>(a) * p1 + p0;
		const int64_t q2 = static_cast<int64_t>(a) * q1 + q0;
		// Leaving before the shift keeps the last convergent that fits. The first step fits
		// because of the check above, so q1 is not 0 on return.
		if (p2 > maxValue || q2 > maxValue) {
			break;
		}
		p0 = p1;
		q0 = q1;
		p1 = p2;
		q1 = q2;
		// The second test ends the expansion when almost no fraction is left, as the next step
		// divides by it.
		if (std::fabs(static_cast<double>(p1) / q1 - magnitude) <= tolerance || rest - a < 1e-12) {
			break;
		}
		rest = 1.0 / (rest - a);
	}
	return rational(value < 0 ? -p1 : p1, q1);
}

} // namespace

rational::rational(int64_t numerator, int64_t denominator)
{
	reduce(numerator, denominator);
}

void rational::reduce(int64_t numerator, int64_t denominator)
{
	if (denominator == 0) {
		GenerateCheck(ERR_DIVIDE_ZERO);
	}
	if (denominator < 0) {
		numerator = -numerator;
		denominator = -denominator;
	}
	// The divisor is at least 1, since the denominator is positive here; gcd(0, d) is d, so zero
	// is stored as 0/1.
	const int64_t divisor = std::gcd(numerator, denominator);
	numerator /= divisor;
	denominator /= divisor;
	// The fallback cannot recurse again: convergent builds its result from terms that already fit.
	if (fits(numerator) && fits(denominator)) {
		num = static_cast<int32_t>(numerator);
		den = static_cast<int32_t>(denominator);
		return;
	}
	*this = convergent(static_cast<double>(numerator) / static_cast<double>(denominator), 0);
}

rational rational::FromDouble(double value)
{
	LOBJ_CHECK(std::isfinite(value));
	return convergent(value, 1e-6);
}

// Halves go away from zero: 5/2 gives (10 + 2) / 4 = 3, and -5/2 gives -3.
int32_t rational::Round() const
{
	const int64_t twice = 2 * int64_t{num};
	const int64_t rounded =
	    twice >= 0 ? (twice + den) / (2 * int64_t{den}) : -((-twice + den) / (2 * int64_t{den}));
	return static_cast<int32_t>(rounded);
}

rational operator+(const rational& a, const rational& b)
{
	return rational(int64_t{a.num} * b.den + int64_t{b.num} * a.den, int64_t{a.den} * b.den);
}

rational operator-(const rational& a, const rational& b)
{
	return rational(int64_t{a.num} * b.den - int64_t{b.num} * a.den, int64_t{a.den} * b.den);
}

rational operator*(const rational& a, const rational& b)
{
	return rational(int64_t{a.num} * b.num, int64_t{a.den} * b.den);
}

rational operator/(const rational& a, const rational& b)
{
	// Dividing by a zero fraction makes the denominator 0, which reduce reports as
	// ERR_DIVIDE_ZERO.
	return rational(int64_t{a.num} * b.den, int64_t{a.den} * b.num);
}

namespace {
int32_t scaleRoundingHalfUp(int32_t value, const rational& factor)
{
	// floor(value * n / d + 1/2) = floor((2 * value * n + d) / (2 * d)), d > 0.
	const int64_t numerator = 2 * int64_t{value} * factor.numerator() + factor.denominator();
	const int64_t denominator = 2 * int64_t{factor.denominator()};
	int64_t quotient = numerator / denominator;
	// C++ division truncates toward zero, so a negative inexact quotient needs one less to be a
	// floor: -7 * 1/4 gives -10 / 8, truncated to -1 and corrected to -2.
	if (numerator % denominator != 0 && numerator < 0) {
		quotient--;
	}
	return static_cast<int32_t>(quotient);
}
} // namespace

CSize operator*(const CSize& size, const rational& factor)
{
	return CSize(scaleRoundingHalfUp(size.cx, factor), scaleRoundingHalfUp(size.cy, factor));
}

} // namespace LObj
