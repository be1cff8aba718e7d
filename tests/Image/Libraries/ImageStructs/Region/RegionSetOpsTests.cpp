// Set algebra of whole regions, appending rectangles and lines, and shifting rows, against a pixel
// bitmap on random regions.

#include "RegionTestTools.h"

#include <LObj/Errors.h>

#include <gtest/gtest.h>

namespace {

using namespace RegionTest;
using LObj::CRect;

// Coordinates run from below zero to above it, so rounding and sign slips would show. RandomRects
// keeps its rectangles inside [Lo, Hi), so a window of Size x Size pixels at (Lo, Lo) holds them
// whole.
constexpr int Lo = -10;
constexpr int Hi = 30;
constexpr int Size = Hi - Lo;

// The result takes the window of `a`. Pixels of `b` are looked up by plane coordinates and read as
// unset outside its own window, so the operands should share one window, as they do below.
CBitmap Combine(const CBitmap& a, const CBitmap& b, bool (*op)(bool, bool))
{
	CBitmap result(a.X0, a.Y0, a.Width, a.Height);
	for (int y = a.Y0; y < a.Y0 + a.Height; y++) {
		for (int x = a.X0; x < a.X0 + a.Width; x++) {
			result.Set(x, y, op(a.Get(x, y), b.Get(x, y)));
		}
	}
	return result;
}

// Each operator runs three ways on the same operands: into a new region, in place, and in place
// with the region as both operands.
TEST(RegionSetOpsTest, BandMergeMatchesBitmapOnRandomRegions)
{
	struct COp
	{
		const char* Name;
		CRegionTestAccess::TRunOp RunOp;
		bool (*PixelOp)(bool, bool);
	};
	const COp ops[] = {
	    {"and", CRegionTestAccess::And, [](bool a, bool b) { return a && b; }},
	    {"or", CRegionTestAccess::Or, [](bool a, bool b) { return a || b; }},
	    {"xor", CRegionTestAccess::Xor, [](bool a, bool b) { return a != b; }},
	    {"sub", CRegionTestAccess::Sub, [](bool a, bool b) { return a && !b; }},
	};
	std::mt19937 random(5);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		// The rectangle counts cycle with periods 15 and 9, so the pair of sizes repeats only
		// after 45 rounds.
		const LObj::CArray<CRect> rectsA = RandomRects(random, 1 + round % 15, Lo, Hi);
		const LObj::CArray<CRect> rectsB = RandomRects(random, 1 + round % 9, Lo, Hi);
		const CRegion a(rectsA);
		const CRegion b(rectsB);
		const CBitmap bitmapA = Paint(rectsA, Lo, Lo, Size, Size);
		const CBitmap bitmapB = Paint(rectsB, Lo, Lo, Size, Size);
		for (const COp& op : ops) {
			SCOPED_TRACE(op.Name);
			const CRegion result = CRegionTestAccess::BinOp(a, b, op.RunOp);
			ASSERT_TRUE(CRegionTestAccess::IsValid(result));
			const CBitmap expected = Combine(bitmapA, bitmapB, op.PixelOp);
			// The second argument of ToBitmap only lends its window; the pixels come from the
			// bands of the result.
			ASSERT_EQ(ToBitmap(result, expected), expected);
			EXPECT_EQ(result.Area(), expected.Count());

			CRegion inPlace = a;
			// Asking for the area before the operation gives a value kept from the old runs the
			// chance to show up in the check after it.
			EXPECT_EQ(inPlace.Area(), bitmapA.Count());
			CRegionTestAccess::BinOpInPlace(inPlace, b, op.RunOp);
			EXPECT_EQ(inPlace, result);
			EXPECT_EQ(inPlace.Area(), expected.Count()); // the cache was cleared

			// Here the source is also the target, so a merge that overwrote runs before reading
			// them would differ from the separate result.
			CRegion self = a;
			CRegionTestAccess::BinOpInPlace(self, self, op.RunOp);
			ASSERT_TRUE(CRegionTestAccess::IsValid(self));
			EXPECT_EQ(self, CRegionTestAccess::BinOp(a, a, op.RunOp));
		}
	}
}

