#pragma once
// A function tabulated on a uniform grid, interpolated linearly and clamped at both ends.

#include <LObj/Array.h>

namespace Image {

class CSimpleFunctionInterpolation
{
public:
	// A table of zeros from minimum in steps of step, with ceil((maximum - minimum) / step) samples
	// and at least two; the last sample can lie below maximum.
	void Set(double minimum, double maximum, double step);
	// The given samples (at least two) from minimum in steps of step.
	void Set(double minimum, double step, const LObj::CArray<double>& values);

	// The table must have been set.
	double GetInterpolatedFunctionValue(double x) const;
	double GetMinIntervalValue() const { return minimum; }
	double GetMaxIntervalValue() const { return maximum; }
	double GetStep() const { return step; }
	// The samples, at GetMinIntervalValue() + i·GetStep().
	const LObj::CArray<double>& GetValues() const { return values; }

private:
	double minimum = 0;
	double maximum = 0;
	double step = 0;
	int count = 0;
	LObj::CArray<double> values;

	void setGrid(double newMinimum, double newStep, int newCount);
};

} // namespace Image
