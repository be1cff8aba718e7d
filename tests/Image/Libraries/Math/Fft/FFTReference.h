#pragma once
// Reference transforms in double precision and the comparisons that the transform tests share.

#include <FFT.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace FFTTest {

using Complex = Image::CComplex<float>;
using Exact = std::complex<double>;

// The direct discrete transform of one sequence: every output value summed over every input value.
inline void NaiveDftLine(const Exact* x, int stride, int n, bool inverse, Exact* out, int outStride)
{
	const double sign = inverse ? 1.0 : -1.0;
	std::vector<Exact> roots(n);
	for (int k = 0; k < n; k++) {
		roots[k] = std::polar(1.0, sign * 2 * std::numbers::pi * k / n);
	}
	for (int k = 0; k < n; k++) {
		Exact sum = 0;
		for (int j = 0; j < n; j++) {
			sum += x[j * stride] * roots[(static_cast<long long>(j) * k) % n];
		}
		out[k * outStride] = inverse ? sum / static_cast<double>(n) : sum;
	}
}

// The discrete transform of a W x H row-major image (a sequence when H is 1), in double precision:
// the direct transform of every row, then of every column.
inline std::vector<Exact> NaiveDft(const std::vector<Exact>& x, int width, int height, bool inverse)
{
	std::vector<Exact> rows(x.size());
	for (int y = 0; y < height; y++) {
		NaiveDftLine(x.data() + y * width, 1, width, inverse, rows.data() + y * width, 1);
	}
	std::vector<Exact> result(x.size());
	for (int u = 0; u < width; u++) {
		NaiveDftLine(rows.data() + u, width, height, inverse, result.data() + u, width);
	}
	return result;
}

inline std::vector<float> RandomReals(int count, unsigned seed)
{
	std::mt19937 generator(seed);
	std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
	std::vector<float> values(count);
	for (float& value : values) {
		value = distribution(generator);
	}
	return values;
}

inline std::vector<Complex> RandomComplex(int count, unsigned seed)
{
	const std::vector<float> parts = RandomReals(2 * count, seed);
	std::vector<Complex> values(count);
	for (int i = 0; i < count; i++) {
		values[i] = {parts[2 * i], parts[2 * i + 1]};
	}
	return values;
}

inline std::vector<Exact> ToExact(const std::vector<Complex>& values)
{
	std::vector<Exact> result;
	for (const Complex& value : values) {
		result.emplace_back(value.Re, value.Im);
	}
	return result;
}

inline std::vector<Exact> ToExact(const std::vector<float>& values)
{
	return std::vector<Exact>(values.begin(), values.end());
}

inline double Norm(const std::vector<Exact>& values)
{
	double sum = 0;
	for (const Exact& value : values) {
		sum += std::norm(value);
	}
	return std::sqrt(sum);
}

// Single-precision results agree with the reference when every value is within `tolerance` times
// the norm of the transformed data (a spectrum value's natural scale).
inline ::testing::AssertionResult Near(const Complex* actual, const Exact* expected, int count, double scale,
                                       double tolerance = 1e-5)
{
	for (int i = 0; i < count; i++) {
		const double error = std::abs(Exact(actual[i].Re, actual[i].Im) - expected[i]);
		if (!(error <= tolerance * scale)) {
			return ::testing::AssertionFailure()
			       << "value " << i << " is (" << actual[i].Re << ", " << actual[i].Im << "), expected "
			       << expected[i] << ", error " << error;
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const float* actual, const float* expected, int count,
                                       double tolerance = 1e-5)
{
	for (int i = 0; i < count; i++) {
		if (!(std::abs(actual[i] - expected[i]) <= tolerance)) {
			return ::testing::AssertionFailure()
			       << "value " << i << " is " << actual[i] << ", expected " << expected[i];
		}
	}
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const Complex* actual, const Complex* expected, int count,
                                       double tolerance = 1e-5)
{
	for (int i = 0; i < count; i++) {
		if (!(std::abs(actual[i].Re - expected[i].Re) <= tolerance &&
		      std::abs(actual[i].Im - expected[i].Im) <= tolerance)) {
			return ::testing::AssertionFailure()
			       << "value " << i << " is (" << actual[i].Re << ", " << actual[i].Im << "), expected ("
			       << expected[i].Re << ", " << expected[i].Im << ")";
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace FFTTest
