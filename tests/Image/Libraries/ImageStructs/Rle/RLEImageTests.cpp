/*
 * Checks construction, body sharing, validity checks, pixel queries, contour counts, equality and
 * the And, Or and Xor operations of CRLEImage. Rows are written as lists of half-open strokes, so
 * {0, 4} is black in columns 0 to 3, and the results are read back through RowsOf or MaskOf.
 * Hand-worked cases pin exact numbers, while the randomised tests compare the image with slow
 * pixel-by-pixel references built on CMask. The random engines have fixed seeds, and a test shares
 * no mutable state with the others, so the order in which they run does not matter.
 */
#include "RleTestTools.h"

#include <RLEImage.h>

#include <gtest/gtest.h>

#include <LObj/Errors.h>

#include <functional>
#include <string>

using namespace RleTest;

namespace {

TEST(RleImageConstruction, WhiteAndBlackImages)
{
	// A white row still costs one entry, its terminator, and NumberOfStrokes counts terminators
	// too. Three empty rows therefore give capacity 3 and stroke count 3.
	const CRLEImage white = CRLEImage::CreateWhiteImage({5, 3});
	EXPECT_EQ(white.Width(), 5);
	EXPECT_EQ(white.Height(), 3);
	EXPECT_EQ(white.Data()->Capacity(), 3);
	EXPECT_EQ(white.NumberOfStrokes(), 3);
	EXPECT_EQ(RowsOf(white), (TRows{{}, {}, {}}));
	EXPECT_FALSE(white.IsBlackPresent());
	EXPECT_EQ(white.HashValue(), 0u);
	EXPECT_TRUE(white.IsValidImage());

	const CRLEImage black = CRLEImage::CreateBlackImage({5, 3});
	// One stroke and one terminator per row: 3 * 2 = 6 entries.
	EXPECT_EQ(black.Data()->Capacity(), 6);
	EXPECT_EQ(RowsOf(black), (TRows{{{0, 5}}, {{0, 5}}, {{0, 5}}}));
	EXPECT_EQ(black.BlackInImage(), 15);
	EXPECT_TRUE(black.IsBlackPresent());
	int convex, concave, perimeter;
	// A solid rectangle has four convex corners and no concave ones, and its perimeter is 2 * (5 +
	// 3) = 16.
	black.GetContourInfo(convex, concave, perimeter);
	EXPECT_EQ(std::vector<int>({convex, concave, perimeter}), std::vector<int>({4, 0, 16}));
	EXPECT_TRUE(black.IsValidImage());
}

TEST(RleImageConstruction, FromBitmap)
{
	// Rows of width 10 padded to 4 bytes; the padding bits are set and must be ignored.
	const uint8_t bits[] = {0xF0, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0x40, 0xFF, 0xFF};
	// The highest bit of a byte is the leftmost pixel. Row 0 starts F0 7F: columns 0 to 3 are set,
	// 4 to 8 are clear and 9 is set, which gives {0, 4} and {9, 10}. The set bits from column 10
	// on must not lengthen the last stroke.
	const CRLEImage image(bits, {10, 3}, 4, true);
	// Space is reserved for the worst case before the pixels are known: a row of width 10 can
	// alternate into at most 5 strokes, plus its terminator, so 6 entries per row.
	EXPECT_EQ(image.Data()->Capacity(), 3 * 6);
	EXPECT_EQ(RowsOf(image), (TRows{{{0, 4}, {9, 10}}, {}, {{0, 1}, {9, 10}}}));
	EXPECT_TRUE(image.IsValidImage());
	// With false, clear bits become black. The padding still has to be left out, so row 0 gives
	// {4, 9} and stops there, and the blank row 1 becomes the full stroke {0, 10}.
	const CRLEImage inverted(bits, {10, 3}, 4, false);
	EXPECT_EQ(RowsOf(inverted), (TRows{{{4, 9}}, {{0, 10}}, {{1, 9}}}));
}

TEST(RleImageConstruction, BadArgumentsRaise)
{
	const uint8_t bits[4] = {};
	// Each call is wrapped in a function so that it runs inside EXPECT_THROW in the loop below and
	// not while the table is being built. The name identifies the failing entry in the output.
	const std::vector<std::pair<std::string, std::function<void()>>> calls = {
	    {"white width 0",
	     [] {
		     CRLEImage::CreateWhiteImage({0, 3});
	     }},
	    {"white height 0",
	     [] {
		     CRLEImage::CreateWhiteImage({3, 0});
	     }},
	    {"black width too large",
	     [] {
		     // 32767 cannot be a width because the same number serves as the Start of a row
		     // terminator.
		     CRLEImage::CreateBlackImage({32767, 1});
	     }},
	    {"black height 0",
	     [] {
		     CRLEImage::CreateBlackImage({3, 0});
	     }},
	    {"bitmap width 0",
	     [&] {
		     CRLEImage(bits, {0, 1}, 1, true);
	     }},
	    {"bitmap alignment 0",
	     [&] {
		     CRLEImage(bits, {4, 1}, 0, true);
	     }},
	    {"bitmap handle", [] { CRLEImage(static_cast<void*>(nullptr)); }},
	    {"to bitmap",
	     [] {
		     CRLEImage::CreateWhiteImage({1, 1}).ToBitmap();
	     }},
	    {"null body", [] { CRLEImage{LObj::CPtr<CRLEImageData>()}; }},
	    {"rows of the null image", [] { CRLEImage().Lines(); }},
	    {"height of the null image", [] { CRLEImage().Height(); }},
	    {"black pixels of the null image", [] { CRLEImage().BlackInImage(); }},
	};
	for (const auto& [name, call] : calls) {
		EXPECT_THROW(call(), LObj::CInternalError) << name;
	}
}

TEST(RleImageConstruction, NullImage)
{
	// The null image has no rows, yet it counts as valid, has zero strokes and can be compacted.
	// Asking for its height, lines or black pixels raises instead, as the table of bad arguments
	// checks.
	const CRLEImage null;
	EXPECT_TRUE(null.IsNull());
	EXPECT_TRUE(null.IsValidImage());
	EXPECT_EQ(null.NumberOfStrokes(), 0);
	EXPECT_TRUE(null.Compact().IsNull());
}

TEST(RleImageBody, CopiesShareTheBody)
{
	const CRLEImage image = CRLEImage::CreateBlackImage({4, 2});
	const CRLEImage copy = image;
	EXPECT_EQ(copy.Data(), image.Data());
	// The two handles, image and copy, hold one body between them, so the count is 2. Duplicate
	// makes a separate body with the same capacity and rows, which is why the addresses differ
	// while the images compare equal.
	EXPECT_EQ(image.Data()->RefCount(), 2);
	const LObj::CPtr<CRLEImageData> duplicate = image.Data()->Duplicate();
	EXPECT_NE(duplicate.Ptr(), image.Data());
	EXPECT_EQ(duplicate->Capacity(), image.Data()->Capacity());
	EXPECT_EQ(CRLEImage(duplicate), image);
}

// A body whose rows the test fills and may then damage through its own reference.
struct CDamagedBody
{
	// Image holds the same body, so a write through this reference is seen by Image without
	// passing through any check of the image class.
	LObj::CPtr<CRLEImageData> Body;
	CRLEImage Image;

