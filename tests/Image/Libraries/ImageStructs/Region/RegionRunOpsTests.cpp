// Operations on one band's run list: fixed cases (the limits of the line included), random lists
// against a bit reference, and the buffer sizes that callers provide.

#include "RegionTestTools.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace RegionTest;
using CRun = CRegion::CIntRLEStroke;
using TBinary = CRegionTestAccess::TRunOp;
using TUnary = std::function<int(const CRun*, CRun*)>;

// 2^30 is half of 2^31, the magnitude of INT_MIN, and so the farthest column that halving can
// produce.
constexpr int Half = 1 << 30;
// Start equals End here, which no run in a proper list has, so an untouched slot cannot pass for a
// result.
const CRun Marker = {0x5A5A5A5A, 0x5A5A5A5A};

// Runs an operation into a buffer of exactly `room` slots followed by markers; checks the count
// returned, that the result ends with the terminator and that nothing past the room was written.
TRuns Apply(const std::function<int(CRun*)>& op, int room)
{
	// The four slots past the room catch a write beyond it without leaving the vector, as long as
	// the overrun is that short.
	std::vector<CRun> out(room + 4, Marker);
	// The count includes the terminator, so an empty result returns 1 and the terminator sits at n
	// - 1.
	const int n = op(out.data());
	EXPECT_GE(n, 1);
	EXPECT_LE(n, room);
	EXPECT_TRUE(out[n - 1].IsSentinel());
	for (int i = room; i < room + 4; i++) {
		EXPECT_EQ(out[i], Marker) << "slot " << i << " past the room of " << room;
	}
	return Runs(out.data());
}

TRuns Binary(TBinary op, const TRuns& a, const TRuns& b)
{
	const auto lineA = Line(a);
	const auto lineB = Line(b);
	// The room must hold the largest result and its terminator. In "sub many cuts", 1 and 8 runs
	// give 9 runs and a terminator, 10 slots out of the 12 provided.
	const int room = static_cast<int>(a.size() + b.size()) + 3;
	return Apply([&](CRun* out) { return op(lineA.data(), lineB.data(), out); }, room);
}

// Provides one slot per input run, one for the terminator, and `extra` more for operations that
// can produce additional runs.
TRuns Unary(const TUnary& op, const TRuns& a, int extra)
{
	const auto line = Line(a);
	return Apply([&](CRun* out) { return op(line.data(), out); }, static_cast<int>(a.size()) + 1 + extra);
}

TRuns Invert(const TRuns& a)
{
	// The complement of n runs can have n + 1, as {0, 5} leaves a piece on either side, hence the
	// extra slot.
	return Unary(CRegionTestAccess::Invert, a, 1);
}

// Growing and shrinking can merge or drop runs but not split them, so no extra room is given.
TRuns Expand(const TRuns& a, int d)
{
	return Unary([d](const CRun* line, CRun* out) { return CRegionTestAccess::ExpandLine(line, out, d); }, a,
	             0);
}

