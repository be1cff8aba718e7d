/*
 * Checks how the text-objects manager turns detected boxes into a vertical and a horizontal list
 * of quadrangles. Its constructor does the whole work: it drops thin and squat boxes, cuts long
 * ones into overlapping pieces, grows them across the text, splits them by the direction of their
 * central line and sorts them. The helpers build objects from rectangles, run the constructor and
 * turn the lists back into whole-pixel rectangles to compare. Growth is also tested alone, through
 * an access class that fills the horizontal list directly.
 */
#include <OrientationDetector.TextObjectsManager.h>

#include <DetectedCRAFTTextObject.h>
#include <Quadrangle.h>

#include "TextBoxObjects.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using Cobalt::Geometry::CFixedPolygon;
using Image::CQuadrangles;
using Image::CTextObjectsManager;
using LObj::CPoint;
using LObj::CPtr;
using LObj::CRect;
using TestSupport::ExpectInternalError;

namespace Image {

// Runs the growth step on quadrangles put straight into the list, past the filter, so that a box
// only 3 pixels thick can be tested too.
class CTextObjectsManagerTestAccess
{
public:
	static CQuadrangles InflatedHorizontally(const CQuadrangles& list)
	{
		// The image is only there because the constructor refuses a null one; its size has no
		// relation to the boxes.
		const CPtr<IImage> image = TestImages::GrayImage(8, 8, [](int, int) { return 255; });
		CTextObjectsManager manager(CreateDetectedObjects().Ptr(), image.Ptr());
		manager.horizontal = list;
		manager.inflateObjects();
		return manager.horizontal;
	}
};

} // namespace Image

namespace {

using OrientationTest::box;
using OrientationTest::CTextBox;
using OrientationTest::objectsOf;

std::vector<CRect> rectsOf(const CQuadrangles& list)
{
	std::vector<CRect> rects;
	for (const CFixedPolygon<4>& quadrangle : list) {
		// One past the greatest corner, as a box's own rectangle.
		const CRect bounds = quadrangle.GetRect();
		// A box made from (0, 0, 30, 10) has the bounds (0, 0, 31, 11); taking one off gives back
		// the numbers the test was written with.
		rects.emplace_back(bounds.left, bounds.top, bounds.right - 1, bounds.bottom - 1);
	}
	return rects;
}

struct CLists
{
	std::vector<CRect> Vertical;
	std::vector<CRect> Horizontal;
};

CLists managed(const std::vector<CTextBox>& boxes)
{
	const CPtr<Image::IImage> image = TestImages::GrayImage(16, 16, [](int, int) { return 255; });
	// The lists are complete once the constructor returns. The image is far smaller than many of
	// the boxes, so the expected rectangles also show that nothing is clipped to it.
	const CTextObjectsManager manager(objectsOf(boxes).Ptr(), image.Ptr());
	return {rectsOf(manager.VerticalObjects()), rectsOf(manager.HorizontalObjects())};
}

// Horizontal boxes as the manager grows them: m = round(0.15 x height) more above and below.
CRect grown(const CRect& rect)
{
	// lround takes halves away from zero, so a height of 10 gives 1.5 and a margin of 2.
	const int margin = static_cast<int>(std::lround(0.15 * rect.Height()));
	return CRect(rect.left, rect.top - margin, rect.right, rect.bottom + margin);
}

} // namespace

TEST(TextObjectsManagerTests, FilterSplitGrowAndSplitByDirection)
{
	struct CCase
	{
		std::string Name;
		std::vector<CTextBox> Boxes;
		CLists Expected;
	};
	// A 300 x 10 line cut with target 5: pieces of 50 every 45 from 0.1, the last from 270.1 to 299.9.
	std::vector<CRect> pieces;
	for (int k = 0; k < 6; k++) {
		pieces.push_back(grown(CRect(45 * k, 100, 45 * k + 50, 110)));
	}
	// The seventh start, 6 x 45 = 270, has only 30 pixels left before the end of the line, hence
	// the short last piece.
	pieces.push_back(grown(CRect(270, 100, 300, 110)));
	// The two short boxes are kept whole, and their presence lowers the cut from ten thicknesses,
	// as for a line alone, to five.
	std::vector<CRect> withShortOnes = {grown(CRect(0, 0, 30, 10)), grown(CRect(0, 20, 50, 30))};
	withShortOnes.insert(withShortOnes.end(), pieces.begin(), pieces.end());
	// Elongation 2 is dropped and 3 is kept; 15 stays whole and 15.01 is cut. In the last row the
	// box without a central line goes to the horizontal list though it stands upright, so it grows
	// above and below by 0.15 x 40 = 6, while the vertical one grows left and right by 2.
	const std::vector<CCase> cases = {
	    {"no objects", {}, {}},
	    // Elongation 2.5, but a side of 4 is too thin.
	    {"10 x 4", {{CRect(0, 0, 10, 4)}}, {}},
	    {"elongation 2", {{CRect(0, 0, 20, 10)}}, {}},
	    {"elongation 15", {{CRect(0, 0, 150, 10)}}, {{}, {grown(CRect(0, 0, 150, 10))}}},
	    // 15.01 with target 10: pieces of 1000 every 900, the last from 900.1 to 1500.9.
	    {"elongation 15.01",
	     {{CRect(0, 0, 1501, 100)}},
	     {{}, {grown(CRect(0, 0, 1000, 100)), grown(CRect(900, 0, 1501, 100))}}},
	    {"elongations 3, 5 and a long line",
	     {{CRect(0, 0, 30, 10)}, {CRect(0, 20, 50, 30)}, {CRect(0, 100, 300, 110)}},
	     {{}, withShortOnes}},
	    // Vertical boxes grow along their upper and lower sides.
	    {"vertical, horizontal and unknown",
	     {{CRect(0, 0, 10, 40), true}, {CRect(20, 0, 30, 40), std::nullopt}, {CRect(40, 0, 80, 10), false}},
	     {{CRect(-2, 0, 12, 40)}, {CRect(20, -6, 30, 46), grown(CRect(40, 0, 80, 10))}}},
	};
	for (const CCase& test : cases) {
		const CLists lists = managed(test.Boxes);
		EXPECT_EQ(lists.Vertical, test.Expected.Vertical) << test.Name;
		std::vector<CRect> horizontal = lists.Horizontal;
		std::vector<CRect> expected = test.Expected.Horizontal;
		// The order is the sort's, checked on its own below.
		const auto byPosition = [](const CRect& a, const CRect& b) {
			return std::tie(a.top, a.left, a.right) < std::tie(b.top, b.left, b.right);
		};
		// Expectations are written in reading order, which is not the manager's, so both sides are
		// brought into one order first.
		std::sort(horizontal.begin(), horizontal.end(), byPosition);
		std::sort(expected.begin(), expected.end(), byPosition);
		EXPECT_EQ(horizontal, expected) << test.Name;
	}
}