	// Capacity is the number of encoded entries plus spare, so spare = 0 makes the last row's
	// terminator the last entry of the body. The entries are copied in before the image is
	// constructed, because construction from a body validates it and raises on damage.
	CDamagedBody(int width, const TRows& rows, int spare = 2)
	{
		const std::vector<CRleStroke> lines = Encode(rows, 0);
		Body = CRLEImageData::Create(width, static_cast<int>(rows.size()),
		                             static_cast<int>(lines.size()) + spare);
		std::copy(lines.begin(), lines.end(), Body->Lines());
		Image = CRLEImage(Body);
	}
};

TEST(RleImageValidity, CatchesDamage)
{
	struct CCase
	{
		const char* Name;
		std::function<void(CRLEImageData&)> Damage;
	};
	// The indices refer to the encoded form of the rows used in the loop: 0 is {0, 4}, 1 is {5,
	// 7}, 2 is the terminator of row 0, 3 is {2, 3} and 4 is the last terminator.
	const std::vector<CCase> cases = {
	    {"trailing guard",
	     [](CRLEImageData& body) {
		     // The body keeps a guard entry on each side of its capacity, at index Capacity() and
		     // at index -1, so that a write just past either end can be noticed.
		     body.Lines()[body.Capacity()] = {1, 2};
	     }},
	    {"leading guard",
	     [](CRLEImageData& body) {
		     body.Lines()[-1] = {0, 0};
	     }},
	    {"touching strokes",
	     [](CRLEImageData& body) {
		     // The stroke before it ends at 4. Strokes of one row need at least one white column
		     // between them, otherwise the same pixels could be encoded in two ways and comparing
		     // strokes would not be enough to compare images.
		     body.Lines()[1] = {4, 6};
	     }},
	    {"end beyond the width",
	     [](CRLEImageData& body) {
		     body.Lines()[1] = {7, 9};
	     }},
	    {"stroke without length",
	     [](CRLEImageData& body) {
		     body.Lines()[0] = {1, 1};
	     }},
	    {"terminator with a wrong End",
	     [](CRLEImageData& body) {
		     body.Lines()[2] = {32767, 3};
	     }},
	};
	for (const CCase& testCase : cases) {
		// A new body for each case keeps the damage of one from hiding the next. The check before
		// the damage proves that the later failure comes from the damage alone.
		CDamagedBody damaged(8, {{{0, 4}, {5, 7}}, {{2, 3}}});
		ASSERT_TRUE(damaged.Image.IsValidImage());
		testCase.Damage(*damaged.Body);
		EXPECT_FALSE(damaged.Image.IsValidImage()) << testCase.Name;
		EXPECT_THROW(CRLEImage{damaged.Body}, LObj::CInternalError) << testCase.Name;
	}
	// A last row whose terminator was overwritten by a valid-looking stroke runs into the capacity.
	CDamagedBody open(100, {{{0, 1}, {2, 3}}}, 0);
	// The capacity is 3 with no spare entries, so index 2 held the only terminator. The strokes
	// {0, 1}, {2, 3}, {4, 5} are all in order and inside the width, so the check has to notice
	// that the row never ends.
	open.Body->Lines()[2] = {4, 5};
	EXPECT_FALSE(open.Image.IsValidImage());
	// Sizes out of range and a capacity below the height.
	EXPECT_THROW(CRLEImage(CRLEImageData::Create(0, 1, 1)), LObj::CInternalError);
	// Each row needs at least its terminator, so two rows cannot fit in one entry.
	EXPECT_THROW(CRLEImage(CRLEImageData::Create(4, 2, 1)), LObj::CInternalError);
	EXPECT_THROW(CRLEImageData::Create(4, 2, -1), LObj::CInternalError);
}

TEST(RleImageQueries, BlackInRect)
{
	std::mt19937 random(13);
	for (int trial = 0; trial < 80; trial++) {
		const CMask mask = RandomMask(random, std::uniform_int_distribution<int>(1, 30)(random),
		                              std::uniform_int_distribution<int>(1, 10)(random));
		const CRLEImage image = ImageOf(mask);
		const int left = std::uniform_int_distribution<int>(0, mask.Width)(random);
		// The right edge is drawn from left upwards and may equal it, so empty rectangles occur
		// among the trials and must count zero pixels.
		const int right = std::uniform_int_distribution<int>(left, mask.Width)(random);
		const int top = std::uniform_int_distribution<int>(0, mask.Height)(random);
		const int bottom = std::uniform_int_distribution<int>(top, mask.Height)(random);
		int expected = 0;
		int total = 0;
		for (int y = 0; y < mask.Height; y++) {
			for (int x = 0; x < mask.Width; x++) {
				expected += mask.Rows[y][x] && y >= top && y < bottom && x >= left && x < right;
				total += mask.Rows[y][x];
			}
		}
		EXPECT_EQ(image.BlackInRect({left, top, right, bottom}), expected);
		EXPECT_EQ(image.BlackInImage(), total);
		EXPECT_EQ(image.IsBlackPresent(), total > 0);
	}
	const CRLEImage image = CRLEImage::CreateBlackImage({4, 3});
	// An empty rectangle inside the image is a valid question with the answer 0. The list below
	// holds the ones that raise: edges outside the 4 by 3 image, and edges in reverse order.
	EXPECT_EQ(image.BlackInRect({2, 1, 2, 3}), 0);
	EXPECT_EQ(image.BlackInRect({0, 0, 4, 3}), 12);
	for (const LObj::CRect& bad : {LObj::CRect(0, 0, 5, 3), LObj::CRect(-1, 0, 2, 3), LObj::CRect(0, 0, 4, 4),
	                               LObj::CRect(3, 0, 2, 3), LObj::CRect(0, 2, 4, 1)}) {
		EXPECT_THROW(image.BlackInRect(bad), LObj::CInternalError);
	}
}

TEST(RleImageQueries, StrokeWidthsAndHash)
{
	const CRLEImage image = ImageOf(TRows{{{0, 1}, {3, 7}}, {}, {{1, 3}}}, 8);
	int count, length, used;
	// The limit is inclusive: {0, 1} and {1, 3} have lengths 1 and 2, so two strokes of total
	// length 3 are counted and {3, 7} is not. The third result is independent of the limit: 3
	// strokes plus 3 terminators make 6 entries.
	image.CalcStrokeWidth(2, count, length, used);
	EXPECT_EQ(std::vector<int>({count, length, used}), std::vector<int>({2, 3, 6}));
	image.CalcStrokeWidth(0, count, length, used);
	EXPECT_EQ(std::vector<int>({count, length, used}), std::vector<int>({0, 0, 6}));
	EXPECT_THROW(image.CalcStrokeWidth(-1, count, length, used), LObj::CInternalError);

	// h = rotl(rotl(0 ^ 1, 5) ^ 2, 5) for the single stroke [1, 2).
	EXPECT_EQ(ImageOf(TRows{{{1, 2}}}, 4).HashValue(), 1088u);
	// Row ends do not enter the hash.
	EXPECT_EQ(ImageOf(TRows{{{0, 1}}, {{3, 4}}}, 5).HashValue(),
	          ImageOf(TRows{{{0, 1}, {3, 4}}, {}}, 5).HashValue());
	EXPECT_NE(ImageOf(TRows{{{0, 1}}}, 5).HashValue(), ImageOf(TRows{{{0, 2}}}, 5).HashValue());
}

// Unit edges between a black pixel and white or the outside, and the 8-connected Euler number
// (components minus holes) by flood fill.
struct CNaiveContour
{
	int Perimeter = 0;
	int Euler = 0;
};

CNaiveContour NaiveContour(const CMask& mask)
{
	// A white border of one pixel surrounds the mask. It joins the outside into one white
	// component and lets the perimeter loop read all four neighbours without bounds checks.
	const int width = mask.Width + 2;
	const int height = mask.Height + 2;
	std::vector<uint8_t> pixels(width * height, 0);
	for (int y = 0; y < mask.Height; y++) {
		for (int x = 0; x < mask.Width; x++) {
			pixels[(y + 1) * width + x + 1] = mask.Rows[y][x];
		}
	}
	CNaiveContour result;
	for (int y = 1; y + 1 < height; y++) {
		for (int x = 1; x + 1 < width; x++) {
			if (pixels[y * width + x]) {
				result.Perimeter += !pixels[y * width + x - 1] + !pixels[y * width + x + 1] +
				                    !pixels[(y - 1) * width + x] + !pixels[(y + 1) * width + x];
			}
		}
	}
	// Counts the components of one colour; 8-neighbours for black, 4 for white.
	auto components = [&](uint8_t colour, bool eight) {
		std::vector<uint8_t> seen(pixels.size(), 0);
		int count = 0;
		for (int start = 0; start < static_cast<int>(pixels.size()); start++) {
			if (pixels[start] != colour || seen[start]) {
				continue;
			}
			count++;
			std::vector<int> stack = {start};
			seen[start] = 1;
			while (!stack.empty()) {
				const int at = stack.back();
				stack.pop_back();
				const int x = at % width;
				const int y = at / width;
				for (int dy = -1; dy <= 1; dy++) {
					for (int dx = -1; dx <= 1; dx++) {
						if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) {
							continue;
						}
						const int nx = x + dx;
						const int ny = y + dy;
						// Both coordinates are checked before the flat index is formed, because a
						// step left from column 0 would otherwise land on the last pixel of the
						// row above.
						if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
							continue;
						}
						const int next = ny * width + nx;
						if (pixels[next] == colour && !seen[next]) {
							// Marked when pushed and not when popped, so a pixel reached from
							// several neighbours goes on the stack once.
							seen[next] = 1;
							stack.push_back(next);
						}
					}
				}
			}
		}
		return count;
	};
	// The white border is one component of its own; every other white component is a hole.
	result.Euler = components(1, true) - (components(0, false) - 1);
	return result;
}

