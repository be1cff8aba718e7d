/*
 * Compares the bit and float distance routines with plain reference code. Random byte pairs of
 * many lengths go through the Hamming variants directly, then through the dispatcher, whose path
 * is chosen by three global flags that a scope object sets and puts back. Small hand-computed
 * inputs check the bit counters and the rounding of the squared L2 distance.
 */
#include <HammingDistance.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

using namespace Image;

namespace {

int referenceHamming(const unsigned char* a, const unsigned char* b, int byteCount)
{
	int distance = 0;
	for (int i = 0; i < byteCount; i++) {
		distance += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
	}
	return distance;
}

// Reinterprets the bytes in place; the caller must pass a block count that stays within them, such
// as length / 16.
const __m128i* blocks(const std::vector<unsigned char>& bytes)
{
	return reinterpret_cast<const __m128i*>(bytes.data());
}

// Random pairs of every length from 1 to 1100 bytes.
template <class Check> void forRandomPairs(Check check)
{
	// The generator is reseeded in each call, so the variants and paths under test see the same
	// pairs.
	std::mt19937 random(7);
	std::uniform_int_distribution<int> byte(0, 255);
	for (int length = 1; length <= 1100; length++) {
		std::vector<unsigned char> a(length);
		std::vector<unsigned char> b(length);
		for (int i = 0; i < length; i++) {
			a[i] = static_cast<unsigned char>(byte(random));
			b[i] = static_cast<unsigned char>(byte(random));
		}
		check(a, b, length);
	}
}

// Sets the dispatch flags for one scope.
class CDispatch
{
public:
	// The old values are saved before the body overwrites the flags, in the order the destructor
	// reads them. A failed ASSERT that returns early still restores them, so later tests see the
	// start-up choice.
	CDispatch(bool popcnt, bool sse3, bool sse2)
	    : saved{IsPopulationCountAvailable, isSSE3Available, isSSE2Available}
	{
		IsPopulationCountAvailable = popcnt;
		isSSE3Available = sse3;
		isSSE2Available = sse2;
	}
	~CDispatch()
	{
		IsPopulationCountAvailable = saved[0];
		isSSE3Available = saved[1];
		isSSE2Available = saved[2];
	}

private:
	bool saved[3];
};

} // namespace

TEST(HammingDistanceTests, StartUpChoosesTheNibbleTable)
{
	EXPECT_FALSE(IsPopulationCountAvailable);
	EXPECT_TRUE(isSSE3Available);
	EXPECT_TRUE(isSSE2Available);
	for (int value = 0; value < 256; value++) {
		EXPECT_EQ(BitsCountTable[value], std::popcount(static_cast<unsigned>(value)));
	}
}

TEST(HammingDistanceTests, VariantsEqualAScalarPopulationCount)
{
	const bool hasPopcnt = __builtin_cpu_supports("popcnt");
	forRandomPairs([&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int length) {
		// The variants count whole units and ignore the remainder. For length 23 the two SSE
		// variants cover 16 bytes, the POPCNT variant 16 and the table 20.
		const int whole16 = length / 16 * 16;
		const int whole8 = length / 8 * 8;
		const int whole4 = length / 4 * 4;
		ASSERT_EQ(HammingDistanceWithSSE3(blocks(a), blocks(b), length / 16),
		          referenceHamming(a.data(), b.data(), whole16));
		ASSERT_EQ(HammingDistanceWithSSE2(blocks(a), blocks(b), length / 16),
		          referenceHamming(a.data(), b.data(), whole16));
		ASSERT_EQ(HammingDistanceWithByteTable(a.data(), b.data(), length),
		          referenceHamming(a.data(), b.data(), whole4));
		// Running this instruction on a processor without it would end the test program.
		if (hasPopcnt) {
			ASSERT_EQ(HammingDistanceWithPOPCNT(a.data(), b.data(), length),
			          referenceHamming(a.data(), b.data(), whole8));
		}
	});
	EXPECT_EQ(HammingDistanceWithSSE3(nullptr, nullptr, 0), 0);
	EXPECT_EQ(HammingDistanceWithSSE2(nullptr, nullptr, -1), 0);
}