TEST(RegionSetOpsTest, BandMergeOfUnboundedRegions)
{
	// Right and bottom are exclusive, so the widest region ends with pixel INT_MAX - 1 in both
	// directions.
	const CRegion plane(CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
	const CRegion hole(CRect(0, 0, 3, 2));
	const CRegion outside = CRegionTestAccess::BinOp(plane, hole, CRegionTestAccess::Sub);
	EXPECT_TRUE(CRegionTestAccess::IsValid(outside));
	// Cutting out 3 columns by 2 rows splits the plane into three bands: full rows above 0, rows 0
	// and 1 with a gap at columns 0 to 2, and full rows from 2 on.
	EXPECT_EQ(BandsOf(outside), (std::vector<TBand>{{INT_MIN, {{INT_MIN, INT_MAX}}},
	                                                {0, {{INT_MIN, 0}, {3, INT_MAX}}},
	                                                {2, {{INT_MIN, INT_MAX}}}}));
	EXPECT_EQ(CRegionTestAccess::BinOp(plane, outside, CRegionTestAccess::Xor), hole);
	EXPECT_EQ(CRegionTestAccess::BinOp(outside, hole, CRegionTestAccess::Or), plane);
	EXPECT_EQ(CRegionTestAccess::BinOp(outside, hole, CRegionTestAccess::And), CRegion());
	// The first two points are the extreme pixels a region can hold; (2, 1) is the last pixel of
	// the hole.
	EXPECT_TRUE(outside.IsPointInRegion({INT_MIN, INT_MIN}));
	EXPECT_TRUE(outside.IsPointInRegion({INT_MAX - 1, INT_MAX - 1}));
	EXPECT_FALSE(outside.IsPointInRegion({2, 1}));
}

TEST(RegionSetOpsTest, AddingRectanglesBelowTakesTheTail)
{
	CRegion region;
	for (const CRect& rect : {CRect(0, 0, 4, 1), CRect(0, 1, 4, 2), CRect(0, 2, 4, 3)}) {
		region |= rect;
		ASSERT_TRUE(CRegionTestAccess::IsValid(region));
	}
	// Three one-row rectangles with equal runs end up as one band over rows 0 to 2, hence 3 x 4 =
	// 12 pixels.
	EXPECT_EQ(BandsOf(region), (std::vector<TBand>{{INT_MIN, {}}, {0, {{0, 4}}}, {3, {}}}));
	EXPECT_EQ(region.Area(), 12);
	region |= CRect(2, 5, 3, 6);
	// This has the same top as the rectangle before it but is one row taller. In row 5 the runs
	// 1..2 and 2..3 touch and join to 1..3; row 6 gets 1..2 alone, so the two add 2 + 1 pixels.
	region |= CRect(1, 5, 2, 7);
	EXPECT_EQ(
	    BandsOf(region),
	    (std::vector<TBand>{{INT_MIN, {}}, {0, {{0, 4}}}, {3, {}}, {5, {{1, 3}}}, {6, {{1, 2}}}, {7, {}}}));
	region |= CRect(5, 5, 5, 9); // empty
	EXPECT_EQ(region.Area(), 12 + 3);
	region |= CRect(3, INT_MIN, 4, 1); // above the content: the band merge
	EXPECT_TRUE(CRegionTestAccess::IsValid(region));
	EXPECT_EQ(region.GetTop(), INT_MIN);
}

TEST(RegionSetOpsTest, AddingRectanglesMatchesBitmap)
{
	std::mt19937 random(9);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		LObj::CArray<CRect> rects = RandomRects(random, 1 + round % 20, Lo, Hi);
		if (round % 2 == 0) {
			// Top to bottom: mostly the tail path.
			std::sort(rects.begin(), rects.end(),
			          [](const CRect& a, const CRect& b) { return a.top < b.top; });
		}
		CRegion region;
		for (const CRect& rect : rects) {
			region |= rect;
			ASSERT_TRUE(CRegionTestAccess::IsValid(region));
		}
		const CBitmap expected = Paint(rects, Lo, Lo, Size, Size);
		ASSERT_EQ(ToBitmap(region, expected), expected);
		// Adding one rectangle at a time, in whatever order, has to end in the same region as
		// building from the whole array.
		EXPECT_EQ(region, CRegion(rects));
		EXPECT_EQ(region.Area(), expected.Count());
	}
}

// Coordinates are narrowed to 16 bits, so they have to fit int16_t. The order of the runs is not
// checked, which lets a test build an unsorted line. The caller keeps the vector alive while its
// data pointer is in use.
std::vector<Image::CRleStroke> HostLine(const TRuns& runs)
{
	std::vector<Image::CRleStroke> line;
	for (const auto& [start, end] : runs) {
		line.push_back({static_cast<int16_t>(start), static_cast<int16_t>(end)});
	}
	line.push_back(Image::CRleStroke::Sentinel);
	return line;
}