TEST(RleImageContour, Table)
{
	struct CCase
	{
		const char* Name;
		TRows Rows;
		int Width;
		int Convex;
		int Concave;
		int Perimeter;
	};
	// Convex minus concave is 4 times components minus holes. Corner contact gives 6 - 2 = 4, one
	// component, because diagonal black pixels count as joined. The ring gives 4 - 4 = 0, one
	// component less one hole, and its perimeter is 12 outside plus 4 inside.
	const std::vector<CCase> cases = {
	    {"single pixel", {{}, {{2, 3}}}, 4, 4, 0, 4},
	    {"corner contact", {{{0, 1}}, {{1, 2}}}, 2, 6, 2, 8},
	    {"ring", {{{0, 3}}, {{0, 1}, {2, 3}}, {{0, 3}}}, 3, 4, 4, 16},
	    {"L shape", {{{0, 1}}, {{0, 2}}}, 2, 5, 1, 8},
	    {"white", {{}, {}}, 3, 0, 0, 0},
	};
	for (const CCase& testCase : cases) {
		int convex, concave, perimeter;
		ImageOf(testCase.Rows, testCase.Width).GetContourInfo(convex, concave, perimeter);
		EXPECT_EQ(std::vector<int>({convex, concave, perimeter}),
		          std::vector<int>({testCase.Convex, testCase.Concave, testCase.Perimeter}))
		    << testCase.Name;
	}
}

