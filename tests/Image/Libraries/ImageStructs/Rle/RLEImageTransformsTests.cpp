/*
 * Checks the geometric and stroke-editing transforms of CRLEImage, both those that return a new
 * image and those that change the image in place. A table fixes small results by hand, further
 * tests cover reported offsets, null or shared results and rejected arguments, and a randomised
 * test compares the transforms with references computed on plain masks. In-place calls must give
 * the image a body of its own before changing it, which the test on copies checks through
 * addresses and reference counts.
 */
#include "RleTestTools.h"

#include <RLEImage.h>

#include <gtest/gtest.h>

#include <LObj/Errors.h>

#include <climits>
#include <functional>
#include <string>

using namespace RleTest;

namespace {

// One row of the table: the transform runs when the loop reaches it, and its result is compared
// with Width and Rows. The expected height is the number of entries in Rows.
struct CTransformCase
{
	std::string Name;
	std::function<CRLEImage()> Transform;
	int Width;
	TRows Rows;
};

TEST(RleImageTransforms, Table)
{
	// Output arguments for the cases that capture by reference. They stay in scope for the whole
	// loop because those functions run long after they are built. The reported values are checked
	// in ReportedOffsets.
	int top = -1;
	int left = -1;
	const std::vector<CTransformCase> cases = {
	    {"Stretch2 drops the odd last row",
	     [] {
		     // The width rounds up, (3 + 1) / 2 = 2, but the height rounds down, 3 / 2 = 1, so the
		     // third row has no partner and its stroke is lost.
		     return ImageOf(TRows{{{0, 2}}, {{0, 2}}, {{0, 3}}}, 3).Stretch2();
	     },
	     2,
	     {{{0, 1}}}},
	    {"Zoom2",
	     [] {
		     return ImageOf(TRows{{{1, 2}}}, 3).Zoom2();
	     },
	     6,
	     {{{2, 4}}, {{2, 4}}}},
	    {"ScaleByPowerOf2 up twice",
	     [] {
		     // The argument is an exponent: 2 means a factor of 4, so {1, 2} becomes {4, 8} and
		     // one row becomes four.
		     return ImageOf(TRows{{{1, 2}}}, 2).ScaleByPowerOf2(2);
	     },
	     8,
	     {{{4, 8}}, {{4, 8}}, {{4, 8}}, {{4, 8}}}},
	    {"Transpose",
	     [] {
		     // Column 0 is black in both rows and becomes {0, 2}. Columns 1 and 2 are black in row
		     // 1 alone and become {1, 2}.
		     return ImageOf(TRows{{{0, 1}}, {{0, 3}}}, 3).Transpose();
	     },
	     2,
	     {{{0, 2}}, {{1, 2}}, {{1, 2}}}},
	    {"Invert",
	     [] {
		     return ImageOf(TRows{{{0, 1}, {3, 4}}, {}}, 5).Invert();
	     },
	     5,
	     {{{1, 3}, {4, 5}}, {{0, 5}}}},
	    {"Shift down",
	     [] {
		     return ImageOf(TRows{{{0, 1}}}, 3).Shift({0, 2});
	     },
	     3,
	     {{}, {}, {{0, 1}}}},
	    {"Shift right and up",
	     [] {
		     // The size changes by the shift: width 3 + 2 = 5 and height 2 - 1 = 1. Row 0 leaves
		     // at the top, and {1, 3} moves to {3, 5}.
		     return ImageOf(TRows{{{0, 1}}, {{1, 3}}}, 3).Shift({2, -1});
	     },
	     5,
	     {{{3, 5}}}},
	    {"Shift left cuts",
	     [] {
		     // {0, 3} moves to {-2, 1} and is clipped to {0, 1}, while {4, 5} moves to {2, 3}. The
		     // width shrinks to 3 along with it.
		     return ImageOf(TRows{{{0, 3}, {4, 5}}}, 5).Shift({-2, 0});
	     },
	     3,
	     {{{0, 1}, {2, 3}}}},
	    {"ExtractRect",
	     [] {
		     return ImageOf(TRows{{{0, 4}}}, 4).ExtractRect({1, 0, 3, 1});
	     },
	     2,
	     {{{0, 2}}}},
	    {"StitchVertical",
	     [] {
		     return ImageOf(TRows{{{0, 1}}}, 2).StitchVertical(ImageOf(TRows{{{3, 4}}}, 4));
	     },
	     4,
	     {{{0, 1}}, {{3, 4}}}},
	    {"VerticalExpandStrokes",
	     [] {
		     // The height grows by 1, and row k unites source rows k - 1 and k. Row 1 still shows
		     // row 0 of the source, and row 2 already shows its row 2.
		     return ImageOf(TRows{{{0, 1}}, {}, {{2, 3}}}, 3).VerticalExpandStrokes(1);
	     },
	     3,
	     {{{0, 1}}, {{0, 1}}, {{2, 3}}, {{2, 3}}}},
	    {"VerticalContractStrokes crops the left",
	     [&] {
		     // The two rows share columns 2 and 3. The blank columns on both sides are cut off, so
		     // {2, 4} becomes {0, 2} in an image of width 2.
		     return ImageOf(TRows{{{0, 4}}, {{2, 6}}}, 6).VerticalContractStrokes(1, top, left);
	     },
	     2,
	     {{{0, 2}}}},
	    {"RemoveWhiteFields",
	     [&] {
		     CRLEImage image = ImageOf(TRows{{}, {{3, 5}}, {{2, 4}}, {}}, 8);
		     image.RemoveWhiteFields(top, left);
		     return image;
	     },
	     3,
	     {{{1, 3}}, {{0, 2}}}},
	    {"HorizontalResize to half",
	     [] {
		     // Boundaries move to floor((x * 2 + 2) / 4), so 0, 1, 2, 3 become 0, 1, 1, 2. In row
		     // 0 the strokes become {0, 1} and {1, 2}, which touch and must be merged. In row 1
		     // {1, 2} becomes {1, 1}, which has no length and must be dropped.
		     CRLEImage image = ImageOf(TRows{{{0, 1}, {2, 3}}, {{1, 2}}}, 4);
		     image.HorizontalResize(2);
		     return image;
	     },
	     2,
	     {{{0, 2}}, {}}},
	    {"VerticalResize to one row",
	     [] {
		     CRLEImage image = ImageOf(TRows{{{0, 1}}, {{2, 3}}}, 3);
		     image.VerticalResize(1);
		     return image;
	     },
	     3,
	     {{{0, 1}, {2, 3}}}},
	    {"VerticalResize repeats rows",
	     [] {
		     // The row boundaries 0, 1, 2 move to 0, 3, 5 by floor((y * 5 + 1) / 2), so the first
		     // row is repeated three times and the second twice.
		     CRLEImage image = ImageOf(TRows{{{0, 1}}, {{2, 3}}}, 3);
		     image.VerticalResize(5);
		     return image;
	     },
	     3,
	     {{{0, 1}}, {{0, 1}}, {{0, 1}}, {{2, 3}}, {{2, 3}}}},
	    {"CorrectSkew rounds halves toward zero",
	     [&] {
		     // Row 1 is offset by 1/2, which rounds to 0, so both strokes stay in line. Cropping
		     // to the black columns then leaves an image one pixel wide.
		     CRLEImage image = ImageOf(TRows{{{5, 6}}, {{5, 6}}}, 8);
		     image.CorrectSkew(LObj::rational(1, 2), left, nullptr, 0);
		     return image;
	     },
	     1,
	     {{{0, 1}}, {{0, 1}}}},
	    {"Mirror",
	     [] {
		     // A stroke [s, e) goes to [6 - e, 6 - s), and the order of strokes reverses so that
		     // they remain ascending: {3, 5} comes first as {1, 3}.
		     CRLEImage image = ImageOf(TRows{{{0, 1}, {3, 5}}}, 6);
		     image.Mirror();
		     return image;
	     },
	     6,
	     {{{1, 3}, {5, 6}}}},
	    {"ExpandStrokes widens the image",
	     [] {
		     // Each stroke grows to the right by 1, as does the width. {0, 1} becomes {0, 2} and
		     // touches {2, 4}, so the two must become one stroke.
		     CRLEImage image = ImageOf(TRows{{{0, 1}, {2, 3}}}, 3);
		     image.ExpandStrokes(1);
		     return image;
	     },
	     4,
	     {{{0, 4}}}},
	    {"ExpandStrokesPreserveWhite",
	     [] {
		     // Growing {0, 1} by 2 would reach the next stroke at 3, so it stops at 2 and leaves
		     // one white column. The last stroke has no neighbour and takes the full growth to 6.
		     CRLEImage image = ImageOf(TRows{{{0, 1}, {3, 4}}}, 4);
		     image.ExpandStrokesPreserveWhite(2);
		     return image;
	     },
	     6,
	     {{{0, 2}, {3, 6}}}},
	    {"ContractStrokes crops the left",
	     [&] {
		     // Strokes lose 1 at the right end. {1, 2} disappears, {3, 7} becomes {3, 6} and {4,
		     // 9} becomes {4, 8}. The leftmost remaining column is 3, so the results shift by 3
		     // and the width is 8 - 3 = 5.
		     CRLEImage image = ImageOf(TRows{{{1, 2}, {3, 7}}, {{4, 9}}}, 10);
		     image.ContractStrokes(1, top, left);
		     return image;
	     },
	     5,
	     {{{0, 3}}, {{1, 5}}}},
	    {"ContractStrokesPreserveBlack",
	     [] {
		     // {4, 8} loses 3 and becomes {4, 5}, but {1, 2} is too short and keeps its one pixel.
		     // The left side is not cropped here, and the width ends with the last stroke at 5.
		     CRLEImage image = ImageOf(TRows{{{1, 2}, {4, 8}}}, 10);
		     image.ContractStrokesPreserveBlack(3);
		     return image;
	     },
	     5,
	     {{{1, 2}, {4, 5}}}},
	    {"FilterBlackStrokes",
	     [] {
		     CRLEImage image = ImageOf(TRows{{{0, 1}, {3, 6}}}, 6);
		     image.FilterBlackStrokes(1);
		     return image;
	     },
	     6,
	     {{{3, 6}}}},
	    {"FilterWhiteStrokes",
	     [] {
		     // The limit is inclusive: the gap from 1 to 3 has length 2 and is filled, joining the
		     // two strokes.
		     CRLEImage image = ImageOf(TRows{{{0, 1}, {3, 6}}}, 6);
		     image.FilterWhiteStrokes(2);
		     return image;
	     },
	     6,
	     {{{0, 6}}}},
	};
	for (const CTransformCase& testCase : cases) {
		const CRLEImage result = testCase.Transform();
		// Asserted before the size and rows are read, since those queries need an image that is
		// not null.
		ASSERT_FALSE(result.IsNull()) << testCase.Name;
		EXPECT_TRUE(result.IsValidImage()) << testCase.Name;
		EXPECT_EQ(result.Width(), testCase.Width) << testCase.Name;
		EXPECT_EQ(RowsOf(result), testCase.Rows) << testCase.Name;
	}
}

TEST(RleImageTransforms, ReportedOffsets)
{
	int top = -1;
	int left = -1;
	CRLEImage framed = ImageOf(TRows{{}, {{3, 5}}, {{2, 4}}, {}}, 8);
	// The image is cut on all sides, and the offsets tell where its new corner lay in the old one:
	// one blank row above and two blank columns to the left.
	framed.RemoveWhiteFields(top, left);
	EXPECT_EQ(std::make_pair(top, left), std::make_pair(1, 2));

	ImageOf(TRows{{{0, 4}}, {{2, 6}}}, 6).VerticalContractStrokes(1, top, left);
	EXPECT_EQ(std::make_pair(top, left), std::make_pair(0, 2));

	CRLEImage contracted = ImageOf(TRows{{{1, 2}, {3, 7}}, {{4, 9}}}, 10);
	contracted.ContractStrokes(1, top, left);
	EXPECT_EQ(std::make_pair(top, left), std::make_pair(0, 3));

	// A shear of one column per row, counted from row 2: offsets 2, 3, 4.
	CRLEImage sheared = ImageOf(TRows{{{4, 5}}, {}, {{6, 8}}}, 9);
	int shifts[4] = {};
	sheared.CorrectSkew(LObj::rational(1), left, shifts, 2);
	EXPECT_EQ(left, 2);
	EXPECT_EQ(std::vector<int>(shifts, shifts + 3), std::vector<int>({-4, -5, -6}));
	EXPECT_EQ(RowsOf(sheared), (TRows{{{0, 1}}, {}, {{0, 2}}}));
	EXPECT_EQ(sheared.Width(), 2);

	CRLEImage halves = ImageOf(TRows{{}, {{1, 2}}, {}, {{1, 2}}}, 4);
	// With a negative slope the strokes move right: row 1 goes to {2, 3} and row 3 to {5, 6}.
	// Subtracting left = 2 gives {0, 1} and {3, 4}, and the shifts follow as 0 - 2, 1 - 2, 3 - 2
	// and 4 - 2.
	halves.CorrectSkew(LObj::rational(-3, 2), left, shifts, 0);
	// Offsets 0, -1 (-1.5 toward zero), -3, -4 (-4.5); the leftmost pixel (row 1) lands in column 0.
	EXPECT_EQ(left, 2);
	EXPECT_EQ(std::vector<int>(shifts, shifts + 4), std::vector<int>({-2, -1, 1, 2}));
	EXPECT_EQ(RowsOf(halves), (TRows{{}, {{0, 1}}, {}, {{3, 4}}}));
	EXPECT_EQ(halves.Width(), 4);

	CRLEImage white = CRLEImage::CreateWhiteImage({5, 2});
	// Without black pixels there is no column to crop to. The result is a white image one column
	// wide with left at 0, not the null image. The shift table is optional, so null is passed.
	white.CorrectSkew(LObj::rational(1), left, nullptr, 0);
	EXPECT_EQ(left, 0);
	EXPECT_EQ(white.Width(), 1);
}

TEST(RleImageTransforms, NullAndSharedResults)
{
	const CRLEImage image = ImageOf(TRows{{{0, 2}}, {{1, 3}}}, 3);
	int top = -1;
	int left = -1;
	// One row halves to a height of 0, and an empty result is reported as the null image instead
	// of an error.
	EXPECT_TRUE(ImageOf(TRows{{{0, 1}}}, 2).Stretch2().IsNull());
	// Calls that change nothing must hand back the same body and not an equal copy, so these lines
	// compare addresses. For Resize, 3 by 2 is the size the image already has.
	EXPECT_EQ(image.ScaleByPowerOf2(0).Data(), image.Data());
	EXPECT_EQ(image.Resize(3, 2).Data(), image.Data());
	EXPECT_EQ(image.Shift({0, 0}).Data(), image.Data());
	EXPECT_EQ(image.VerticalExpandStrokes(0).Data(), image.Data());
	EXPECT_EQ(image.VerticalContractStrokes(0, top, left).Data(), image.Data());
	EXPECT_EQ(image.StitchVertical(CRLEImage()).Data(), image.Data());
	EXPECT_EQ(CRLEImage().StitchVertical(image).Data(), image.Data());
	EXPECT_TRUE(CRLEImage().StitchVertical(CRLEImage()).IsNull());
	EXPECT_TRUE(CRLEImage().Shift({1, 1}).IsNull());
	// Moving by the full width or the full height pushes all pixels out, which gives the null
	// image. The same holds for an empty rectangle inside the image, and for contracting by as
	// many rows as there are.
	EXPECT_TRUE(image.Shift({-3, 0}).IsNull());
	EXPECT_TRUE(image.Shift({0, -2}).IsNull());
	EXPECT_TRUE(image.ExtractRect({1, 1, 1, 2}).IsNull());
	EXPECT_TRUE(image.VerticalContractStrokes(2, top, left).IsNull());
	// A row remains here, but the strokes {0, 1} and {2, 3} have no column in common, and a result
	// without black pixels is null as well.
	EXPECT_TRUE(ImageOf(TRows{{{0, 1}}, {{2, 3}}}, 3).VerticalContractStrokes(1, top, left).IsNull());

	CRLEImage white = CRLEImage::CreateWhiteImage({4, 3});
	white.RemoveWhiteFields(top, left);
	EXPECT_TRUE(white.IsNull());
	// For an image without black pixels the offsets are the full height and INT_MAX, so a caller
	// must check for the null image before using them in arithmetic.
	EXPECT_EQ(std::make_pair(top, left), std::make_pair(3, INT_MAX));
	CRLEImage full = CRLEImage::CreateBlackImage({4, 3});
	// The second handle keeps the original body alive, so equal addresses afterwards prove that
	// the call did not replace it.
	const CRLEImage fullCopy = full;
	full.RemoveWhiteFields(top, left);
	EXPECT_EQ(full.Data(), fullCopy.Data()) << "nothing to remove: left alone";
	CRLEImage thin = ImageOf(TRows{{{1, 2}}, {}}, 3);
	thin.ContractStrokes(1, top, left);
	EXPECT_TRUE(thin.IsNull());
}

TEST(RleImageTransforms, BadArgumentsRaise)
{
	const CRLEImage image = ImageOf(TRows{{{0, 2}}, {{1, 3}}}, 3);
	int top, left;
	const std::vector<std::pair<std::string, std::function<void()>>> calls = {
	    {"Resize width 0", [&] { image.Resize(0, 2); }},
	    {"Resize height 0", [&] { image.Resize(3, 0); }},
	    {"Resize too wide", [&] { image.Resize(32767, 2); }},
	    {"Zoom2 too wide",
	     [] {
		     CRLEImage::CreateBlackImage({16384, 1}).Zoom2();
	     }},
	    {"Zoom2 too tall",
	     [] {
		     CRLEImage::CreateBlackImage({1, 16384}).Zoom2();
	     }},
	    {"halving a one-row image twice",
	     [] {
		     // The first halving already gives the null image, and the null image cannot be halved
		     // again.
		     ImageOf(TRows{{{0, 1}}}, 2).ScaleByPowerOf2(-2);
	     }},
	    {"Stretch2 of the null image", [] { CRLEImage().Stretch2(); }},
	    {"ExtractRect outside",
	     [&] {
		     image.ExtractRect({0, 0, 4, 1});
	     }},
	    {"ExtractRect reversed",
	     [&] {
		     image.ExtractRect({2, 0, 1, 1});
	     }},
	    {"Shift too wide",
	     [&] {
		     // The new width would be 3 + 32765 = 32768, beyond what a stroke can address.
		     image.Shift({32765, 0});
	     }},
	    {"StitchVertical too tall",
	     [] {
		     CRLEImage::CreateWhiteImage({1, 20000}).StitchVertical(CRLEImage::CreateWhiteImage({1, 20000}));
	     }},
	    {"VerticalExpandStrokes negative", [&] { image.VerticalExpandStrokes(-1); }},
	    {"VerticalContractStrokes negative", [&] { image.VerticalContractStrokes(-1, top, left); }},
	    {"HorizontalResize 0", [&] { CRLEImage(image).HorizontalResize(0); }},
	    {"VerticalResize 0", [&] { CRLEImage(image).VerticalResize(0); }},
	    {"CorrectSkew first row",
	     [&] { CRLEImage(image).CorrectSkew(LObj::rational(1), left, nullptr, -1); }},
	    {"CorrectSkew too wide",
	     [] {
		     int left = 0;
		     // The offset of row 1 against row 0 would be 40000 columns, so the sheared image
		     // cannot fit the allowed width even though the source is tiny.
		     ImageOf(TRows{{{0, 1}}, {{0, 1}}}, 2).CorrectSkew(LObj::rational(40000), left, nullptr, 0);
	     }},
	    {"ExpandStrokes too wide", [&] { CRLEImage(image).ExpandStrokes(32764); }},
	    {"ExpandStrokes negative", [&] { CRLEImage(image).ExpandStrokes(-1); }},
	    {"ContractStrokes negative", [&] { CRLEImage(image).ContractStrokes(-1, top, left); }},
	    {"FilterBlackStrokes negative", [&] { CRLEImage(image).FilterBlackStrokes(-1); }},
	    {"FilterWhiteStrokes negative", [&] { CRLEImage(image).FilterWhiteStrokes(-1); }},
	    {"Mirror of the null image", [] { CRLEImage().Mirror(); }},
	};
	for (const auto& [name, call] : calls) {
		// The in-place methods are called on a temporary copy, because the shared source image is
		// const. That copy holds the same body, so the check after the loop also shows that a
		// failing call leaves a shared body alone.
		EXPECT_THROW(call(), LObj::CInternalError) << name;
	}
	EXPECT_EQ(RowsOf(image), (TRows{{{0, 2}}, {{1, 3}}})) << "a failed transform changed its source";
}

TEST(RleImageTransforms, WritesDoNotReachCopies)
{
	const CRLEImage original = ImageOf(TRows{{{0, 1}, {3, 5}}, {{2, 3}}}, 6);
	const TRows before = RowsOf(original);
	// Each of these calls really changes the picture or its size. That matters because a call with
	// nothing to do may keep the shared body, and the address check below would then fail.
	std::vector<std::function<void(CRLEImage&)>> writes = {
	    [](CRLEImage& image) { image.Mirror(); },
	    [](CRLEImage& image) { image.FilterBlackStrokes(1); },
	    [](CRLEImage& image) { image.ExpandStrokes(2); },
	    [](CRLEImage& image) { image.VerticalResize(1); },
	    [](CRLEImage& image) { image.HorizontalResize(3); },
	    [](CRLEImage& image) {
		    int left;
		    image.CorrectSkew(LObj::rational(1), left, nullptr, 0);
	    },
	};
	for (const auto& write : writes) {
		CRLEImage copy = original;
		write(copy);
		EXPECT_NE(copy.Data(), original.Data());
		EXPECT_EQ(RowsOf(original), before);
		EXPECT_EQ(original.Width(), 6);
		// The changed copy must have released the shared body, leaving original as its sole owner.
		EXPECT_EQ(original.Data()->RefCount(), 1);
	}
}

// Pixel references over random images.
CMask Transposed(const CMask& mask)
{
	CMask result(mask.Height, mask.Width);
	for (int y = 0; y < mask.Height; y++) {
		for (int x = 0; x < mask.Width; x++) {
			result.Rows[x][y] = mask.Rows[y][x];
		}
	}
	return result;
}

// Rows k = union (or intersection) of rows k - n .. k (or k .. k + n), missing rows empty.
CMask VerticalWindow(const CMask& mask, int n, bool grow)
{
	// When shrinking, n must be less than the height. The window k .. k + n then stays inside the
	// mask, so missing rows occur only when growing, at both ends.
	CMask result(mask.Width, grow ? mask.Height + n : mask.Height - n);
	for (int k = 0; k < result.Height; k++) {
		for (int x = 0; x < mask.Width; x++) {
			// The starting value is neutral for the operation: 0 for a union and 1 for an
			// intersection.
			uint8_t pixel = grow ? 0 : 1;
			for (int y = grow ? k - n : k; y <= (grow ? k : k + n); y++) {
				const uint8_t source = y >= 0 && y < mask.Height ? mask.Rows[y][x] : 0;
				pixel = grow ? (pixel | source) : (pixel & source);
			}
			result.Rows[k][x] = pixel;
		}
	}
	return result;
}

// The black columns' extent cut out of a mask; width 0 when it has no black pixel.
CMask CroppedColumns(const CMask& mask, int& left)
{
	// Starting with first at the width and last at 0 makes a blank mask come out as last < first,
	// so the width is clamped to 0 and the copy loop does not run. In that case left receives the
	// mask's width.
	int first = mask.Width;
	int last = 0;
	for (const TMaskRow& row : mask.Rows) {
		for (int x = 0; x < mask.Width; x++) {
			if (row[x]) {
				first = std::min(first, x);
				last = std::max(last, x + 1);
			}
		}
	}
	left = first;
	CMask result(std::max(last - first, 0), mask.Height);
	for (int y = 0; y < mask.Height; y++) {
		for (int x = first; x < last; x++) {
			result.Rows[y][x - first] = mask.Rows[y][x];
		}
	}
	return result;
}

TEST(RleImageTransforms, AgreeWithPixelReferencesOnRandomImages)
{
	std::mt19937 random(23);
	for (int trial = 0; trial < 100; trial++) {
		const int width = std::uniform_int_distribution<int>(1, 40)(random);
		const int height = std::uniform_int_distribution<int>(1, 20)(random);
		const CMask mask = RandomMask(random, width, height);
		const CRLEImage image = ImageOf(mask);
		SCOPED_TRACE("trial " + std::to_string(trial));

		const CRLEImage transposed = image.Transpose();
		EXPECT_TRUE(transposed.IsValidImage());
		// The number of strokes per new row is not known from the source rows directly, yet the
		// body must end up with no unused entries.
		EXPECT_EQ(transposed.Data()->Capacity(), transposed.NumberOfStrokes()) << "exact capacity";
		EXPECT_EQ(MaskOf(transposed), Transposed(mask));
		EXPECT_TRUE(transposed.Transpose() == image);

		const CRLEImage inverted = image.Invert();
		CMask complement = mask;
		for (TMaskRow& row : complement.Rows) {
			for (uint8_t& pixel : row) {
				pixel = !pixel;
			}
		}
		EXPECT_EQ(MaskOf(inverted), complement);

		for (int n : {1, 2, 3, 5, 8}) {
			const CRLEImage expanded = image.VerticalExpandStrokes(n);
			EXPECT_TRUE(expanded.IsValidImage());
			EXPECT_EQ(MaskOf(expanded), VerticalWindow(mask, n, true)) << "n " << n;
			// With n at or above the height no rows would remain. NullAndSharedResults covers that
			// edge.
			if (n >= height) {
				continue;
			}
			int top = -1;
			int left = -1;
			const CRLEImage contracted = image.VerticalContractStrokes(n, top, left);
			int expectedLeft = 0;
			const CMask expected = CroppedColumns(VerticalWindow(mask, n, false), expectedLeft);
			// A mask can have width 0, but the image reports the same outcome as null, so the two
			// cannot be compared directly and this case is split off.
			if (expected.Width == 0) {
				EXPECT_TRUE(contracted.IsNull()) << "n " << n;
				continue;
			}
			ASSERT_FALSE(contracted.IsNull());
			EXPECT_TRUE(contracted.IsValidImage());
			EXPECT_EQ(MaskOf(contracted), expected) << "n " << n;
			EXPECT_EQ(left, expectedLeft);
			// Contraction crops columns but not rows, so top stays 0 even if the first rows of the
			// result are blank.
			EXPECT_EQ(top, 0);
		}

		const int rectLeft = std::uniform_int_distribution<int>(0, width - 1)(random);
		// At least one column and one row are kept, because an empty rectangle gives the null
		// image, which has no rows to compare.
		const int rectRight = std::uniform_int_distribution<int>(rectLeft + 1, width)(random);
		const int rectTop = std::uniform_int_distribution<int>(0, height - 1)(random);
		const int rectBottom = std::uniform_int_distribution<int>(rectTop + 1, height)(random);
		CMask cut(rectRight - rectLeft, rectBottom - rectTop);
		for (int y = rectTop; y < rectBottom; y++) {
			for (int x = rectLeft; x < rectRight; x++) {
				cut.Rows[y - rectTop][x - rectLeft] = mask.Rows[y][x];
			}
		}
		EXPECT_EQ(MaskOf(image.ExtractRect({rectLeft, rectTop, rectRight, rectBottom})), cut);

		// The lower bound leaves at least one column, and likewise one row below, so the result is
		// not null. The size grows with the shift, so pixels can fall off at the left and top
		// alone and the loop needs no upper check.
		const int dx = std::uniform_int_distribution<int>(-width + 1, 5)(random);
		const int dy = std::uniform_int_distribution<int>(-height + 1, 5)(random);
		CMask shifted(width + dx, height + dy);
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				if (x + dx >= 0 && y + dy >= 0) {
					shifted.Rows[y + dy][x + dx] = mask.Rows[y][x];
				}
			}
		}
		const CRLEImage moved = image.Shift({dx, dy});
		EXPECT_TRUE(moved.IsValidImage());
		EXPECT_EQ(MaskOf(moved), shifted) << "shift " << dx << ", " << dy;