TEST(RegionSetOpsTest, AddLine)
{
	CRegion region;
	const auto line = HostLine({{1, 3}, {6, 8}});
	// The arguments after the line are the first row and the number of rows: this fills rows 5 and
	// 6, and an empty band at 7 closes them.
	region.AddLine(line.data(), 5, 2);
	EXPECT_EQ(BandsOf(region), (std::vector<TBand>{{INT_MIN, {}}, {5, {{1, 3}, {6, 8}}}, {7, {}}}));
	const auto next = HostLine({{2, 3}});
	region.AddLine(next.data(), 7, 1);
	EXPECT_EQ(BandsOf(region),
	          (std::vector<TBand>{{INT_MIN, {}}, {5, {{1, 3}, {6, 8}}}, {7, {{2, 3}}}, {8, {}}}));
	region.AddLine(next.data(), 8, 3); // equal to the row above: the band grows
	EXPECT_EQ(BandsOf(region),
	          (std::vector<TBand>{{INT_MIN, {}}, {5, {{1, 3}, {6, 8}}}, {7, {{2, 3}}}, {11, {}}}));
	const auto empty = HostLine({});
	// Rows 6 and 7 become empty. The upper band shrinks to row 5, and the band that began at 7
	// keeps its rows 8 to 10.
	region.AddLine(empty.data(), 6, 2); // replaces rows inside
	EXPECT_EQ(BandsOf(region),
	          (std::vector<TBand>{{INT_MIN, {}}, {5, {{1, 3}, {6, 8}}}, {6, {}}, {8, {{2, 3}}}, {11, {}}}));
	// Row 5 holds 2 + 2 pixels, rows 8 to 10 one each.
	EXPECT_EQ(region.Area(), 4 + 3);

	// At the limits of the plane.
	CRegion edges;
	edges.AddLine(line.data(), INT_MIN, 1);
	// Only one row is left above the limit, so the height of 10 is cut to 1 and no closing band
	// follows.
	edges.AddLine(line.data(), INT_MAX - 1, 10);
	EXPECT_TRUE(CRegionTestAccess::IsValid(edges));
	EXPECT_EQ(BandsOf(edges),
	          (std::vector<TBand>{
	              {INT_MIN, {{1, 3}, {6, 8}}}, {INT_MIN + 1, {}}, {INT_MAX - 1, {{1, 3}, {6, 8}}}}));
	EXPECT_EQ(edges.GetBottom(), INT_MAX);

	// Refused are a height of zero, a null line, a first row at the exclusive limit INT_MAX, and
	// runs out of order.
	EXPECT_THROW(region.AddLine(line.data(), 0, 0), LObj::CInternalError);
	EXPECT_THROW(region.AddLine(nullptr, 0, 1), LObj::CInternalError);
	EXPECT_THROW(region.AddLine(line.data(), INT_MAX, 1), LObj::CInternalError);
	const auto unsorted = HostLine({{5, 7}, {1, 3}});
	EXPECT_THROW(region.AddLine(unsorted.data(), 0, 1), LObj::CInternalError);
}

TEST(RegionSetOpsTest, AddLineMatchesBitmap)
{
	std::mt19937 random(13);
	std::uniform_int_distribution<int> row(Lo, Hi - 1);
	std::uniform_int_distribution<int> column(Lo, Hi - 1);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		// Every tenth round has no rectangles, so the lines are then added to an empty region.
		const LObj::CArray<CRect> rects = RandomRects(random, round % 10, Lo, Hi);
		CRegion region(rects);
		// Lines may reach up to six rows below the rectangles.
		CBitmap expected = Paint(rects, Lo, Lo, Size, Size + 6);
		for (int step = 0; step < 5; step++) {
			TRuns runs;
			// Runs are at least two columns apart, so they never touch and the line is in normal
			// form. A start at Hi - 1 leaves the list empty, which tests a line that only clears
			// its rows.
			for (int x = column(random); x < Hi - 1 && runs.size() < 4;
			     x += 2 + static_cast<int>(random() % 6)) {
				const int end = std::min(Hi, x + 1 + static_cast<int>(random() % 5));
				runs.emplace_back(x, end);
				x = end;
			}
			const int y = row(random);
			const int height = 1 + static_cast<int>(random() % 6);
			const auto line = HostLine(runs);
			region.AddLine(line.data(), y, height);
			ASSERT_TRUE(CRegionTestAccess::IsValid(region));
			// AddLine replaces whole rows instead of uniting with them, so the reference wipes
			// each row before painting the runs.
			for (int r = y; r < y + height; r++) {
				for (int x = Lo; x < Hi; x++) {
					expected.Set(x, r, false);
				}
				for (const auto& [start, end] : runs) {
					expected.Fill(CRect(start, r, end, r + 1));
				}
			}
			ASSERT_EQ(ToBitmap(region, expected), expected);
		}
	}
}

