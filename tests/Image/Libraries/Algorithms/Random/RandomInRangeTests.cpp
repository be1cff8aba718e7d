#include <RandomInRange.h>

#include <gtest/gtest.h>

#include <cstdint>

using Image::RandomInRange;
using LObj::CXorShift64RandomGeneratorEngine;

namespace {

// A state whose next step gives 2^64 − 1, the largest draw.
constexpr uint64_t BeforeLargestDraw = 0x6a2b51650bc99dc4;

} // namespace

TEST(RandomInRangeTests, IntegerSequenceFromFixedSeed)
{
	CXorShift64RandomGeneratorEngine generator(42);
	const int expected[] = {0, 6, 5, 1, 3, 5, 6, 5, 6, 3};
	for (int value : expected) {
		EXPECT_EQ(RandomInRange(generator, 0, 9), value);
	}
	// Each call without rejection is one step; a second generator repeats the sequence.
	CXorShift64RandomGeneratorEngine again(42);
	for (int i = 0; i < 10; i++) {
		again.Next();
	}
	EXPECT_EQ(again.State, generator.State);

	CXorShift64RandomGeneratorEngine shifted(42);
	const int expectedShifted[] = {-5, 1, 0, -4, -2};
	for (int value : expectedShifted) {
		EXPECT_EQ(RandomInRange(shifted, -5, 5), value);
	}
	EXPECT_EQ(shifted.State, 5661411637479084162u);
}

TEST(RandomInRangeTests, IntegerEdgeCases)
{
	// An empty span returns lo and still advances.
	CXorShift64RandomGeneratorEngine generator(42);
	EXPECT_EQ(RandomInRange(generator, 7, 7), 7);
	EXPECT_EQ(generator.State, LObj::XorShift64Step(42));

	// The largest draw maps to span + 1 for ten values and is drawn again.
	CXorShift64RandomGeneratorEngine rejecting(BeforeLargestDraw);
	EXPECT_EQ(RandomInRange(rejecting, 0, 9), 0);
	EXPECT_EQ(rejecting.State, LObj::XorShift64Step(UINT64_MAX));

	// The widest ranges stay within their bounds.
	CXorShift64RandomGeneratorEngine wide(42);
	for (int i = 0; i < 1000; i++) {
		const int value = RandomInRange(wide, 0, INT32_MAX);
		EXPECT_GE(value, 0);
		const int negative = RandomInRange(wide, INT32_MIN, -1);
		EXPECT_LE(negative, -1);
	}
}

TEST(RandomInRangeTests, RealForm)
{
	CXorShift64RandomGeneratorEngine generator(42);
	EXPECT_DOUBLE_EQ(RandomInRange(generator, 0.0, 1.0), 2.4641099530286516e-09);
	EXPECT_DOUBLE_EQ(RandomInRange(generator, 0.0, 1.0), 0.6251627798119515);
	EXPECT_DOUBLE_EQ(RandomInRange(generator, 10.0, 12.0), 10 + 2 * 0.543262100969348);

	// Within 1024 of 2^64 the conversion rounds up: the upper bound itself comes out.
	CXorShift64RandomGeneratorEngine largest(BeforeLargestDraw);
	EXPECT_EQ(RandomInRange(largest, 3.0, 5.0), 5.0);
	EXPECT_EQ(largest.State, UINT64_MAX);
}
