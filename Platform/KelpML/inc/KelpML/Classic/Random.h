#pragma once
// The seeded generator of the classic learners. Its whole state is 1026 32-bit words (a block of
// 1024 prepared words, the position of the next one, the block count), which users may store raw:
// storing and loading it continues the sequence exactly where it stopped.
//
// Each block is made from the previous one by a 64-bit mixing function over neighbouring words and
// the block count; the first block comes from the seed through SplitMix64.

#include <LObj/Archive.h>

#include <cstdint>

namespace KelpML {

class CRandom
{
public:
	static constexpr int StateWordCount = 1026;

	explicit CRandom(unsigned int seed = 0);
	void Reset(unsigned int seed);

	// A uniform 32-bit word.
	unsigned int Next();
	// Uniform in [min, max).
	double Uniform(double min, double max);
	// Uniform in [min, max], both bounds included; min > max is the internal error.
	int UniformInt(int min, int max);
	// Normal with the given mean and standard deviation (Box-Muller, one pair of draws per value).
	double Normal(double mean, double sigma);

	// The state as raw words, no version; a loaded position past the block is ERR_BAD_ARCHIVE.
	void Serialize(LObj::CArchive& archive);

private:
	static constexpr int blockSize = 1024;
	uint32_t words[StateWordCount];

	void nextBlock();
};

} // namespace KelpML
