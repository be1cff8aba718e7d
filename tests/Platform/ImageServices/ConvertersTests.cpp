/*
 * Checks the arithmetic of coordinate converters: single steps, chains of steps, inverses and page
 * layouts. Converters come from the creator and are appended to chains in forward order, so a
 * backward mapping runs through them in reverse. Points are compared within a small tolerance,
 * while pixels, rectangles and regions must match exactly. In the chain calls that take a flag,
 * true maps from the last image back to the source and false maps forward.
 */
#include "Converters.h"
#include "Region.h"

#include <gtest/gtest.h>

namespace {

using namespace Image;
using namespace Image::EngineServices;

void expectNear(const CFPoint& actual, const CFPoint& expected)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-9);
	EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(Converters, EveryStepMapsForwardAndBack)
{
	const CConvertersCreator creator;
	const double projective[9] = {1.2, 0.1, 5, -0.05, 0.9, 3, 0.001, 0.002, 1};
	const LObj::CPtr<ICoordinatesConverter> steps[] = {
	    creator.CreateResizeConverter({100, 50}, {40, 80}),
	    creator.CreateResizeConverter({100, 50}, 0.3),
	    creator.CreateIdentityConverter({10, 10}),
	    creator.CreateShiftConverter({10, 10}, {30, 30}, {7, -2}),
	    creator.CreatePaddingConverter({10, 10}, {20, 12}, {5, 1}),
	    creator.CreateProjectiveConverter(projective, {100, 100}, {120, 110})};
	for (const auto& step : steps) {
		// The last two points lie outside the 10 x 10 sources, so the round trip also shows that
		// steps do not clamp to the image.
		for (const CFPoint point : {CFPoint(0, 0), CFPoint(13.25, 40.5), CFPoint(99, 1)}) {
			CFPoint moved = point;
			step->ConvertForward(moved);
			step->ConvertBackward(moved);
			expectNear(moved, point);
		}
	}
	CFPoint point(50, 25);
	// From 100 x 50 to 40 x 80 the factors are 0.4 and 1.6: 50 * 0.4 = 20 and 25 * 1.6 = 40.
	steps[0]->ConvertForward(point);
	expectNear(point, CFPoint(20, 40));
	EXPECT_EQ(steps[1]->GetTransformedSize(), LObj::CSize(30, 15));
	point = CFPoint(1, 1);
	steps[3]->ConvertForward(point);
	expectNear(point, CFPoint(8, -1));
	// An inverse swaps the directions and with them the sizes, so its source is the 40 x 80 target
	// of the step.
	const LObj::CPtr<ICoordinatesConverter> inverse = creator.CreateInverseConverter(steps[0].Ptr());
	EXPECT_EQ(inverse->GetSourceSize(), LObj::CSize(40, 80));
	point = CFPoint(20, 40);
	inverse->ConvertForward(point);
	expectNear(point, CFPoint(50, 25));
	// The second row is twice the first, so the determinant is 0; creation itself must throw,
	// before a point is mapped.
	const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
	EXPECT_THROW(creator.CreateProjectiveConverter(singular, {1, 1}, {1, 1}), LObj::CInternalError);
}

TEST(Converters, ChainMapsPointsRectsAndRegions)
{
	const CConvertersCreator creator;
	CCompoundConverter chain;
	CFPoint unchanged(3.5, 4.5);
	// Without steps the chain is the identity, even before it has a size.
	chain.ConvertPoint(unchanged, true);
	expectNear(unchanged, CFPoint(3.5, 4.5));
	// Cut at (10, 20), then doubled.
	chain.Append(creator.CreateShiftConverter({50, 40}, {50, 40}, {-10, -20}).Ptr());
	// The pointer returned by the creator lives only until the end of this statement, so the chain
	// has to keep its own reference to the step.
	chain.Append(creator.CreateResizeConverter({50, 40}, {100, 80}).Ptr());
	EXPECT_EQ(chain.GetStepCount(), 2);
	EXPECT_EQ(chain.GetSourceSize(), LObj::CSize(50, 40));
	EXPECT_EQ(chain.GetTransformedSize(), LObj::CSize(100, 80));
	// Column 7 of the doubled image spans 13.5 to 14 in the source and row 9 spans 24.5 to 25, so
	// the pixel lies in column 13 and row 24.
	LObj::CPoint pixel(7, 9);
	chain.ConvertPoint(pixel, true);
	EXPECT_EQ(pixel, LObj::CPoint(13, 24));
	// Halved and moved by (10, 20), the edges are 11, 22, 13 and 24.5; the fractional bottom edge
	// comes out as 25, which keeps the half-covered row.
	LObj::CRect rect(2, 4, 6, 9);
	chain.ConvertRect(rect, true);
	EXPECT_EQ(rect, LObj::CRect(11, 22, 13, 25));

	CRegion region;
	// Forward, 12 becomes (12 - 10) * 2 = 4 and 14 becomes 8, and the rows do the same from 22 and
	// 24. The 2 x 2 square grows to 4 x 4, hence the area of 16.
	region.SetRect({12, 22, 14, 24});
	chain.ConvertRegion(&region, false);
	EXPECT_EQ(region.GetBoundingRect(), LObj::CRect(4, 4, 8, 8));
	EXPECT_EQ(region.GetArea(), 16);

	// The copy is taken before the third step is appended, so it must stay at two steps.
	const LObj::CPtr<ICompoundCoordinatesConverter> copy = chain.Duplicate();
	chain.Append(creator.CreateIdentityConverter({100, 80}).Ptr());
	EXPECT_EQ(copy->GetStepCount(), 2);
}