TEST(RegionRunOpsTest, FixedCases)
{
	struct CCase
	{
		const char* Name;
		TBinary Op;
		TRuns A;
		TRuns B;
		TRuns Result;
	};
	const TBinary And = CRegionTestAccess::And;
	const TBinary Or = CRegionTestAccess::Or;
	const TBinary Xor = CRegionTestAccess::Xor;
	const TBinary Sub = CRegionTestAccess::Sub;
	// Results must be normalised: pieces that meet are joined, so "xor touching" gives {0, 10} and
	// not two runs. The cases at the limits use INT_MIN and INT_MAX as ordinary ends, which must
	// neither wrap around nor be taken for the end of the list.
	const CCase cases[] = {
	    {"or touching", Or, {{0, 5}}, {{5, 10}}, {{0, 10}}},
	    {"or chain", Or, {{0, 2}, {4, 6}, {8, 10}}, {{2, 4}, {6, 8}}, {{0, 10}}},
	    {"or empty", Or, {}, {{3, 4}}, {{3, 4}}},
	    {"xor overlap", Xor, {{0, 5}}, {{2, 8}}, {{0, 2}, {5, 8}}},
	    {"xor touching", Xor, {{0, 5}}, {{5, 10}}, {{0, 10}}},
	    {"xor equal", Xor, {{1, 3}, {5, 7}}, {{1, 3}, {5, 7}}, {}},
	    {"xor shared edge", Xor, {{0, 4}}, {{0, 2}}, {{2, 4}}},
	    {"sub middle", Sub, {{0, 10}}, {{2, 4}}, {{0, 2}, {4, 10}}},
	    {"sub across runs", Sub, {{0, 4}, {6, 10}}, {{3, 7}}, {{0, 3}, {7, 10}}},
	    {"sub all", Sub, {{2, 4}}, {{0, 10}}, {}},
	    {"sub many cuts",
	     Sub,
	     {{0, 20}},
	     {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}},
	     {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {16, 20}}},
	    {"and touching", And, {{0, 5}}, {{5, 10}}, {}},
	    {"and pieces", And, {{0, 4}, {6, 10}}, {{2, 8}}, {{2, 4}, {6, 8}}},
	    {"or at the limits", Or, {{INT_MIN, 0}}, {{0, INT_MAX}}, {{INT_MIN, INT_MAX}}},
	    {"or absorbs up to INT_MAX", Or, {{5, INT_MAX}}, {{7, 9}}, {{5, INT_MAX}}},
	    {"xor at the limits", Xor, {{INT_MIN, INT_MAX}}, {{0, 5}}, {{INT_MIN, 0}, {5, INT_MAX}}},
	    {"sub at the limits", Sub, {{INT_MIN, INT_MAX}}, {{INT_MIN, 0}}, {{0, INT_MAX}}},
	    {"and at the limits",
	     And,
	     {{INT_MIN, INT_MAX}},
	     {{INT_MIN, -3}, {3, INT_MAX}},
	     {{INT_MIN, -3}, {3, INT_MAX}}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		EXPECT_EQ(Binary(item.Op, item.A, item.B), item.Result);
	}

	EXPECT_EQ(Invert({}), (TRuns{{INT_MIN, INT_MAX}}));
	EXPECT_EQ(Invert({{0, 5}}), (TRuns{{INT_MIN, 0}, {5, INT_MAX}}));
	// A run that starts at INT_MIN leaves nothing to its left, so no empty piece may appear there.
	EXPECT_EQ(Invert({{INT_MIN, 3}}), (TRuns{{3, INT_MAX}}));
	EXPECT_EQ(Invert({{1, 2}, {4, INT_MAX}}), (TRuns{{INT_MIN, 1}, {2, 4}}));
	EXPECT_EQ(Invert({{INT_MIN, INT_MAX}}), TRuns{});

	const TUnary stretchOr = CRegionTestAccess::StretchOr;
	const TUnary stretchAnd = CRegionTestAccess::StretchAnd;
	// Or rounds a run outwards and And rounds it inwards. {1, 3} becomes {0, 2} under Or, but {1,
	// 1} under And, which is empty and gets dropped.
	EXPECT_EQ(Unary(stretchOr, {{1, 3}}, 0), (TRuns{{0, 2}}));
	EXPECT_EQ(Unary(stretchAnd, {{1, 3}}, 0), TRuns{});
	// The halves are {0, 1} and {1, 3}; they touch after rounding and have to be joined.
	EXPECT_EQ(Unary(stretchOr, {{0, 2}, {3, 5}}, 0), (TRuns{{0, 3}}));
	EXPECT_EQ(Unary(stretchOr, {}, 0), TRuns{});
	// Negative coordinates mirror the positive ones around 0 (truncation toward zero).
	EXPECT_EQ(Unary(stretchOr, {{2, 6}}, 0), (TRuns{{1, 3}}));
	EXPECT_EQ(Unary(stretchOr, {{-6, -2}}, 0), (TRuns{{-3, -1}}));
	EXPECT_EQ(Unary(stretchAnd, {{-6, -2}}, 0), (TRuns{{-3, -1}}));
	// INT_MAX is odd: Or rounds its half up to 2^30, And down to 2^30 - 1. Adding 1 before
	// dividing would overflow here.
	EXPECT_EQ(Unary(stretchOr, {{INT_MIN, INT_MAX}}, 0), (TRuns{{-Half, Half}}));
	EXPECT_EQ(Unary(stretchAnd, {{INT_MIN, INT_MAX}}, 0), (TRuns{{-Half, Half - 1}}));

	EXPECT_EQ(Expand({{0, 2}, {5, 7}}, 1), (TRuns{{-1, 3}, {4, 8}}));
	// The gap of 2 columns closes when both sides grow by 1: the ends meet at 3 and the runs join.
	// The gap of 3 in the previous check stays open by one column.
	EXPECT_EQ(Expand({{0, 2}, {4, 7}}, 1), (TRuns{{-1, 8}}));
	// {0, 2} shrinks to {1, 1} and disappears, while {4, 7} keeps {5, 6}.
	EXPECT_EQ(Expand({{0, 2}, {4, 7}}, -1), (TRuns{{5, 6}}));
	// Ends at the limits stay there, and the others move by 10: -5 to 5, and INT_MAX - 3 to
	// INT_MAX - 13.
	EXPECT_EQ(Expand({{INT_MIN, -5}, {INT_MAX - 3, INT_MAX}}, 10),
	          (TRuns{{INT_MIN, 5}, {INT_MAX - 13, INT_MAX}}));
	// Runs of 3 columns cannot survive the loss of 5 on a side, and the moved ends must not wrap
	// around and look like a long run.
	EXPECT_EQ(Expand({{INT_MIN, INT_MIN + 3}, {INT_MAX - 3, INT_MAX}}, -5), TRuns{});
	// INT_MIN has no positive counterpart in an int, so its amount cannot be obtained by plain
	// negation.
	EXPECT_EQ(Expand({{INT_MIN, 0}}, INT_MIN), TRuns{});
	// The start, 0 - INT_MAX, still fits as INT_MIN + 1, but 10 + INT_MAX does not and is held at
	// INT_MAX.
	EXPECT_EQ(Expand({{0, 10}}, INT_MAX), (TRuns{{INT_MIN + 1, INT_MAX}}));
}

