/*
 * Checks region operations by comparing their results with a plain pixel bitmap worked out the
 * slow, direct way. The fixture draws seeded random masks; a test turns a mask into a region with
 * ToRegion, applies an operation to it, states the same result as a per-pixel rule, and hands both
 * to expectSame. Masks keep to coordinates 0 to 40 while the bitmap window is wider, which leaves
 * room for growing, moving and doubling. Polygon filling, the builders, relations between regions
 * and rotated rectangle corners are tested outside the fixture with inputs of their own.
 */
#include "Region.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <random>

namespace {

using namespace Image;
using namespace Image::EngineServices;

// A bitmap over a window large enough for every operation below: the reference.
class CBitmap
{
public:
	// The window covers -24 to 87 on both axes. Scaling by 2 takes a mask's exclusive end of 41 to
	// 82, and moves and growth shift pixels by 5 at most, so results stay inside; a larger factor
	// or shift needs a larger window.
	static constexpr int Origin = -24;
	static constexpr int Side = 112;

	// Points outside the window read as false, and the bounds test has to come first because index
	// is meaningless there. The reference predicates rely on this when they probe neighbours or
	// doubled coordinates past the border.
	bool Get(int x, int y) const { return inside(x, y) && bits[index(x, y)]; }
	void Set(int x, int y, bool value = true)
	{
		// A failed ASSERT returns from the method, so a pixel outside the window is reported and
		// not written.
		ASSERT_TRUE(inside(x, y));
		bits[index(x, y)] = value;
	}
	template <class Predicate> static CBitmap Where(Predicate predicate)
	{
		CBitmap result;
		for (int y = Origin; y < Origin + Side; y++) {
			for (int x = Origin; x < Origin + Side; x++) {
				result.bits[index(x, y)] = predicate(x, y);
			}
		}
		return result;
	}
	CRegion ToRegion() const
	{
		// Rows and bits count from the window corner, so pixel (0, 0) is bit 24 of row 24. The
		// Origin point given to FromBitRows shifts them back to real coordinates.
		LObj::CArray<LObj::CDynamicBitSet<>> rows;
		rows.SetSize(Side);
		for (int y = 0; y < Side; y++) {
			for (int x = 0; x < Side; x++) {
				if (bits[y * Side + x]) {
					rows[y].Set(x);
				}
			}
		}
		CRegion region;
		region.FromBitRows(rows, LObj::CPoint(Origin, Origin));
		return region;
	}

private:
	std::vector<bool> bits = std::vector<bool>(Side * Side, false);

