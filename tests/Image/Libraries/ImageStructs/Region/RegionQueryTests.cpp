// Queries and rectangle lists of the banded region, against a pixel bitmap on random regions and
// on the small cases where the exact answer matters.

#include "RegionTestTools.h"

#include <LObj/Errors.h>

#include <gtest/gtest.h>

namespace {

using namespace RegionTest;
using LObj::CRect;

// GetRects fills a list passed by the caller; returning that list lets a comparison stand in one
// expression.
LObj::CArray<CRect> RectsOf(const CRegion& region)
{
	LObj::CArray<CRect> rects;
	region.GetRects(rects);
	return rects;
}

// An empty region counts as contained in any rectangle, even an empty one, and in any region, yet
// it intersects nothing, not even the whole plane.
TEST(RegionQueryTest, EmptyRegion)
{
	const CRegion region;
	EXPECT_EQ(region.SurroundingRect(), CRect(0, 0, 0, 0));
	EXPECT_EQ(region.Area(), 0);
	// Top and bottom are inverted on purpose for callers: a minimum over tops and a maximum over
	// bottoms is not changed by an empty region.
	EXPECT_EQ(region.GetTop(), INT_MAX);
	EXPECT_EQ(region.GetBottom(), INT_MIN);
	EXPECT_TRUE(region.IsRectangular());
	EXPECT_TRUE(region.IsInRect(CRect(0, 0, 0, 0)));
	EXPECT_TRUE(region.IsInRect(CRect(5, 5, 6, 6)));
	EXPECT_FALSE(region.HasIntersection(CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX)));
	EXPECT_FALSE(region.HasIntersection(CRegion(CRect(0, 0, 5, 5))));
	EXPECT_FALSE(region.IsPointInRegion({0, 0}));
	EXPECT_EQ(region.IntersectionArea(CRect(-5, -5, 5, 5)), 0);
	EXPECT_TRUE(CRegion(CRect(0, 0, 5, 5)).IsRegionInRegion(region));
	// The list starts with a rectangle in it, which shows that GetRects replaces the content and
	// does not append.
	LObj::CArray<CRect> rects{{1, 1, 2, 2}};
	region.GetRects(rects);
	EXPECT_TRUE(rects.IsEmpty());
	region.GetCompatibleRects(rects);
	EXPECT_TRUE(rects.IsEmpty());
}

TEST(RegionQueryTest, Rectangle)
{
	const CRegion region(CRect(2, 3, 5, 7));
	EXPECT_EQ(region.SurroundingRect(), CRect(2, 3, 5, 7));
	EXPECT_EQ(region.Area(), 12);
	EXPECT_EQ(region.GetTop(), 3);
	EXPECT_EQ(region.GetBottom(), 7);
	EXPECT_TRUE(region.IsRectangular());
	EXPECT_EQ(RectsOf(region), (LObj::CArray<CRect>{{2, 3, 5, 7}}));
	EXPECT_TRUE(region.IsPointInRegion({2, 3}));
	EXPECT_FALSE(region.IsPointInRegion({5, 3})); // a run's End is outside
	EXPECT_TRUE(region.IsRectInRegion(CRect(2, 3, 5, 7)));
	EXPECT_FALSE(region.IsRectInRegion(CRect(2, 3, 6, 7))); // one column past the run
	// One row past the bottom: row 7 is already outside.
	EXPECT_FALSE(region.IsRectInRegion(CRect(2, 3, 5, 8)));
	EXPECT_TRUE(region.IsInRect(CRect(2, 3, 5, 7)));
	// Row 3 of the region lies above this rectangle, so containment fails.
	EXPECT_FALSE(region.IsInRect(CRect(2, 4, 5, 7)));
	EXPECT_FALSE(region.HasIntersection(CRect(3, 4, 3, 6))); // empty, although inside
	// The two share just the pixel (4, 6), and that is enough.
	EXPECT_TRUE(region.HasIntersection(CRect(4, 6, 9, 9)));
	// This rectangle starts at column 5, where the region ends. Shapes that merely touch have no
	// pixel in common.
	EXPECT_FALSE(region.HasIntersection(CRect(5, 3, 9, 9)));
}

