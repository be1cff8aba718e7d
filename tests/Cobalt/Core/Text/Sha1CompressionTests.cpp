/*
 * Runs the portable and the accelerated SHA-1 block routines on the same random input and compares
 * the results, skipping where the processor has no accelerated form.
 */
#include <Sha1Compression.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Compression = Cobalt::Sha1Compression;

// The accelerated form gives the portable form's chaining words for any run of blocks.
TEST(Sha1CompressionTests, AcceleratedAgreesWithPortable)
{
	const Compression::TCompress accelerated = Compression::Accelerated();
	if (accelerated == nullptr) {
		GTEST_SKIP() << "the processor has no SHA extensions";
	}
	// Where an accelerated form exists, it must be the one chosen as best.
	EXPECT_EQ(Compression::Best(), accelerated);
	std::mt19937 random(5);
	std::vector<unsigned char> blocks(64 * 17);
	for (int round = 0; round < 50; round++) {
		for (unsigned char& byte : blocks) {
			byte = static_cast<unsigned char>(random());
		}
		uint32_t portable[5];
		for (uint32_t& word : portable) {
			word = static_cast<uint32_t>(random());
		}
		// Each routine updates its words in place, so both need their own copy of the same start.
		uint32_t fast[5] = {portable[0], portable[1], portable[2], portable[3], portable[4]};
		// Counts run from 0 to 16, so rounds 0, 17 and 34 also check a call with no blocks.
		const size_t count = static_cast<size_t>(round % 17);
		Compression::Portable(portable, blocks.data(), count);
		accelerated(fast, blocks.data(), count);
		for (int i = 0; i < 5; i++) {
			ASSERT_EQ(fast[i], portable[i]) << round << " " << i;
		}
	}
}