TEST(RleImageContour, AgreesWithNaiveEdgesAndEulerNumber)
{
	std::mt19937 random(17);
	for (int trial = 0; trial < 200; trial++) {
		const CMask mask = RandomMask(random, std::uniform_int_distribution<int>(1, 24)(random),
		                              std::uniform_int_distribution<int>(1, 16)(random));
		int convex, concave, perimeter;
		ImageOf(mask).GetContourInfo(convex, concave, perimeter);
		const CNaiveContour naive = NaiveContour(mask);
		EXPECT_EQ(perimeter, naive.Perimeter) << "trial " << trial;
		// Checked separately because the integer division in the next check would hide a
		// remainder.
		EXPECT_EQ((convex - concave) % 4, 0) << "trial " << trial;
		EXPECT_EQ((convex - concave) / 4, naive.Euler) << "trial " << trial;
	}
}

TEST(RleImageEquality, ComparesRowsNotBodies)
{
	const TRows rows = {{{0, 2}, {5, 6}}, {}, {{3, 7}}};
	const CRLEImage built = ImageOf(rows, 8);
	const uint8_t bits[] = {0xC4, 0x00, 0x1E};
	const CRLEImage fromBitmap(bits, {8, 3}, 1, true);
	// The test is of value only if the two bodies differ in capacity, so that is asserted first.
	// Equality has to ignore unused entries.
	ASSERT_NE(built.Data()->Capacity(), fromBitmap.Data()->Capacity());
	EXPECT_TRUE(built == fromBitmap);
	const CRLEImage compact = fromBitmap.Compact();
	EXPECT_EQ(compact.Data()->Capacity(), fromBitmap.NumberOfStrokes());
	EXPECT_TRUE(compact == fromBitmap);

	EXPECT_FALSE(built == ImageOf(rows, 9));
	EXPECT_FALSE(built == ImageOf(TRows{{{0, 2}, {5, 6}}, {}, {{3, 6}}}, 8));
	// Moving a row leaves the sequence of stroke numbers unchanged, and row ends do not enter the
	// hash, so the hashes of these two images are equal. Equality must therefore look at the rows
	// themselves.
	EXPECT_FALSE(built == ImageOf(TRows{{{0, 2}, {5, 6}}, {{3, 7}}, {}}, 8));
	EXPECT_FALSE(built == CRLEImage());
	EXPECT_FALSE(CRLEImage() == built);
	EXPECT_TRUE(CRLEImage() == CRLEImage());
}

