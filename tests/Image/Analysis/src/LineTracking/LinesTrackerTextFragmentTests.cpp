#include <DetectedCRAFTTextObject.h>
#include <DetectedObjects.h>
#include <LinesTrackerTextFragment.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Image::LineTrackerTextFragment {
namespace {

using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CFVector;
using Cobalt::Geometry::CPolygon;
using Cobalt::Geometry::CPolyline;
using Cobalt::Geometry::CSegment;

CFixedPolygon<4> box(int left, int top, int width, int height)
{
	const LObj::CPoint corners[] = {
	    {left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}};
	return CFixedPolygon<4>(CPolygon::ConstructFromPointsArray(corners, 4));
}

// A fragment on a box, its polyline along the box's middle from left to right (or as given).
CTextFragment fragment(int left, int top, int width, int height, int index = 0)
{
	const int y = top + height / 2;
	return CTextFragment(
	    box(left, top, width, height),
	    CPolyline::ConstructFromPointsArray({{left, y}, {left + width / 2, y}, {left + width, y}}), index);
}

CTextFragment fragmentWithLine(std::initializer_list<LObj::CPoint> line)
{
	return CTextFragment(box(0, 0, 40, 10), CPolyline::ConstructFromPointsArray(line), 0);
}

TEST(LinesTrackerTextFragmentTests, SizesAndSegmentsOfFragments)
{
	const CTextFragment wide = fragment(0, 0, 40, 10);
	EXPECT_EQ(wide.Height(), 10);
	EXPECT_EQ(wide.Length(), 40);
	EXPECT_TRUE(wide.IsElongated());
	const CTextFragment tall = fragment(100, 0, 10, 20);
	EXPECT_TRUE(tall.IsElongated());
	const CTextFragment square = fragment(50, 0, 15, 10);
	EXPECT_FALSE(square.IsElongated());

	LObj::CArray<CTextFragment> fragments;
	fragments.Add({wide, square, tall});
	LObj::CArray<CSegment> sides;
	LObj::CArray<CSegment> centralEdges;
	SelectSegmentsForMap(fragments, sides, centralEdges);
	// The long sides: Q0Q1 and Q2Q3 of the wide box, Q1Q2 and Q3Q0 of the tall one; the central
	// edges but the first.
	const std::vector<CSegment> expectedSides = {
	    {{0, 0}, {40, 0}}, {{40, 10}, {0, 10}}, {{110, 0}, {110, 20}}, {{100, 20}, {100, 0}}};
	const std::vector<CSegment> expectedEdges = {{{20, 5}, {40, 5}}, {{105, 10}, {110, 10}}};
	EXPECT_EQ(std::vector<CSegment>(sides.begin(), sides.end()), expectedSides);
	EXPECT_EQ(std::vector<CSegment>(centralEdges.begin(), centralEdges.end()), expectedEdges);
	TestSupport::ExpectInternalError([&] { SelectSegmentsForMap(fragments, sides, centralEdges); },
	                                 "IsEmpty");
	TestSupport::ExpectInternalError([] { CTextFragment(box(0, 0, 4, 4), CPolyline(), 0); },
	                                 "polyline.Size() >= 1");
}

TEST(LinesTrackerTextFragmentTests, BasicDirections)
{
	struct CCase
	{
		std::vector<CFVector> Directions;
		bool Found;
		CFVector First;
		CFVector Second;
	};
	const double r = 1 / std::sqrt(2.0);
	const CCase cases[] = {
	    // Nearly horizontal fragments outweigh a vertical one; both senses count alike.
	    {{{40, 2}, {-40, 2}, {0, 30}}, true, {1, 0}, {0, 1}},
	    // Every window holding the heavier diagonal: x + y > 0 is kept.
	    {{{-30, -30}, {5, 0}}, true, {r, r}, {-r, r}},
	    // Of equal windows the lowest wins: (10, 10) lies in bin 5, (10, -10) in bin 15.
	    {{{10, -10}, {10, 10}}, true, {r, r}, {-r, r}},
	    // Opposite directions share a bin, and x + y = 0 turns both around: the sum vanishes.
	    {{{1, -1}, {-1, 1}}, false, {}, {7, 7}},
	    // A polyline that ends where it starts has no direction and is not counted.
	    {{{0, 0}}, false, {}, {7, 7}},
	};
	for (const CCase& testCase : cases) {
		LObj::CArray<CTextFragment> fragments;
		for (const CFVector& v : testCase.Directions) {
			fragments.Add(
			    fragmentWithLine({{100, 100}, {100 + static_cast<int>(v.x), 100 + static_cast<int>(v.y)}}));
		}
		CFVector first;
		CFVector second(7, 7);
		ASSERT_EQ(EstimateBasicDirections(fragments, first, second), testCase.Found);
		EXPECT_NEAR(second.x, testCase.Second.x, 1e-12);
		EXPECT_NEAR(second.y, testCase.Second.y, 1e-12);
		if (testCase.Found) {
			EXPECT_NEAR(first.x, testCase.First.x, 1e-12);
			EXPECT_NEAR(first.y, testCase.First.y, 1e-12);
		}
	}
}

TEST(LinesTrackerTextFragmentTests, SplitByTheAnchorAndNormalise)
{
	const auto at = [](double degrees) {
		const double a = degrees * std::numbers::pi / 180;
		return fragmentWithLine({{200, 200},
		                         {200 + static_cast<int>(std::lround(1000 * std::cos(a))),
		                          200 + static_cast<int>(std::lround(1000 * std::sin(a)))}});
	};
	LObj::CArray<CTextFragment> fragments;
	fragments.Add({at(44), at(46), at(180), fragmentWithLine({{30, 30}, {35, 32}, {30, 30}})});
	LObj::CArray<CTextFragment> along;
	LObj::CArray<CTextFragment> across;
	SplitFragmentsByAnchorDirection(CFVector(1, 0), std::move(fragments), along, across);
	ASSERT_EQ(along.Size(), 3);
	ASSERT_EQ(across.Size(), 2);
	EXPECT_EQ(along[0].Direction().x, 719);
	EXPECT_EQ(across[0].Direction().x, 695);
	EXPECT_EQ(along[2].Direction(), CFVector(0, 0));
	EXPECT_EQ(across[1].Direction(), CFVector(0, 0));

	LObj::CArray<CPolyline> lines;
	lines.Add({CPolyline::ConstructFromPointsArray({{-50, 500}, {-50, 600}}),
	           CPolyline::ConstructFromPointsArray({{5, 5}}),
	           CPolyline::ConstructFromPointsArray({{0, 900}, {10, 900}})});
	LObj::CArray<CPolyline> linesAlong;
	LObj::CArray<CPolyline> linesAcross;
	SplitAdditionalLinesByAnchorDirection(CFVector(1, 0), lines, linesAlong, linesAcross);
	ASSERT_EQ(linesAlong.Size(), 2);
	ASSERT_EQ(linesAcross.Size(), 2);

	CLinesTrackingContext context;
	context.Fragments = along;
	context.ExtraLines = linesAlong;
	context.Direction = CFVector(1, 0);
	context.NormalizeAndCalculateContext();
	// The frame: x from the reversed line's -800 to the first line's 919, y from the boxes' 0 to the
	// extra line at 900 (exclusive rectangles).
	EXPECT_EQ(context.Size, LObj::CSize(1720, 901));
	EXPECT_EQ(context.MeanHeight, 10);
	// The fragment at 180 degrees is turned around; the one without a direction is only moved.
	const CPolyline& reversed = context.Fragments[1].CentralPolyline();
	EXPECT_EQ(reversed[0], LObj::CPoint(0, 200));
	EXPECT_EQ(reversed[1], LObj::CPoint(1000, 200));
	EXPECT_EQ(context.Fragments[1].Direction(), CFVector(1000, 0));
	const CPolyline& unchanged = context.Fragments[2].CentralPolyline();
	EXPECT_EQ(unchanged[1], LObj::CPoint(835, 32));
	EXPECT_EQ(context.ExtraLines[1][0], LObj::CPoint(800, 900));

	CLinesTrackingContext empty;
	empty.Direction = CFVector(1, 0);
	TestSupport::ExpectInternalError([&] { empty.NormalizeAndCalculateContext(); }, "Fragments.IsEmpty()");
	context.Direction = CFVector();
	TestSupport::ExpectInternalError([&] { context.NormalizeAndCalculateContext(); },
	                                 "isDegenerate(Direction)");
}

TEST(LinesTrackerTextFragmentTests, LinksBetweenNeighboursOfALine)
{
	LObj::CArray<CTextFragment> fragments;
	// A line out of order along x, a line whose middle fragment is square, two touching fragments.
	fragments.Add({fragment(100, 0, 40, 10), fragment(0, 0, 40, 10), fragment(50, 0, 40, 10)});
	fragments.Add({fragment(0, 50, 40, 10), fragment(50, 50, 15, 10), fragment(80, 50, 40, 10)});
	fragments.Add({fragment(0, 100, 41, 10), fragment(41, 100, 40, 10)});
	LObj::CArray<LObj::CArray<int>> lines;
	lines.Add({LObj::CArray<int>{0, 1, 2}, LObj::CArray<int>{3, 4, 5}, LObj::CArray<int>{6, 7},
	           LObj::CArray<int>{0}});
	LObj::CArray<CSegment> forSides;
	LObj::CArray<CSegment> forCentral;
	SelectLinkSegmentsForMap(fragments, lines, CFVector(2, 0), forSides, forCentral);
	// Each fragment links back to the one before it, from the middle of its left side.
	const std::vector<CSegment> expected = {{{50, 5}, {40, 5}}, {{100, 5}, {90, 5}}};
	EXPECT_EQ(std::vector<CSegment>(forSides.begin(), forSides.end()), expected);
	EXPECT_EQ(std::vector<CSegment>(forCentral.begin(), forCentral.end()), expected);
}

TEST(LinesTrackerTextFragmentTests, FragmentsOfDetectedTextObjects)
{
	const LObj::CPtr<IDetectedObjects> objects = CreateDetectedObjects();
	const LObj::CPoint skewed[] = {{10, 10}, {50, 12}, {49, 22}, {9, 20}};
	objects->Add(CreateCRAFTTextObject(CFixedPolygon<4>(CPolygon::ConstructFromPointsArray(skewed, 4)),
	                                   CPolyline::ConstructFromPointsArray({{9, 15}, {50, 17}}), 0.5)
	                 .Ptr());
	objects->Add(CreateCRAFTTextObject(box(100, 0, 30, 10),
	                                   CPolyline::ConstructFromPointsArray({{100, 5}, {130, 5}}), 0.5)
	                 .Ptr());
	const LObj::CArray<CTextFragment> fragments = CRAFTAreasToTextFragments(objects.Ptr());
	ASSERT_EQ(fragments.Size(), 2);
	EXPECT_EQ(fragments[0].ObjectIndex(), 0);
	EXPECT_EQ(fragments[1].ObjectIndex(), 1);
	EXPECT_EQ(fragments[0].Direction(), CFVector(41, 2));
	EXPECT_NEAR(fragments[0].Length(), std::hypot(40, 2), 1e-9);
	EXPECT_EQ(fragments[1].Quadrangle()[2], LObj::CPoint(130, 10));

	objects->Add(CreateCRAFTTextObject(box(0, 0, 30, 10), CPolyline(), 0.5).Ptr());
	TestSupport::ExpectInternalError([&] { CRAFTAreasToTextFragments(objects.Ptr()); }, "");
}

} // namespace
} // namespace Image::LineTrackerTextFragment
