#pragma once
// The renderer's random numbers: one 64-bit Mersenne twister and our own mappings onto ranges, so
// that a seed gives the same images whatever the standard library's distributions do.

#include <cstdint>
#include <random>
#include <vector>

namespace TextRender {

class CRandom
{
public:
	explicit CRandom(uint64_t seed) : engine(seed) {}

	// In [low, high).
	double Uniform(double low, double high);
	// In [low, high], both ends included.
	int Int(int low, int high);
	bool Chance(double probability) { return Uniform(0, 1) < probability; }
	// A standard normal value.
	double Normal();
	template <class T> const T& Pick(const std::vector<T>& items)
	{
		return items[static_cast<size_t>(Int(0, static_cast<int>(items.size()) - 1))];
	}

private:
	std::mt19937_64 engine;
};

} // namespace TextRender