		CMask doubled(2 * width, 2 * height);
		for (int y = 0; y < 2 * height; y++) {
			for (int x = 0; x < 2 * width; x++) {
				doubled.Rows[y][x] = mask.Rows[y / 2][x / 2];
			}
		}
		EXPECT_EQ(MaskOf(image.Zoom2()), doubled);
		const CRLEImage halved = image.Stretch2();
		// This also holds for an image of height 1, whose half is null, since the null image
		// counts as valid. The sizes below are compared for real results.
		EXPECT_TRUE(halved.IsValidImage());
		if (!halved.IsNull()) {
			EXPECT_EQ(halved.Width(), (width + 1) / 2);
			EXPECT_EQ(halved.Height(), height / 2);
		}

		const CMask other = RandomMask(random, std::uniform_int_distribution<int>(1, 40)(random), 3);
		CMask stitched(std::max(width, other.Width), height + 3);
		for (int y = 0; y < stitched.Height; y++) {
			// The narrower image leaves its missing columns white, because the stitched mask has
			// the larger of the two widths.
			const CMask& from = y < height ? mask : other;
			for (int x = 0; x < from.Width; x++) {
				stitched.Rows[y][x] = from.Rows[y < height ? y : y - height][x];
			}
		}
		EXPECT_EQ(MaskOf(image.StitchVertical(ImageOf(other))), stitched);

