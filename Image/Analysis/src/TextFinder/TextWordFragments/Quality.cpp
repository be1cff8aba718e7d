/*
 * Keeps qualities as exact fractions from 0 to 1, checked whenever one is constructed, and
 * combines them.
 */
#include "Quality.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

namespace {
const LObj::rational& checkedQuality(const LObj::rational& value)
{
	// The denominator is always positive.
	LOBJ_CHECK(value.numerator() >= 0 && value.numerator() <= value.denominator());
	return value;
}
} // namespace

CQuality::CQuality(double value) : value(checkedQuality(LObj::rational::FromDouble(value))) {}

CQuality::CQuality(const LObj::rational& value) : value(checkedQuality(value)) {}

CQuality operator|(const CQuality& a, const CQuality& b)
{
	const LObj::rational& x = a.GetRational();
	const LObj::rational& y = b.GetRational();
	// Acts like the probability that at least one of two independent events happens: 1/2 and 1/3
	// give 5/6 - 1/6 = 2/3.
	const LObj::rational result = (x + y) - x * y;
	LOBJ_CHECK(result.numerator() >= 0);
	return result > LObj::rational(1) ? CQuality(LObj::rational(1)) : CQuality(result);
}

} // namespace Image

Image::CQuality LObj::max(const Image::CQuality& a, const Image::CQuality& b)
{
	// The result is rebuilt from the larger double, not copied from an operand, so it passes the
	// range check again.
	return Image::CQuality(std::max(a.ToDouble(), b.ToDouble()));
}
