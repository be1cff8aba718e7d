/*
 * Checks the run-length line operations, the conversion to and from packed bitmaps, the walking
 * and measuring functions, the validity check and the division table of ImageLine. Hand-written
 * tables fix exact results at the edges, while seeded random trials compare many operations with
 * slow pixel references. Test data starts as lists of half-open runs or as byte masks, becomes
 * strokes with a terminator per line, passes through the function under test and is decoded again
 * for comparison. Several tests put marker values behind the result, so that a write past the end
 * shows up.
 */
#include "RleTestTools.h"

#include <ImageLine.h>
#include <RLELine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

using namespace RleTest;

namespace {

using TLineOperation = std::function<CRleStroke*(const CRleStroke*, CRleStroke*, int)>;

// One table row for an operation that turns one line into one line. Runs are half-open, so {4, 7}
// covers pixels 4, 5 and 6, and an empty list is a white line.
struct CLineCase
{
	// This becomes part of the test name, and googletest accepts only letters, digits and
	// underscores there and wants each name once in the suite.
	std::string Name;
	// A std::function rather than a plain pointer, because ShiftBy returns a lambda with a
	// captured distance. The other lambdas bind extra arguments such as a width or a threshold.
	TLineOperation Operation;
	TRuns Input;
	// Worked from the table: StretchAnd turns {1, 6} into {1, 3}, rounding the start up and the
	// end down, and drops {1, 2} because both its ends become 1. Mid with range 3 to 8 and shift
	// -3 cuts {0, 4} to {3, 4} and moves it to {0, 1}.
	TRuns Expected;
	// False for the Invert cases, whose result can hold more strokes than the input: {2, 4} in
	// width 7 becomes {0, 2}, {4, 7}. Written in place, the extra stroke would land on input that
	// has not been read yet.
	bool InPlace = true;
};

// Binds the distance, so that ShiftLine fits the common signature of source, destination and line
// count. Negative distances move strokes to the left.
TLineOperation ShiftBy(int dx)
{
	return [dx](const CRleStroke* src, CRleStroke* dst, int count) {
		return RLELine::ShiftLine(src, dst, dx, count);
	};
}

// Maps position x to 2x for ZoomLine, so {4, 7} becomes {8, 14} as in the Zoom case. Run ends are
// looked up as well as starts, and the entries cover positions 0 to 10, so a case with a larger
// end needs a longer table.
const int DoubleTable[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};

// Every operation of one line, each also run on two copies of the line (the returned positions
// chain) and, where allowed, in place.
const std::vector<CLineCase> LineCases = {
    {"CopyLine", RLELine::CopyLine, {{1, 3}, {5, 6}}, {{1, 3}, {5, 6}}},
    {"ShiftRight", ShiftBy(3), {{0, 2}, {4, 5}}, {{3, 5}, {7, 8}}},
    {"ShiftLeft", ShiftBy(-2), {{2, 4}, {9, 12}}, {{0, 2}, {7, 10}}},
    {"InvertEmpty", [](auto s, auto d, int c) { return RLELine::Invert(s, d, 7, c); }, {}, {{0, 7}}, false},
    {"InvertFull", [](auto s, auto d, int c) { return RLELine::Invert(s, d, 7, c); }, {{0, 7}}, {}, false},
    {"InvertMiddle",
     [](auto s, auto d, int c) { return RLELine::Invert(s, d, 7, c); },
     {{2, 4}},
     {{0, 2}, {4, 7}},
     false},
    {"Mirror",
     [](auto s, auto d, int c) { return RLELine::Mirror(s, d, 10, c); },
     {{0, 2}, {4, 5}, {7, 10}},
     {{0, 3}, {5, 6}, {8, 10}}},
    {"MirrorEven",
     [](auto s, auto d, int c) { return RLELine::Mirror(s, d, 10, c); },
     {{1, 2}, {4, 6}},
     {{4, 6}, {8, 9}}},
    {"Zoom", RLELine::Zoom, {{1, 2}, {4, 7}}, {{2, 4}, {8, 14}}},
    {"ZoomLine",
     [](auto s, auto d, int c) { return RLELine::ZoomLine(s, d, DoubleTable, c); },
     {{1, 2}, {4, 7}},
     {{2, 4}, {8, 14}}},
    {"StretchAndSinglePixel", RLELine::StretchAnd, {{1, 2}}, {}},
    {"StretchAnd", RLELine::StretchAnd, {{1, 6}, {8, 10}}, {{1, 3}, {4, 5}}},
    {"StretchOrSinglePixel", RLELine::StretchOr, {{1, 2}}, {{0, 1}}},
    {"StretchOrMerges", RLELine::StretchOr, {{1, 2}, {3, 4}, {7, 8}}, {{0, 2}, {3, 4}}},
    {"FilterBlack",
     [](auto s, auto d, int c) { return RLELine::FilterBlack(s, d, 2, c); },
     {{0, 2}, {4, 7}, {9, 10}},
     {{4, 7}}},
    {"FilterWhiteGapOne",
     [](auto s, auto d, int c) { return RLELine::FilterWhite(s, d, 1, c); },
     {{0, 3}, {4, 6}},
     {{0, 6}}},
    {"FilterWhiteGapTwo",
     [](auto s, auto d, int c) { return RLELine::FilterWhite(s, d, 1, c); },
     {{0, 3}, {5, 6}},
     {{0, 3}, {5, 6}}},
    {"FilterWhiteChain",
     [](auto s, auto d, int c) { return RLELine::FilterWhite(s, d, 2, c); },
     {{2, 3}, {4, 5}, {7, 8}, {11, 12}},
     {{2, 8}, {11, 12}}},
    {"ExpandStrokes",
     [](auto s, auto d, int c) { return RLELine::ExpandStrokes(s, d, 2, c); },
     {{0, 1}, {3, 4}, {8, 9}},
     {{0, 6}, {8, 11}}},
    {"ExpandStrokesPreserveWhite",
     [](auto s, auto d, int c) { return RLELine::ExpandStrokesPreserveWhite(s, d, 2, c); },
     {{0, 1}, {3, 4}, {8, 9}},
     {{0, 2}, {3, 6}, {8, 11}}},
    {"ContractStrokes",
     [](auto s, auto d, int c) { return RLELine::ContractStrokes(s, d, 2, c); },
     {{0, 2}, {4, 7}, {9, 14}},
     {{4, 5}, {9, 12}}},
    {"ContractStrokesPreserveBlack",
     [](auto s, auto d, int c) { return RLELine::ContractStrokesPreserveBlack(s, d, 2, c); },
     {{0, 2}, {4, 7}},
     {{0, 1}, {4, 5}}},
    {"ExpandSymmetricallyMerges",
     [](auto s, auto d, int c) { return RLELine::ExpandStrokesSymmetrically(s, d, 2, 12, c); },
     {{3, 4}, {8, 9}},
     {{1, 11}}},
    {"ExpandSymmetricallyLimits",
     [](auto s, auto d, int c) { return RLELine::ExpandStrokesSymmetrically(s, d, 2, 10, c); },
     {{1, 2}, {9, 10}},
     {{0, 4}, {7, 10}}},
    {"ExpandPreserveWhiteSymmetricallySplits",
     [](auto s, auto d, int c) { return RLELine::ExpandStrokesPreserveWhiteSymmetrically(s, d, 5, 20, c); },
     {{0, 2}, {6, 8}},
     {{0, 4}, {5, 13}}},
    {"ExpandPreserveWhiteSymmetricallyApart",
     [](auto s, auto d, int c) { return RLELine::ExpandStrokesPreserveWhiteSymmetrically(s, d, 1, 12, c); },
     {{2, 3}, {8, 9}, {11, 12}},
     {{1, 4}, {7, 10}, {11, 12}}},
    {"ContractSymmetrically",
     [](auto s, auto d, int c) { return RLELine::ContractStrokesSymmetrically(s, d, 1, c); },
     {{0, 2}, {4, 7}, {9, 14}},
     {{5, 6}, {10, 13}}},
    {"ContractPreserveBlackSymmetricallyMiddle",
     [](auto s, auto d, int c) { return RLELine::ContractStrokesPreserveBlackSymmetrically(s, d, 3, c); },
     {{10, 14}},
     {{12, 13}}},
    {"ContractPreserveBlackSymmetricallyLong",
     [](auto s, auto d, int c) { return RLELine::ContractStrokesPreserveBlackSymmetrically(s, d, 1, c); },
     {{0, 5}, {7, 8}},
     {{1, 4}, {7, 8}}},
    {"MidCutsBothEnds",
     [](auto s, auto d, int c) { return RLELine::Mid(s, 3, 8, d, -3, c); },
     {{0, 4}, {5, 6}, {7, 10}, {12, 13}},
     {{0, 1}, {2, 3}, {4, 5}}},
    {"MidEmptyRange", [](auto s, auto d, int c) { return RLELine::Mid(s, 4, 4, d, 0, c); }, {{0, 10}}, {}},
    {"MidInside",
     [](auto s, auto d, int c) { return RLELine::Mid(s, 0, 20, d, 5, c); },
     {{0, 2}, {4, 5}},
     {{5, 7}, {9, 10}}},
};

class RleLineRules : public testing::TestWithParam<CLineCase>
{
};

// Runs each case with a count of 2, first into a separate buffer and then, if the case allows it,
// over its own input. The second line comes out right only if reading and writing both continue
// directly behind the first terminator.
TEST_P(RleLineRules, FollowTheirRule)
{
	const CLineCase& testCase = GetParam();
	const std::vector<CRleStroke> source = Encode(TRows{testCase.Input, testCase.Input});
	// The marker fill makes untouched slots recognisable. The 64 slots must exceed twice the
	// strokes of a result plus its two terminators, or the look at the slot behind the result
	// would leave the buffer.
	std::vector<CRleStroke> separate(64, {static_cast<int16_t>(0xABAB), static_cast<int16_t>(0xABAB)});
	CRleStroke* end = testCase.Operation(source.data(), separate.data(), 2);
	EXPECT_EQ(Decode(separate.data(), 2), (TRows{testCase.Expected, testCase.Expected}));
	// Each line takes its strokes and one terminator, so two lines of {{0, 2}, {4, 7}} must move
	// the end by 2 * (2 + 1) = 6 slots.
	EXPECT_EQ(end - separate.data(), 2 * static_cast<int>(testCase.Expected.size() + 1));
	// The returned pointer stands one past the last terminator, and that slot must still hold the
	// marker.
	EXPECT_EQ(end->Word(), SpareWord) << "wrote past its result";

	if (testCase.InPlace) {
		// Works on a copy, since the operation overwrites its input. The position check below then
		// demands the same length as in the separate run, because leftover input behind a shorter
		// result would not show in the decoded rows.
		std::vector<CRleStroke> inPlace = source;
		CRleStroke* inPlaceEnd = testCase.Operation(inPlace.data(), inPlace.data(), 2);
		EXPECT_EQ(Decode(inPlace.data(), 2), (TRows{testCase.Expected, testCase.Expected}));
		EXPECT_EQ(inPlaceEnd - inPlace.data(), end - separate.data());
	}
}

INSTANTIATE_TEST_SUITE_P(Rle, RleLineRules, testing::ValuesIn(LineCases),
                         [](const testing::TestParamInfo<CLineCase>& info) { return info.param.Name; });

// One table row for an operation that combines two lines into one. The name only appears in
// failure messages, so it may contain spaces.
struct CTwoLineCase
{
	std::string Name;
	// A plain function pointer is enough here, since these operations need no bound argument. They
	// take no line count either and handle a single pair of lines per call.
	CRleStroke* (*Operation)(const CRleStroke*, const CRleStroke*, CRleStroke*);
	TRuns A;
	TRuns B;
	TRuns Expected;
};

// In the StretchTwoLines cases listed here an output pixel is black where its block of two columns
// and two rows has at least two black pixels. For {1, 3} over {3, 6}, the blocks hold 1, 2 and 2
// black pixels, which gives {1, 3}. The random test below checks only the validity of that
// operation's output.
TEST(RleLineOperations, TwoLineTable)
{
	const std::vector<CTwoLineCase> cases = {
	    {"Or touching", RLELine::Or, {{0, 5}}, {{5, 10}}, {{0, 10}}},
	    {"And touching", RLELine::And, {{0, 5}}, {{5, 10}}, {}},
	    {"Xor touching", RLELine::Xor, {{0, 5}}, {{5, 10}}, {{0, 10}}},
	    {"Xor itself", RLELine::Xor, {{1, 3}, {6, 9}}, {{1, 3}, {6, 9}}, {}},
	    {"Or chains across lines", RLELine::Or, {{0, 2}, {4, 6}}, {{1, 5}, {8, 9}}, {{0, 6}, {8, 9}}},
	    {"And overlaps", RLELine::And, {{0, 4}, {6, 10}}, {{2, 8}}, {{2, 4}, {6, 8}}},
	    {"Or with empty", RLELine::Or, {}, {{3, 4}}, {{3, 4}}},
	    {"StretchTwoLines equal", RLELine::StretchTwoLines, {{1, 3}}, {{1, 3}}, {{0, 2}}},
	    {"StretchTwoLines one row", RLELine::StretchTwoLines, {{1, 3}}, {}, {}},
	    {"StretchTwoLines aligned", RLELine::StretchTwoLines, {{2, 6}}, {}, {{1, 3}}},
	    {"StretchTwoLines joins across rows", RLELine::StretchTwoLines, {{1, 3}}, {{3, 6}}, {{1, 3}}},
	    {"StretchTwoLines merges outputs",
	     RLELine::StretchTwoLines,
	     {{0, 2}, {3, 5}},
	     {{0, 2}, {3, 5}},
	     {{0, 3}}},
	};
	for (const CTwoLineCase& testCase : cases) {
		const std::vector<CRleStroke> a = EncodeRow(testCase.A);
		const std::vector<CRleStroke> b = EncodeRow(testCase.B);
		std::vector<CRleStroke> out(32);
		CRleStroke* end = testCase.Operation(a.data(), b.data(), out.data());
		EXPECT_EQ(DecodeRow(out.data()), testCase.Expected) << testCase.Name;
		EXPECT_EQ(end - out.data(), static_cast<int>(testCase.Expected.size() + 1)) << testCase.Name;
	}
}

// Pixel references of the operations whose rule has a plain per-pixel meaning.
uint8_t At(const TMaskRow& row, int x)
{
	// Pixels outside the row count as white on both sides. The references below depend on this at
	// the borders and, when halving, at an odd last column.
	return x >= 0 && x < static_cast<int>(row.size()) ? row[x] : 0;
}

// A result pixel is black if any source pixel from x - left to x + right is black, so strokes grow
// by left pixels at their end and by right pixels at their start. With left 2 and right 0, {3, 4}
// becomes {3, 6}. The width is separate from the row size because the result may be longer than
// the source.
TMaskRow Dilate(const TMaskRow& row, int left, int right, int width)
{
	TMaskRow result(width, 0);
	for (int x = 0; x < width; x++) {
		for (int d = -left; d <= right; d++) {
			result[x] |= At(row, x + d);
		}
	}
	return result;
}

// A result pixel stays black only if all source pixels from x - left to x + right are black. With
// left 0 and right 2, {4, 7} becomes {4, 5}. As outside pixels are white, a stroke touching the
// border shrinks there too.
TMaskRow Erode(const TMaskRow& row, int left, int right)
{
	TMaskRow result(row.size(), 0);
	for (int x = 0; x < static_cast<int>(row.size()); x++) {
		result[x] = 1;
		for (int d = -left; d <= right; d++) {
			result[x] &= At(row, x + d);
		}
	}
	return result;
}

// Compares the operations with pixel references on 400 pairs of random lines. All of them share
// one output buffer, so each result has to be examined before the next call overwrites it.
TEST(RleLineOperations, AgreeWithPixelReferencesOnRandomLines)
{
	// The fixed seed repeats the same sequence in every run, so a failing trial can be reproduced
	// from its number in the trace.
	std::mt19937 random(7);
	for (int trial = 0; trial < 400; trial++) {
		const int width = std::uniform_int_distribution<int>(1, 90)(random);
		// Starts at 0, so the operations with a distance are also tried where they must leave the
		// line unchanged.
		const int n = std::uniform_int_distribution<int>(0, 4)(random);
		// Odd trials use independent pixels with many short strokes, even ones use runs of up to 5
		// pixels, which give the distances of 0 to 4 longer strokes and gaps to work on.
		const TMaskRow a = trial % 2 ? RandomRow(random, width, 0.5) : RandomRunsRow(random, width, 5);
		const TMaskRow b = RandomRunsRow(random, width, 4);
		const std::vector<CRleStroke> lineA = EncodeRow(RunsOf(a));
		const std::vector<CRleStroke> lineB = EncodeRow(RunsOf(b));
		// A valid line of w pixels has at most (w + 1) / 2 strokes and a terminator. The widest
		// result here is width + 4, so the buffer leaves room to spare.
		std::vector<CRleStroke> out(width + 16);
		// Tests the line for validity before decoding it, because a pixel comparison alone would
		// accept two touching strokes in place of one.
		auto result = [&](int resultWidth) {
			EXPECT_TRUE(RLELine::Check(out.data(), resultWidth, 1));
			return MaskOf(DecodeRow(out.data()), resultWidth);
		};
		SCOPED_TRACE("trial " + std::to_string(trial));

		// Builds the expected row by applying a rule to the pixels of a and b at the same
		// position. Rules for a single line simply ignore the second value.
		auto pixelwise = [&](auto rule) {
			TMaskRow expected(width);
			for (int x = 0; x < width; x++) {
				expected[x] = rule(a[x], b[x]) ? 1 : 0;
			}
			return expected;
		};
		RLELine::And(lineA.data(), lineB.data(), out.data());
		EXPECT_EQ(result(width), pixelwise([](int p, int q) { return p && q; }));
		RLELine::Or(lineA.data(), lineB.data(), out.data());
		EXPECT_EQ(result(width), pixelwise([](int p, int q) { return p || q; }));
		RLELine::Xor(lineA.data(), lineB.data(), out.data());
		EXPECT_EQ(result(width), pixelwise([](int p, int q) { return p != q; }));
		RLELine::Invert(lineA.data(), out.data(), width, 1);
		EXPECT_EQ(result(width), pixelwise([](int p, int) { return !p; }));

		TMaskRow mirrored(a.rbegin(), a.rend());
		RLELine::Mirror(lineA.data(), out.data(), width, 1);
		EXPECT_EQ(result(width), mirrored);

		// Rounded up, so an odd width keeps its last column. For width 5 there are 3 output
		// pixels, and the last one pairs pixel 4 with the missing pixel 5: white under And, equal
		// to pixel 4 under Or.
		const int half = (width + 1) / 2;
		TMaskRow both(half), either(half);
		for (int x = 0; x < half; x++) {
			both[x] = At(a, 2 * x) & At(a, 2 * x + 1);
			either[x] = At(a, 2 * x) | At(a, 2 * x + 1);
		}
		RLELine::StretchAnd(lineA.data(), out.data(), 1);
		EXPECT_EQ(result(half), both);
		RLELine::StretchOr(lineA.data(), out.data(), 1);
		EXPECT_EQ(result(half), either);

		RLELine::ExpandStrokes(lineA.data(), out.data(), n, 1);
		// ExpandStrokes moves only the ends and gets no width, so a stroke at the right border may
		// reach width + n. Both the reference and the check need that wider row.
		EXPECT_EQ(result(width + n), Dilate(a, n, 0, width + n));
		RLELine::ContractStrokes(lineA.data(), out.data(), n, 1);
		// Only the ends move, to the left, so a pixel survives when the n pixels to its right are
		// black as well.
		EXPECT_EQ(result(width), Erode(a, 0, n));
		RLELine::ExpandStrokesSymmetrically(lineA.data(), out.data(), n, width, 1);
		// Here the width is passed in and growth stops at 0 and at width, so the reference keeps
		// the original size.
		EXPECT_EQ(result(width), Dilate(a, n, n, width));
		RLELine::ContractStrokesSymmetrically(lineA.data(), out.data(), n, 1);
		EXPECT_EQ(result(width), Erode(a, n, n));

		// Closing the inner gaps of at most n pixels.
		TMaskRow closed = a;
		const TRuns runs = RunsOf(a);
		// Starts at the second run and looks back, so only white between two strokes is filled.
		// White at the left and right border stays, however narrow it is.
		for (size_t k = 1; k < runs.size(); k++) {
			// For n = 2 the runs {4, 5} and {7, 8} are joined over their gap of 2, while {7, 8}
			// and {11, 12} stay apart with a gap of 3.
			if (runs[k].first - runs[k - 1].second <= n) {
				std::fill(closed.begin() + runs[k - 1].second, closed.begin() + runs[k].first, 1);
			}
		}
		RLELine::FilterWhite(lineA.data(), out.data(), n, 1);
		EXPECT_EQ(result(width), closed);

		const int from = std::uniform_int_distribution<int>(0, width)(random);
		// Drawn from the range starting at from, so the strip is never reversed but may be empty.
		const int to = std::uniform_int_distribution<int>(from, width)(random);
		// The shift of -from moves the cut strip to position 0, where it can be compared with a
		// copy of those pixels.
		RLELine::Mid(lineA.data(), from, to, out.data(), -from, 1);
		// The width is raised to 1 for an empty strip because Check rejects width 0. Both sides
		// are then a single white pixel.
		EXPECT_EQ(result(std::max(to - from, 1)),
		          (MaskOf(RunsOf(TMaskRow(a.begin() + from, a.begin() + to)), std::max(to - from, 1))));

		// The rules that keep white or black pixels by construction still give valid lines.
		RLELine::ExpandStrokesPreserveWhite(lineA.data(), out.data(), n, 1);
		EXPECT_TRUE(RLELine::Check(out.data(), width + n, 1));
		RLELine::ContractStrokesPreserveBlack(lineA.data(), out.data(), n, 1);
		EXPECT_TRUE(RLELine::Check(out.data(), width, 1));
		RLELine::ExpandStrokesPreserveWhiteSymmetrically(lineA.data(), out.data(), n, width, 1);
		EXPECT_TRUE(RLELine::Check(out.data(), width, 1));
		RLELine::ContractStrokesPreserveBlackSymmetrically(lineA.data(), out.data(), n, 1);
		EXPECT_TRUE(RLELine::Check(out.data(), width, 1));
		RLELine::StretchTwoLines(lineA.data(), lineB.data(), out.data());
		EXPECT_TRUE(RLELine::Check(out.data(), half, 1));
	}
}

// Reads the pixels of packed rows the slow way.
TMaskRow BitsRow(const uint8_t* row, int width, bool oneIsBlack)
{
	// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 and shifts right by
	// 5. A pixel is black when its bit equals oneIsBlack, so both polarities share this code.
	TMaskRow pixels(width);
	for (int x = 0; x < width; x++) {
		const bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
		pixels[x] = bit == oneIsBlack ? 1 : 0;
	}
	return pixels;
}

// Converts random bitmaps to strokes and back, comparing each direction with a bit-by-bit reading.
// Padding in the source is random, so the rebuilt bytes are compared with the pixels and not with
// the source bytes.
TEST(RleBitmapConversion, RoundTripsRandomBitmaps)
{
	std::mt19937 random(11);
	const int alignments[] = {1, 2, 4};
	for (int trial = 0; trial < 330; trial++) {
		// Widths 1 to 70, then wider rows that span several 64-bit words.
		const int width = trial < 300 ? 1 + trial % 70 : std::uniform_int_distribution<int>(71, 400)(random);
		// Since 70 is not a multiple of 3, a width meets another alignment when it returns: width
		// 1 comes up in trials 0, 70 and 140 with alignments 1, 2 and 4.
		const int alignment = alignments[trial % 3];
		const bool oneIsBlack = trial % 2 == 0;
		const int height = std::uniform_int_distribution<int>(1, 5)(random);
		// Rounds the row up to whole units of the alignment in bytes. Width 10 gives 2 bytes for
		// alignment 1 or 2 and 4 bytes for alignment 4.
		const int stride = (width + alignment * 8 - 1) / (alignment * 8) * alignment;
		std::vector<uint8_t> bits(stride * height);
		for (uint8_t& byte : bits) {
			// Uniform runs of bytes as well as mixed ones, so that both the skipping and the bit paths run.
			const int kind = std::uniform_int_distribution<int>(0, 3)(random);
			byte = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(random());
		}
		SCOPED_TRACE("width " + std::to_string(width) + " alignment " + std::to_string(alignment));

		// Room for the worst case, alternating pixels: (width + 1) / 2 strokes and a terminator
		// per row, so width 5 needs 4 slots. The one extra slot holds a marker that the conversion
		// must leave alone.
		std::vector<CRleStroke> lines(height * ((width + 3) / 2) + 1);
		lines.back() = {static_cast<int16_t>(0xABAB), static_cast<int16_t>(0xABAB)};
		CRleStroke* end = RLELine::BMP2RLE(bits.data(), width, lines.data(), oneIsBlack, alignment, height);
		// Stops the test at an invalid result, because Decode walks from terminator to terminator
		// without a bound.
		ASSERT_TRUE(RLELine::Check(lines.data(), width, height));
		EXPECT_EQ(lines.back().Word(), SpareWord);
		const TRows rows = Decode(lines.data(), height);
		for (int y = 0; y < height; y++) {
			EXPECT_EQ(rows[y], RunsOf(BitsRow(bits.data() + y * stride, width, oneIsBlack)));
		}

		// One byte more than the bitmap, as a guard behind the last row. The fill also means that
		// bytes the conversion fails to write do not pass as zeros.
		std::vector<uint8_t> back(bits.size() + 1, 0x5A);
		const CRleStroke* read =
		    RLELine::RLE2BMP(lines.data(), back.data(), width, oneIsBlack, alignment, height);
		// Reading the strokes has to stop exactly where writing them stopped.
		EXPECT_EQ(read, end);
		EXPECT_EQ(back.back(), 0x5A) << "wrote past the last row";
		for (int y = 0; y < height; y++) {
			const TMaskRow pixels = MaskOf(rows[y], width);
			// Runs over the whole stride, not just the width: padding must come back white, which
			// means one bits when oneIsBlack is false.
			for (int x = 0; x < stride * 8; x++) {
				const bool bit = (back[y * stride + x / 8] >> (7 - x % 8)) & 1;
				const bool black = x < width && pixels[x];
				ASSERT_EQ(bit, black == oneIsBlack) << "row " << y << " column " << x;
			}
		}
	}
}

TEST(RleBitmapConversion, EdgeCases)
{
	// Width 10 over a 2-byte stride: the six padding bits are ignored.
	const uint8_t full[] = {0xFF, 0xFF};
	std::vector<CRleStroke> lines(8);
	// One stroke and its terminator make 2 slots.
	EXPECT_EQ(RLELine::BMP2RLE(full, 10, lines.data(), true, 1, 1) - lines.data(), 2);
	EXPECT_EQ(DecodeRow(lines.data()), (TRuns{{0, 10}}));
	// A run open at the end of the width is closed there; white is the zero bit only when asked.
	const uint8_t pattern[] = {0x0F, 0xC0};
	RLELine::BMP2RLE(pattern, 10, lines.data(), true, 1, 1);
	EXPECT_EQ(DecodeRow(lines.data()), (TRuns{{4, 10}}));
	RLELine::BMP2RLE(pattern, 10, lines.data(), false, 1, 1);
	EXPECT_EQ(DecodeRow(lines.data()), (TRuns{{0, 4}}));
	// Width 0 gives empty lines, a count of 0 nothing.
	EXPECT_EQ(RLELine::BMP2RLE(pattern, 0, lines.data(), true, 1, 2) - lines.data(), 2);
	EXPECT_EQ(Decode(lines.data(), 2), (TRows{{}, {}}));
	EXPECT_EQ(RLELine::BMP2RLE(pattern, 10, lines.data(), true, 1, 0), lines.data());

	// The expected values take P as the position of the first one bit, counted from the highest
	// bit, and R as the bits below it, inverted. For 0x01 nothing is left below the bit, so R is
	// 0.
	EXPECT_EQ(RLELine::convertInfo[0x80].P, 0);
	EXPECT_EQ(RLELine::convertInfo[0x01].P, 7);
	EXPECT_EQ(RLELine::convertInfo[0x01].R, 0);
	EXPECT_EQ(RLELine::convertInfo[0x29].P, 2);    // 0010 1001
	EXPECT_EQ(RLELine::convertInfo[0x29].R, 0x16); // lower five bits 01001 inverted
}

TEST(RleLineWalking, FindAndCountLines)
{
	// Encoded without spare slots, so that the end of the vector is also the end of the last line.
	// The six slots are a stroke and terminator, a lone terminator, then two strokes and a
	// terminator.
	const std::vector<CRleStroke> lines = Encode(TRows{{{0, 1}}, {}, {{2, 3}, {5, 6}}}, 0);
	const CRleStroke* first = lines.data();
	const CRleStroke* last = first + lines.size();
	EXPECT_EQ(RLELine::FindNextLine(first, last, 0), first);
	EXPECT_EQ(RLELine::FindNextLine(first, last, 1), first + 2);
	// Skipping as many lines as there are gives last itself, while one more gives null. Callers
	// can thus tell the end of the data from too few lines.
	EXPECT_EQ(RLELine::FindNextLine(first, last, 3), last);
	EXPECT_EQ(RLELine::FindNextLine(first, last, 4), nullptr);
	EXPECT_EQ(RLELine::FindNextLine(first, first + 1, 1), nullptr) << "read at or beyond last";

	int count = -1;
	EXPECT_EQ(RLELine::CalculateLinesNumber(first, last, count), last);
	EXPECT_EQ(count, 3);
	// Without its terminator the third line does not count, and the returned pointer is the start
	// of that incomplete line, at slot 3.
	EXPECT_EQ(RLELine::CalculateLinesNumber(first, last - 1, count), first + 3);
	EXPECT_EQ(count, 2);
	EXPECT_EQ(RLELine::CalculateLinesNumber(first, first + 1, count), first);
	EXPECT_EQ(count, 0);
}

// Counts the vertical black runs of each column. Height 0 occurs as well, and there the prefilled
// -7 must still be replaced by 0.
TEST(RleLineMeasures, VerticalStrokesAgreeWithColumnCounts)
{
	std::mt19937 random(5);
	for (int trial = 0; trial < 60; trial++) {
		const int width = std::uniform_int_distribution<int>(1, 40)(random);
		const int height = std::uniform_int_distribution<int>(0, 12)(random);
		const CMask mask = RandomMask(random, width, height);
		TRows rows;
		for (const TMaskRow& row : mask.Rows) {
			rows.push_back(RunsOf(row));
		}
		const std::vector<CRleStroke> lines = Encode(rows);
		std::vector<int> counts(width + 1, -7);
		RLELine::NumberOfVerticalStrokes(lines.data(), counts.data(), width, height);
		for (int x = 0; x < width; x++) {
			int runs = 0;
			for (int y = 0; y < height; y++) {
				// A vertical run is counted at its top pixel, which is black with white or the
				// border above it. A column of 1, 1, 0, 1 therefore counts 2.
				runs += mask.Rows[y][x] && (y == 0 || !mask.Rows[y - 1][x]);
			}
			ASSERT_EQ(counts[x], runs) << "column " << x;
		}
	}
}

TEST(RleLineMeasures, LineInfoWithSmoothing)
{
	// Counts 2, 0, 3, 3, 1 smooth to 0, 2, 3, 3, 1: the first row stands above both neighbours (the
	// missing one counts 0), the second below both.
	const TRows rows = {{{1, 2}, {4, 6}}, {}, {{0, 1}, {2, 3}, {5, 8}}, {{0, 1}, {3, 4}, {6, 7}}, {{2, 8}}};
	const std::vector<CRleStroke> lines = Encode(rows);
	std::vector<RLELine::CLineInfo> infos(rows.size());
	// The five rows hold 9 strokes and 5 terminators, hence 14 slots.
	EXPECT_EQ(RLELine::ScanLineInfo(lines.data(), infos.data(), 8, 5), lines.data() + 14);
	// The second row reaches 2 only if it is compared with the original count of the first row.
	// Against the smoothed 0 it would not lie below both neighbours and would stay 0.
	const int expectedCounts[] = {0, 2, 3, 3, 1};
	// In width 8 the first row {1, 2}, {4, 6} leaves 8 - 6 = 2 white pixels on the right and 1 on
	// the left, with 1 + 2 = 3 black ones.
	const RLELine::CLineInfo expectedFirst = {2, 1, 0, 3};
	EXPECT_EQ(infos[0].RightMargin, expectedFirst.RightMargin);
	EXPECT_EQ(infos[0].LeftMargin, expectedFirst.LeftMargin);
	EXPECT_EQ(infos[0].BlackCount, expectedFirst.BlackCount);
	// An empty row reports the full width for both margins.
	EXPECT_EQ(infos[1].RightMargin, 8);
	EXPECT_EQ(infos[1].LeftMargin, 8);
	EXPECT_EQ(infos[4].RightMargin, 0);
	EXPECT_EQ(infos[2].BlackCount, 5);
	for (int y = 0; y < 5; y++) {
		EXPECT_EQ(infos[y].StrokesCount, expectedCounts[y]) << "row " << y;
	}
	// Two rows or fewer are not smoothed.
	RLELine::ScanLineInfo(lines.data(), infos.data(), 8, 2);
	EXPECT_EQ(infos[0].StrokesCount, 2);
	EXPECT_EQ(infos[1].StrokesCount, 0);
}

// Checks the strip counts and the outer white margins against values taken from the same random
// mask.
TEST(RleLineMeasures, StripsAndWhiteFields)
{
	std::mt19937 random(3);
	for (int trial = 0; trial < 100; trial++) {
		const int width = std::uniform_int_distribution<int>(1, 50)(random);
		const int height = std::uniform_int_distribution<int>(1, 6)(random);
		CMask mask = RandomMask(random, width, height);
		for (TMaskRow& row : mask.Rows) {
			// Blanks about a third of the rows, so that white rows at the top and bottom, and
			// fully white images, turn up among the trials.
			if (std::bernoulli_distribution(0.3)(random)) {
				std::fill(row.begin(), row.end(), 0);
			}
		}
		TRows rows;
		for (const TMaskRow& row : mask.Rows) {
			rows.push_back(RunsOf(row));
		}
		const std::vector<CRleStroke> lines = Encode(rows);
		const int from = std::uniform_int_distribution<int>(0, width)(random);
		const int to = std::uniform_int_distribution<int>(from, width)(random);
		int expectedStrokes = 0;
		int expectedBlack = 0;
		for (int y = 0; y < height; y++) {
			for (const auto& [start, end] : rows[y]) {
				// A stroke counts if at least one of its pixels lies in the strip. For {2, 5} and
				// the strip 4 to 8, 4 < 5 holds, so it adds one. An empty strip counts nothing.
				expectedStrokes += std::max(start, from) < std::min(end, to);
			}
			expectedBlack +=
			    static_cast<int>(std::count(mask.Rows[y].begin() + from, mask.Rows[y].begin() + to, 1));
		}
		// The start value of -1 reveals an output that is added to instead of being set.
		int strokes = -1;
		int black = -1;
		RLELine::ScanStripInfo(lines.data(), from, to, strokes, black, height);
		EXPECT_EQ(strokes, expectedStrokes);
		EXPECT_EQ(black, expectedBlack);
		EXPECT_EQ(RLELine::BlackInRect(lines.data(), height, from, to), expectedBlack);

		int top = -1, bottom = -1, minStart = -1, maxEnd = -1;
		// The result points behind the last terminator, which is the vector's end less the 16
		// spare slots that Encode adds by default.
		EXPECT_EQ(RLELine::CalculateWhiteFields(lines.data(), top, bottom, minStart, maxEnd, height),
		          lines.data() + lines.size() - 16);
		int expectedTop = 0;
		while (expectedTop < height && rows[expectedTop].empty()) {
			expectedTop++;
		}
		int expectedBottom = 0;
		// These values remain when all rows are white: the minimum stays at INT_MAX and the
		// maximum at 0, with the top equal to the height and the bottom 0.
		int expectedMin = INT_MAX;
		int expectedMax = 0;
		if (expectedTop < height) {
			// Needs no bound of its own, because the condition above guarantees a row with
			// strokes.
			while (rows[height - 1 - expectedBottom].empty()) {
				expectedBottom++;
			}
			for (const TRuns& runs : rows) {
				if (!runs.empty()) {
					expectedMin = std::min(expectedMin, runs.front().first);
					expectedMax = std::max(expectedMax, runs.back().second);
				}
			}
		}
		EXPECT_EQ(top, expectedTop);
		EXPECT_EQ(bottom, expectedBottom);
		EXPECT_EQ(minStart, expectedMin);
		EXPECT_EQ(maxEnd, expectedMax);
	}
}

TEST(RleLineMeasures, WhiteFieldsEdgeCases)
{
	int top, bottom, minStart, maxEnd;
	const std::vector<CRleStroke> framed = Encode(TRows{{}, {{2, 5}}, {}});
	RLELine::CalculateWhiteFields(framed.data(), top, bottom, minStart, maxEnd, 3);
	EXPECT_EQ(std::vector<int>({top, bottom, minStart, maxEnd}), std::vector<int>({1, 1, 2, 5}));
	const std::vector<CRleStroke> white = Encode(TRows{{}, {}});
	RLELine::CalculateWhiteFields(white.data(), top, bottom, minStart, maxEnd, 2);
	EXPECT_EQ(std::vector<int>({top, bottom, minStart, maxEnd}), std::vector<int>({2, 0, INT_MAX, 0}));
	int strokes = -1, black = -1;
	// An empty strip inside the stroke {2, 5} must count neither the stroke nor any pixel.
	RLELine::ScanStripInfo(framed.data(), 3, 3, strokes, black, 3);
	EXPECT_EQ(strokes, 0);
	EXPECT_EQ(black, 0);
}

// Fixes what a valid line is: strokes in order, not empty, within the width and with white between
// neighbours, so {0, 2}, {2, 4} has to be written as {0, 4}. Width 0 is rejected even for an empty
// line, but a count of 0 lines is accepted.
TEST(RleLineCheck, AcceptsValidAndRejectsBrokenLines)
{
	struct CCase
	{
		const char* Name;
		std::vector<CRleStroke> Lines;
		int Width;
		int Count;
		bool Valid;
	};
	// Builds slots exactly as given, without the terminator that Encode would add. The broken
	// terminator case needs this to place {32767, 5} ahead of the slot {32767, -1}.
	auto raw = [](std::vector<std::pair<int, int>> strokes) {
		std::vector<CRleStroke> lines;
		for (auto [start, end] : strokes) {
			lines.push_back({static_cast<int16_t>(start), static_cast<int16_t>(end)});
		}
		return lines;
	};
	const std::vector<CCase> cases = {
	    {"valid", Encode(TRows{{{0, 2}, {3, 4}}, {}}), 4, 2, true},
	    {"no lines", Encode(TRows{}), 4, 0, true},
	    {"touching strokes", Encode(TRows{{{0, 2}, {2, 4}}}), 4, 1, false},
	    {"empty stroke", Encode(TRows{{{1, 1}}}), 4, 1, false},
	    {"beyond the width", Encode(TRows{{{1, 5}}}), 4, 1, false},
	    {"negative start", Encode(TRows{{{-1, 2}}}), 4, 1, false},
	    {"unordered strokes", Encode(TRows{{{3, 4}, {0, 1}}}), 4, 1, false},
	    {"broken terminator", raw({{0, 1}, {32767, 5}, {32767, -1}}), 4, 1, false},
	    {"width 0", Encode(TRows{{}}), 0, 1, false},
	    {"width too large", Encode(TRows{{}}), 32767, 1, false},
	    {"count too large", Encode(TRows{{}}), 4, 32767, false},
	    {"second line broken", Encode(TRows{{{0, 1}}, {{2, 9}}}), 4, 2, false},
	};
	for (const CCase& testCase : cases) {
		EXPECT_EQ(RLELine::Check(testCase.Lines.data(), testCase.Width, testCase.Count), testCase.Valid)
		    << testCase.Name;
	}
}

// The expected entries follow (i * total + rounding) / parts for i from 0 to parts, with the
// arguments in the order total, parts, table, rounding.
TEST(RleBrezenhamDivision, SplitPoints)
{
	int table[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
	ImageLine::CreateBrezenhamDivisionEx(3, 4, table, 2);
	// With total 3, 4 parts and rounding 2, the entries are 2/4, 5/4, 8/4, 11/4 and 14/4 rounded
	// down: 0, 1, 2, 2, 3. The -1 behind them shows that just parts + 1 entries are written.
	EXPECT_EQ(std::vector<int>(table, table + 6), std::vector<int>({0, 1, 2, 2, 3, -1}));
	ImageLine::CreateBrezenhamDivisionEx(2, 4, table, 2);
	EXPECT_EQ(std::vector<int>(table, table + 5), std::vector<int>({0, 1, 1, 2, 2}));
	table[1] = -1;
	// With 0 parts there is nothing to divide by, and only the first entry is set to 0.
	ImageLine::CreateBrezenhamDivisionEx(5, 0, table, 0);
	EXPECT_EQ(table[0], 0);
	EXPECT_EQ(table[1], -1);
	// Large totals do not overflow.
	std::vector<int> large(3);
	// The last entry needs 2 * 2000000000 + 1 before the division, which does not fit in 32 bits
	// with a sign.
	ImageLine::CreateBrezenhamDivisionEx(2000000000, 2, large.data(), 1);
	EXPECT_EQ(large, std::vector<int>({0, 1000000000, 2000000000}));
}

} // namespace
