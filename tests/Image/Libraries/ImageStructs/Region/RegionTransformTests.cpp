// Geometric transforms of the banded region against a pixel bitmap on random regions, the fixed
// cases where rounding matters, and regions that reach the limits of the plane.

#include "RegionTestTools.h"

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace RegionTest;
using LObj::CRect;
using LObj::rational;

// This is 2^30, so -Half is exactly INT_MIN / 2, INT_MAX / 2 is Half - 1, and doubling Half goes
// one past INT_MAX.
constexpr int Half = 1 << 30;

// A random region inside [lo, hi)² with its bitmap over a window grown by `margin` on every side.
struct CSample
{
	CRegion Region;
	CBitmap Bitmap;
};

CSample RandomSample(std::mt19937& random, int round, int lo, int hi, int margin)
{
	// Region and bitmap come from the same rectangles, so the bitmap is a reference that owes
	// nothing to the region code. The margin leaves room for results that grow.
	const LObj::CArray<CRect> rects = RandomRects(random, 1 + round % 10, lo, hi);
	return {CRegion(rects),
	        Paint(rects, lo - margin, lo - margin, hi - lo + 2 * margin, hi - lo + 2 * margin)};
}

// The bitmap of pixels p for which `take` says so, over a window.
CBitmap Build(int x0, int y0, int width, int height, const std::function<bool(int, int)>& take)
{
	// Works backwards: each result pixel asks where it comes from, so enlarging leaves no gaps.
	CBitmap result(x0, y0, width, height);
	for (int y = y0; y < y0 + height; y++) {
		for (int x = x0; x < x0 + width; x++) {
			result.Set(x, y, take(x, y));
		}
	}
	return result;
}

// Dilation (d > 0) or erosion (d < 0) by 2|dx| + 1 columns and 2|dy| + 1 rows.
CBitmap Morph(const CBitmap& source, int dx, int dy, bool isDilation)
{
	// Dilation stops at the first set neighbour, erosion at the first unset one. `dx` and `dy`
	// must not be negative. With both zero only the pixel itself is read and the source comes back
	// for either flag. Neighbours outside the window count as unset.
	return Build(source.X0, source.Y0, source.Width, source.Height, [&](int x, int y) {
		for (int ky = -dy; ky <= dy; ky++) {
			for (int kx = -dx; kx <= dx; kx++) {
				if (source.Get(x + kx, y + ky) == isDilation) {
					return isDilation;
				}
			}
		}
		return !isDilation;
	});
}

