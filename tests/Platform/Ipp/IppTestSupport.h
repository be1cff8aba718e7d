#pragma once
// Naive transforms in double precision and buffers with chosen alignment for the library's tests.

#include <ipp.h>

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace IppTest {

using Exact = std::complex<double>;

// X[v][u] of a W x H row-major image (a sequence when H is 1), summed directly.
inline std::vector<Exact> NaiveDft(const std::vector<Exact>& x, int width, int height, bool inverse = false)
{
	const double sign = inverse ? 1.0 : -1.0;
	std::vector<Exact> result(x.size());
	for (int v = 0; v < height; v++) {
		for (int u = 0; u < width; u++) {
			Exact sum = 0;
			for (int y = 0; y < height; y++) {
				for (int c = 0; c < width; c++) {
					const double turns = static_cast<double>(u * c % width) / width +
					                     static_cast<double>(v * y % height) / height;
					sum += x[y * width + c] * std::polar(1.0, sign * 2 * std::numbers::pi * turns);
				}
			}
			result[v * width + u] = sum;
		}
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

// Memory from ippsMalloc_8u, viewed from `offset` bytes past its aligned start.
class CBuffer
{
public:
	CBuffer(int bytes, int offset = 0) : memory(ippsMalloc_8u(bytes + offset + 64)), offset(offset)
	{
		std::fill(memory, memory + bytes + offset + 64, Ipp8u(0xAB));
	}
	~CBuffer() { ippsFree(memory); }
	CBuffer(const CBuffer&) = delete;
	CBuffer& operator=(const CBuffer&) = delete;

	template <class T> T* As() { return reinterpret_cast<T*>(memory + offset); }
	Ipp8u* Bytes() { return memory + offset; }

private:
	Ipp8u* memory;
	int offset;
};

inline ::testing::AssertionResult Near(double actual, double expected, double tolerance)
{
	if (std::abs(actual - expected) <= tolerance) {
		return ::testing::AssertionSuccess();
	}
	return ::testing::AssertionFailure() << actual << " instead of " << expected;
}

} // namespace IppTest