TEST(RegionQueryTest, TwoRunsInOneBand)
{
	const CRegion region(LObj::CArray<CRect>{{0, 0, 2, 3}, {5, 0, 9, 3}});
	EXPECT_FALSE(region.IsRectangular());
	EXPECT_EQ(RectsOf(region), (LObj::CArray<CRect>{{0, 0, 2, 3}, {5, 0, 9, 3}}));
	LObj::CArray<CRect> filled;
	region.GetFilledRects(filled);
	// Filling spans the gap from 2 to 5, so the band yields one rectangle from its first start to
	// its last end.
	EXPECT_EQ(filled, (LObj::CArray<CRect>{{0, 0, 9, 3}}));
	// The count includes the terminator: two runs need 3 slots, and an empty region still needs 1.
	// A buffer sized by it therefore has room for the terminator.
	EXPECT_EQ(CRegionTestAccess::MaxStrokesCount(region), 3);
	EXPECT_EQ(CRegionTestAccess::MaxStrokesCount(CRegion()), 1);
}

TEST(RegionQueryTest, ShapeOfUnboundedRegions)
{
	struct CCase
	{
		const char* Name;
		LObj::CArray<CRect> Rects;
		bool IsRectangular;
		int Top;
		int Bottom;
	};
	// A region is rectangular when it has one run in one non-empty band. "Two columns" fails by
	// having two runs, "two rows" by the empty row between its bands, and "L shape" by runs that
	// differ from band to band. Top and bottom ignore inner gaps, so "two rows" still reports 0
	// and 3.
	const CCase cases[] = {
	    {"whole plane", {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}, true, INT_MIN, INT_MAX},
	    {"upper half", {{0, INT_MIN, 4, 5}}, true, INT_MIN, 5},
	    {"lower half", {{0, 5, 4, INT_MAX}}, true, 5, INT_MAX},
	    {"two columns", {{0, INT_MIN, 4, INT_MAX}, {6, INT_MIN, 7, INT_MAX}}, false, INT_MIN, INT_MAX},
	    {"two rows", {{0, 0, 4, 1}, {0, 2, 4, 3}}, false, 0, 3},
	    {"L shape", {{0, 0, 4, 1}, {0, 1, 2, 3}}, false, 0, 3},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		const CRegion region(item.Rects);
		EXPECT_EQ(region.IsRectangular(), item.IsRectangular);
		EXPECT_EQ(region.GetTop(), item.Top);
		EXPECT_EQ(region.GetBottom(), item.Bottom);
	}
	const CRegion upper(CRect(-3, INT_MIN, 4, 5));
	EXPECT_EQ(upper.SurroundingRect(), CRect(-3, INT_MIN, 4, 5));
	EXPECT_EQ(RectsOf(upper), (LObj::CArray<CRect>{{-3, INT_MIN, 4, 5}}));
	// A region open at the top or at the bottom has no finite area, and Area throws instead of
	// returning a wrapped number.
	EXPECT_THROW(upper.Area(), LObj::CInternalError);
	EXPECT_THROW(CRegion(CRect(0, 5, 4, INT_MAX)).Area(), LObj::CInternalError);
	// Bounded rows but more pixels than an int holds.
	const CRegion wide(CRect(INT_MIN, 0, INT_MAX, 2));
	EXPECT_THROW(wide.Area(), LObj::CInternalError);
	EXPECT_THROW(wide.IntersectionArea(CRect(INT_MIN, 0, INT_MAX, 2)), LObj::CInternalError);
	// The overload for regions has to detect the overflow as well as the one for rectangles.
	EXPECT_THROW(wide.IntersectionArea(wide), LObj::CInternalError);
	// Just the common part has to fit in an int. The region ends at row 2, so row 1 alone counts,
	// with 20 columns.
	EXPECT_EQ(wide.IntersectionArea(CRect(-10, 1, 10, 5)), 20);
	// INT_MAX itself is a permitted area; the error starts above it.
	EXPECT_EQ(CRegion(CRect(0, 0, INT_MAX, 1)).Area(), INT_MAX);
	EXPECT_TRUE(upper.IsRectInRegion(CRect(-3, INT_MIN, 4, 5)));
	// INT_MIN as a top is a real row of the region, while INT_MAX as a bottom is exclusive like
	// any other end, so a point on that row is outside.
	EXPECT_TRUE(upper.IsPointInRegion({0, INT_MIN}));
	EXPECT_FALSE(CRegion(CRect(0, 5, 4, INT_MAX)).IsPointInRegion({0, INT_MAX}));
}