// A region mapped through a chain holds the target pixels whose centres map back into it: through
// axis steps alone (scaled and shifted columns and rows) and through a chain with a projective step,
// forward and backward, against that rule pixel by pixel.
TEST(Converters, RegionsHoldThePixelsThatMapBackIntoThem)
{
	const CConvertersCreator creator;
	const double projective[9] = {1.1, 0.2, 3, -0.1, 0.9, 6, 0.0005, 0.001, 1};
	CCompoundConverter axes;
	axes.Append(creator.CreateShiftConverter({90, 70}, {90, 70}, {-7, 5}).Ptr());
	axes.Append(creator.CreateResizeConverter({90, 70}, {211, 97}).Ptr());
	CCompoundConverter turned;
	turned.Append(creator.CreateResizeConverter({90, 70}, {61, 83}).Ptr());
	turned.Append(creator.CreateProjectiveConverter(projective, {61, 83}, {80, 90}).Ptr());
	const LObj::CPoint triangle[] = {{10, 8}, {80, 20}, {30, 66}};
	for (const CCompoundConverter* chain : {&axes, &turned}) {
		for (const bool backward : {false, true}) {
			CRegion source;
			source.FromPolygon(triangle, 3);
			CRegion region;
			// ConvertRegion changes its argument in place, so a copy is mapped and the source
			// stays available for the pixel check.
			region.CopyFrom(&source);
			chain->ConvertRegion(&region, backward);
			const LObj::CSize target = backward ? chain->GetSourceSize() : chain->GetTransformedSize();
			int64_t expected = 0;
			for (int y = 0; y < target.cy; y++) {
				for (int x = 0; x < target.cx; x++) {
					LObj::CPoint point(x, y);
					// The flag is inverted because a target pixel has to travel against the
					// direction in which the region was mapped.
					chain->ConvertPoint(point, !backward);
					const bool inside = source.ContainsPoint(point);
					expected += inside;
					ASSERT_EQ(region.ContainsPoint({x, y}), inside)
					    << x << ", " << y << (backward ? " backward" : "");
				}
			}
			// The loop looks only at pixels inside the target. Equal areas show that the region
			// holds none outside it.
			EXPECT_EQ(region.GetArea(), expected);
			// An empty result on both sides would pass the checks above, so at least one pixel is
			// required.
			EXPECT_GT(expected, 0);
		}
	}
}

// A chain is a converter of its own: the inverse of the whole chain maps the last image's points
// back to the original.
TEST(Converters, ChainInvertsAsOneConverter)
{
	const CConvertersCreator creator;
	const LObj::CPtr<CCompoundConverter> chain = new CCompoundConverter;
	chain->Append(creator.CreateShiftConverter({50, 40}, {50, 40}, {-10, -20}).Ptr());
	chain->Append(creator.CreateResizeConverter({50, 40}, {100, 80}).Ptr());
	CFPoint point(12, 23);
	// Forward, (12 - 10) * 2 = 4 and (23 - 20) * 2 = 6.
	chain->ConvertForward(point);
	expectNear(point, CFPoint(4, 6));
	const LObj::CPtr<ICoordinatesConverter> inverse = creator.CreateInverseConverter(chain.Ptr());
	EXPECT_EQ(inverse->GetSourceSize(), LObj::CSize(100, 80));
	EXPECT_EQ(inverse->GetTransformedSize(), LObj::CSize(50, 40));
	inverse->ConvertForward(point);
	expectNear(point, CFPoint(12, 23));
	inverse->ConvertBackward(point);
	expectNear(point, CFPoint(4, 6));
}

TEST(Converters, PagesMapThroughTheirOwnChains)
{
	const CConvertersCreator creator;
	// Page 0 is the left half of a 200 x 100 source, page 1 the right half, each shrunk to 50 x 50.
	LObj::CPtr<CCompoundConverter> left(new CCompoundConverter);
	left->Append(creator.CreateResizeConverter({100, 100}, {50, 50}).Ptr());
	LObj::CPtr<CCompoundConverter> right(new CCompoundConverter);
	// The right half starts at column 100, so its chain first shifts by -100; the left chain needs
	// no shift.
	right->Append(creator.CreateShiftConverter({200, 100}, {100, 100}, {-100, 0}).Ptr());
	right->Append(creator.CreateResizeConverter({100, 100}, {50, 50}).Ptr());
	const LObj::CPtr<ICoordinatesConverter> sideBySide =
	    creator.CreateTwoPagesConverter(left.Ptr(), right.Ptr(), {200, 100}, {50, 50});
	EXPECT_EQ(sideBySide->GetTransformedSize(), LObj::CSize(100, 50));
	CFPoint point(150, 20);
	// Column 150 falls in the right half: 150 - 100 = 50, halved to 25, plus the 50 columns of
	// page 0 gives 75. Row 20 is halved to 10.
	sideBySide->ConvertForward(point);
	expectNear(point, CFPoint(75, 10));
	sideBySide->ConvertBackward(point);
	expectNear(point, CFPoint(150, 20));

	LObj::CArray<LObj::CPtr<const ICompoundCoordinatesConverter>> pages;
	pages.Add(LObj::CPtr<const ICompoundCoordinatesConverter>(left.Ptr()));
	pages.Add(LObj::CPtr<const ICompoundCoordinatesConverter>(right.Ptr()));
	const LObj::CPtr<ICoordinatesConverter> stacked =
	    creator.CreateStackingConverter(pages, {200, 100}, {50, 50});
	// Row 60 lies in the second page of the stack, 10 rows below its top. Doubled, and with 100
	// added to the column, (10, 10) gives (120, 20).
	point = CFPoint(10, 60);
	stacked->ConvertBackward(point);
	expectNear(point, CFPoint(120, 20));
}

} // namespace