TEST(RegionSetOpsTest, ShiftHorizontally)
{
	CRegion region(CRect(0, 0, 4, 4));
	// Entry i shifts row y0 + i. Rows 0 and 1 both move by 1 and stay one band, row 2 moves by 2,
	// and row 3 has no entry and stays at 0..4.
	region.ShiftHorizontally({1, 1, 2}, 0);
	EXPECT_EQ(BandsOf(region),
	          (std::vector<TBand>{{INT_MIN, {}}, {0, {{1, 5}}}, {2, {{2, 6}}}, {3, {{0, 4}}}, {4, {}}}));
	EXPECT_EQ(region.SurroundingRect(), CRect(0, 0, 6, 4));

	const CRegion before = region;
	region.ShiftHorizontally({}, 2);
	EXPECT_EQ(region, before);
	region.ShiftHorizontally({0, 0, 0, 0}, -1);
	EXPECT_EQ(region, before);

	// Runs pushed against the limits are squeezed, not wrapped.
	CRegion edge(LObj::CArray<CRect>{{-3, 0, 2, 1}, {5, 0, 9, 1}});
	// The edges -3, 2 and 5 land on INT_MAX - 9, INT_MAX - 4 and INT_MAX - 1; 9 would pass the
	// limit by 3 and is cut to INT_MAX.
	edge.ShiftHorizontally({INT_MAX - 6}, 0);
	EXPECT_EQ(BandsOf(edge),
	          (std::vector<TBand>{
	              {INT_MIN, {}}, {0, {{INT_MAX - 9, INT_MAX - 4}, {INT_MAX - 1, INT_MAX}}}, {1, {}}}));
	// Both runs now lie wholly past the limit and vanish, and the emptied row must merge with its
	// empty neighbours into a single band.
	edge.ShiftHorizontally({INT_MAX}, 0);
	EXPECT_EQ(BandsOf(edge), (std::vector<TBand>{{INT_MIN, {}}}));
	// The second entry would name row INT_MAX, which no region can hold.
	EXPECT_THROW(edge.ShiftHorizontally({1, 2}, INT_MAX - 1), LObj::CInternalError);
}

TEST(RegionSetOpsTest, ShiftHorizontallyMatchesBitmap)
{
	std::mt19937 random(17);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		const LObj::CArray<CRect> rects = RandomRects(random, 1 + round % 10, 0, 20);
		CRegion region(rects);
		const CBitmap source = Paint(rects, 0, 0, 20, 20);
		// The shifted rows may start above the content, at -2, or run past its bottom, so entries
		// without a matching row are covered too.
		const int y0 = static_cast<int>(random() % 24) - 2;
		LObj::CArray<int> shifts;
		for (int i = static_cast<int>(random() % 12); i > 0; i--) {
			// About a third of the entries repeat the one before, so neighbouring rows often move
			// together and their bands should stay joined.
			shifts.Add(random() % 3 == 0 ? (shifts.IsEmpty() ? 0 : shifts.Last())
			                             : static_cast<int>(random() % 11) - 5);
		}
		region.ShiftHorizontally(shifts, y0);
		ASSERT_TRUE(CRegionTestAccess::IsValid(region));
		// Shifts lie between -5 and 5, so the content stays within columns -5 to 24, inside the
		// window.
		CBitmap expected(-10, 0, 40, 20);
		for (int y = 0; y < 20; y++) {
			const int j = y - y0;
			const int shift = j >= 0 && j < shifts.Size() ? shifts[j] : 0;
			for (int x = 0; x < 20; x++) {
				expected.Set(x + shift, y, source.Get(x, y));
			}
		}
		ASSERT_EQ(ToBitmap(region, expected), expected);
	}
}

} // namespace
