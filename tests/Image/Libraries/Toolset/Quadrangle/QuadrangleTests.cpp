/*
 * Checks the quadrangle functions of Image: normalising, convexity, area, creation from several
 * sources, sides, and conversion between two images. Cases are written as plain corner lists,
 * which quadOf and doubleQuadOf turn into integer and double quadrangles, and cornersOf turns
 * results back into lists, so that one comparison covers both the corners and their order.
 * Coordinates follow the screen, with y growing downwards, so a clockwise quadrangle is top-left,
 * top-right, bottom-right, bottom-left. Normalising changes its argument in place and reports
 * convexity, whereas the creating and converting functions return a new quadrangle.
 */
#include <Quadrangle.h>

#include <Image/DocumentCrop.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace LObj {
// Readable failure messages.
void PrintTo(const CPoint& point, std::ostream* stream)
{
	*stream << "(" << point.x << ", " << point.y << ")";
}
} // namespace LObj

namespace {

using Cobalt::Geometry::CFFixedPolygon;
using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CFPolygon;
using Cobalt::Geometry::CPolygon;
using LObj::CPoint;

using TCorners = std::vector<CPoint>;

// Keeps the corners in the order given, since many cases depend on a wrong or rotated order
// reaching the function under test.
CFixedPolygon<4> quadOf(const TCorners& corners)
{
	return CFixedPolygon<4>(
	    CPolygon::ConstructFromPointsArray(corners.data(), static_cast<int>(corners.size())));
}

// Goes through the integer quadrangle, so the coordinates are whole numbers. Tests that need
// fractions build the CFFixedPolygon themselves.
CFFixedPolygon<4> doubleQuadOf(const TCorners& corners)
{
	return CFFixedPolygon<4>(CFPolygon(quadOf(corners).Polygon()));
}

// The casts cut fractions off towards zero, which loses nothing for whole coordinates. A corner
// such as 5 - 1e-12 would come out as 4, so tests with such values compare the coordinates
// directly.
template <class TQuad> TCorners cornersOf(const TQuad& quad)
{
	TCorners corners;
	for (int i = 0; i < 4; i++) {
		corners.emplace_back(static_cast<int>(quad[i].x), static_cast<int>(quad[i].y));
	}
	return corners;
}

struct CNormalizationCase
{
	const char* Name;
	TCorners Input;
	// Checked even where normalising returns false: the reflex case is still reordered, and only
	// the result tells that it is not convex.
	TCorners Expected;
	// Describes the corners after reordering, not the input: the bow-tie crosses itself as given
	// but yields a convex square.
	bool IsConvex;
};

// The first expected corner is the one with the smallest x + y, and the rest follow clockwise. In
// "rotated start" the sums are 16, 6, 2 and 9, so (1, 1) leads. In "reflex corner" the mean point
// is (3, 3.25); going round it clockwise from (0, 0) meets (10, 0), (0, 10) and then (2, 3).
const std::vector<CNormalizationCase> NormalizationCases = {
    {"square", {{10, 0}, {0, 0}, {0, 10}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
    // Equal x + y for (5, 0) and (0, 5): the smaller y starts; the input runs counter-clockwise.
    {"diamond", {{0, 5}, {5, 10}, {10, 5}, {5, 0}}, {{5, 0}, {10, 5}, {5, 10}, {0, 5}}, true},
    // The angles about the centre untangle the crossing sides.
    {"bow-tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
    {"reflex corner", {{0, 0}, {10, 0}, {2, 3}, {0, 10}}, {{0, 0}, {10, 0}, {0, 10}, {2, 3}}, false},
    // Every corner at the centre: nothing moves.
    {"four equal points", {{3, 4}, {3, 4}, {3, 4}, {3, 4}}, {{3, 4}, {3, 4}, {3, 4}, {3, 4}}, false},
    // A convex order that starts elsewhere is rotated to start at the top-left corner.
    {"rotated start", {{7, 9}, {-2, 8}, {1, 1}, {9, 0}}, {{1, 1}, {9, 0}, {7, 9}, {-2, 8}}, true},
};

TEST(QuadrangleTests, NormalizationOfIntegerAndDoubleCorners)
{
	for (const CNormalizationCase& test : NormalizationCases) {
		SCOPED_TRACE(test.Name);
		CFixedPolygon<4> quad = quadOf(test.Input);
		// Has to run before the corners are compared, because it reorders quad itself.
		EXPECT_EQ(Image::NormalizeQuadrangle(quad), test.IsConvex);
		EXPECT_EQ(cornersOf(quad), test.Expected);

		// Built afresh from the input, as the integer quadrangle is already in normal order by
		// now.
		CFFixedPolygon<4> doubleQuad = doubleQuadOf(test.Input);
		EXPECT_EQ(Image::NormalizeQuadrangle(doubleQuad), test.IsConvex);
		EXPECT_EQ(cornersOf(doubleQuad), test.Expected);
	}
}

// Normalising writes into its argument, so a copy that shared storage with its source would change
// the source too.
TEST(QuadrangleTests, NormalizationSharesNoBodyWithCopies)
{
	const CFixedPolygon<4> original = quadOf({{10, 0}, {0, 0}, {0, 10}, {10, 10}});
	CFixedPolygon<4> copy = original;
	Image::NormalizeQuadrangle(copy);
	EXPECT_EQ(cornersOf(original), TCorners({{10, 0}, {0, 0}, {0, 10}, {10, 10}}));
	EXPECT_EQ(cornersOf(copy), TCorners({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

// The sums are 15, 15, just under 5, and 5. Were the last two taken as equal, the smaller y would
// put (5, 0) first, as in the diamond case; the exact comparison puts the corner with x = 0 there
// and (5, 0) second.
TEST(QuadrangleTests, DoubleCornersBreakTiesOnExactCoordinates)
{
	// x + y differs by 1e-12 only: the exact comparison still picks the smaller sum.
	CFFixedPolygon<4> quad(CFPolygon::ConstructFromPointsArray(
	    std::vector<CFPoint>{{10, 5}, {5, 10}, {0, 5 - 1e-12}, {5, 0}}.data(), 4));
	EXPECT_TRUE(Image::NormalizeQuadrangle(quad));
	EXPECT_EQ(quad[0].x, 0);
	EXPECT_EQ(quad[1].x, 5);
	EXPECT_EQ(quad[1].y, 0);
}

// Two conditions must hold together: the corners are in canonical order, and the quadrangle is
// convex.
TEST(QuadrangleTests, IsNormalized)
{
	EXPECT_FALSE(Image::IsNormalized(quadOf({{10, 0}, {0, 0}, {0, 10}, {10, 10}})));
	EXPECT_TRUE(Image::IsNormalized(quadOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}})));
	EXPECT_TRUE(Image::IsNormalized(quadOf({{5, 0}, {10, 5}, {5, 10}, {0, 5}})));
	// In canonical order but not convex: normalising does not succeed.
	EXPECT_FALSE(Image::IsNormalized(quadOf({{0, 0}, {10, 0}, {0, 10}, {2, 3}})));
	// Normalising leaves equal points where they are, so an unchanged order alone is not enough to
	// pass.
	EXPECT_FALSE(Image::IsNormalized(quadOf({{1, 1}, {1, 1}, {1, 1}, {1, 1}})));
}

// IsConvex judges the corners in the order given, so the same square passes clockwise and fails
// counter-clockwise. A corner lying on a diagonal, or two opposite corners that coincide, also
// fails. In "reflex corner" the diagonal from (0, 0) to (0, 10) has both other corners, (10, 0)
// and (2, 3), on its right, where a convex shape has one on each side.
TEST(QuadrangleTests, Convexity)
{
	struct CCase
	{
		const char* Name;
		TCorners Corners;
		bool IsConvex;
	};
	const std::vector<CCase> cases = {
	    {"clockwise square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
	    {"counter-clockwise square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, false},
	    {"corner on a diagonal", {{0, 0}, {10, 0}, {10, 10}, {5, 5}}, false},
	    {"corners 1 and 3 coincide", {{0, 0}, {5, 5}, {10, 10}, {5, 5}}, false},
	    {"corners 0 and 2 coincide", {{0, 0}, {10, 0}, {0, 0}, {0, 10}}, false},
	    {"reflex corner", {{0, 0}, {10, 0}, {0, 10}, {2, 3}}, false},
	    {"trapezium", {{2, 0}, {8, 0}, {10, 6}, {0, 6}}, true},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		EXPECT_EQ(Image::IsConvex(quadOf(test.Corners)), test.IsConvex);
		EXPECT_EQ(Image::IsConvex(doubleQuadOf(test.Corners)), test.IsConvex);
	}
}

TEST(QuadrangleTests, DoubleConvexityTolerance)
{
	// Moves only corner 3, which sits on the diagonal from (0, 0) to (10, 10) when y3 is 5. A
	// larger y3 pushes it to the side away from (10, 0), the convex one.
	const auto quad = [](double y3) {
		return CFFixedPolygon<4>(CFPolygon::ConstructFromPointsArray(
		    std::vector<CFPoint>{{0, 0}, {10, 0}, {10, 10}, {5, y3}}.data(), 4));
	};
	// Within 1e-8 of the diagonal counts as on it; clearly beyond it the thin quadrangle is convex.
	EXPECT_FALSE(Image::IsConvex(quad(5 + 1e-9)));
	// The corner is now about 7e-4 from the diagonal, far beyond the tolerance.
	EXPECT_TRUE(Image::IsConvex(quad(5 + 1e-3)));
	// Corners 0 and 2 closer than 1e-8 (in |dx| + |dy|) coincide.
	EXPECT_FALSE(Image::IsConvex(CFFixedPolygon<4>(CFPolygon::ConstructFromPointsArray(
	    std::vector<CFPoint>{{0, 0}, {10, 0}, {4e-9, 4e-9}, {0, 10}}.data(), 4))));
}

// The area is positive for either winding: both squares give 100. The trapezium has parallel sides
// of 6 and 10 at a height of 6, hence 48.
TEST(QuadrangleTests, Area)
{
	constexpr int32_t low = std::numeric_limits<int32_t>::min();
	constexpr int32_t high = std::numeric_limits<int32_t>::max();
	// One operand is converted first so that the subtraction is done in double; in int32_t it
	// would overflow. The result is 4294967295.
	const double span = static_cast<double>(high) - low;
	struct CCase
	{
		const char* Name;
		TCorners Corners;
		double Area;
	};
	const std::vector<CCase> cases = {
	    {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100},
	    {"counter-clockwise square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 100},
	    {"trapezium", {{2, 0}, {8, 0}, {10, 6}, {0, 6}}, 48},
	    // 50,000 x 100,000 overflows 32-bit products.
	    {"large rectangle", {{0, 0}, {50000, 0}, {50000, 50000}, {0, 50000}}, 2.5e9},
	    // Sums and differences of the extreme coordinates overflow 64-bit products too.
	    {"whole plane", {{low, low}, {high, low}, {high, high}, {low, high}}, span * span},
	    {"four equal points", {{7, 7}, {7, 7}, {7, 7}, {7, 7}}, 0},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(test.Name);
		// Allows a few units in the last place, because the square of span needs more digits than
		// a double holds.
		EXPECT_DOUBLE_EQ(Image::GetArea(quadOf(test.Corners)), test.Area);
	}
}

// The flag asks for normalising; without it the corners keep the order they came in. Any source
// that does not have exactly four corners throws, whichever value the flag has.
TEST(QuadrangleTests, CreationFromCornerListsAndPolygons)
{
	const TCorners unordered = {{10, 10}, {0, 10}, {0, 0}, {10, 0}};
	const TCorners ordered = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle({{10, 10}, {0, 10}, {0, 0}, {10, 0}}, false)), unordered);
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle({{10, 10}, {0, 10}, {0, 0}, {10, 0}}, true)), ordered);
	// A degenerate list keeps its order even when normalising is asked.
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle({{2, 2}, {2, 2}, {2, 2}, {2, 2}}, true)),
	          TCorners({{2, 2}, {2, 2}, {2, 2}, {2, 2}}));

	const CPolygon polygon = CPolygon::ConstructFromPointsArray(unordered.data(), 4);
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle(polygon, false)), unordered);
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle(polygon, true)), ordered);

	const LObj::CArray<CPoint> array = {{10, 10}, {0, 10}, {0, 0}, {10, 0}};
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle(array, true)), ordered);

	// Three corners are tried without normalising and five with it, so the count is seen to be
	// checked on both paths.
	EXPECT_THROW(Image::CreateQuadrangle({{0, 0}, {1, 0}, {1, 1}}, false), LObj::CInternalError);
	EXPECT_THROW(Image::CreateQuadrangle({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, true),
	             LObj::CInternalError);
	EXPECT_THROW(Image::CreateQuadrangle(CPolygon::ConstructFromPointsArray(ordered.data(), 3), false),
	             LObj::CInternalError);
	EXPECT_THROW(Image::CreateQuadrangle(CPolygon(), true), LObj::CInternalError);
}