TEST(RegionTransformTest, FixedCases)
{
	CRegion pixel(CRect(1, 1, 2, 2));
	pixel.Zoom();
	EXPECT_EQ(pixel, CRegion(CRect(2, 2, 4, 4)));

	struct CScaleCase
	{
		CRect Pixel;
		rational Factor;
		CRegion Result;
	};
	// The expected edges are the scaled edges rounded down, each on its own. By 1/2, 5..6 becomes
	// 2.5..3 and so 2..3, while 4..5 becomes 2..2.5 and is empty. By 3/2, 4..5 becomes 6..7.5 and
	// so 6..7. Negative edges also go down, not toward zero: -3..-2 gives -1.5..-1 and so -2..-1.
	const CScaleCase scaleCases[] = {
	    {{5, 5, 6, 6}, rational(1, 2), CRegion(CRect(2, 2, 3, 3))},
	    {{4, 4, 5, 5}, rational(1, 2), CRegion()},
	    {{4, 4, 5, 5}, rational(1, 3), CRegion()},
	    {{4, 4, 5, 5}, rational(3, 2), CRegion(CRect(6, 6, 7, 7))},
	    {{-3, -3, -2, -2}, rational(1, 2), CRegion(CRect(-2, -2, -1, -1))},
	};
	for (const CScaleCase& item : scaleCases) {
		CRegion region(item.Pixel);
		region.Scale(item.Factor, item.Factor);
		EXPECT_EQ(region, item.Result)
		    << item.Pixel.left << " by " << item.Factor.numerator() << "/" << item.Factor.denominator();
	}
	CRegion stripe(CRect(0, 0, 9, 2));
	stripe.Scale(rational(1, 3), rational(1, 2));
	EXPECT_EQ(stripe, CRegion(CRect(0, 0, 3, 1)));
	// A zero or negative factor is refused in either direction.
	EXPECT_THROW(stripe.Scale(rational(0), rational(1)), LObj::CInternalError);
	EXPECT_THROW(stripe.Scale(rational(1), rational(-1, 2)), LObj::CInternalError);

	CRegion dot(CRect(5, 5, 6, 6));
	dot.Inflate(1, 1);
	EXPECT_EQ(dot, CRegion(CRect(4, 4, 7, 7)));
	dot.Inflate(-1, -1);
	EXPECT_EQ(dot, CRegion(CRect(5, 5, 6, 6)));

	CRegion pairs(LObj::CArray<CRect>{{0, 0, 2, 3}, {4, 1, 6, 2}, {10, 5, 12, 9}});
	// Losing one column on each side removes every run here, as each is two wide. The result must
	// equal a fresh region, with no empty bands left behind.
	pairs.InflateHorizontally(-1);
	EXPECT_EQ(pairs, CRegion());
	EXPECT_TRUE(CRegionTestAccess::IsValid(pairs));

	CRegion moved(LObj::CArray<CRect>{{0, 0, 2, 3}, {4, 1, 6, 2}});
	moved.Offset(-7, 100);
	// The first top and the closing top are fixed at the limits of the plane; only the tops
	// between them move.
	EXPECT_EQ(CRegionTestAccess::Bands(moved).First().Top, INT_MIN);
	EXPECT_EQ(CRegionTestAccess::Bands(moved).Last().Top, INT_MAX);
	EXPECT_EQ(moved, CRegion(LObj::CArray<CRect>{{-7, 100, -5, 103}, {-3, 101, -1, 102}}));
	EXPECT_EQ(moved.SurroundingRect(), CRect(-7, 100, -1, 103));
}

TEST(RegionTransformTest, MatchBitmapOnRandomRegions)
{
	std::mt19937 random(21);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		// The margin makes the window -16..32 in both directions. It is square with equal origins,
		// so a transposed region fits the same window, and growth by up to 4 fits as well.
		const CSample sample = RandomSample(random, round, -8, 24, 8);
		const CBitmap& source = sample.Bitmap;
		// A failed ASSERT leaves only this lambda, so the remaining transforms of the round are
		// still checked.
		const auto check = [&](const char* name, const CRegion& result, const CBitmap& expected) {
			SCOPED_TRACE(name);
			ASSERT_TRUE(CRegionTestAccess::IsValid(result));
			ASSERT_EQ(ToBitmap(result, expected), expected);
			EXPECT_EQ(result.Area(), expected.Count());
		};

		// Both amounts lie between -4 and 4; further down their sign decides between growing and
		// shrinking.
		const int dx = static_cast<int>(random() % 9) - 4;
		const int dy = static_cast<int>(random() % 9) - 4;
		CRegion region = sample.Region;
		region.Offset(dx, dy);
		check("offset", region,
		      Build(source.X0 - 4, source.Y0 - 4, source.Width + 8, source.Height + 8,
		            [&](int x, int y) { return source.Get(x - dx, y - dy); }));

		region = sample.Region;
		region.Zoom();
		// The shift rounds down, so -1 maps to source pixel -1; a division by 2 would give 0 and
		// misplace negative pixels.
		check("zoom", region,
		      Build(2 * source.X0, 2 * source.Y0, 2 * source.Width, 2 * source.Height,
		            [&](int x, int y) { return source.Get(x >> 1, y >> 1); }));

		region = sample.Region;
		region.Transpose();
		check("transpose", region,
		      Build(source.X0, source.Y0, source.Width, source.Height,
		            [&](int x, int y) { return source.Get(y, x); }));
		// Transposing twice has to restore the very same bands, not just the same pixels.
		region.Transpose();
		EXPECT_EQ(region, sample.Region);

		const int factor = 1 + static_cast<int>(random() % 3);
		region = sample.Region;
		region.Scale(rational(factor), rational(factor));
		check("scale up", region,
		      Build(factor * source.X0, factor * source.Y0, factor * source.Width, factor * source.Height,
		            [&](int x, int y) {
			            // Integer division would round toward zero. With factor 3, pixel -1
			            // belongs to source pixel -1, which is floor(-1 / 3).
			            return source.Get(static_cast<int>(std::floor(double(x) / factor)),
			                              static_cast<int>(std::floor(double(y) / factor)));
		            }));

		const int ax = std::abs(dx);
		const int ay = std::abs(dy);
		region = sample.Region;
		region.InflateHorizontally(dx);
		// For a zero `dx` the flag is false, and an erosion by nothing leaves the source as it is.
		check("inflate horizontally", region, Morph(source, ax, 0, dx > 0));
		region = sample.Region;
		region.InflateVertically(dy);
		check("inflate vertically", region, Morph(source, 0, ay, dy > 0));
		region = sample.Region;
		region.Inflate(ax, ay);
		check("inflate", region, Morph(source, ax, ay, true));
		region = sample.Region;
		region.Inflate(dx, -ay);
		// Columns go first and the order matters. Take three rows with one pixel each at columns
		// 0, 1 and 0. Growing columns by 1 and then shrinking rows by 1 keeps columns 0 and 1 of
		// the middle row; shrinking rows first would leave nothing.
		check("inflate and shrink rows", region, Morph(Morph(source, ax, 0, dx > 0), 0, ay, false));

		// Halving rows and columns of non-negative coordinates: a new pixel stands for a 2 x 2 block.
		const CSample positive = RandomSample(random, round, 0, 32, 0);
		for (const bool isOr : {true, false}) {
			SCOPED_TRACE(isOr ? "stretch or" : "stretch and");
			region = positive.Region;
			CRegionTestAccess::StretchOp(region, isOr ? CRegionTestAccess::Or : CRegionTestAccess::And,
			                             isOr ? CRegionTestAccess::StretchOr : CRegionTestAccess::StretchAnd);
			check("stretch", region, Build(0, 0, 16, 16, [&](int x, int y) {
				      // Of the four source pixels, "or" needs at least one and "and" needs all.
				      const int count = positive.Bitmap.Count(CRect(2 * x, 2 * y, 2 * x + 2, 2 * y + 2));
				      return isOr ? count > 0 : count == 4;
			      }));
		}
	}
}

