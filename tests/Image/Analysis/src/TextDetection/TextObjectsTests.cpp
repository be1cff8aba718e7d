/*
 * Checks the geometry that CRAFT and FAST text objects derive from what they are given: a
 * quadrangle and a quality for both, plus a central line for CRAFT and a kernel quadrangle for
 * FAST. Corners are put into a fixed order first, and the direction of the central line then
 * decides which sides serve as upper and lower base. Some results are kept after the first
 * request, so the tests also ask again and check them after a converter has moved the object. The
 * last tests cover objects made by name or read from an archive.
 */
#include "TextObjectsTestSupport.h"

#include <DetectedCRAFTTextObject.h>
#include <DetectedFASTTextObject.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace TextDetectionTests;
using Cobalt::Geometry::CFSegment;
using Cobalt::Geometry::CPolyline;
using Cobalt::Geometry::CSegment;
using Image::CreateCRAFTTextObject;
using Image::CreateFASTTextObject;
using LObj::CPoint;

// The order the objects are expected to produce: from the top left corner, clockwise on screen.
const TCorners uprightBox = {{10, 20}, {50, 20}, {50, 30}, {10, 30}};

CPolyline lineOf(const TCorners& points)
{
	return CPolyline::ConstructFromPointsArray(points.data(), static_cast<int>(points.size()));
}