TEST(QuadrangleTests, CreationFromRectangleAndCropHypothesis)
{
	// The right and bottom values are used as they stand, 5 and 7, with no pixel subtracted.
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle(LObj::CRect(1, 2, 5, 7))),
	          TCorners({{1, 2}, {5, 2}, {5, 7}, {1, 7}}));

	const auto hypothesis =
	    LObj::CheckedCast<Image::ICropHypothesis>(LObj::DoCreateObject(L"Image.CropHypothesis"));
	// Stops the test here, since the loop below dereferences the pointer.
	ASSERT_NE(hypothesis, nullptr);
	// Not in canonical order: the hypothesis's order is kept.
	const TCorners corners = {{90, 80}, {5, 70}, {3, 4}, {95, 2}};
	for (int i = 0; i < 4; i++) {
		hypothesis->SetCorner(i, corners[i]);
	}
	EXPECT_EQ(cornersOf(Image::CreateQuadrangle(hypothesis.Ptr())), corners);
	// The cast gives the null a type, which selects the overload taking a hypothesis.
	EXPECT_THROW(Image::CreateQuadrangle(static_cast<const Image::ICropHypothesis*>(nullptr)),
	             LObj::CInternalError);
}

// Each side runs in the direction of the corner order, so the left one goes from corner 3 back to
// corner 0. Swapped ends would fail the comparison.
TEST(QuadrangleTests, Sides)
{
	const CFixedPolygon<4> quad = quadOf({{1, 2}, {9, 3}, {8, 7}, {0, 6}});
	const std::vector<std::pair<Image::TQuadrangleSide, Cobalt::Geometry::CSegment>> cases = {
	    {Image::QS_Left, {{0, 6}, {1, 2}}},
	    {Image::QS_Top, {{1, 2}, {9, 3}}},
	    {Image::QS_Right, {{9, 3}, {8, 7}}},
	    {Image::QS_Bottom, {{8, 7}, {0, 6}}},
	};
	for (const auto& [side, expected] : cases) {
		SCOPED_TRACE(static_cast<int>(side));
		EXPECT_EQ(Image::GetQuadrangleSide(quad, side), expected);
	}
	EXPECT_THROW(Image::GetQuadrangleSide(quad, static_cast<Image::TQuadrangleSide>(4)),
	             LObj::CInternalError);
	EXPECT_THROW(Image::GetQuadrangleSide(quad, static_cast<Image::TQuadrangleSide>(-1)),
	             LObj::CInternalError);
}

