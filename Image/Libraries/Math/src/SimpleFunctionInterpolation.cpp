/*
 * Holds a function as samples on an even grid and interpolates linearly between them. A Set call
 * must come first; it fixes the grid through setGrid and then fills the table, with zeros or with
 * given values.
 */
#include <SimpleFunctionInterpolation.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

void CSimpleFunctionInterpolation::setGrid(double newMinimum, double newStep, int newCount)
{
	// Written so that a not-a-number step fails too.
	LOBJ_CHECK(newStep > 0 && newCount >= 2);
	const double newMaximum = newMinimum + (newCount - 1) * newStep;
	// Fails when the step is too small to change newMinimum in double precision. Members are
	// assigned only after both checks, so a refused grid leaves the old one.
	LOBJ_CHECK(newMaximum > newMinimum);
	minimum = newMinimum;
	step = newStep;
	count = newCount;
	maximum = newMaximum;
}

void CSimpleFunctionInterpolation::Set(double newMinimum, double newMaximum, double newStep)
{
	LOBJ_CHECK(newStep > 0);
	const double quotient = (newMaximum - newMinimum) / newStep;
	// The quotient rounded up, through int32 as the table's count is.
	LOBJ_CHECK(std::abs(quotient) < 2147483647.0);
	// For 0, 10 and step 2 this gives 5 samples, at 0, 2, 4, 6 and 8.
	int samples = static_cast<int>(quotient);
	if (quotient > samples) {
		samples++;
	}
	samples = std::max(samples, 2);
	setGrid(newMinimum, newStep, samples);
	values.DeleteAll();
	values.Add(0.0, samples);
}

void CSimpleFunctionInterpolation::Set(double newMinimum, double newStep,
                                       const LObj::CArray<double>& newValues)
{
	setGrid(newMinimum, newStep, newValues.Size());
	values = newValues;
}

double CSimpleFunctionInterpolation::GetInterpolatedFunctionValue(double x) const
{
	LOBJ_CHECK(count >= 2 && values.Size() == count);
	const double t = (x - minimum) / step;
	if (t < 0) {
		return values[0];
	}
	// Negated so that a not-a-number t ends here too, before the cast to int. It also keeps i + 1
	// inside the table.
	if (!(t < count - 1)) {
		return values[count - 1];
	}
	const int i = static_cast<int>(t);
	const double fraction = t - i;
	// With minimum 0, step 2 and values 10, 20, 40, x = 3 gives t = 1.5 and the result 30.
	return (1 - fraction) * values[i] + fraction * values[i + 1];
}

} // namespace Image