		// Every boundary x moves to floor((x × newWidth + w / 2) / w); rows of a group unite.
		const int newWidth = std::uniform_int_distribution<int>(1, 60)(random);
		CMask horizontal(newWidth, height);
		for (int y = 0; y < height; y++) {
			for (const auto& [start, end] : RunsOf(mask.Rows[y])) {
				// Widened to 64 bits along with the products. Because both ends of a run are
				// rounded separately, a run can vanish when shrinking, and runs that meet simply
				// fill neighbouring pixels of the mask.
				const int64_t half = width / 2;
				for (int x = static_cast<int>((int64_t{start} * newWidth + half) / width);
				     x < static_cast<int>((int64_t{end} * newWidth + half) / width); x++) {
					horizontal.Rows[y][x] = 1;
				}
			}
		}
		CRLEImage resized = image;
		resized.HorizontalResize(newWidth);
		EXPECT_TRUE(resized.IsValidImage());
		EXPECT_EQ(MaskOf(resized), horizontal);

		const int newHeight = std::uniform_int_distribution<int>(1, 40)(random);
		CMask vertical(width, newHeight);
		for (int k = 0; k < newHeight; k++) {
			for (int y = 0; y < height; y++) {
				// When shrinking, target row k unites a group of source rows; otherwise source row
				// y is repeated over a group of target rows. Going from 5 rows to 2, the
				// boundaries are (0 + 1) / 2 = 0, (5 + 1) / 2 = 3 and (10 + 1) / 2 = 5, so the
				// groups are rows 0 to 2 and 3 to 4. Groups share their boundaries, so no source
				// row is lost.
				const bool inGroup = newHeight < height
				                         ? y >= (int64_t{k} * height + newHeight / 2) / newHeight &&
				                               y < (int64_t{k + 1} * height + newHeight / 2) / newHeight
				                         : k >= (int64_t{y} * newHeight + height / 2) / height &&
				                               k < (int64_t{y + 1} * newHeight + height / 2) / height;
				for (int x = 0; x < width && inGroup; x++) {
					vertical.Rows[k][x] |= mask.Rows[y][x];
				}
			}
		}
		resized = image;
		resized.VerticalResize(newHeight);
		EXPECT_TRUE(resized.IsValidImage());
		EXPECT_EQ(MaskOf(resized), vertical) << "height " << height << " to " << newHeight;

		CRLEImage mirrored = image;
		mirrored.Mirror();
		// Mirroring twice must restore the image. A call that did nothing would pass this check
		// too, so the Mirror case in the table is needed to fix the direction.
		mirrored.Mirror();
		EXPECT_TRUE(mirrored == image);
	}
}

} // namespace
