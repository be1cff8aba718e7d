/*
 * Region tests judge a result in two ways, both starting from BandsOf, which copies the private
 * bands and strokes into plain pairs. Tests compare those pairs with a literal list, or ToBitmap
 * paints them into a CBitmap that is compared with a reference bitmap, often one made by Paint
 * from the same rectangles the region was built from. The wrappers in CRegionTestAccess that
 * change a region clear its caches afterwards, so a later query sees the new bands.
 */
#pragma once
// Tools of the banded-region tests: white-box access to the region's arrays and private operations,
// a plain pixel bitmap over a window as the reference, and random rectangle sets.

#include <RegionN.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace Rgn {

struct CRegionTestAccess
{
	using CRun = CRegion::CIntRLEStroke;
	using TRunOp = CRegion::TRunOp;
	using TColumnOp = CRegion::TColumnOp;

	static const CRegion::CBands& Bands(const CRegion& region) { return region.bands; }
	static const CRegion::CStrokes& Strokes(const CRegion& region) { return region.strokes; }
	// Hands the region's arrays to the static check directly, while IsValidCached goes through the
	// member function.
	static bool IsValid(const CRegion& region) { return CRegion::isValid(region.bands, region.strokes); }
	static bool IsValidCached(const CRegion& region) { return region.isValid(); }
	// Takes loose arrays, so a test can check bands and strokes that belong to no region.
	static bool IsValid(const CRegion::CBands& bands, const CRegion::CStrokes& strokes)
	{
		return CRegion::isValid(bands, strokes);
	}

	static constexpr TRunOp And = &CRegion::andOp;
	static constexpr TRunOp Or = &CRegion::orOp;
	static constexpr TRunOp Xor = &CRegion::xorOp;
	static constexpr TRunOp Sub = &CRegion::subOp;
	static constexpr TColumnOp StretchOr = &CRegion::stretchOr;
	static constexpr TColumnOp StretchAnd = &CRegion::stretchAnd;
	static int Invert(const CRun* a, CRun* out) { return CRegion::invertOp(a, out); }
	static int ExpandLine(const CRun* a, CRun* out, int d) { return CRegion::expandLine(a, out, d); }

	static CRegion BinOp(const CRegion& a, const CRegion& b, TRunOp op)
	{
		return CRegion::processBinOp(a, b, op);
	}
	// `a` and `b` may be the same object. The caches are cleared after the bands have changed;
	// otherwise Area and similar queries could answer for the old content.
	static void BinOpInPlace(CRegion& a, const CRegion& b, TRunOp op)
	{
		a.processBinOp(b, op);
		a.clearCaches();
	}
	static void StretchOp(CRegion& region, TRunOp rowOp, TColumnOp columnOp)
	{
		region.stretchOp(rowOp, columnOp);
		region.clearCaches();
	}
	static void CreateFromRLE(CRegion& region, const Image::CRleStroke* lines, int height,
	                          LObj::CPoint origin)
	{
		region.createFromRLE(lines, height, origin);
		region.clearCaches();
	}
	static void CreateFromBWArray(CRegion& region, const LObj::CArray<LObj::CDynamicBitSet<1>>& rows,
	                              LObj::CPoint origin)
	{
		region.createFromBWArray(rows, origin);
		region.clearCaches();
	}
	// The mask is built for row `y` first. The result is a reference into the region, so it must
	// not outlive it, and a call for another row may change what it shows.
	static const auto& Mask(const CRegion& region, int y)
	{
		region.buildRLEMask(y);
		return region.mask;
	}
	static int MaskBandIndex(const CRegion& region) { return region.maskBandIndex; }
	static int MaxStrokesCount(const CRegion& region) { return region.maxStrokesCount(); }
	static bool CheckRects(const LObj::CArray<LObj::CRect>& rects) { return CRegion::checkRects(rects); }
};

} // namespace Rgn

namespace RegionTest {

using Rgn::CRegion;
using Rgn::CRegionTestAccess;
using TRun = std::pair<int, int>;
using TRuns = std::vector<TRun>;
using TBand = std::pair<int, TRuns>; // top and runs

// The bands of a region (the sentinel band left out) as plain values.
inline std::vector<TBand> BandsOf(const CRegion& region)
{
	const auto& bands = CRegionTestAccess::Bands(region);
	const auto& strokes = CRegionTestAccess::Strokes(region);
	std::vector<TBand> result;
	// A band stores only its top; its bottom is the top of the next one. The last entry merely
	// closes the list and is skipped.
	for (int i = 0; i + 1 < bands.Size(); i++) {
		TRuns runs;
		// Bands index into one shared stroke array, and each run list ends at its own sentinel. A
		// band without runs points straight at a sentinel and gives an empty list.
		for (int j = bands[i].FirstStroke; !strokes[j].IsSentinel(); j++) {
			runs.emplace_back(strokes[j].Start, strokes[j].End);
		}
		result.emplace_back(bands[i].Top, runs);
	}
	return result;
}

// A run list with its terminator, followed by spare slots holding a marker that no operation writes.
inline std::vector<CRegion::CIntRLEStroke> Line(const TRuns& runs, int spare = 4)
{
	std::vector<CRegion::CIntRLEStroke> line;
	for (const auto& [start, end] : runs) {
		line.push_back({start, end});
	}
	line.push_back(CRegion::CIntRLEStroke::Sentinel);
	// Runs stops at the terminator, so these slots show up only when a test looks at the vector
	// itself.
	for (int i = 0; i < spare; i++) {
		line.push_back({0x5A5A5A5A, 0x5A5A5A5A});
	}
	return line;
}

// The runs before the terminator.
inline TRuns Runs(const CRegion::CIntRLEStroke* line)
{
	TRuns runs;
	// The list must have a terminator, since nothing else ends the loop.
	for (; !line->IsSentinel(); line++) {
		runs.emplace_back(line->Start, line->End);
	}
	return runs;
}

// One byte per pixel over the window [X0, X0 + Width) x [Y0, Y0 + Height).
struct CBitmap
{
	int X0 = 0;
	int Y0 = 0;
	int Width = 0;
	int Height = 0;
	std::vector<uint8_t> Pixels;