// Builds the expected picture on the larger width and the larger height. Pixels that one operand
// lacks count as white, so And yields white there but still keeps the larger size.
CMask CombinedMask(const CMask& a, const CMask& b, const std::function<bool(bool, bool)>& rule)
{
	CMask result(std::max(a.Width, b.Width), std::max(a.Height, b.Height));
	auto at = [](const CMask& mask, int x, int y) {
		return x < mask.Width && y < mask.Height && mask.Rows[y][x];
	};
	for (int y = 0; y < result.Height; y++) {
		for (int x = 0; x < result.Width; x++) {
			result.Rows[y][x] = rule(at(a, x, y), at(b, x, y)) ? 1 : 0;
		}
	}
	return result;
}

// Pairs the strict and the size-tolerant form of one operation with the pixel rule both must
// follow.
struct COperation
{
	const char* Name;
	CRLEImage (*SameSize)(const CRLEImage&, const CRLEImage&);
	CRLEImage (*AnySize)(const CRLEImage&, const CRLEImage&);
	std::function<bool(bool, bool)> Rule;
};

const std::vector<COperation> Operations = {
    {"And", And, OmniAnd, [](bool p, bool q) { return p && q; }},
    {"Or", Or, OmniOr, [](bool p, bool q) { return p || q; }},
    {"Xor", Xor, OmniXor, [](bool p, bool q) { return p != q; }},
};