	static bool inside(int x, int y)
	{
		return x >= Origin && x < Origin + Side && y >= Origin && y < Origin + Side;
	}
	// Row-major slot, valid only for points that pass inside: (0, 0) gives 24 * 112 + 24 = 2712.
	static int index(int x, int y) { return (y - Origin) * Side + (x - Origin); }
};

// Every pixel of the window agrees, the rows are well formed and nothing lies outside the window.
void expectSame(const IRegion& region, const CBitmap& bitmap)
{
	// Counts the bitmap's pixels. Comparing it with the region's own area at the end exposes
	// region pixels left or right of the window, which the pixel loop does not visit.
	int64_t area = 0;
	// Two rows above and below the window are visited as well: GetLine must give a sentinel-ended
	// row there too, and the bitmap reads as empty.
	for (int y = CBitmap::Origin - 2; y < CBitmap::Origin + CBitmap::Side + 2; y++) {
		const CRleStroke* row = region.GetLine(y);
		// Starts below any real coordinate so that the first run passes. The comparison is strict:
		// [1, 3) followed by [3, 5) fails, because the region must hold them as one run [1, 5).
		int previousEnd = INT32_MIN;
		for (const CRleStroke* run = row; !run->IsSentinel(); run++) {
			ASSERT_LT(run->Start, run->End);
			ASSERT_GT(run->Start, previousEnd) << "runs touch or overlap in row " << y;
			previousEnd = run->End;
		}
		for (int x = CBitmap::Origin; x < CBitmap::Origin + CBitmap::Side; x++) {
			ASSERT_EQ(region.ContainsPoint(LObj::CPoint(x, y)), bitmap.Get(x, y)) << x << ", " << y;
			area += bitmap.Get(x, y);
		}
	}
	EXPECT_EQ(region.GetArea(), area);
}

// Overlays up to six filled or patterned rectangles. Zero shapes is a possible draw, so the tests
// also meet the empty region.
CBitmap randomMask(std::mt19937& random)
{
	std::uniform_int_distribution<int> coordinate(0, 40);
	std::uniform_int_distribution<int> kind(0, 2);
	CBitmap bitmap;
	const int shapes = std::uniform_int_distribution<int>(0, 6)(random);
	for (int shape = 0; shape < shapes; shape++) {
		const int x0 = coordinate(random);
		const int y0 = coordinate(random);
		// A side grows by at most 40 / 3 = 13 and stops at 40: x0 = 35 with a draw of 30 gives 45,
		// cut to 40. Both ends are inclusive, so a shape spans at least one pixel.
		const int x1 = std::min(40, x0 + coordinate(random) / 3);
		const int y1 = std::min(40, y0 + coordinate(random) / 3);
		const int style = kind(random);
		for (int y = y0; y <= y1; y++) {
			for (int x = x0; x <= x1; x++) {
				// Style 0 fills the rectangle, style 1 leaves out every third diagonal, and style
				// 2 keeps each pixel with even odds, which makes many short runs. The generator is
				// advanced per pixel only for style 2.
				if (style == 0 || (style == 1 && (x + y) % 3 != 0) || (style == 2 && random() % 2 == 0)) {
					bitmap.Set(x, y);
				}
			}
		}
	}
	return bitmap;
}

class RegionAgainstBitmap : public ::testing::Test
{
protected:
	// GoogleTest builds a new fixture object for each test, so each one starts from this seed
	// whatever ran before it.
	std::mt19937 random{20261227};