// Every path of the dispatcher counts the bytes after its last whole block or word too.
TEST(HammingDistanceTests, DispatcherCountsEveryByteOnEveryPath)
{
	struct CPath
	{
		bool Popcnt, Sse3, Sse2;
	};
	std::vector<CPath> paths = {{false, true, true}, {false, false, true}, {false, false, false}};
	if (__builtin_cpu_supports("popcnt")) {
		paths.push_back({true, true, true});
	}
	for (const CPath& path : paths) {
		const CDispatch dispatch(path.Popcnt, path.Sse3, path.Sse2);
		forRandomPairs(
		    [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int length) {
			    ASSERT_EQ(HammingDistance(a.data(), b.data(), length),
			              referenceHamming(a.data(), b.data(), length))
			        << length;
		    });
	}
	const unsigned char ones[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
	                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	const unsigned char zeroBytes[15] = {};
	// All 15 bytes count, 15 * 8 = 120, though they hold no whole 16-byte block.
	EXPECT_EQ(HammingDistance(ones, zeroBytes, 15), 120);
}

TEST(HammingDistanceTests, BitCountHelpers)
{
	EXPECT_EQ(CountBitsWithByteTable(-1), 32);
	EXPECT_EQ(CountBitsWithByteTable(0x01020408), 4);
	// The first eight bytes have 1 to 8 bits set, 36 together, and the last byte adds one.
	const __m128i value =
	    _mm_setr_epi8(1, 3, 7, 15, 31, 63, 127, -1, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0x80));
	EXPECT_EQ(CountBitsWithSSE2(value), 37);
	EXPECT_EQ(CountBitsWithSSE3(value), 37);
	EXPECT_EQ(countBitsFromIntermediateResults(_mm_set1_epi8(2), _mm_set1_epi8(1)), 48);
}

TEST(HammingDistanceTests, SquaredL2SumsGroupsOfFourThenTheRest)
{
	const float a[5] = {1, 2, 3, 4, 5};
	const float b[5] = {};
	EXPECT_EQ(L2DistanceSquared(a, b, 5), 55.f);
	EXPECT_EQ(L2DistanceSquared(a, b, 0), 0.f);

	// A group is summed in single precision: 1 + 2^-24 + 2^-24 + 2^-24 stays 1 in float, while the
	// remaining elements are added in double precision one by one.
	const float tiny = std::ldexp(1.f, -12); // its square is 2^-24
	const float zeros16[16] = {};
	for (int group = 0; group < 4; group++) {
		// The 1 comes first in its group, so each tiny square is rounded away in float. A sum in
		// double would keep 1 + 3 * 2^-24, which converts to a float above 1, so the result shows
		// which precision was used.
		float grouped[16] = {};
		grouped[4 * group] = 1;
		for (int k = 1; k < 4; k++) {
			grouped[4 * group + k] = tiny;
		}
		EXPECT_EQ(L2DistanceSquared(grouped, zeros16, 16), 1.f) << group;
		EXPECT_EQ(L2DistanceSquared(grouped + 4 * group, zeros16, 4), 1.f) << group;
	}
	// The zeros fill one group of four, which leaves the three tiny values to the remainder.
	const float tail[7] = {0, 0, 0, 0, tiny, tiny, tiny};
	EXPECT_EQ(L2DistanceSquared(tail, zeros16, 7), static_cast<float>(3 * std::ldexp(1.0, -24)));
}

TEST(HammingDistanceTests, SquaredL2EqualsADoubleReferenceAlignedOrNot)
{
	std::mt19937 random(3);
	std::uniform_real_distribution<float> value(-1, 1);
	alignas(16) float storage[2][129 + 4];
	for (int round = 0; round < 50; round++) {
		for (float& v : storage[0]) {
			v = value(random);
		}
		for (float& v : storage[1]) {
			v = value(random);
		}
		for (int offset : {0, 1}) {
			const float* a = storage[0] + offset;
			const float* b = storage[1] + offset;
			double reference = 0;
			for (int i = 0; i < 128; i++) {
				// Widening before the subtraction keeps single-precision rounding out of the
				// reference; the routine itself sums groups in float, hence the relative
				// tolerance.
				reference += (double{a[i]} - b[i]) * (double{a[i]} - b[i]);
			}
			EXPECT_NEAR(L2DistanceSquared(a, b, 128), reference, reference * 1e-6);
		}
	}
}