// Forward: mirrored about x = 50 and stretched twice vertically; backward undoes it.
class CMirrorAndStretch : public Image::ICoordinatesConverter
{
public:
	// Mirroring by 100 - x is its own inverse, so both directions share it; only the vertical
	// scale differs.
	void ConvertForward(CFPoint& point) const override { point = CFPoint(100 - point.x, 2 * point.y); }
	void ConvertBackward(CFPoint& point) const override { point = CFPoint(100 - point.x, point.y / 2); }
	LObj::CSize GetSourceSize() const override { return {100, 100}; }
	LObj::CSize GetTransformedSize() const override { return {100, 200}; }
};

TEST(QuadrangleTests, ConversionBetweenImages)
{
	// The source corners are already normalised, which lets the way back be compared with quad
	// directly.
	const LObj::CPtr<CMirrorAndStretch> converter(new CMirrorAndStretch);
	const CFixedPolygon<4> quad = quadOf({{10, 20}, {30, 20}, {30, 40}, {10, 40}});

	// Pixel (10, 20): its centre (10.5, 20.5) maps to (89.5, 41), in pixel (89, 41). The mirror turns
	// the winding round, which normalising sets right.
	const TCorners mapped = {{89, 41}, {69, 41}, {69, 81}, {89, 81}};
	EXPECT_EQ(cornersOf(Image::ConvertToTransformed(quad, converter.Ptr(), false, false)), mapped);
	const CFixedPolygon<4> normalized = Image::ConvertToTransformed(quad, converter.Ptr(), true, true);
	EXPECT_EQ(cornersOf(normalized), TCorners({{69, 41}, {89, 41}, {89, 81}, {69, 81}}));

	// And back: the centre (89.5, 41.5) returns to (10.5, 20.75), in pixel (10, 20).
	EXPECT_EQ(cornersOf(Image::ConvertToOriginal(quadOf(mapped), converter.Ptr(), false, false)),
	          cornersOf(quad));
	// Converting back mirrors the order again, giving (30, 20), (10, 20), (10, 40), (30, 40). It
	// matches quad only because the third argument asks for normalising.
	EXPECT_EQ(cornersOf(Image::ConvertToOriginal(normalized, converter.Ptr(), true, false)), cornersOf(quad));

	// One pixel position goes the same way as a corner.
	EXPECT_EQ(Image::ConvertToTransformed(CPoint(10, 20), converter.Ptr(), false), CPoint(89, 41));
	EXPECT_EQ(Image::ConvertToTransformed(CPoint(10, 20), nullptr, false), CPoint(10, 20));

	// No converter: an unchanged copy, not normalised.
	const CFixedPolygon<4> unordered = quadOf({{30, 40}, {10, 20}, {30, 20}, {10, 40}});
	// The third argument is true here, yet the order stays: without a converter that request has
	// no effect.
	EXPECT_EQ(cornersOf(Image::ConvertToTransformed(unordered, nullptr, true, false)), cornersOf(unordered));
	EXPECT_EQ(cornersOf(Image::ConvertToOriginal(unordered, nullptr, true, false)), cornersOf(unordered));
}

} // namespace