	CBitmap(int x0, int y0, int width, int height)
	    : X0(x0), Y0(y0), Width(width), Height(height), Pixels(static_cast<size_t>(width) * height, 0)
	{
	}
	// The window's right and bottom ends are computed as int and have to fit that type.
	bool Contains(int x, int y) const { return x >= X0 && x < X0 + Width && y >= Y0 && y < Y0 + Height; }
	// Outside the window everything reads as unset, so neighbour lookups at the border need no
	// checks of their own.
	bool Get(int x, int y) const { return Contains(x, y) && Pixels[index(x, y)] != 0; }
	// Pixels outside the window are dropped without a failure, so a window that is too small hides
	// content.
	void Set(int x, int y, bool value = true)
	{
		if (Contains(x, y)) {
			Pixels[index(x, y)] = value ? 1 : 0;
		}
	}
	void Fill(const LObj::CRect& rect)
	{
		// Empty and inverted rectangles run no iterations. Pixels are only ever set here, so
		// overlapping rectangles form a union.
		for (int y = rect.top; y < rect.bottom; y++) {
			for (int x = rect.left; x < rect.right; x++) {
				Set(x, y);
			}
		}
	}
	int Count() const
	{
		int count = 0;
		for (uint8_t pixel : Pixels) {
			// Summing works because Set stores exactly 0 or 1.
			count += pixel;
		}
		return count;
	}
	int Count(const LObj::CRect& rect) const
	{
		int count = 0;
		for (int y = rect.top; y < rect.bottom; y++) {
			for (int x = rect.left; x < rect.right; x++) {
				count += Get(x, y) ? 1 : 0;
			}
		}
		return count;
	}
	// The window takes part in the comparison: equal pixels over different windows are not equal
	// bitmaps.
	bool operator==(const CBitmap&) const = default;

private:
	// Valid only for a point that Contains accepts; otherwise the offset would be negative or fall
	// into another row.
	size_t index(int x, int y) const { return static_cast<size_t>(y - Y0) * Width + (x - X0); }
};

// The pixels of a region, read straight from its bands; fails the test when a pixel lies outside
// the window (the reference would miss it).
inline CBitmap ToBitmap(const CRegion& region, int x0, int y0, int width, int height)
{
	CBitmap bitmap(x0, y0, width, height);
	const std::vector<TBand> bands = BandsOf(region);
	for (size_t i = 0; i < bands.size(); i++) {
		const int64_t top = bands[i].first;
		// The last band has no successor and reaches down to the limit of the plane.
		const int64_t bottom = i + 1 < bands.size() ? bands[i + 1].first : INT_MAX;
		for (const auto& [start, end] : bands[i].second) {
			// EXPECT is used because the ASSERT macros need a function returning void.
			EXPECT_TRUE(start >= x0 && end <= x0 + width && top >= y0 && bottom <= y0 + height)
			    << "run " << start << ".." << end << " in rows " << top << ".." << bottom
			    << " leaves the window";
			// After a failed check the loops are still clipped to the window, so a band reaching
			// INT_MAX does not walk through billions of rows.
			for (int64_t y = std::max<int64_t>(top, y0); y < std::min<int64_t>(bottom, y0 + height); y++) {
				for (int64_t x = std::max(start, x0); x < std::min(end, x0 + width); x++) {
					bitmap.Set(static_cast<int>(x), static_cast<int>(y));
				}
			}
		}
	}
	return bitmap;
}

inline CBitmap ToBitmap(const CRegion& region, const CBitmap& like)
{
	return ToBitmap(region, like.X0, like.Y0, like.Width, like.Height);
}

// Random rectangles with corners in [lo, hi), some of them empty or inverted.
inline LObj::CArray<LObj::CRect> RandomRects(std::mt19937& random, int count, int lo, int hi)
{
	std::uniform_int_distribution<int> coordinate(lo, hi - 1);
	std::uniform_int_distribution<int> size(0, (hi - lo) / 3);
	LObj::CArray<LObj::CRect> rects;
	for (int i = 0; i < count; i++) {
		const int left = coordinate(random);
		const int top = coordinate(random);
		// Sides are at most a third of the range and are cut at `hi`, which is an exclusive edge.
		// With -10 and 30 a side is at most 13.
		const int right = std::min(hi, left + size(random));
		const int bottom = std::min(hi, top + size(random));
		// About one in 16 has its corners swapped. Fill ignores such a rectangle, so a region
		// built from it must do so too.
		if (random() % 16 == 0) {
			rects.Add({right, bottom, left, top}); // inverted or empty
		} else {
			rects.Add({left, top, right, bottom});
		}
	}
	return rects;
}

inline CBitmap Paint(const LObj::CArray<LObj::CRect>& rects, int x0, int y0, int width, int height)
{
	CBitmap bitmap(x0, y0, width, height);
	for (const LObj::CRect& rect : rects) {
		bitmap.Fill(rect);
	}
	return bitmap;
}

} // namespace RegionTest