TEST(RegionQueryTest, CompatibleRectsBridgeSeparateBands)
{
	const CRegion region(LObj::CArray<CRect>{{0, 0, 4, 2}, {6, 5, 9, 8}});
	LObj::CArray<CRect> rects;
	region.GetCompatibleRects(rects);
	// The gap in rows 2 to 5 is bridged over columns 4 to 6. The bridge touches its neighbours at
	// columns 4 and 6 without sharing a column with them, so the last row of the upper rectangle
	// in each pair is split off and widened: row 1 to {0, 6} and row 4 to {4, 9}.
	EXPECT_EQ(rects,
	          (LObj::CArray<CRect>{{0, 0, 4, 1}, {0, 1, 6, 2}, {4, 2, 6, 4}, {4, 4, 9, 5}, {6, 5, 9, 8}}));
	EXPECT_TRUE(CRegion::IsCompatibleRects(rects));

	LObj::CArray<CRect> vertical{{0, 0, 4, 2}, {6, 5, 9, 8}};
	// Works in place and closes the row gap alone; the pieces may still meet only at a corner, as
	// they do here at column 4.
	CRegion::FillSpacesVertically(vertical);
	EXPECT_EQ(vertical, (LObj::CArray<CRect>{{0, 0, 4, 2}, {4, 2, 6, 5}, {6, 5, 9, 8}}));
}