TEST(RegionTransformTest, RowHalvingAroundZeroAndAtTheLimits)
{
	// An odd boundary at a negative row makes no mixed row: the band above goes on over it.
	CRegion region(LObj::CArray<CRect>{{0, -5, 4, -3}, {0, -3, 8, 2}});
	CRegionTestAccess::StretchOp(region, CRegionTestAccess::Or, CRegionTestAccess::StretchOr);
	EXPECT_EQ(BandsOf(region), (std::vector<TBand>{{INT_MIN, {}}, {-1, {{0, 4}}}, {1, {}}}));

	CRegion plane(CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
	CRegionTestAccess::StretchOp(plane, CRegionTestAccess::Or, CRegionTestAccess::StretchOr);
	EXPECT_TRUE(CRegionTestAccess::IsValid(plane));
	// The halved rows start at -Half, so an empty band now comes before the content, which the
	// unhalved plane did not have.
	EXPECT_EQ(BandsOf(plane),
	          (std::vector<TBand>{{INT_MIN, {}}, {-Half, {{-Half, Half}}}, {INT_MAX / 2, {}}}));
}

TEST(RegionTransformTest, CoordinatesStayInsideThePlane)
{
	const CRegion plane(CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
	const CRegion box(CRect(-10, -10, 10, 10));
	// The first rectangle touches the left and top limits and the second the right one, so each
	// transform shows both what is cut at a limit and how an edge lying on it moves.
	const CRegion corner(
	    LObj::CArray<CRect>{{INT_MIN, INT_MIN, INT_MIN + 3, INT_MIN + 2}, {INT_MAX - 2, 0, INT_MAX, 5}});
	struct CCase
	{
		const char* Name;
		CRegion Source;
		std::function<void(CRegion&)> Transform;
		CRegion Result;
	};
	// Sums past a limit are cut to it, not wrapped: "inflate corner" turns INT_MIN + 3 into
	// INT_MIN + 7 but leaves INT_MIN. For Offset, rows and columns differ at the far limit. A
	// bottom at INT_MAX stays there when moved up, as in "offset plane", while a right edge at
	// INT_MAX moves left to INT_MAX - 1 in "offset corner". In "zoom large" the edges Half - 2 and
	// Half - 1 double to INT_MAX - 3 and INT_MAX - 1, and the others are cut. "shrink huge" passes
	// INT_MIN, whose negation does not fit an int.
	const CCase cases[] = {
	    {"offset plane", plane, [](CRegion& r) { r.Offset(INT_MAX, INT_MIN); },
	     CRegion(CRect(-1, INT_MIN, INT_MAX, INT_MAX))},
	    {"offset right", box, [](CRegion& r) { r.Offset(INT_MAX - 5, 0); },
	     CRegion(CRect(INT_MAX - 15, -10, INT_MAX, 10))},
	    {"offset down", box, [](CRegion& r) { r.Offset(0, INT_MAX - 5); },
	     CRegion(CRect(-10, INT_MAX - 15, 10, INT_MAX))},
	    {"offset up", box, [](CRegion& r) { r.Offset(0, INT_MIN + 5); },
	     CRegion(CRect(-10, INT_MIN, 10, INT_MIN + 15))},
	    {"offset left", box, [](CRegion& r) { r.Offset(INT_MIN, 0); },
	     CRegion(CRect(INT_MIN, -10, INT_MIN + 10, 10))},
	    {"offset corner", corner, [](CRegion& r) { r.Offset(-1, -1); },
	     CRegion(LObj::CArray<CRect>{{INT_MIN, INT_MIN, INT_MIN + 2, INT_MIN + 1},
	                                 {INT_MAX - 3, -1, INT_MAX - 1, 4}})},
	    {"zoom plane", plane, [](CRegion& r) { r.Zoom(); }, plane},
	    {"zoom large", CRegion(CRect(Half - 2, Half - 1, Half + 5, Half + 1)), [](CRegion& r) { r.Zoom(); },
	     CRegion(CRect(INT_MAX - 3, INT_MAX - 1, INT_MAX, INT_MAX))},
	    {"zoom corner", corner, [](CRegion& r) { r.Zoom(); }, CRegion()}, // pushed past the limits
	    {"inflate plane", plane, [](CRegion& r) { r.Inflate(5, 5); }, plane},
	    {"shrink plane", plane, [](CRegion& r) { r.Inflate(-5, -5); },
	     CRegion(CRect(INT_MIN + 5, INT_MIN + 5, INT_MAX - 5, INT_MAX - 5))},
	    {"inflate corner", corner, [](CRegion& r) { r.Inflate(4, 3); },
	     CRegion(LObj::CArray<CRect>{{INT_MIN, INT_MIN, INT_MIN + 7, INT_MIN + 5},
	                                 {INT_MAX - 6, -3, INT_MAX, 8}})},
	    {"inflate huge", box, [](CRegion& r) { r.Inflate(INT_MAX, INT_MAX); },
	     CRegion(CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX))},
	    {"shrink huge", box, [](CRegion& r) { r.Inflate(INT_MIN, INT_MIN); }, CRegion()},
	    {"grow rows huge", box, [](CRegion& r) { r.InflateVertically(INT_MAX); },
	     CRegion(CRect(-10, INT_MIN, 10, INT_MAX))},
	    {"scale plane", plane, [](CRegion& r) { r.Scale(rational(3), rational(1, 2)); },
	     CRegion(CRect(INT_MIN, -Half, INT_MAX, Half - 1))},
	    {"scale large", box, [](CRegion& r) { r.Scale(rational(INT_MAX), rational(1)); },
	     CRegion(CRect(INT_MIN, -10, INT_MAX, 10))},
	    {"transpose corner", corner, [](CRegion& r) { r.Transpose(); },
	     CRegion(LObj::CArray<CRect>{{INT_MIN, INT_MIN, INT_MIN + 2, INT_MIN + 3},
	                                 {0, INT_MAX - 2, 5, INT_MAX}})},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.Name);
		// The transform changes a copy, and the checks do not stop the loop, so one failing case
		// does not hide the others.
		CRegion region = item.Source;
		item.Transform(region);
		EXPECT_TRUE(CRegionTestAccess::IsValid(region));
		EXPECT_EQ(region, item.Result);
	}
}

} // namespace
