/*
 * Generates a reproducible pseudo-random sequence from a block of 32-bit words, handed out one by
 * one and then mixed into the next block. After the block, the state array holds the position of
 * the next unread word and the number of renewals, so storing that array is enough to resume. The
 * uniform, integer and normal draws all take their words from Next, so their results depend on the
 * order of calls.
 */
#include <KelpML/Classic/Random.h>

#include <cmath>
#include <numbers>

namespace KelpML {

namespace {

constexpr uint64_t splitMix64(uint64_t& state)
{
	uint64_t z = (state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

constexpr uint64_t mix64(uint64_t z)
{
	uint64_t state = z;
	return splitMix64(state);
}

} // namespace

CRandom::CRandom(unsigned int seed)
{
	Reset(seed);
}

void CRandom::Reset(unsigned int seed)
{
	uint64_t state = seed;
	for (int i = 0; i < blockSize; i++) {
		words[i] = static_cast<uint32_t>(splitMix64(state) >> 32);
	}
	words[blockSize] = 0;
	words[blockSize + 1] = 0;
}

void CRandom::nextBlock()
{
	const uint32_t count = ++words[blockSize + 1];
	// Saved because the loop overwrites words[0] before the last word needs it as its neighbour.
	const uint32_t first = words[0];
	for (int i = 0; i < blockSize; i++) {
		const uint32_t neighbour = i + 1 < blockSize ? words[i + 1] : first;
		const uint64_t pair = (static_cast<uint64_t>(words[i]) << 32) | neighbour;
		words[i] = static_cast<uint32_t>(mix64(pair ^ (static_cast<uint64_t>(count) << 10 | i)) >> 32);
	}
	words[blockSize] = 0;
}

unsigned int CRandom::Next()
{
	if (words[blockSize] >= blockSize) {
		nextBlock();
	}
	return words[words[blockSize]++];
}

double CRandom::Uniform(double min, double max)
{
	// 27 high and 26 low bits form a 53-bit integer, which a double holds exactly. Dividing by
	// 2^53 gives a unit value in [0, 1).
	const uint64_t high = Next() >> 5;
	const uint64_t low = Next() >> 6;
	const double unit = static_cast<double>(high * 67108864 + low) / 9007199254740992.0;
	return min + unit * (max - min);
}

int CRandom::UniformInt(int min, int max)
{
	LOBJ_CHECK(min <= max);
	// Widened to 64 bits because max - min can exceed int; the full int range gives 2^32.
	const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
	// Rejection keeps every value equally likely.
	const uint64_t limit = (uint64_t{1} << 32) - (uint64_t{1} << 32) % range;
	// For a range of 3 the limit is 4294967295, so just that one value is drawn again.
	uint64_t value = Next();
	while (value >= limit) {
		value = Next();
	}
	return static_cast<int>(min + static_cast<int64_t>(value % range));
}

double CRandom::Normal(double mean, double sigma)
{
	const double u = Uniform(0, 1);
	const double v = Uniform(0, 1);
	// The Box-Muller transform; 1 - u lies in (0, 1], which keeps the logarithm finite.
	return mean + sigma * std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * std::numbers::pi * v);
}

void CRandom::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		archive.Write(words, sizeof(words));
		return;
	}
	uint32_t loaded[StateWordCount];
	archive.Read(loaded, sizeof(loaded));
	// A position equal to blockSize is valid and means that the block is used up; a larger one
	// would index past it. The current state is replaced only after this check.
	if (loaded[blockSize] > blockSize) {
		archive.ThrowBadArchive();
	}
	std::copy(loaded, loaded + StateWordCount, words);
}

} // namespace KelpML