	// Two masks are drawn per round even when the body ignores the second. The trace adds the
	// round number to failure messages.
	template <class Body> void forRandomMasks(int count, Body body)
	{
		for (int i = 0; i < count; i++) {
			SCOPED_TRACE(i);
			body(randomMask(random), randomMask(random));
		}
	}
};

TEST_F(RegionAgainstBitmap, SetOperations)
{
	forRandomMasks(300, [](const CBitmap& a, const CBitmap& b) {
		const CRegion ra = a.ToRegion();
		const CRegion rb = b.ToRegion();
		// The conversion is checked first, so that a later mismatch points at the operation rather
		// than at ToRegion.
		expectSame(ra, a);
		struct COperation
		{
			// The operations change the region they are called on, so the loop below applies each
			// one to a fresh copy of ra.
			void (CRegion::*Apply)(const IRegion*);
			std::function<bool(bool, bool)> Pixel;
		};
		const COperation operations[] = {{&CRegion::Union, [](bool p, bool q) { return p || q; }},
		                                 {&CRegion::Subtract, [](bool p, bool q) { return p && !q; }},
		                                 {&CRegion::Intersect, [](bool p, bool q) { return p && q; }}};
		int64_t shared = 0;
		// Starts as true and is cleared by a pixel of b missing from a, so an empty b counts as
		// contained even in an empty a.
		bool contains = true;
		for (int y = CBitmap::Origin; y < CBitmap::Origin + CBitmap::Side; y++) {
			for (int x = CBitmap::Origin; x < CBitmap::Origin + CBitmap::Side; x++) {
				shared += a.Get(x, y) && b.Get(x, y);
				contains = contains && (!b.Get(x, y) || a.Get(x, y));
			}
		}
		for (const COperation& operation : operations) {
			CRegion result = ra;
			(result.*operation.Apply)(&rb);
			expectSame(result, CBitmap::Where(
			                       [&](int x, int y) { return operation.Pixel(a.Get(x, y), b.Get(x, y)); }));
		}
		EXPECT_EQ(ra.GetSharedArea(&rb), shared);
		EXPECT_EQ(ra.Overlaps(&rb), shared > 0);
		EXPECT_EQ(ra.Contains(&rb), contains);
		// Both areas equal to the shared area means neither region has a pixel of its own; two
		// empty regions compare equal as 0 and 0.
		EXPECT_EQ(ra.IsEqual(&rb), ra.GetArea() == shared && rb.GetArea() == shared);
		const LObj::CRect rect(7, 3, 29, 17);
		// A rectangle cutting the region, one holding it and one beside it.
		for (const LObj::CRect& crop :
		     {rect, LObj::CRect(-100, -100, 200, 200), LObj::CRect(200, 0, 210, 10)}) {
			CRegion cropped = ra;
			cropped.CropToRect(crop);
			expectSame(cropped, CBitmap::Where([&](int x, int y) {
				           return a.Get(x, y) && crop.PtInRect({x, y});
			           }));
		}
		// The cropped region was compared pixel by pixel above, so its area can serve as the
		// reference for GetAreaInRect.
		CRegion cropped = ra;
		cropped.CropToRect(rect);
		EXPECT_EQ(ra.GetAreaInRect(rect), cropped.GetArea());
		CRegion removed = ra;
		removed.RemoveRect(rect);
		expectSame(removed, CBitmap::Where([&](int x, int y) {
			           return a.Get(x, y) && !rect.PtInRect({x, y});
		           }));
	});
}

TEST_F(RegionAgainstBitmap, BoundsAndRectangleTests)
{
	forRandomMasks(100, [](const CBitmap& a, const CBitmap&) {
		const CRegion region = a.ToRegion();
		LObj::CRect bounds;
		for (int y = CBitmap::Origin; y < CBitmap::Origin + CBitmap::Side; y++) {
			for (int x = CBitmap::Origin; x < CBitmap::Origin + CBitmap::Side; x++) {
				if (a.Get(x, y)) {
					// Each pixel enters as a one by one rectangle with exclusive right and bottom.
					// The first union starts from a default rectangle and relies on UnionRect
					// ignoring an empty operand.
					bounds.UnionRect(bounds, LObj::CRect(x, y, x + 1, y + 1));
				}
			}
		}
		EXPECT_EQ(region.GetBoundingRect(), bounds);
		EXPECT_EQ(region.IsEmpty(), bounds.IsRectEmpty());
		// A region is a rectangle when it fills its bounds completely; the empty region must
		// answer no.
		EXPECT_EQ(region.IsRect(), !bounds.IsRectEmpty() && region.GetArea() == bounds.Area());
		// Mask coordinates end at 40, so 41 is the exclusive limit. This must hold for an empty
		// region as well.
		EXPECT_TRUE(region.LiesInRect(LObj::CRect(0, 0, 41, 41)));
		if (!region.IsEmpty()) {
			LObj::CRect smaller = bounds;
			// The bounds are tight, so some pixel lies in the last column and falls outside once
			// the right side moves in by one.
			smaller.right--;
			EXPECT_FALSE(region.LiesInRect(smaller));
		}
	});
}

TEST_F(RegionAgainstBitmap, GrowShrinkOffsetTranspose)
{
	// Positive steps grow, negative ones shrink, and zero leaves that axis alone. The mixed pairs
	// matter because growing one axis and shrinking the other gives a result that depends on the
	// order.
	const int steps[][2] = {{1, 1}, {2, 0}, {0, 3}, {-1, -1}, {-2, -1}, {2, -1}, {-1, 2}};
	forRandomMasks(150, [&](const CBitmap& a, const CBitmap&) {
		const CRegion region = a.ToRegion();
		for (const auto& step : steps) {
			SCOPED_TRACE(testing::Message() << step[0] << ", " << step[1]);
			const int dx = step[0];
			const int dy = step[1];
			CRegion inflated = region;
			inflated.Inflate(dx, dy);
			// Horizontal step first, then the vertical one (a box when both have one sign).
			const CBitmap horizontal = CBitmap::Where([&](int x, int y) {
				bool any = false;
				bool all = true;
				// Growing asks for any set pixel within reach, shrinking for all of them: run [5,
				// 8) becomes [4, 9) for dx = 1 and only pixel 6 for dx = -1.
				for (int i = -std::abs(dx); i <= std::abs(dx); i++) {
					any = any || a.Get(x + i, y);
					all = all && a.Get(x + i, y);
				}
				return dx >= 0 ? any : all;
			});
			expectSame(inflated, CBitmap::Where([&](int x, int y) {
				           bool any = false;
				           bool all = true;
				           for (int j = -std::abs(dy); j <= std::abs(dy); j++) {
					           any = any || horizontal.Get(x, y + j);
					           all = all && horizontal.Get(x, y + j);
				           }
				           return dy >= 0 ? any : all;
			           }));
		}
		CRegion moved = region;
		moved.Offset(-5, 4);
		// The predicate looks back to the source pixel, hence the opposite signs: (0, 0) moves to
		// (-5, 4), which reads a at (0, 0).
		expectSame(moved, CBitmap::Where([&](int x, int y) { return a.Get(x + 5, y - 4); }));
		CRegion transposed = region;
		transposed.Transpose();
		expectSame(transposed, CBitmap::Where([&](int x, int y) { return a.Get(y, x); }));
	});
}

TEST_F(RegionAgainstBitmap, ScaleAndHalving)
{
	const LObj::rational factors[][2] = {{LObj::rational(3, 2), LObj::rational(1)},
	                                     {LObj::rational(1, 2), LObj::rational(2, 3)},
	                                     {LObj::rational(2), LObj::rational(5, 4)}};
	forRandomMasks(100, [&](const CBitmap& a, const CBitmap&) {
		const CRegion region = a.ToRegion();
		for (const auto& factor : factors) {
			CRegion scaled = region;
			scaled.Scale(factor[0], factor[1]);
			// Row y, run [s, e) -> rows [floor(y sy), floor((y + 1) sy)), columns [floor(s sx), floor(e sx)).
			auto floorOf = [](int value, const LObj::rational& f) {
				// Integer division truncates towards zero, so negative products need the second
				// branch to round down: -3 / 2 gives -2.
				const int64_t n = int64_t{value} * f.numerator();
				return static_cast<int>(n >= 0 ? n / f.denominator()
				                               : -((-n + f.denominator() - 1) / f.denominator()));
			};
			CBitmap expected;
			for (int y = 0; y <= 40; y++) {
				for (int x = 0; x <= 40; x++) {
					if (!a.Get(x, y)) {
						continue;
					}
					// Finds the whole run around the pixel, as the rule is stated for runs. With a
					// factor of 1/2, [2, 3) becomes [1, 1) and vanishes, while [0, 2) and [3, 5)
					// become [0, 1) and [1, 2), which expectSame requires to be merged.
					int start = x;
					while (a.Get(start - 1, y)) {
						start--;
					}
					int end = x + 1;
					while (a.Get(end, y)) {
						end++;
					}
					for (int ty = floorOf(y, factor[1]); ty < floorOf(y + 1, factor[1]); ty++) {
						for (int tx = floorOf(start, factor[0]); tx < floorOf(end, factor[0]); tx++) {
							expected.Set(tx, ty);
						}
					}
				}
			}
			expectSame(scaled, expected);
		}
		CRegion halved = region;
		halved.HalveDoubledCoordinates();
		// A target pixel is set when any pixel of its two by two source block is set.
		expectSame(halved, CBitmap::Where([&](int x, int y) {
			           return a.Get(2 * x, 2 * y) || a.Get(2 * x + 1, 2 * y) || a.Get(2 * x, 2 * y + 1) ||
			                  a.Get(2 * x + 1, 2 * y + 1);
		           }));
	});
}

TEST_F(RegionAgainstBitmap, ConnectedParts)
{
	forRandomMasks(150, [](const CBitmap& a, const CBitmap&) {
		const CRegion region = a.ToRegion();
		for (const TRegionConnectivity connectivity : {RC_EightConnected, RC_FourConnected}) {
			// Reference: flood fill from pixels in raster order.
			CBitmap seen;
			std::vector<CBitmap> expected;
			for (int y = 0; y <= 40; y++) {
				for (int x = 0; x <= 40; x++) {
					if (!a.Get(x, y) || seen.Get(x, y)) {
						continue;
					}
					CBitmap part;
					std::vector<std::pair<int, int>> stack{{x, y}};
					// Marking a pixel when it is pushed, not when it is popped, keeps it from
					// entering the stack twice.
					seen.Set(x, y);
					while (!stack.empty()) {
						// The pair is copied out, as a reference to it would dangle after
						// pop_back.
						const auto [px, py] = stack.back();
						stack.pop_back();
						part.Set(px, py);
						for (int j = -1; j <= 1; j++) {
							for (int i = -1; i <= 1; i++) {
								if ((i != 0 && j != 0 && connectivity == RC_FourConnected) ||
								    !a.Get(px + i, py + j) || seen.Get(px + i, py + j)) {
									continue;
								}
								seen.Set(px + i, py + j);
								stack.emplace_back(px + i, py + j);
							}
						}
					}
					expected.push_back(part);
				}
			}
			LObj::CArray<LObj::CPtr<IRegion>> parts;
			region.SplitToConnectedParts(connectivity, parts);
			// Parts are compared by index, so SplitToConnectedParts must return them in raster
			// order of their first pixels. The ASSERT also keeps the loop below within expected.
			ASSERT_EQ(parts.Size(), static_cast<int>(expected.size()));
			for (int i = 0; i < parts.Size(); i++) {
				expectSame(*parts[i], expected[i]);
			}
		}
	});
}

TEST_F(RegionAgainstBitmap, OutlineAndHull)
{
	forRandomMasks(50, [](const CBitmap& a, const CBitmap&) {
		const CRegion region = a.ToRegion();
		LObj::CArray<LObj::CPoint> outline;
		region.GetOutlinePoints(outline);
		CBitmap fromOutline;
		for (const LObj::CPoint& point : outline) {
			fromOutline.Set(point.x, point.y);
		}
		// An outline pixel is a set pixel with at least one of its four side neighbours clear, so
		// the rims of holes count too. Going through a bitmap makes the order of the points
		// irrelevant.
		expectSame(fromOutline.ToRegion(), CBitmap::Where([&](int x, int y) {
			           return a.Get(x, y) &&
			                  !(a.Get(x - 1, y) && a.Get(x + 1, y) && a.Get(x, y - 1) && a.Get(x, y + 1));
		           }));
		LObj::CArray<LObj::CPoint> hull;
		region.GetConvexHull(hull);
		// Every pixel lies inside or on the hull.
		for (int y = 0; y <= 40 && hull.Size() >= 3; y++) {
			for (int x = 0; x <= 40; x++) {
				if (!a.Get(x, y)) {
					continue;
				}
				for (int i = 0; i < hull.Size(); i++) {
					const LObj::CPoint p = hull[i];
					const LObj::CPoint q = hull[(i + 1) % hull.Size()];
					// The cross product is not negative when the pixel is on the inner side of
					// edge p to q, which fixes the winding: (0, 0), (3, 0), (3, 2), (0, 2) passes.
					// Hulls of fewer than three points skip the loop.
					const int64_t cross = int64_t{q.x - p.x} * (y - p.y) - int64_t{q.y - p.y} * (x - p.x);
					ASSERT_GE(cross, 0) << "pixel " << x << ", " << y << " outside the hull";
				}
			}
		}
	});
}

TEST(Region, PolygonFillTakesInsideAndEdgePixels)
{
	std::mt19937 random(7);
	std::uniform_int_distribution<int> coordinate(-5, 35);
	for (int i = 0; i < 200; i++) {
		SCOPED_TRACE(i);
		// Three to seven random corners, so edges may cross one another and the even-odd rule is
		// put to use.
		std::vector<LObj::CPoint> polygon(3 + i % 5);
		for (LObj::CPoint& point : polygon) {
			point = LObj::CPoint(coordinate(random), coordinate(random));
		}
		CRegion region;
		region.FromPolygon(polygon.data(), static_cast<int>(polygon.size()));
		// Reference: the even-odd rule on the point, or the point on an edge.
		expectSame(region, CBitmap::Where([&](int x, int y) {
			           bool inside = false;
			           for (size_t k = 0; k < polygon.size(); k++) {
				           const LObj::CPoint a = polygon[k];
				           const LObj::CPoint b = polygon[(k + 1) % polygon.size()];
				           const int64_t cross =
				               int64_t{b.x - a.x} * (y - a.y) - int64_t{b.y - a.y} * (x - a.x);
				           // A zero cross product puts the point on the edge's line, and the box
				           // test keeps it between the ends. Integer arithmetic makes this exact,
				           // so the floating-point crossing below never decides an edge pixel.
				           if (cross == 0 && std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) &&
				               std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y)) {
					           return true;
				           }
				           // Treating one end as excluded counts a corner on the scan row once for
				           // an edge passing through, and skips horizontal edges, so b.y - a.y is
				           // not zero. Edge (0, 0) to (4, 2) crosses row 1 at x = 2.
				           if ((a.y > y) != (b.y > y)) {
					           const double crossingX =
					               a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y);
					           inside = inside != (x < crossingX);
				           }
			           }
			           return inside;
		           }));
	}
	const LObj::CPoint square[] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
	CRegion region;
	region.FromPolygon(square, 4);
	// Edge pixels belong to the fill, so corners 0 to 3 and 0 to 2 give 4 by 3 pixels.
	EXPECT_EQ(region.GetBoundingRect(), LObj::CRect(0, 0, 4, 3));
	EXPECT_TRUE(region.IsRect());
}

