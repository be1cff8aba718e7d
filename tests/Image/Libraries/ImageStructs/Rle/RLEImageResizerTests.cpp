#include "RleTestTools.h"

#include <RLEImage.h>

#include <gtest/gtest.h>

#include <string>

using namespace RleTest;

namespace {

TEST(RleImageResize, Table)
{
	struct CCase
	{
		const char* Name;
		TRows Rows;
		int Width;
		int NewWidth;
		int NewHeight;
		TRows Expected;
	};
	const std::vector<CCase> cases = {
	    {"all black 4 x 4 to 2 x 2", {{{0, 4}}, {{0, 4}}, {{0, 4}}, {{0, 4}}}, 4, 2, 2, {{{0, 2}}, {{0, 2}}}},
	    {"one of four pixels", {{{0, 1}}, {}}, 2, 1, 1, {{}}},
	    {"two of four pixels", {{{0, 1}}, {{1, 2}}}, 2, 1, 1, {{{0, 1}}}},
	    {"4 x 1 to 2 x 1", {{{0, 1}}}, 4, 2, 1, {{{0, 1}}}},
	    {"1 x 1 to 3 x 2", {{{0, 1}}}, 1, 3, 2, {{{0, 3}}, {{0, 3}}}},
	    // Groups of 3 and 2 rows need 2 and 1 black pixels per column.
	    {"3 x 5 to 3 x 2", {{{0, 1}}, {{0, 2}}, {{2, 3}}, {}, {{1, 2}}}, 3, 3, 2, {{{0, 1}}, {{1, 2}}}},
	    {"3 x 5 to 6 x 2", {{{0, 1}}, {{0, 2}}, {{2, 3}}, {}, {{1, 2}}}, 3, 6, 2, {{{0, 2}}, {{2, 4}}}},
	    // Blocks of 2 x 2 and 1 x 2 pixels need 2 and 1 black pixels.
	    {"blocks of two widths", {{{0, 3}}, {{0, 1}}}, 3, 2, 1, {{{0, 2}}}},
	    {"blocks of two widths, one short", {{{2, 3}}, {}}, 3, 2, 1, {{{1, 2}}}},
	    {"blocks of two widths, the narrow one white", {{{1, 2}}, {{1, 2}}}, 3, 2, 1, {{{0, 1}}}},
	};
	for (const CCase& testCase : cases) {
		const CRLEImage result =
		    ImageOf(testCase.Rows, testCase.Width).Resize(testCase.NewWidth, testCase.NewHeight);
		EXPECT_TRUE(result.IsValidImage()) << testCase.Name;
		EXPECT_EQ(result.Width(), testCase.NewWidth) << testCase.Name;
		EXPECT_EQ(RowsOf(result), testCase.Expected) << testCase.Name;
	}
}

// The first source index of every output index when shrinking (entry k of floor((k × old + new / 2)
// / new)), or the source index that covers every output index when enlarging.
std::vector<std::pair<int, int>> SourceRanges(int oldSize, int newSize)
{
	std::vector<std::pair<int, int>> ranges(newSize);
	if (newSize < oldSize) {
		for (int k = 0; k < newSize; k++) {
			ranges[k] = {static_cast<int>((int64_t{k} * oldSize + newSize / 2) / newSize),
			             static_cast<int>((int64_t{k + 1} * oldSize + newSize / 2) / newSize)};
		}
	} else {
		for (int i = 0; i < oldSize; i++) {
			const int first = static_cast<int>((int64_t{i} * newSize + oldSize / 2) / oldSize);
			const int last = static_cast<int>((int64_t{i + 1} * newSize + oldSize / 2) / oldSize);
			for (int k = first; k < last; k++) {
				ranges[k] = {i, i + 1};
			}
		}
	}
	return ranges;
}

// Majority vote: an output pixel is black when at least half of the source block it covers is.
CMask MajorityResize(const CMask& mask, int newWidth, int newHeight)
{
	const auto rows = SourceRanges(mask.Height, newHeight);
	const auto columns = SourceRanges(mask.Width, newWidth);
	CMask result(newWidth, newHeight);
	for (int y = 0; y < newHeight; y++) {
		for (int x = 0; x < newWidth; x++) {
			int black = 0;
			int total = 0;
			for (int sy = rows[y].first; sy < rows[y].second; sy++) {
				for (int sx = columns[x].first; sx < columns[x].second; sx++) {
					black += mask.Rows[sy][sx];
					total++;
				}
			}
			result.Rows[y][x] = 2 * black >= total ? 1 : 0;
		}
	}
	return result;
}

TEST(RleImageResize, AgreesWithMajorityVote)
{
	std::mt19937 random(29);
	for (int trial = 0; trial < 150; trial++) {
		const int width = std::uniform_int_distribution<int>(1, 48)(random);
		const int height = std::uniform_int_distribution<int>(1, 24)(random);
		const int newWidth = std::uniform_int_distribution<int>(1, 2 * width + 3)(random);
		const int newHeight = std::uniform_int_distribution<int>(1, 2 * height + 3)(random);
		const CMask mask = RandomMask(random, width, height);
		const CRLEImage result = ImageOf(mask).Resize(newWidth, newHeight);
		SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " to " +
		             std::to_string(newWidth) + " x " + std::to_string(newHeight));
		ASSERT_TRUE(result.IsValidImage());
		EXPECT_EQ(MaskOf(result), MajorityResize(mask, newWidth, newHeight));
	}
}

TEST(RleImageResize, DenseShrinkFitsTheSourceCapacity)
{
	// Alternating columns and rows give the most strokes per pixel; the result body has the source's
	// capacity when shrinking, which must hold every output row.
	std::mt19937 random(31);
	for (int trial = 0; trial < 60; trial++) {
		const int width = std::uniform_int_distribution<int>(2, 64)(random);
		const int height = std::uniform_int_distribution<int>(2, 16)(random);
		CMask mask(width, height);
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				mask.Rows[y][x] = (x + (y % 3 == 0 ? 0 : 1)) % 2;
			}
		}
		const CRLEImage image = ImageOf(mask).Compact();
		const int newWidth = std::uniform_int_distribution<int>(1, width)(random);
		const int newHeight = std::uniform_int_distribution<int>(1, height - 1)(random);
		const CRLEImage result = image.Resize(newWidth, newHeight);
		ASSERT_TRUE(result.IsValidImage());
		EXPECT_EQ(MaskOf(result), MajorityResize(mask, newWidth, newHeight));
	}
}

} // namespace