TEST(TextObjectsManagerTests, OnlyLongBoxesAreCutTenThicknessesLong)
{
	// 400 x 10 alone: pieces of 100 every 90, five of them.
	const CLists lists = managed({{CRect(0, 0, 400, 10)}});
	// Stops the test here on a wrong count, because front() and back() below need a list that is
	// not empty.
	ASSERT_EQ(lists.Horizontal.size(), 5u);
	std::vector<CRect> sorted = lists.Horizontal;
	std::sort(sorted.begin(), sorted.end(), [](const CRect& a, const CRect& b) { return a.left < b.left; });
	EXPECT_EQ(sorted.front(), grown(CRect(0, 0, 100, 10)));
	// The fifth piece starts at 4 x 90 = 360 and ends with the line, 40 pixels long instead of
	// 100.
	EXPECT_EQ(sorted.back(), grown(CRect(360, 0, 400, 10)));
}

TEST(TextObjectsManagerTests, CrossSidesGrowByAFifteenthRoundedToWholePixels)
{
	struct CCase
	{
		CRect Box;
		CRect Grown;
	};
	// 0.15 x 20 = 3; 0.15 x 3 = 0.45 gives nothing; 0.15 x 10 = 1.5 gives 2.
	for (const CCase& test :
	     {CCase{CRect(0, 0, 100, 20), CRect(0, -3, 100, 23)}, CCase{CRect(0, 0, 30, 3), CRect(0, 0, 30, 3)},
	      CCase{CRect(5, 5, 105, 15), CRect(5, 3, 105, 17)}}) {
		// Only top and bottom may move; the ends of the line, left and right, stay where they
		// were.
		EXPECT_EQ(rectsOf(Image::CTextObjectsManagerTestAccess::InflatedHorizontally({box(test.Box)})),
		          std::vector<CRect>{test.Grown})
		    << test.Box.Height();
	}
}

TEST(TextObjectsManagerTests, LongLargeBoxesNearTheCentreComeFirst)
{
	// The short line lies at the centre of all boxes, (50, 155); of the equal lines the nearer comes
	// first.
	const CLists lists = managed({{CRect(0, 0, 100, 10)},
	                              {CRect(0, 220, 100, 230)},
	                              {CRect(0, 100, 100, 110)},
	                              {CRect(0, 300, 100, 310)},
	                              {CRect(20, 150, 80, 160)}});
	ASSERT_EQ(lists.Horizontal.size(), 5u);
	EXPECT_EQ(lists.Horizontal[0], grown(CRect(20, 150, 80, 160)));
	EXPECT_EQ(lists.Horizontal[1], grown(CRect(0, 100, 100, 110)));
	// The middles of the long lines lie 50, 70, 150 and 150 pixels from the centre. The last two
	// tie, so their order is left unchecked.
	EXPECT_EQ(lists.Horizontal[2], grown(CRect(0, 220, 100, 230)));
}

TEST(TextObjectsManagerTests, NullImageOrList)
{
	const CPtr<Image::IImage> image = TestImages::GrayImage(8, 8, [](int, int) { return 255; });
	// One argument is null and the other valid in each call, so the expected text tells which
	// check has fired.
	ExpectInternalError([&] { CTextObjectsManager(nullptr, image.Ptr()); }, "objects != nullptr");
	ExpectInternalError([&] { CTextObjectsManager(Image::CreateDetectedObjects().Ptr(), nullptr); },
	                    "image != nullptr");
}