TEST(RleImageCombination, AgreesWithMasks)
{
	std::mt19937 random(19);
	for (int trial = 0; trial < 60; trial++) {
		const int width = std::uniform_int_distribution<int>(1, 30)(random);
		const int height = std::uniform_int_distribution<int>(1, 8)(random);
		const CMask a = RandomMask(random, width, height);
		const CMask b = RandomMask(random, width, height);
		const CMask other = RandomMask(random, std::uniform_int_distribution<int>(1, 30)(random),
		                               std::uniform_int_distribution<int>(1, 8)(random));
		for (const COperation& operation : Operations) {
			const CRLEImage same = operation.SameSize(ImageOf(a), ImageOf(b));
			// The mask comparison looks at pixels, while this check covers the structure, such as
			// touching strokes or damaged guards.
			EXPECT_TRUE(same.IsValidImage());
			EXPECT_EQ(MaskOf(same), CombinedMask(a, b, operation.Rule)) << operation.Name;
			const CRLEImage any = operation.AnySize(ImageOf(a), ImageOf(other));
			EXPECT_TRUE(any.IsValidImage());
			EXPECT_EQ(MaskOf(any), CombinedMask(a, other, operation.Rule)) << operation.Name;
		}
	}
}

TEST(RleImageCombination, SizesAndNullImages)
{
	const CRLEImage wide = ImageOf(TRows{{{0, 10}}, {{2, 3}}}, 10);
	const CRLEImage tall = ImageOf(TRows{{{1, 2}}, {}, {{0, 4}}, {{1, 3}}, {{3, 4}}}, 4);
	// Row 0 unites {0, 10} with {1, 2} and stays full. Rows 2 to 4 exist in the tall image alone
	// and are taken over, so the result is 10 wide and 5 high.
	const CRLEImage either = OmniOr(wide, tall);
	EXPECT_EQ(either.Width(), 10);
	EXPECT_EQ(either.Height(), 5);
	EXPECT_EQ(RowsOf(either), (TRows{{{0, 10}}, {{2, 3}}, {{0, 4}}, {{1, 3}}, {{3, 4}}}));

	// In the tolerant form a null operand acts as an all-white picture without a size of its own,
	// so And keeps the 10 by 2 size and turns white, while Xor and Or return the other operand's
	// picture.
	const CRLEImage none = OmniAnd(wide, CRLEImage());
	EXPECT_EQ(none.Width(), 10);
	EXPECT_EQ(none.Height(), 2);
	EXPECT_EQ(RowsOf(none), (TRows{{}, {}}));
	EXPECT_TRUE(OmniXor(wide, CRLEImage()) == wide);
	EXPECT_TRUE(OmniOr(CRLEImage(), tall) == tall);
	EXPECT_TRUE(OmniOr(CRLEImage(), CRLEImage()).IsNull());

	for (const COperation& operation : Operations) {
		// The strict form accepts two null images, but a null image next to a real one counts as a
		// size mismatch and raises, on either side.
		EXPECT_TRUE(operation.SameSize(CRLEImage(), CRLEImage()).IsNull()) << operation.Name;
		EXPECT_THROW(operation.SameSize(wide, tall), LObj::CInternalError) << operation.Name;
		EXPECT_THROW(operation.SameSize(wide, CRLEImage()), LObj::CInternalError) << operation.Name;
		EXPECT_THROW(operation.SameSize(CRLEImage(), wide), LObj::CInternalError) << operation.Name;
	}
}

} // namespace