// Input and output are the same buffer, so a result must not overwrite a run that has yet to be
// read. {0, 2} and {3, 5} join into {0, 3}, {8, 13} gives {4, 7} and {20, 21} gives {10, 11}:
// three runs and a terminator, hence 4.
TEST(RegionRunOpsTest, StretchWorksInPlace)
{
	std::vector<CRun> line = Line({{0, 2}, {3, 5}, {8, 13}, {20, 21}}, 0);
	const int n = CRegionTestAccess::StretchOr(line.data(), line.data());
	EXPECT_EQ(n, 4);
	EXPECT_EQ(Runs(line.data()), (TRuns{{0, 3}, {4, 7}, {10, 11}}));
}

// Sets of columns in [Lo, Hi) as bits, and random normalised run lists over them.
constexpr int Lo = -20;
constexpr int Hi = 20;
using TBits = std::vector<bool>;

// Runs are clipped to [lo, hi) before the loop, so one that reaches INT_MIN or INT_MAX costs no
// more than the window's width.
TBits ToBits(const TRuns& runs, int lo = Lo, int hi = Hi)
{
	TBits bits(hi - lo, false);
	for (const auto& [start, end] : runs) {
		for (int x = std::max(start, lo); x < std::min(end, hi); x++) {
			bits[x - lo] = true;
		}
	}
	return bits;
}

TRuns FromBits(const TBits& bits, int lo = Lo)
{
	TRuns runs;
	// The header has no increment: a clear bit advances i by one, and a run advances it to its
	// end. Runs found this way are maximal, so the list is normalised and can be compared directly
	// with a result.
	for (int i = 0; i < static_cast<int>(bits.size());) {
		if (!bits[i]) {
			i++;
			continue;
		}
		const int start = i;
		while (i < static_cast<int>(bits.size()) && bits[i]) {
			i++;
		}
		runs.emplace_back(start + lo, i + lo);
	}
	return runs;
}