TEST(Region, BuildersAndRelations)
{
	CRegion region;
	const LObj::CRect rects[] = {{0, 0, 4, 4}, {2, 2, 6, 6}, {10, 0, 11, 1}};
	region.FromRects(rects, 3);
	// The first two squares share the 2 by 2 block at (2, 2), which must be counted once; the last
	// rectangle adds a single pixel.
	EXPECT_EQ(region.GetArea(), 16 + 16 - 4 + 1);
	// Three rows, each closed by a sentinel: one run, none, then two. With the origin (10, 20),
	// the last row becomes [11, 13) and [15, 16) at y = 22.
	const CRleStroke rows[] = {{0, 2}, CRleStroke::Sentinel, CRleStroke::Sentinel, {1, 3},
	                           {5, 6}, CRleStroke::Sentinel};
	CRegion fromRows;
	fromRows.FromRLELines(rows, 3, LObj::CPoint(10, 20));
	EXPECT_EQ(fromRows.GetBoundingRect(), LObj::CRect(10, 20, 16, 23));
	EXPECT_EQ(fromRows.GetArea(), 5);
	EXPECT_TRUE(fromRows.GetLine(21)->IsSentinel());
	EXPECT_EQ(fromRows.GetLine(22)[1], (CRleStroke{15, 16}));
	// Null rows must empty a region that already had content, even with a row count of 3.
	fromRows.FromRLELines(nullptr, 3, LObj::CPoint(0, 0));
	EXPECT_TRUE(fromRows.IsEmpty());

	CRegion inner;
	inner.SetRect({1, 1, 3, 3});
	EXPECT_EQ(region.TestRegion(&inner), RR_Contains);
	EXPECT_EQ(inner.TestRegion(&region), RR_IsInside);
	EXPECT_EQ(inner.TestRegion(&inner), RR_Equal);
	CRegion far;
	far.SetRect({20, 20, 22, 22});
	EXPECT_EQ(region.TestRegion(&far), RR_Disjoint);
	CRegion crossing;
	// Shares just the pixel (3, 0) with the first square and has pixels outside it, so neither
	// region contains the other.
	crossing.SetRect({3, -1, 8, 1});
	EXPECT_EQ(region.TestRegion(&crossing), RR_Overlaps);

	LObj::CArray<LObj::CPoint> polygon;
	inner.GetPolygon(polygon);
	EXPECT_EQ(polygon.Size(), 4);
	const CRotatedRect box = inner.GetMinAreaRect();
	// The rectangle runs through pixel coordinates, not pixel borders: pixels 1 and 2 have their
	// middle at 1.5, where borders 1 and 3 would give 2.
	EXPECT_NEAR(box.Center.x, 1.5, 1e-6);
	EXPECT_NEAR(box.Center.y, 1.5, 1e-6);
	EXPECT_THROW(region.Scale(LObj::rational(0), LObj::rational(1)), LObj::CInternalError);
	EXPECT_THROW(region.Offset(40000, 0), LObj::CInternalError);
}