TEST(RegionQueryTest, FillingSpaces)
{
	struct CCase
	{
		const char* Name;
		LObj::CArray<CRect> Rects;
		LObj::CArray<CRect> Vertical;
		LObj::CArray<CRect> Compatible;
	};
	// The bridge takes the shared columns if there are any, {2, 4} in the first case. Columns that
	// merely touch give a bridge one column wide, {3, 4}. The horizontal step then widens the last
	// row of the upper rectangle over both neighbours. An upper rectangle of one row is widened
	// whole, as in "one-row step to the left", while a taller one is split, as in "tall step to
	// the left", where row 2 becomes {0, 9}.
	const CCase cases[] = {
	    {"overlapping columns",
	     {{0, 0, 4, 1}, {2, 3, 6, 4}},
	     {{0, 0, 4, 1}, {2, 1, 4, 3}, {2, 3, 6, 4}},
	     {{0, 0, 4, 1}, {2, 1, 4, 3}, {2, 3, 6, 4}}},
	    {"touching columns",
	     {{0, 0, 4, 1}, {4, 3, 6, 4}},
	     {{0, 0, 4, 1}, {3, 1, 4, 3}, {4, 3, 6, 4}},
	     {{0, 0, 4, 1}, {3, 1, 4, 2}, {3, 2, 6, 3}, {4, 3, 6, 4}}},
	    {"one-row step to the left",
	     {{5, 0, 9, 1}, {0, 1, 3, 2}},
	     {{5, 0, 9, 1}, {0, 1, 3, 2}},
	     {{0, 0, 9, 1}, {0, 1, 3, 2}}},
	    {"tall step to the left",
	     {{5, 0, 9, 3}, {0, 3, 3, 4}},
	     {{5, 0, 9, 3}, {0, 3, 3, 4}},
	     {{5, 0, 9, 2}, {0, 2, 9, 3}, {0, 3, 3, 4}}},
	    {"already compatible",
	     {{0, 0, 4, 1}, {2, 1, 6, 4}},
	     {{0, 0, 4, 1}, {2, 1, 6, 4}},
	     {{0, 0, 4, 1}, {2, 1, 6, 4}}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		LObj::CArray<CRect> rects = item.Rects;
		// The vertical step has to come first, because the horizontal one throws on a pair with
		// rows missing between them.
		CRegion::FillSpacesVertically(rects);
		EXPECT_EQ(rects, item.Vertical);
		CRegion::FillSpacesHorizontally(rects);
		EXPECT_EQ(rects, item.Compatible);
		EXPECT_TRUE(CRegion::IsCompatibleRects(rects));
	}
	// Compatible neighbours must be stacked without a row gap and share at least one column. The
	// first list here touches at column 4 without sharing it, and the second skips row 1.
	EXPECT_FALSE(CRegion::IsCompatibleRects({{0, 0, 4, 1}, {4, 1, 6, 2}}));
	EXPECT_FALSE(CRegion::IsCompatibleRects({{0, 0, 4, 1}, {0, 2, 4, 3}}));
	EXPECT_TRUE(CRegion::IsCompatibleRects({{0, 0, 4, 1}}));
	// Empty rectangles pass the check, inverted ones do not.
	EXPECT_TRUE(CRegionTestAccess::CheckRects({}));
	EXPECT_TRUE(CRegionTestAccess::CheckRects({{0, 0, 4, 1}, {5, 0, 5, 1}, {2, 2, 3, 2}}));
	EXPECT_FALSE(CRegionTestAccess::CheckRects({{0, 0, 4, 1}, {5, 0, 4, 1}}));
	EXPECT_FALSE(CRegionTestAccess::CheckRects({{0, 1, 4, 0}}));
	// A pair that is not stacked is a broken contract.
	LObj::CArray<CRect> gap{{0, 0, 4, 1}, {0, 2, 4, 3}};
	EXPECT_THROW(CRegion::FillSpacesHorizontally(gap), LObj::CInternalError);
}

TEST(RegionQueryTest, QueriesMatchBitmapOnRandomRegions)
{
	constexpr int lo = -10;
	constexpr int hi = 30;
	constexpr int size = hi - lo;
	std::mt19937 random(11);
	// The range goes 2 past the window on both sides, so some probes hang over its edge or miss
	// it.
	std::uniform_int_distribution<int> coordinate(lo - 2, hi + 2);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		const LObj::CArray<CRect> rects = RandomRects(random, 1 + round % 12, lo, hi);
		const LObj::CArray<CRect> otherRects = RandomRects(random, 1 + round % 7, lo, hi);
		const CRegion region(rects);
		const CRegion other(otherRects);
		const CBitmap bitmap = Paint(rects, lo, lo, size, size);
		const CBitmap otherBitmap = Paint(otherRects, lo, lo, size, size);

		ASSERT_EQ(region.Area(), bitmap.Count());
		// Grows from a default rectangle, which has to count as empty in the union; otherwise the
		// bounds would stretch towards it.
		CRect bounds;
		for (int y = lo; y < hi; y++) {
			for (int x = lo; x < hi; x++) {
				if (bitmap.Get(x, y)) {
					bounds.UnionRect(bounds, CRect(x, y, x + 1, y + 1));
				}
			}
		}
		ASSERT_EQ(region.SurroundingRect(), bounds);
		// One extra row and column on each side check the points just outside the window.
		for (int y = lo - 1; y <= hi; y++) {
			for (int x = lo - 1; x <= hi; x++) {
				ASSERT_EQ(region.IsPointInRegion({x, y}), bitmap.Get(x, y)) << x << ", " << y;
			}
		}
		for (int probe = 0; probe < 20; probe++) {
			const int left = coordinate(random);
			const int top = coordinate(random);
			// Adding 1 keeps both sides between 1 and 8. An empty probe would make the containment
			// test below compare 0 with 0.
			const CRect rect(left, top, left + 1 + static_cast<int>(random() % 8),
			                 top + 1 + static_cast<int>(random() % 8));
			const int inside = bitmap.Count(rect);
			EXPECT_EQ(region.IsRectInRegion(rect), inside == rect.Width() * rect.Height());
			EXPECT_EQ(region.HasIntersection(rect), inside > 0);
			EXPECT_EQ(region.IntersectionArea(rect), inside);
			// The region fits in the rectangle exactly when none of its pixels are left outside
			// the count.
			EXPECT_EQ(region.IsInRect(rect), bitmap.Count() == inside);
		}
		int common = 0;
		bool otherInside = true;
		for (int y = lo; y < hi; y++) {
			for (int x = lo; x < hi; x++) {
				common += bitmap.Get(x, y) && otherBitmap.Get(x, y) ? 1 : 0;
				// Turns false at the first pixel that the other region has and this one lacks, and
				// stays false.
				otherInside = otherInside && (!otherBitmap.Get(x, y) || bitmap.Get(x, y));
			}
		}
		EXPECT_EQ(region.IntersectionArea(other), common);
		EXPECT_EQ(region.HasIntersection(other), common > 0);
		EXPECT_EQ(region.IsRegionInRegion(other), otherInside);
		EXPECT_TRUE(region.IsRegionInRegion(region));

		// The rectangle lists describe the region.
		EXPECT_EQ(CRegion(RectsOf(region)), region);
		// Equal pixels must mean equal regions and the reverse, which holds because a set of
		// pixels has one valid layout.
		EXPECT_EQ(region == other, bitmap == otherBitmap);
		LObj::CArray<CRect> compatible;
		region.GetCompatibleRects(compatible);
		EXPECT_TRUE(CRegion::IsCompatibleRects(compatible));
		// Bridges and widened rows add pixels, so the compatible list has to contain the region
		// but need not equal it.
		EXPECT_TRUE(CRegion(compatible).IsRegionInRegion(region));
	}
}

} // namespace
