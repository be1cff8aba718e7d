#pragma once
// Statistics of one-dimensional histograms of non-negative weights, and a histogram that finds the
// bin whose neighbourhood carries the most weight.

#include <FixedSizeVector.h>

#include <LObj/Errors.h>

#include <cmath>

namespace Image {

struct CHistogramParams
{
	double Total = 0;
	double Mean = 0;
	double StandardDeviation = 0;
	// Natural logarithm.
	double Entropy = 0;
	// Signed cube root of the third central moment.
	double ThirdMomentRoot = 0;
	// Fourth root of the fourth central moment.
	double FourthMomentRoot = 0;
};

class CHistogramHelper
{
public:
	// The statistics of bins first … last (both included) of any array of doubles. The histogram must
	// not be empty, 0 <= first <= last < size, and every bin of the range must be non-negative.
	template <class Histogram>
	static CHistogramParams GetHistogramPartParams(const Histogram& histogram, int first, int last);
};

class CHistogramProcessor
{
public:
	// binCount zero bins.
	explicit CHistogramProcessor(int binCount) : bins(binCount) {}

	// A bin outside [0, bin count) is an internal error.
	void Add(int bin, double weight);
	// The bin with the best wPrevious·v[i−1] + wSelf·v[i] + wNext·v[i+1], the lowest index among
	// equal scores; neighbours wrap around when cyclic and are clamped to the ends otherwise. −1 when
	// no score exceeds −DBL_MAX.
	int FindPeak(double wPrevious, double wSelf, double wNext, bool cyclic) const;
	CHistogramParams GetHistogramParams() const;
	CHistogramParams GetHistogramPartParams(int first, int last) const;

private:
	CFixedSizeVector bins;
};

template <class Histogram>
CHistogramParams CHistogramHelper::GetHistogramPartParams(const Histogram& histogram, int first, int last)
{
	const int size = histogram.Size();
	LOBJ_CHECK(size > 0);
	LOBJ_CHECK(0 <= first && first <= last && last < size);
	CHistogramParams result;
	// Relative to the whole histogram, not to the range.
	const double eps = 1e-10 / size;
	double total = 0;
	double weightedSum = 0;
	for (int i = first; i <= last; i++) {
		const double value = histogram[i];
		LOBJ_CHECK(value >= 0);
		total += value;
		weightedSum += i * value;
	}
	result.Total = total;
	if (total < eps) {
		return result;
	}
	const double mean = weightedSum / total;
	result.Mean = mean;
	double m2 = 0;
	double m3 = 0;
	double m4 = 0;
	for (int i = first; i <= last; i++) {
		const double value = histogram[i];
		if (value > eps) {
			const double p = value / total;
			result.Entropy -= p * std::log(p);
			const double d = i - mean;
			const double d2 = d * d;
			m2 += p * d2;
			m3 += p * d2 * d;
			m4 += d2 * d2 * p;
		}
	}
	result.StandardDeviation = std::sqrt(m2);
	result.ThirdMomentRoot = std::pow(std::abs(m3), 1.0 / 3) * (m3 > 0 ? 1 : -1);
	result.FourthMomentRoot = std::pow(m4, 1.0 / 4);
	return result;
}

} // namespace Image
