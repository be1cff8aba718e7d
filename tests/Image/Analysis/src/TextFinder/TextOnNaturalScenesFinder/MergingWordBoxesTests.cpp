/*
 * Checks how the finder turns extra areas into word boxes and settles boxes that compete for one
 * place, calling its inner steps through CTextOnNaturalScenesFinderTestAccess. The boxes are
 * synthetic: boxOver makes one from a rectangle and a letter height, boxesOf gathers them into an
 * array. Merging has an order: WordsRegions fills the words' regions, MergeRegions unites them,
 * and MergeAdditional takes both and reports through a removed set and an added array.
 * MergeDarkAndLight edits its array in place instead, so its test compares with a copy.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <InternalErrors.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <vector>

namespace Image {
namespace {

using Cobalt::GeometryOld::CHomogeneousPoint;
using LObj::CPtr;
using CAccess = CTextOnNaturalScenesFinderTestAccess;

// The third coordinate is zero, so this is a point at infinity along x: the one where horizontal
// lines meet.
const CHomogeneousPoint Horizontal(1, 0, 0, false);

// A horizontal word box over the rect, its letters filling it.
CPtr<const CTextWordBoundingBox> boxOver(const LObj::CRect& rect, double letterHeight, bool inverted = false)
{
	CPtr<CTextWordBoundingBox> box(new CTextWordBoundingBox);
	box->Quadrangle =
	    Cobalt::GeometryOld::CQuadrangle(CFPoint(rect.left, rect.bottom), CFPoint(rect.left, rect.top),
	                                     CFPoint(rect.right, rect.top), CFPoint(rect.right, rect.bottom));
	// The line y = top. With y growing downwards, a point inside the word is on its positive side
	// and on the negative side of the lower line: for top 0 and bottom 20, y = 10 gives 10 and
	// -10.
	box->UpperBaseLine = box->UpperSupplBaseLine = {0, 1, -static_cast<double>(rect.top)};
	box->LowerBaseLine = box->LowerSupplBaseLine = {0, 1, -static_cast<double>(rect.bottom)};
	// Independent of the rect's height, so a test can give one shape different letter sizes.
	box->MeanLetterHeight = letterHeight;
	box->MeanLetterWidth = letterHeight * 0.7;
	box->IsInverted = inverted;
	// The letter pixel count is therefore the rect's area, 60 * 20 = 1200 for the usual word.
	box->LettersRegion = TestImages::RectRegion(rect);
	return box.Ptr();
}

CAccess::CBoxes boxesOf(std::initializer_list<CPtr<const CTextWordBoundingBox>> boxes)
{
	CAccess::CBoxes result;
	for (const CPtr<const CTextWordBoundingBox>& box : boxes) {
		result.Add(box);
	}
	return result;
}

TEST(MergingWordBoxesTests, TextHeights)
{
	struct CCase
	{
		std::vector<double> Heights;
		int Median;
		int Max;
		int CellSize;
	};
	// With an even count the upper of the two middle heights is expected, not their mean: 10, 14,
	// 20, 30 gives 20. Results are whole numbers, so 12.4 becomes 12.
	const CCase cases[] = {{{30, 10, 20, 14}, 20, 30, 8}, {{12.4}, 12, 12, 8}, {{29.6, 31}, 31, 31, 12}};
	for (const CCase& testCase : cases) {
		CAccess::CBoxes boxes;
		for (const double height : testCase.Heights) {
			// The rect is the same for all heights, so the differences can come from the letter
			// height alone.
			boxes.Add(boxOver({0, 0, 50, 20}, height));
		}
		int maxHeight = 0;
		EXPECT_EQ(CAccess::TextHeight(boxes, maxHeight), testCase.Median);
		EXPECT_EQ(maxHeight, testCase.Max);
		EXPECT_EQ(CAccess::StatisticsCellSize(testCase.Median), testCase.CellSize);
	}
	EXPECT_EQ(CAccess::StatisticsCellSize(30), 12);
	int maxHeight = 0;
	// An empty array has no median; an internal error is expected rather than a zero.
	TestSupport::ExpectInternalError([&] { CAccess::TextHeight({}, maxHeight); }, "IsEmpty");
}

TEST(MergingWordBoxesTests, AreasOfTheShapeOfText)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	// Pixels 61 along and 11 across: extents 60 and 10.
	const CPtr<IRegion> area = TestImages::RectRegion({100, 100, 161, 111});
	struct CCase
	{
		int TextHeight;
		int MaxHeight;
		bool Accepted;
	};
	// The area is 10 high. It is refused when the maximum is 6, and when the text height is 13,
	// but still accepted at a text height of 12.
	const CCase cases[] = {{10, 12, true}, {10, 6, false}, {13, 12, false}, {12, 12, true}};
	for (const CCase& testCase : cases) {
		CTextWordBoundingBox box;
		EXPECT_EQ(access.ShapeTest(area.Ptr(), Horizontal, testCase.TextHeight, testCase.MaxHeight, &box),
		          testCase.Accepted)
		    << testCase.TextHeight << ", " << testCase.MaxHeight;
		if (testCase.Accepted) {
			EXPECT_NEAR(box.MeanLetterHeight, 10, 1e-9);
			EXPECT_EQ(box.MeanLetterWidth, box.MeanLetterHeight);
			// The very same region object is expected, not an equal copy.
			EXPECT_EQ(box.LettersRegion.Ptr(), area.Ptr());
		}
	}
	// A square is no line of text; a sparse frame no area of letters.
	CTextWordBoundingBox box;
	// The heights are those of the first accepted case, so only the proportions can cause the
	// refusal.
	EXPECT_FALSE(access.ShapeTest(TestImages::RectRegion({0, 0, 11, 11}).Ptr(), Horizontal, 10, 12, &box));
	CPtr<IRegion> frame = TestImages::RectRegion({0, 0, 61, 11});
	// Leaves 61 * 11 - 57 * 7 = 272 of 671 pixels. The outer extents still match the accepted
	// area, so only the filling differs.
	frame->Subtract(TestImages::RectRegion({2, 2, 59, 9}).Ptr());
	EXPECT_FALSE(access.ShapeTest(frame.Ptr(), Horizontal, 10, 12, &box));
}

TEST(MergingWordBoxesTests, ConfirmedAreasJoinTheWords)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	const CAccess::CBoxes words = boxesOf({boxOver({0, 0, 60, 20}, 16), boxOver({80, 0, 140, 20}, 16, true)});
	CAccess::CBoxRegions regions;
	// Must come before MergeRegions, which reads the regions filled here.
	CAccess::WordsRegions(words, regions);
	const CPtr<IRegion> all = CAccess::MergeRegions(words, regions);

	// Far from every word: a word of its own.
	CAccess::CBoxSet removed;
	CAccess::CBoxes added;
	const CAccess::CBoxes lone = boxesOf({boxOver({0, 100, 60, 112}, 12)});
	access.MergeAdditional(words, lone, regions, all.Ptr(), Horizontal, removed, added);
	ASSERT_EQ(added.Size(), 1);
	EXPECT_EQ(added[0], lone[0]);
	EXPECT_EQ(removed.Size(), 0);

	// An area along both words, taller than each: one merged box replaces them.
	const CAccess::CBoxes across = boxesOf({boxOver({-10, -2, 150, 22}, 24)});
	// Emptied so that the size checked below counts this call's boxes; removed was just seen to be
	// empty.
	added.DeleteAll();
	access.MergeAdditional(words, across, regions, all.Ptr(), Horizontal, removed, added);
	ASSERT_EQ(added.Size(), 1);
	EXPECT_TRUE(removed.Has(words[0].Ptr()));
	EXPECT_TRUE(removed.Has(words[1].Ptr()));
	const CTextWordBoundingBox& merged = *added[0];
	EXPECT_FALSE(merged.IsInverted) << "the first word's polarity";
	// The letter height comes from the words, 16, not from the area, 24. The widening below
	// follows it: 0.2 * 11.2 = 2.24, so the box runs from -12.24 to 152.24.
	EXPECT_EQ(merged.MeanLetterHeight, 16);
	const CFRect bounds = Cobalt::GeometryOld::GetSurroundingFRect(merged.Quadrangle);
	// The union widened by 0.2 letter widths at each end.
	EXPECT_NEAR(bounds.left, -10 - 0.2 * 16 * 0.7, 1e-6);
	EXPECT_NEAR(bounds.right, 150 + 0.2 * 16 * 0.7, 1e-6);
	EXPECT_NEAR(bounds.top, -2, 1e-6);
	EXPECT_NEAR(bounds.bottom, 22, 1e-6);
	// The area covers both words and the gap between them, so the union is the area itself, 3840
	// pixels.
	EXPECT_EQ(merged.LettersRegion->GetArea(), 160 * 24);
	// Lines from the corners, one unit inside the long edges.
	EXPECT_NEAR(Cobalt::GeometryOld::GetSignedDistanceToLine(CFPoint(50, -1), merged.UpperBaseLine), 0, 1e-9);
	EXPECT_NEAR(Cobalt::GeometryOld::GetSignedDistanceToLine(CFPoint(50, 21), merged.LowerBaseLine), 0, 1e-9);

	// Inside a word, of a much smaller height: added beside it, merged with nothing.
	const CAccess::CBoxes inside = boxesOf({boxOver({10, 4, 50, 12}, 8)});
	added.DeleteAll();
	// Still holds both words from the previous call, which would spoil the check for zero.
	removed.DeleteAll();
	access.MergeAdditional(words, inside, regions, all.Ptr(), Horizontal, removed, added);
	ASSERT_EQ(added.Size(), 1);
	EXPECT_EQ(removed.Size(), 0);
}

TEST(MergingWordBoxesTests, DarkAndLightWordsInOnePlace)
{
	struct CCase
	{
		const char* Name;
		LObj::CRect Light;
		std::vector<bool> Kept;
	};
	// The dark word has 1200 letter pixels. The light ones have 1200, 1100 and 1200, so a tie goes
	// to the light word and otherwise the larger count wins; without overlap both stay.
	const CCase cases[] = {
	    {"equal letter areas: the dark word goes", {5, 0, 65, 20}, {false, true}},
	    {"the light word has fewer letter pixels", {5, 0, 60, 20}, {true, false}},
	    {"apart", {200, 0, 260, 20}, {true, true}},
	};
	for (const CCase& testCase : cases) {
		CAccess::CBoxes boxes = boxesOf({boxOver({0, 0, 60, 20}, 16), boxOver(testCase.Light, 16, true)});
		const CAccess::CBoxes before = boxes;
		CAccess::MergeDarkAndLight(boxes);
		std::vector<bool> kept;
		for (const CPtr<const CTextWordBoundingBox>& box : before) {
			// Follows the order of the copy: the dark word first, then the light one, as in Kept.
			kept.push_back(boxes.Has(box));
		}
		EXPECT_EQ(kept, testCase.Kept) << testCase.Name;
	}
}

TEST(MergingWordBoxesTests, DarkAreasNeedPointsWithWords)
{
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	CPtr<CTextOnNaturalScenesFinderParams> params(new CTextOnNaturalScenesFinderParams);
	// The size is width by height, while the matrix below takes rows first: 100 rows of 200
	// pixels.
	access.Begin(params.Ptr(), {200, 100});
	const CPtr<IImage> gray = TestImages::GrayImage(cv::Mat(100, 200, CV_8U, cv::Scalar(128)));
	CAccess::CBoxes boxes = boxesOf({boxOver({0, 0, 60, 20}, 16)});
	const CAccess::CBoxes before = boxes;
	CAccess::CFragmentBoxes fragmentBoxes;
	access.AddDarkAreas(gray.Ptr(), boxes, fragmentBoxes);
	EXPECT_EQ(boxes, before) << "no reliable points";
	// Built from a point alone, with no words assigned. It stays in the finder for the last call
	// too, where the array of boxes is empty.
	access.ReliableVanishingPoints().Add(CWordsAssignedToVanishingPoint(Horizontal));
	access.AddDarkAreas(gray.Ptr(), boxes, fragmentBoxes);
	EXPECT_EQ(boxes, before) << "a point without words";
	CAccess::CBoxes none;
	access.AddDarkAreas(gray.Ptr(), none, fragmentBoxes);
	EXPECT_TRUE(none.IsEmpty());
}

} // namespace
} // namespace Image