// The upright box in every corner order, read through both classes (the FAST kernel is the box too).
TEST(TextObjectsTest, UprightBoxInAnyCornerOrder)
{
	TCorners order = uprightBox;
	// next_permutation visits all 24 orders only when it starts from the sorted one, and both
	// calls must use the same comparison. Some of the orders, such as this first one, describe a
	// box whose sides cross.
	std::sort(order.begin(), order.end(),
	          [](CPoint a, CPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
	do {
		SCOPED_TRACE(testing::PrintToString(order));
		const auto quad = QuadOf(order);
		const LObj::CPtr<Image::IDetectedTextObject> objects[] = {
		    CreateCRAFTTextObject(quad, lineOf({{10, 25}, {50, 25}}), 0.5),
		    CreateFASTTextObject(quad, quad, 0.5)};
		// The caller's quadrangle stays as given.
		EXPECT_EQ(CornersOf(quad), order);
		for (const auto& object : objects) {
			EXPECT_EQ(CornersOf(object->Quadrangle()), uprightBox);
			EXPECT_EQ(PointsOf(object->Polygon()), uprightBox);
			EXPECT_EQ(FloatPointsOf(object->FPolygon()),
			          std::vector<CFPoint>({{10, 20}, {50, 20}, {50, 30}, {10, 30}}));
			EXPECT_EQ(FloatPointsOf(object->FQuadrangle().Polygon()), FloatPointsOf(object->FPolygon()));
			// Right and bottom are exclusive: the largest corner is (50, 30), so the rectangle
			// ends at 51 and 31.
			EXPECT_EQ(object->Rect(), LObj::CRect(10, 20, 51, 31));
			EXPECT_EQ(object->UpperBaseSegment(), CSegment({10, 20}, {50, 20}));
			// Runs right to left because it follows the corner order, from corner 2 to corner 3.
			EXPECT_EQ(object->LowerBaseSegment(), CSegment({50, 30}, {10, 30}));
			EXPECT_EQ(object->UpperBaseFSegment(), CFSegment({10, 20}, {50, 20}));
			EXPECT_EQ(object->LowerBaseFSegment(), CFSegment({50, 30}, {10, 30}));
			EXPECT_EQ(object->CentralBaseFSegment(), CFSegment({10, 25}, {50, 25}));
			EXPECT_EQ(object->CentralBaseSegment(), CSegment({10, 25}, {50, 25}));
			EXPECT_EQ(DirectionOf(object->IsVerticalFragment()), 0);
			EXPECT_EQ(object->Quality(), 0.5);
			// Asked twice, so that a missing polyline is still missing on a repeated request.
			for (int i = 0; i < 2; i++) {
				EXPECT_FALSE(object->LowerBasePolyline().IsValid());
				EXPECT_FALSE(object->LowerBaseFPolyline().IsValid());
				EXPECT_FALSE(object->UpperBasePolyline().IsValid());
				EXPECT_FALSE(object->UpperBaseFPolyline().IsValid());
			}
		}
	} while (std::next_permutation(order.begin(), order.end(),
	                               [](CPoint a, CPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }));
}

// The CRAFT object's direction comes from its central line's end points; the segments follow it.
TEST(TextObjectsTest, DirectionOfTheCentralLine)
{
	// Corners 0..3 of a normalised box that is taller than wide.
	const TCorners box = {{0, 0}, {4, 0}, {4, 10}, {0, 10}};
	struct CCase
	{
		TCorners Line;
		int Direction; // as DirectionOf
	};
	// In the third case the line spreads 9 across and 5 down, but its ends differ by 1 across and
	// 5 down, which makes it vertical.
	const CCase cases[] = {
	    {{{0, 0}, {5, 5}}, 0},         // equal spans are horizontal
	    {{{0, 0}, {4, 5}}, 1},         // taller than wide
	    {{{0, 0}, {9, 1}, {1, 5}}, 1}, // only the end points count
	    {{{3, 3}}, -1},                // one point: unknown
	    {{}, -1},                      // none: unknown
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(testing::PrintToString(test.Line));
		const auto object = CreateCRAFTTextObject(QuadOf(box), lineOf(test.Line), 1);
		EXPECT_EQ(DirectionOf(object->IsVerticalFragment()), test.Direction);
		// Even a line without points comes back as a present, empty polyline.
		ASSERT_TRUE(object->CentralPolyline().IsValid());
		EXPECT_EQ(PointsOf(*object->CentralPolyline()), test.Line);
		EXPECT_EQ(object->CentralFPolyline()->Size(), static_cast<int>(test.Line.size()));
		// A vertical direction moves the bases on by one corner: upper is 1 to 2, lower is 3 to 0,
		// and the central segment joins the middles of the two short sides. An unknown direction
		// gives the same segments as a horizontal one, although this box is taller than wide.
		if (test.Direction == 1) {
			EXPECT_EQ(object->UpperBaseSegment(), CSegment({4, 0}, {4, 10}));
			EXPECT_EQ(object->LowerBaseSegment(), CSegment({0, 10}, {0, 0}));
			EXPECT_EQ(object->CentralBaseFSegment(), CFSegment({2, 0}, {2, 10}));
		} else {
			EXPECT_EQ(object->UpperBaseSegment(), CSegment({0, 0}, {4, 0}));
			EXPECT_EQ(object->LowerBaseSegment(), CSegment({4, 10}, {0, 10}));
			EXPECT_EQ(object->CentralBaseFSegment(), CFSegment({0, 5}, {4, 5}));
		}
	}
}

TEST(TextObjectsTest, CentralBaseSegmentRoundsHalfAwayFromZero)
{
	// Left side (2,-5)-(3,0), right side (8,-1)-(7,8): middles (2.5,-2.5) and (7.5,3.5).
	const auto object = CreateCRAFTTextObject(QuadOf({{2, -5}, {8, -1}, {7, 8}, {3, 0}}), {}, 1);
	EXPECT_EQ(object->CentralBaseFSegment(), CFSegment({2.5, -2.5}, {7.5, 3.5}));
	// The negative value tells the rounding rules apart: -2.5 becomes -3, where rounding half up
	// would give -2. Likewise 2.5 becomes 3, where rounding half to even would give 2.
	EXPECT_EQ(object->CentralBaseSegment(), CSegment({3, -3}, {8, 4}));
}

// The FAST object's central line joins the middles of the sides that are further apart; the base
// lines lie on the kernel.
TEST(TextObjectsTest, FastCentralLineAndKernelBases)
{
	const auto wide = CreateFASTTextObject(QuadOf({{0, 0}, {100, 0}, {100, 20}, {0, 20}}),
	                                       QuadOf({{5, 5}, {95, 5}, {95, 15}, {5, 15}}), 1);
	// The middles of left and right are 100 apart, those of top and bottom only 20, so the line
	// runs across at y = 10.
	EXPECT_EQ(PointsOf(*wide->CentralPolyline()), TCorners({{0, 10}, {100, 10}}));
	EXPECT_EQ(DirectionOf(wide->IsVerticalFragment()), 0);
	EXPECT_EQ(wide->UpperBaseSegment(), CSegment({5, 5}, {95, 5}));
	EXPECT_EQ(wide->CentralBaseFSegment(), CFSegment({5, 10}, {95, 10}));

	// The corners are shuffled here too, so they must be put in order before the sides can be
	// compared.
	const auto tall = CreateFASTTextObject(QuadOf({{20, 100}, {0, 0}, {20, 0}, {0, 100}}),
	                                       QuadOf({{5, 5}, {15, 5}, {15, 95}, {5, 95}}), 1);
	EXPECT_EQ(PointsOf(*tall->CentralPolyline()), TCorners({{10, 0}, {10, 100}}));
	EXPECT_EQ(std::vector<CFPoint>(tall->CentralFPolyline()->begin(), tall->CentralFPolyline()->end()),
	          std::vector<CFPoint>({{10, 0}, {10, 100}}));
	EXPECT_EQ(DirectionOf(tall->IsVerticalFragment()), 1);
	// For a vertical object the upper base is the right side of the kernel, read downward, and the
	// lower base is the left side, read upward.
	EXPECT_EQ(tall->UpperBaseSegment(), CSegment({15, 5}, {15, 95}));
	EXPECT_EQ(tall->LowerBaseSegment(), CSegment({5, 95}, {5, 5}));
	EXPECT_EQ(tall->CentralBaseSegment(), CSegment({10, 5}, {10, 95}));

	// Odd sides: the middles (0, 2.5) and (7, 2.5) round away from zero.
	const auto odd = CreateFASTTextObject(QuadOf({{0, 0}, {7, 0}, {7, 5}, {0, 5}}),
	                                      QuadOf({{0, 0}, {7, 0}, {7, 5}, {0, 5}}), 1);
	EXPECT_EQ(PointsOf(*odd->CentralPolyline()), TCorners({{0, 3}, {7, 3}}));
}

TEST(TextObjectsTest, RegionHoldsTheQuadranglePixels)
{
	const TCorners slanted = {{3, 1}, {20, 4}, {18, 12}, {1, 9}};
	const auto object = CreateCRAFTTextObject(QuadOf(slanted), {}, 1);
	const auto expected = Image::CreateRegion();
	expected->FromPolygon(slanted.data(), 4);
	const auto region = object->Region();
	ASSERT_NE(region, nullptr);
	EXPECT_TRUE(region->IsEqual(expected.Ptr()));
	// Rules out that the two regions match merely because both are empty; the polygon's area is
	// 142.
	EXPECT_GT(region->GetArea(), 100);
	// The same pointer again: the region is built once and kept.
	EXPECT_EQ(object->Region(), region);
}

TEST(TextObjectsTest, ShiftConverterMovesTheGeometry)
{
	const auto shift = Image::CreateConvertersCreator()->CreateShiftConverter({200, 200}, {300, 300}, {5, 5});
	const auto fast = CreateFASTTextObject(QuadOf({{0, 0}, {100, 0}, {100, 20}, {0, 20}}),
	                                       QuadOf({{5, 5}, {95, 5}, {95, 15}, {5, 15}}), 1);
	const auto craft = CreateCRAFTTextObject(QuadOf(uprightBox), lineOf({{10, 25}, {30, 24}, {50, 25}}), 1);
	const LObj::CPtr<Image::IDetectedTextObject> objects[] = {fast, craft};
	LObj::CPtr<const Image::IRegion> regions[2];
	for (int i = 0; i < 2; i++) {
		// Read everything first, so that every cache is filled.
		regions[i] = objects[i]->Region();
		objects[i]->CentralPolyline();
		objects[i]->CentralBaseSegment();
		objects[i]->Rect();
		objects[i]->ApplyConverter(shift.Ptr(), false);
		// The kept region must be replaced, not handed out again. Holding the old one in `regions`
		// also leaves it available for the comparison with the moved CRAFT region below.
		EXPECT_NE(objects[i]->Region(), regions[i]);
	}
	EXPECT_EQ(PointsOf(*fast->CentralPolyline()), TCorners({{5, 15}, {105, 15}}));
	EXPECT_EQ(CornersOf(fast->Quadrangle()), TCorners({{5, 5}, {105, 5}, {105, 25}, {5, 25}}));
	// The kernel moves along with the quadrangle: its upper side from (5, 5) to (95, 5) becomes
	// (10, 10) to (100, 10).
	EXPECT_EQ(fast->UpperBaseSegment(), CSegment({10, 10}, {100, 10}));
	EXPECT_EQ(fast->Rect(), LObj::CRect(5, 5, 106, 26));

	EXPECT_EQ(PointsOf(*craft->CentralPolyline()), TCorners({{15, 30}, {35, 29}, {55, 30}}));
	EXPECT_EQ(CornersOf(craft->Quadrangle()), TCorners({{15, 25}, {55, 25}, {55, 35}, {15, 35}}));
	EXPECT_EQ(craft->CentralBaseSegment(), CSegment({15, 30}, {55, 30}));
	// Works on a copy, as the kept region is const; shifted by the converter's (5, 5), it must
	// equal the region the object built after the move.
	auto moved = regions[1]->Duplicate();
	moved->Offset(5, 5);
	EXPECT_TRUE(craft->Region()->IsEqual(moved.Ptr()));

	// No converter: nothing moves.
	craft->ApplyConverter(nullptr, false);
	EXPECT_EQ(CornersOf(craft->Quadrangle()), TCorners({{15, 25}, {55, 25}, {55, 35}, {15, 35}}));
}

// The hooks of values the classes store must never run.
class CExposedCraft : public Image::CCRAFTTextObject
{
public:
	using CCRAFTTextObject::UpdateCentralPolyline;
	using CCRAFTTextObject::UpdateQuad;
	using CCRAFTTextObject::UpdateQuality;
};
// Has no central line in its list, because a FAST object computes that line from its quadrangle
// instead of being given it.
class CExposedFast : public Image::CFASTTextObject
{
public:
	using CFASTTextObject::UpdateQuad;
	using CFASTTextObject::UpdateQuality;
};

TEST(TextObjectsTest, HooksOfStoredValuesRaise)
{
	const LObj::CPtr<CExposedCraft> craft(new CExposedCraft);
	const LObj::CPtr<CExposedFast> fast(new CExposedFast);
	EXPECT_THROW(craft->UpdateQuad(), LObj::CInternalError);
	EXPECT_THROW(craft->UpdateQuality(), LObj::CInternalError);
	EXPECT_THROW(craft->UpdateCentralPolyline(), LObj::CInternalError);
	EXPECT_THROW(fast->UpdateQuad(), LObj::CInternalError);
	EXPECT_THROW(fast->UpdateQuality(), LObj::CInternalError);
}

TEST(TextObjectsTest, DefaultObjectsByName)
{
	// Objects made through the registry start with four corners at the origin and a quality of 0,
	// so a default object does have a quality, unlike the loaded one in the next test.
	for (const wchar_t* name : {L"Image.Analysis.CRAFTTextObject", L"Image.Analysis.FASTTextObject"}) {
		const auto object = LObj::CheckedCast<Image::IDetectedTextObject>(LObj::DoCreateObject(name));
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(CornersOf(object->Quadrangle()), TCorners(4, CPoint(0, 0)));
		EXPECT_EQ(object->Quality(), 0.0);
	}
}

// A stored CRAFT object without its quality: the loaded object has none to give.
TEST(TextObjectsTest, CraftObjectLoadedWithoutQuality)
{
	LObj::CMemoryFile file(L"craft.bin");
	{
		// The values are written by hand in the order Serialize reads them, so a change to the
		// stored layout has to be repeated here. The empty optional stands in the place of the
		// quality.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteSmallValue(0);
		archive << LObj::COptional<double>();
		archive.WriteCount(4);
		for (const CPoint& corner : uprightBox) {
			archive << corner;
		}
		archive.WriteCount(0);
	}
	// Writing left the position at the end of the file, so loading has to start by going back.
	file.Seek(0, LObj::CBaseFile::SP_Begin);
	const LObj::CPtr<Image::CCRAFTTextObject> object(new Image::CCRAFTTextObject);
	LObj::CArchive archive(&file, LObj::CArchive::load);
	object->Serialize(archive);
	EXPECT_EQ(CornersOf(object->Quadrangle()), uprightBox);
	// The quadrangle remains readable; only requests that need the quality raise, and copying the
	// object is one of them.
	EXPECT_THROW(object->Quality(), LObj::CInternalError);
	EXPECT_THROW(object->Duplicate(), LObj::CInternalError);
}

} // namespace
