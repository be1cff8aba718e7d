/*
 * Checks how word boxes are built and used, on small drawn words whose geometry is known.
 * CWordScene draws sheared letters, joins them into a word fragment and calculates its parameters;
 * the tests then follow the fragment through short edge directions, the bounding quadrangle, the
 * extracted boxes, and the lines and end points derived from them. Expected angles and areas come
 * from the drawing, so the letter size in CWordScene is part of what the tests rely on. The index
 * search and the corner test work on plain numbers and rectangles instead.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <InternalErrors.h>
#include <TestImages.h>
#include <TextFinderTestLetters.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <vector>

namespace Image {
namespace {

using Cobalt::GeometryOld::CTwoDimensionalLine;
using LObj::CPtr;
using CAccess = CTextOnNaturalScenesFinderTestAccess;

// One degree in radians: multiplying by it turns degrees into radians, dividing by it turns
// radians into degrees.
constexpr double Degree = std::numbers::pi / 180;

// Letters 14 wide and 30 high, 24 apart, each sheared so that its top leans by its angle to the
// right (positive degrees); the word with its parameters and base lines.
struct CWordScene
{
	cv::Mat Gray;
	LObj::CArray<CPtr<CTextLetter>> Letters;
	CPtr<IImage> Image;
	CPtr<CTextWordFragment> Word;

	// Needs at least one angle, as the fallback for base lines reads Letters[0]. Five letters give
	// a width of 180, with the foot of the last one from 126 to 140, which leaves room for its
	// lean.
	explicit CWordScene(const std::vector<double>& shears)
	    : Gray(160, 60 + 24 * static_cast<int>(shears.size()), CV_8U, cv::Scalar(255))
	{
		for (size_t i = 0; i < shears.size(); i++) {
			const double x = 30 + 24.0 * static_cast<double>(i);
			// The shift of the top edge over the height of 30: 15 degrees give 8.04, so the top
			// moves 8 pixels to the right, and -12 degrees move it 6 to the left.
			const double lean = 30 * std::tan(shears[i] * Degree);
			const std::vector<cv::Point> corners = {cv::Point(int(x), 110), cv::Point(int(x) + 14, 110),
			                                        cv::Point(int(std::lround(x + 14 + lean)), 80),
			                                        cv::Point(int(std::lround(x + lean)), 80)};
			cv::fillConvexPoly(Gray, corners, cv::Scalar(0));
		}
		Letters = TextFinderTests::darkLetters(Gray);
		Image = TestImages::GrayImage(Gray);
		Word = TextFinderTests::fragmentOf(Letters);
		Word->Id = CTextWordFragmentPropertiesCalculator::calcFragmentId(Word.Ptr());
		const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
		    new CTextWordFragmentPropertiesCalculator(Image.Ptr()));
		calculator->CalcFragmentParameters(Word.Ptr(), true);
		Word->IsDark = true;
		if (!Word->AreBaseLinesFound) {
			// One letter has no base lines of its own: those of its rect.
			const LObj::CRect rect = Letters[0]->Region->GetBoundingRect();
			// A line is the triple a, b, c of a * x + b * y + c = 0, so {0, 1, -80} is the
			// horizontal y = 80. The supplementary line gets the same values.
			Word->UpperBaseLine = Word->UpperSupplBaseLine = {0, 1, -static_cast<double>(rect.top)};
			Word->LowerBaseLine = Word->LowerSupplBaseLine = {0, 1, -static_cast<double>(rect.bottom)};
			Word->AreBaseLinesFound = true;
		}
	}
};

// The acute angle of the line to the vertical, in degrees.
double fromVertical(const CTwoDimensionalLine& line)
{
	// The line {1, 0, 0} is x = 0, the vertical. The angle is acute, so equal leans to the left
	// and to the right give the same result and the direction is not checked.
	return std::acos(Cobalt::GeometryOld::GetAcuteAngleCosineBetweenLines(line, {1, 0, 0})) / Degree;
}

TEST(WordBoxesTests, ShortEdgesFollowTheLetterSlant)
{
	struct CCase
	{
		const char* Name;
		std::vector<double> Shears;
		double FirstAngle;
		double SecondAngle;
	};
	const CCase cases[] = {
	    {"upright letters", {0, 0, 0, 0, 0}, 0, 0},
	    {"letters sheared by 15 degrees", {15, 15, 15, 15, 15}, 15, 15},
	    {"one letter", {10}, 10, 10},
	};
	for (const CCase& testCase : cases) {
		const CWordScene scene(testCase.Shears);
		CTwoDimensionalLine first;
		CTwoDimensionalLine second;
		CAccess::ShortEdges(scene.Word.Ptr(), first, second);
		// The tolerance of 2 degrees leaves room for corners rounded to whole pixels: a lean of 15
		// degrees is drawn as 8 over 30, which is about 14.9.
		EXPECT_NEAR(fromVertical(first), testCase.FirstAngle, 2) << testCase.Name;
		EXPECT_NEAR(fromVertical(second), testCase.SecondAngle, 2) << testCase.Name;
		if (testCase.Shears.size() == 1) {
			EXPECT_NEAR(Cobalt::GeometryOld::GetAcuteAngleCosineBetweenLines(first, second), 1, 1e-12)
			    << "no tilt: parallel short edges";
		}
	}
	// Letters leaning more and more along the word, as in a photograph at an angle.
	const CWordScene perspective({-12, -6, 0, 6, 12});
	CTwoDimensionalLine first;
	CTwoDimensionalLine second;
	CAccess::ShortEdges(perspective.Word.Ptr(), first, second);
	// The outer letters lean 24 degrees apart. The edges are only required to differ clearly, not
	// to match those letters exactly.
	EXPECT_GT(std::acos(Cobalt::GeometryOld::GetAcuteAngleCosineBetweenLines(first, second)) / Degree, 8);
}

TEST(WordBoxesTests, QuadrangleKeepsEveryHullPointFiveUnitsInside)
{
	for (const std::vector<double>& shears :
	     {std::vector<double>{0, 0, 0, 0}, std::vector<double>{15, 15, 15},
	      std::vector<double>{-12, 0, 12}}) {
		CWordScene scene(shears);
		CTextOnNaturalScenesFinder finder;
		CAccess access(finder);
		access.BuildBox(scene.Word.Ptr());
		ASSERT_TRUE(scene.Word->IsBoundingBoxBuilt);
		const Cobalt::GeometryOld::CQuadrangle& box = scene.Word->BoundingQuadrangle;
		// The mean of the corners lies inside a convex quadrangle, so it shows below which side of
		// each edge is the inner one.
		CFPoint centre(0, 0);
		for (const CFPoint& corner : box) {
			centre = CFPoint(centre.x + corner.x / 4, centre.y + corner.y / 4);
		}
		// Corner 0 bottom-left and 1 top-left for a word read left to right.
		EXPECT_LT(box[0].x, box[3].x);
		// Image y grows downwards, so the bottom corner has the larger y.
		EXPECT_GT(box[0].y, box[1].y);
		double nearest = 1e9;
		for (int i = 0; i < 4; i++) {
			CTwoDimensionalLine edge = Cobalt::GeometryOld::GetLineThroughTwoPoints(box[i], box[(i + 1) % 4]);
			// The sign of a distance depends on the direction of the line. This factor makes
			// distances on the inner side positive, whichever way the corners run.
			const double inside = Cobalt::GeometryOld::GetSignedDistanceToLine(centre, edge) > 0 ? 1 : -1;
			for (const CPtr<CTextLetter>& letter : scene.Letters) {
				// Hull vertices are in doubled coordinates, hence the halving below: 61 there is
				// 30.5 in the image.
				for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
					nearest = std::min(nearest, inside * Cobalt::GeometryOld::GetSignedDistanceToLine(
					                                         CFPoint(vertex.x / 2.0, vertex.y / 2.0), edge));
				}
			}
		}
		// The minimum runs over all four edges and all letters, so the lower bound holds for each
		// edge, while the upper one needs just one edge to be tight.
		EXPECT_GE(nearest, 5 - 1e-9);
		EXPECT_LT(nearest, 5 + 1e-6) << "the margin is exactly 5 at the outermost point";
	}
	CPtr<CTextWordFragment> bare(new CTextWordFragment);
	// Set so that the absent base lines are the condition that fails, as the expected text
	// requires.
	bare->AreParametersCalculated = true;
	CTextOnNaturalScenesFinder finder;
	TestSupport::ExpectInternalError([&] { CAccess(finder).BuildBox(bare.Ptr()); }, "AreBaseLinesFound");
}

TEST(WordBoxesTests, SmallestProjectionIndex)
{
	struct CCase
	{
		std::vector<double> Values;
		double Tolerance;
		int Preferred;
		int Expected;
	};
	// In {5, 1, 1.5, 4} with tolerance 1, values up to 2 are as good as the smallest, that is
	// indexes 1 and 2. A preferred 2 is therefore kept, while 3, whose value is 4, gives way to
	// the minimum at 1.
	const CCase cases[] = {
	    {{5, 1, 1.5, 4}, 1.0, 3, 1},
	    {{5, 1, 1.5, 4}, 1.0, 2, 2},
	    {{5, 1, 1.5, 4}, 1.0, -1, 1},
	    // The first of equal minima; the plateau 0..3 holds the preferred index.
	    {{2, 1, 1, 2, 9}, 1.0, 0, 0},
	    {{2, 1, 1, 2, 9}, 1.0, 4, 1},
	    {{3, 3, 3}, 0, 2, 2},
	};
	for (const CCase& testCase : cases) {
		LObj::CArray<double> values;
		for (const double value : testCase.Values) {
			values.Add(value);
		}
		EXPECT_EQ(CAccess::SmallestIndex(values, testCase.Tolerance, testCase.Preferred), testCase.Expected);
	}
	TestSupport::ExpectInternalError([] { CAccess::SmallestIndex({}, 1, 0); }, "IsEmpty");
}

TEST(WordBoxesTests, BoxesOfTheWords)
{
	// Filling includes the border pixels, so corners 14 by 30 apart give letters of 15 by 31
	// pixels; this is where the area checked below comes from.
	const CWordScene scene({0, 0, 0});
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	// A vanishing point that holds the word: re-pointed to the copy with its box.
	CWordsAssignedToVanishingPoint point(Cobalt::GeometryOld::CHomogeneousPoint(1, 0, 0, false));
	// The vanishing point and the array must hold the same fragment pointer before BuildBoxes, or
	// the re-pointing checked below would have nothing to match.
	point.Words.Add(LObj::CPtr<const CTextWordFragment>(scene.Word.Ptr()));
	access.ReliableVanishingPoints().Add(point);
	CAccess::CFragments fragments = {LObj::CPtr<const CTextWordFragment>(scene.Word.Ptr())};
	access.BuildBoxes(fragments);
	ASSERT_NE(fragments[0].Ptr(), scene.Word.Ptr());
	EXPECT_FALSE(scene.Word->IsBoundingBoxBuilt) << "the fragment itself is not changed";
	EXPECT_TRUE(fragments[0]->IsBoundingBoxBuilt);
	EXPECT_EQ(access.ReliableVanishingPoints()[0].Words[0].Ptr(), fragments[0].Ptr());

	CAccess::CBoxes boxes;
	CAccess::CFragmentBoxes map;
	access.ExtractBoxes(fragments, boxes, map);
	ASSERT_EQ(boxes.Size(), 1);
	const CTextWordBoundingBox& box = *boxes[0];
	EXPECT_FALSE(box.IsInverted);
	// Looked up by the copy's pointer, the one that ExtractBoxes was given.
	EXPECT_EQ(map.Get(fragments[0].Ptr()), boxes[0].Ptr());
	EXPECT_EQ(box.MeanLetterHeight, scene.Word->MeanLetterHeight);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(box.Quadrangle[i], fragments[0]->BoundingQuadrangle[i]);
	}
	// The letters' hulls: the three rectangles.
	EXPECT_EQ(box.LettersRegion->GetArea(), 3 * 15 * 31);

	// Lines rebuilt from the quadrangle lie one unit inside its long edges.
	CTextWordBoundingBox rebuilt = box;
	// A rectangle of 50 by 10 with its long edges at y = 10 and y = 20, so one unit inwards puts
	// the lines at y = 11 and y = 19. Only the copy is changed; box keeps its own quadrangle for
	// the end-point checks.
	rebuilt.Quadrangle =
	    Cobalt::GeometryOld::CQuadrangle(CFPoint(10, 10), CFPoint(60, 10), CFPoint(60, 20), CFPoint(10, 20));
	CAccess::BaseLinesFromBox(&rebuilt);
	EXPECT_NEAR(Cobalt::GeometryOld::GetSignedDistanceToLine(CFPoint(30, 11), rebuilt.UpperBaseLine), 0,
	            1e-12);
	EXPECT_NEAR(Cobalt::GeometryOld::GetSignedDistanceToLine(CFPoint(30, 19), rebuilt.LowerBaseLine), 0,
	            1e-12);
	EXPECT_EQ(rebuilt.UpperSupplBaseLine.c, rebuilt.UpperBaseLine.c);

	// The end points of the middle line, of the box and of the fragment.
	const CTextOnNaturalScenesFinder::CWordBoxEndPoints ends = CAccess::EndPoints(&box);
	// The letters are upright, so the left short edge is nearly vertical and the middle line ends
	// at almost the same x as corner 0.
	EXPECT_NEAR(ends.Ends[0].x, box.Quadrangle[0].x, 1) << "the left end first";
	const CTextOnNaturalScenesFinder::CWordEndPoints fragmentEnds = CAccess::EndPoints(fragments[0].Ptr());
	// The word is level, so its ends lie as far apart in x as the frame rectangle is wide.
	EXPECT_NEAR(fragmentEnds.Ends[1].x - fragmentEnds.Ends[0].x,
	            fragments[0]->RectInFrame.right - fragments[0]->RectInFrame.left, 0.5);
}

TEST(WordBoxesTests, LetterInPolygonByAnyCorner)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	const Cobalt::GeometryOld::CPolygon polygon = {LObj::CPoint(50, 50), LObj::CPoint(100, 50),
	                                               LObj::CPoint(100, 100), LObj::CPoint(50, 100)};
	struct CCase
	{
		LObj::CRect Rect;
		bool Inside;
	};
	// Points on the left and top edges are outside, on the right and bottom ones inside.
	const CCase cases[] = {{{30, 30, 60, 60}, true},
	                       {{30, 30, 50, 50}, false},
	                       {{30, 30, 51, 51}, true},
	                       {{90, 90, 120, 120}, true},
	                       {{0, 0, 20, 20}, false}};
	// In the second case the corner (50, 50) only touches the polygon and is outside; one unit
	// further, (51, 51) is inside, and that one corner is enough for the letter. In the fourth
	// case it is the top-left corner, (90, 90).
	for (const CCase& testCase : cases) {
		const CPtr<CTextLetter> letter(new CTextLetter(TestImages::RectRegion(testCase.Rect).Ptr(), true));
		EXPECT_EQ(access.LetterInPolygon(letter.Ptr(), polygon), testCase.Inside);
	}
}

} // namespace
} // namespace Image