TRuns RandomRuns(std::mt19937& random, int lo = Lo, int hi = Hi)
{
	// The density goes from 0 to 7/8 in eighths; 0 produces empty lists, so those are covered too.
	const double density = (random() % 8) / 8.0;
	TBits bits(hi - lo);
	for (size_t i = 0; i < bits.size(); i++) {
		bits[i] = std::bernoulli_distribution(density)(random);
	}
	return FromBits(bits, lo);
}

TEST(RegionRunOpsTest, MatchBitsOnRandomLists)
{
	std::mt19937 random(3);
	for (int round = 0; round < 2000; round++) {
		SCOPED_TRACE(round);
		const TRuns a = RandomRuns(random);
		const TRuns b = RandomRuns(random);
		const TBits bitsA = ToBits(a);
		const TBits bitsB = ToBits(b);
		TBits bitsAnd(bitsA.size()), bitsOr(bitsA.size()), bitsXor(bitsA.size()), bitsSub(bitsA.size()),
		    bitsNot(bitsA.size());
		for (size_t i = 0; i < bitsA.size(); i++) {
			bitsAnd[i] = bitsA[i] && bitsB[i];
			bitsOr[i] = bitsA[i] || bitsB[i];
			bitsXor[i] = bitsA[i] != bitsB[i];
			bitsSub[i] = bitsA[i] && !bitsB[i];
			bitsNot[i] = !bitsA[i];
		}
		ASSERT_EQ(Binary(CRegionTestAccess::And, a, b), FromBits(bitsAnd));
		ASSERT_EQ(Binary(CRegionTestAccess::Or, a, b), FromBits(bitsOr));
		ASSERT_EQ(Binary(CRegionTestAccess::Xor, a, b), FromBits(bitsXor));
		ASSERT_EQ(Binary(CRegionTestAccess::Sub, a, b), FromBits(bitsSub));

		// The complement continues to the limits outside the window.
		const TRuns inverted = Invert(a);
		ASSERT_FALSE(inverted.empty());
		EXPECT_EQ(inverted.front().first, INT_MIN);
		EXPECT_EQ(inverted.back().second, INT_MAX);
		// The parts of the complement outside the window are cut off here, which is why its outer
		// ends are checked separately above.
		ASSERT_EQ(ToBits(inverted), bitsNot);

		// Growing and shrinking are dilation and erosion by 2|d| + 1 columns (inside a wider window).
		const int d = static_cast<int>(random() % 7) - 3;
		// d lies between -3 and 3, so 4 spare columns per side hold the growth and leave clear
		// columns beyond it.
		TBits wide = ToBits(a, Lo - 4, Hi + 4);
		TBits expected(wide.size(), false);
		for (int x = 0; x < static_cast<int>(wide.size()); x++) {
			bool any = false;
			bool all = true;
			for (int k = -std::abs(d); k <= std::abs(d); k++) {
				// Neighbours beyond the wider window count as clear, which is right because `a`
				// has no runs there.
				const bool bit = x + k >= 0 && x + k < static_cast<int>(wide.size()) && wide[x + k];
				any = any || bit;
				all = all && bit;
			}
			// A column is set after growing if one column within |d| is set, and after shrinking
			// if all of them are. With d = 0 both come down to the column itself.
			expected[x] = d >= 0 ? any : all;
		}
		ASSERT_EQ(Expand(a, d), FromBits(expected, Lo - 4)) << "d = " << d;

		// Halving of non-negative columns: a half column is set when either (Or) or both (And) of
		// its columns are.
		const TRuns positive = RandomRuns(random, 0, 40);
		const TBits bits = ToBits(positive, 0, 40);
		TBits eitherHalf(20), bothHalves(20);
		for (int x = 0; x < 20; x++) {
			// Half column x stands for columns 2x and 2x + 1, so the 40 input columns fill exactly
			// 20.
			eitherHalf[x] = bits[2 * x] || bits[2 * x + 1];
			bothHalves[x] = bits[2 * x] && bits[2 * x + 1];
		}
		ASSERT_EQ(Unary(CRegionTestAccess::StretchOr, positive, 0), FromBits(eitherHalf, 0));
		ASSERT_EQ(Unary(CRegionTestAccess::StretchAnd, positive, 0), FromBits(bothHalves, 0));
	}
}

} // namespace
