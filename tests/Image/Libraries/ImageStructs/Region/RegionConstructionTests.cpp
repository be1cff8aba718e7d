// Representation of the banded region: the layouts that the constructors and builders produce, copy
// and move semantics, the validity check and the row mask.

#include "RegionTestTools.h"

#include <LObj/Errors.h>

#include <gtest/gtest.h>

namespace {

using namespace RegionTest;
using LObj::CRect;

// Regions whose first covered row lies below INT_MIN begin with this empty band, so most expected
// lists start with it. A region that reaches up to INT_MIN has its runs in the first band instead,
// as in the "unbounded up" case.
const TBand EmptyFirst{INT_MIN, {}};

// Zero-width, zero-height and inverted rectangles cover no pixel, alone or in an array, and must
// leave the same two bands and one terminator as the default constructor. Equality of regions
// relies on there being a single form of "empty".
TEST(RegionConstructionTest, EmptyRegionsHaveTheDefaultLayout)
{
	for (const CRegion& region :
	     {CRegion(), CRegion(CRect(3, 3, 3, 9)), CRegion(CRect(5, 1, 2, 4)), CRegion(LObj::CArray<CRect>{}),
	      CRegion(LObj::CArray<CRect>{{1, 1, 1, 5}, {0, 4, 9, 4}})}) {
		EXPECT_EQ(BandsOf(region), std::vector<TBand>{EmptyFirst});
		ASSERT_EQ(CRegionTestAccess::Bands(region).Size(), 2);
		// The closing band at INT_MAX owns no runs. Its second number is the total stroke count,
		// here 1 for the lone terminator of the first band.
		EXPECT_EQ(CRegionTestAccess::Bands(region)[1], (CRegion::CVerticalInterval{INT_MAX, 1}));
		EXPECT_EQ(CRegionTestAccess::Strokes(region).Size(), 1);
		EXPECT_TRUE(CRegionTestAccess::IsValid(region));
	}
}

TEST(RegionConstructionTest, RectangleLayout)
{
	// A band's second number is the index of its first stroke. The band at 3 starts at index 1 and
	// takes two slots, the run {2, 5} and its terminator, so the band at 7 starts at index 3. That
	// empty band takes one slot, which makes the closing number 4.
	const CRegion region(CRect(2, 3, 5, 7));
	const auto& bands = CRegionTestAccess::Bands(region);
	const auto& strokes = CRegionTestAccess::Strokes(region);
	ASSERT_EQ(bands.Size(), 4);
	EXPECT_EQ(bands[0], (CRegion::CVerticalInterval{INT_MIN, 0}));
	EXPECT_EQ(bands[1], (CRegion::CVerticalInterval{3, 1}));
	EXPECT_EQ(bands[2], (CRegion::CVerticalInterval{7, 3}));
	EXPECT_EQ(bands[3], (CRegion::CVerticalInterval{INT_MAX, 4}));
	ASSERT_EQ(strokes.Size(), 4);
	EXPECT_TRUE(strokes[0].IsSentinel());
	EXPECT_EQ(strokes[1], (CRegion::CIntRLEStroke{2, 5}));
	EXPECT_TRUE(strokes[2].IsSentinel());
	EXPECT_TRUE(strokes[3].IsSentinel());
	EXPECT_EQ(strokes[3], CRegion::CIntRLEStroke::Sentinel);
	// The array form builds the same layout.
	EXPECT_EQ(CRegion(LObj::CArray<CRect>{{2, 3, 5, 7}}), region);
}

// Bands must be maximal: touching runs within a row become one run, and neighbouring rows with
// equal runs become one band. Otherwise the same set of pixels could have several layouts.
TEST(RegionConstructionTest, RectangleSweepJoinsTouchingRunsAndEqualRows)
{
	struct CCase
	{
		const char* Name;
		LObj::CArray<CRect> Rects;
		std::vector<TBand> Bands;
	};
	// Tracing "overlap": rows 0 and 1 hold {0, 4}. From row 2 the second rectangle joins it to
	// give {0, 6}, and row 3 adds the separate run {8, 9}. At row 4 the first and third rectangles
	// have ended, leaving {2, 6}, and row 6 closes the shape with an empty band.
	const CCase cases[] = {
	    {"side by side", {{0, 0, 4, 2}, {4, 0, 8, 2}}, {EmptyFirst, {0, {{0, 8}}}, {2, {}}}},
	    {"stacked", {{0, 0, 4, 2}, {0, 2, 4, 5}}, {EmptyFirst, {0, {{0, 4}}}, {5, {}}}},
	    {"duplicates", {{1, 1, 3, 3}, {1, 1, 3, 3}, {1, 1, 3, 3}}, {EmptyFirst, {1, {{1, 3}}}, {3, {}}}},
	    {"gap between rows",
	     {{0, 0, 2, 1}, {0, 3, 2, 4}},
	     {EmptyFirst, {0, {{0, 2}}}, {1, {}}, {3, {{0, 2}}}, {4, {}}}},
	    {"overlap",
	     {{0, 0, 4, 4}, {2, 2, 6, 6}, {8, 3, 9, 4}},
	     {EmptyFirst, {0, {{0, 4}}}, {2, {{0, 6}}}, {3, {{0, 6}, {8, 9}}}, {4, {{2, 6}}}, {6, {}}}},
	    {"unbounded up", {{0, INT_MIN, 4, 2}}, {{INT_MIN, {{0, 4}}}, {2, {}}}},
	    {"unbounded down", {{0, 5, 4, INT_MAX}}, {EmptyFirst, {5, {{0, 4}}}}},
	    {"whole plane", {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}, {{INT_MIN, {{INT_MIN, INT_MAX}}}}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		const CRegion region(item.Rects);
		EXPECT_EQ(BandsOf(region), item.Bands);
		EXPECT_TRUE(CRegionTestAccess::IsValid(region));
	}
	// A single rectangle at the limits through the rectangle constructor.
	EXPECT_EQ(BandsOf(CRegion(CRect(0, INT_MIN, 4, 2))), (std::vector<TBand>{{INT_MIN, {{0, 4}}}, {2, {}}}));
	// No empty band follows, because the last band already extends to the closing INT_MAX.
	EXPECT_EQ(BandsOf(CRegion(CRect(0, 5, 4, INT_MAX))), (std::vector<TBand>{EmptyFirst, {5, {{0, 4}}}}));
}

TEST(RegionConstructionTest, RectangleSweepMatchesBitmapOnRandomSets)
{
	// A fixed seed gives the same engine sequence on each run, so a failing round can be repeated.
	std::mt19937 random(7);
	for (int round = 0; round < 300; round++) {
		const LObj::CArray<CRect> rects = RandomRects(random, 1 + round % 25, -10, 40);
		const CRegion region(rects);
		ASSERT_TRUE(CRegionTestAccess::IsValid(region));
		// The window starts at -10 and is 50 wide and high, so it spans -10 to 40, the same limits
		// that are passed to RandomRects.
		const CBitmap expected = Paint(rects, -10, -10, 50, 50);
		ASSERT_EQ(ToBitmap(region, expected), expected) << "round " << round;
		// Presorted input (the sort is skipped) builds the same region.
		LObj::CArray<CRect> reversed;
		// Reversing changes the order of the rectangles but not their union, so the layout must
		// come out identical.
		for (int i = rects.Size() - 1; i >= 0; i--) {
			reversed.Add(rects[i]);
		}
		ASSERT_EQ(CRegion(reversed), region);
	}
}

TEST(RegionConstructionTest, CopyAssignAndMove)
{
	CRegion source(LObj::CArray<CRect>{{0, 0, 4, 4}, {6, 1, 9, 3}});
	EXPECT_EQ(source.Area(), 16 + 6);

	const CRegion copy(source);
	EXPECT_EQ(copy, source);
	EXPECT_EQ(copy.Area(), 22);

	CRegion assigned(CRect(100, 100, 101, 101));
	// Asking for the area before the assignment gives the region a chance to keep the value 1. The
	// check for 22 afterwards fails if such a stored value survives.
	EXPECT_EQ(assigned.Area(), 1);
	assigned = source;
	EXPECT_EQ(assigned, source);
	EXPECT_EQ(assigned.Area(), 22);
	EXPECT_EQ(assigned.SurroundingRect(), CRect(0, 0, 9, 4));
	// Self-assignment must keep the content: an implementation that cleared the destination before
	// reading the source would lose it here.
	assigned = *&assigned;
	EXPECT_EQ(assigned, source);

	// The destination answers from the moved content, not from its own earlier caches.
	CRegion target(CRect(50, 50, 52, 52));
	EXPECT_EQ(target.Area(), 4);
	EXPECT_EQ(target.SurroundingRect(), CRect(50, 50, 52, 52));
	// The receiver is the source and the argument is the destination, the reverse of the order in
	// an assignment.
	source.MoveTo(target);
	EXPECT_EQ(target, copy);
	EXPECT_EQ(target.Area(), 22);
	EXPECT_EQ(target.SurroundingRect(), CRect(0, 0, 9, 4));
	// The source is left with no bands at all, which is less than the two bands of an empty
	// region. It needs new content before it is used as a region again.
	EXPECT_EQ(CRegionTestAccess::Bands(source).Size(), 0);
	source = copy; // a moved-from region may be assigned again
	EXPECT_EQ(source, copy);
}

TEST(RegionConstructionTest, PlatformHandlesAreRefused)
{
	// The cast picks the constructor that takes a void*. It throws instead of producing an empty
	// region.
	EXPECT_THROW(CRegion(static_cast<void*>(nullptr)), LObj::CInternalError);
	EXPECT_THROW(CRegion().CreateGDIRegion(), LObj::CInternalError);
}

// The rules of the layout, one broken per rejected case. The same verdict is expected from the
// check on raw lists and from the one that goes through a constructed region.
TEST(RegionConstructionTest, ValidityCheckRejectsBrokenLayouts)
{
	using CRun = CRegion::CIntRLEStroke;
	using CBand = CRegion::CVerticalInterval;
	const CRun end = CRun::Sentinel;
	struct CCase
	{
		const char* Name;
		std::vector<CBand> Bands;
		std::vector<CRun> Runs;
		bool IsValid;
	};
	// In "rectangle" the band at 0 starts at stroke 1 and holds {0, 4} plus its terminator, so the
	// next one starts at 3. The rejected cases show the rules: tops rise strictly from INT_MIN to
	// INT_MAX, a band ends with exactly one terminator, and runs are non-empty, sorted and
	// separated by a gap. Adjacent bands must also differ, which is why "two empty bands" and
	// "equal bands" fail although their pixels are well defined.
	const CCase cases[] = {
	    {"default", {{INT_MIN, 0}, {INT_MAX, 1}}, {end}, true},
	    {"rectangle", {{INT_MIN, 0}, {0, 1}, {2, 3}, {INT_MAX, 4}}, {end, {0, 4}, end, end}, true},
	    {"one band", {{INT_MIN, 0}}, {end}, false},
	    {"first not at INT_MIN", {{0, 0}, {INT_MAX, 1}}, {end}, false},
	    {"sentinel count wrong", {{INT_MIN, 0}, {INT_MAX, 2}}, {end, end}, false},
	    {"last not at INT_MAX", {{INT_MIN, 0}, {5, 1}}, {end}, false},
	    {"tops not increasing", {{INT_MIN, 0}, {3, 1}, {3, 3}, {INT_MAX, 4}}, {end, {0, 1}, end, end}, false},
	    {"band without runs", {{INT_MIN, 0}, {0, 1}, {2, 1}, {INT_MAX, 2}}, {end, end}, false},
	    {"missing terminator", {{INT_MIN, 0}, {0, 1}, {2, 2}, {INT_MAX, 3}}, {end, {0, 4}, end}, false},
	    {"empty run", {{INT_MIN, 0}, {0, 1}, {2, 3}, {INT_MAX, 4}}, {end, {4, 4}, end, end}, false},
	    {"touching runs",
	     {{INT_MIN, 0}, {0, 1}, {2, 4}, {INT_MAX, 5}},
	     {end, {0, 4}, {4, 6}, end, end},
	     false},
	    {"unsorted runs",
	     {{INT_MIN, 0}, {0, 1}, {2, 4}, {INT_MAX, 5}},
	     {end, {5, 6}, {0, 4}, end, end},
	     false},
	    {"terminator inside",
	     {{INT_MIN, 0}, {0, 1}, {2, 4}, {INT_MAX, 5}},
	     {end, end, {0, 4}, end, end},
	     false},
	    {"two empty bands", {{INT_MIN, 0}, {0, 1}, {INT_MAX, 2}}, {end, end}, false},
	    {"equal bands",
	     {{INT_MIN, 0}, {0, 1}, {2, 3}, {4, 5}, {INT_MAX, 6}},
	     {end, {0, 4}, end, {0, 4}, end, end},
	     false},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		CRegion::CBands bands;
		CRegion::CStrokes strokes;
		for (const CBand& band : item.Bands) {
			bands.Add(band);
		}
		for (const CRun& run : item.Runs) {
			strokes.Add(run);
		}
		// The raw lists have to be checked before the region is constructed, since construction
		// empties them.
		EXPECT_EQ(CRegionTestAccess::IsValid(bands, strokes), item.IsValid);
		// Strokes come first here, while IsValid takes the bands first.
		const CRegion region(strokes, bands); // taken over unchecked
		EXPECT_TRUE(strokes.IsEmpty() && bands.IsEmpty());
		EXPECT_EQ(CRegionTestAccess::IsValidCached(region), item.IsValid);
	}
}

// Flattens rows into one stroke array in which a terminator closes each row; an empty row is just
// the terminator. Columns are narrowed to int16_t, so test rows must stay within -32768 to 32767.
std::vector<Image::CRleStroke> HostLines(const std::vector<TRuns>& rows)
{
	std::vector<Image::CRleStroke> lines;
	for (const TRuns& runs : rows) {
		for (const auto& [start, end] : runs) {
			lines.push_back({static_cast<int16_t>(start), static_cast<int16_t>(end)});
		}
		lines.push_back(Image::CRleStroke::Sentinel);
	}
	return lines;
}

TEST(RegionConstructionTest, BuildsFromHostLines)
{
	struct CCase
	{
		const char* Name;
		std::vector<TRuns> Rows;
		std::vector<TBand> Bands;
	};
	// The offset {10, 20} is added to columns and rows: {1, 4} in row 0 becomes {11, 14} at 20,
	// and three equal rows close at 23. Empty rows at the start merge into the first band, and
	// those at the end into the last one, so "trailing empty rows" closes at 21 and not at 23.
	const CCase cases[] = {
	    {"identical rows share a band",
	     {{{1, 4}}, {{1, 4}}, {{1, 4}}},
	     {EmptyFirst, {20, {{11, 14}}}, {23, {}}}},
	    {"trailing empty rows", {{{1, 4}}, {}, {}}, {EmptyFirst, {20, {{11, 14}}}, {21, {}}}},
	    {"leading empty rows",
	     {{}, {}, {{0, 2}, {5, 6}}},
	     {EmptyFirst, {22, {{10, 12}, {15, 16}}}, {23, {}}}},
	    {"negative columns",
	     {{{-3, -1}}, {{0, 1}}},
	     {EmptyFirst, {20, {{7, 9}}}, {21, {{10, 11}}}, {22, {}}}},
	    {"all empty", {{}, {}}, {EmptyFirst}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		const std::vector<Image::CRleStroke> lines = HostLines(item.Rows);
		// Starting from a filled square shows that building replaces the previous content instead
		// of adding to it.
		CRegion region(CRect(0, 0, 100, 100));
		CRegionTestAccess::CreateFromRLE(region, lines.data(), static_cast<int>(item.Rows.size()), {10, 20});
		EXPECT_EQ(BandsOf(region), item.Bands);
		EXPECT_TRUE(CRegionTestAccess::IsValid(region));
	}
	// Three refusals follow: no data, a height of zero, and a bottom that collides with the
	// closing band. In the last, one row at INT_MAX - 1 would end at INT_MAX, which the layout
	// reserves for an unbounded shape.
	const std::vector<Image::CRleStroke> line = HostLines({{{0, 1}}});
	CRegion region;
	EXPECT_THROW(CRegionTestAccess::CreateFromRLE(region, nullptr, 1, {0, 0}), LObj::CInternalError);
	EXPECT_THROW(CRegionTestAccess::CreateFromRLE(region, line.data(), 0, {0, 0}), LObj::CInternalError);
	EXPECT_THROW(CRegionTestAccess::CreateFromRLE(region, line.data(), 1, {0, INT_MAX - 1}),
	             LObj::CInternalError);
}

LObj::CDynamicBitSet<1> Bits(const std::vector<int>& set)
{
	LObj::CDynamicBitSet<1> bits;
	for (int bit : set) {
		bits.Set(bit);
	}
	return bits;
}

TEST(RegionConstructionTest, BuildsFromBitRows)
{
	LObj::CArray<LObj::CDynamicBitSet<1>> rows;
	rows.Add(Bits({}));
	rows.Add(Bits({1, 2, 3, 7}));
	LObj::CDynamicBitSet<1> same = Bits({1, 2, 3, 7, 200});
	same.Reset(200); // longer storage, same bits
	rows.Add(same);
	std::vector<int> wholeWord;
	// Bits 64 to 127 reach the end of the stored bits, so no clear bit follows to end the run. It
	// has to be closed at 128, which the offset of -5 turns into 123.
	for (int bit = 64; bit < 128; bit++) {
		wholeWord.push_back(bit);
	}
	rows.Add(Bits(wholeWord)); // the last stored word is all ones
	CRegion region;
	// Row 0 is empty, so the first runs appear at 101. Rows 1 and 2 hold equal bits and share the
	// band from 101 to 103: bits 1 to 3 shift by -5 to {-4, -1}, and bit 7 to {2, 3}.
	CRegionTestAccess::CreateFromBWArray(region, rows, {-5, 100});
	EXPECT_EQ(BandsOf(region),
	          (std::vector<TBand>{EmptyFirst, {101, {{-4, -1}, {2, 3}}}, {103, {{59, 123}}}, {104, {}}}));
	EXPECT_TRUE(CRegionTestAccess::IsValid(region));

	// Row 4 is empty, so the region still closes at 4, right after the last row with bits.
	rows.Add(Bits({}));
	CRegionTestAccess::CreateFromBWArray(region, rows, {0, 0});
	EXPECT_EQ(BandsOf(region).back(), (TBand{4, {}}));
	// An empty list of rows gives an empty region, unlike CreateFromRLE, which throws for a height
	// of zero.
	CRegionTestAccess::CreateFromBWArray(region, {}, {0, 0});
	EXPECT_EQ(BandsOf(region), std::vector<TBand>{EmptyFirst});
}

TEST(RegionConstructionTest, RowMask)
{
	const CRegion region(LObj::CArray<CRect>{{0, 0, 4, 4}, {6, 2, 9, 6}, {20, 10, 32766, 11}});
	struct CCase
	{
		int Y;
		TRuns Runs;
		int Band;
	};
	// The bands start at INT_MIN, 0, 2, 4, 6, 10 and 11, giving indices 0 to 6. Rows 0 and 1 share
	// band 1, and row 5 falls in band 3, where the second rectangle is left alone. INT_MAX belongs
	// to the last real band, 6, not to the closing entry.
	const CCase cases[] = {
	    {-100, {}, 0},    {0, {{0, 4}}, 1},       {1, {{0, 4}}, 1}, {3, {{0, 4}, {6, 9}}, 2},
	    {5, {{6, 9}}, 3}, {10, {{20, 32766}}, 5}, {INT_MAX, {}, 6},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Y);
		const auto& mask = CRegionTestAccess::Mask(region, item.Y);
		TRuns runs;
		for (int i = 0; !mask[i].IsSentinel(); i++) {
			runs.emplace_back(mask[i].Start, mask[i].End);
		}
		EXPECT_EQ(runs, item.Runs);
		EXPECT_TRUE(mask.Last().IsSentinel());
		// The index describes the latest Mask call, so it must be read before another row is
		// requested.
		EXPECT_EQ(CRegionTestAccess::MaskBandIndex(region), item.Band);
	}
	// Columns have limits in a mask: a start below 0 and an end of 32767 are both refused, while
	// the end 32766 in the table above is accepted.
	EXPECT_THROW(CRegionTestAccess::Mask(CRegion(CRect(-1, 0, 3, 1)), 0), LObj::CInternalError);
	EXPECT_THROW(CRegionTestAccess::Mask(CRegion(CRect(0, 0, 32767, 1)), 0), LObj::CInternalError);
}

} // namespace