// The corners agree with OpenCV's, in its order, for the rectangles the region service returns.
TEST(RegionTest, RotatedRectCornersFollowOpenCV)
{
	// Covers no rotation, a negative angle, a quarter turn and a rectangle of zero height.
	const CRotatedRect rects[] = {{CFPoint(10, 20), CFSize(8, 3), 0},
	                              {CFPoint(-4.5, 7.25), CFSize(2, 11), -30},
	                              {CFPoint(0, 0), CFSize(5, 5), 90},
	                              {CFPoint(3, 1), CFSize(12.5, 0), 45}};
	for (const CRotatedRect& rect : rects) {
		CFPoint corners[4];
		GetRotatedRectCorners(rect, corners);
		const cv::RotatedRect cvRect(
		    cv::Point2f(static_cast<float>(rect.Center.x), static_cast<float>(rect.Center.y)),
		    cv::Size2f(static_cast<float>(rect.Size.cx), static_cast<float>(rect.Size.cy)),
		    static_cast<float>(rect.Angle));
		cv::Point2f expected[4];
		cvRect.points(expected);
		for (int i = 0; i < 4; i++) {
			EXPECT_NEAR(corners[i].x, expected[i].x, 1e-4) << i;
			EXPECT_NEAR(corners[i].y, expected[i].y, 1e-4) << i;
		}
	}
	// The minimum rectangle of a region: its corners lie on the region's outer pixels' hull.
	CRegion region;
	region.SetRect({2, 3, 12, 7});
	CFPoint corners[4];
	GetRotatedRectCorners(region.GetMinAreaRect(), corners);
	for (const CFPoint& corner : corners) {
		// Columns 2 to 11 and rows 3 to 6 are the outermost pixels of the half-open rectangle.
		// Each corner may match either side, so the test does not depend on which corner comes
		// first.
		EXPECT_TRUE(std::abs(corner.x - 2) < 1e-4 || std::abs(corner.x - 11) < 1e-4) << corner.x;
		EXPECT_TRUE(std::abs(corner.y - 3) < 1e-4 || std::abs(corner.y - 6) < 1e-4) << corner.y;
	}
}

} // namespace
