/*
 * Checks how the finder carries classified components from one frame to the next, and how it
 * measures contrast in a grid of cells to find areas resembling known words. CAccess wraps a
 * finder and opens its inner steps; Begin is called on it before classification, statistics or
 * area search. In the cache tests, components placed in a grid are compared with new candidates,
 * and the classifier answers for those without a match. In the statistics tests, histograms give
 * each cell a spread, the words give a reference, and cells close to it form areas.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using CAccess = CTextOnNaturalScenesFinderTestAccess;
using CComponent = CFrameLowLevelObjects::CClassifiedConnectedComponent;

CPtr<ICoordinatesConverter> shiftBy(const LObj::CSize& size, const LObj::CPoint& shift)
{
	const CPtr<ICoordinatesConvertersCreator> creator = LObj::CheckedCast<ICoordinatesConvertersCreator>(
	    LObj::DoCreateObject(L"Image.CoordinatesConvertersCreator", LObj::GetCurrentModuleHandle()));
	return creator->CreateShiftConverter(size, size, shift);
}

CComponent componentAt(const LObj::CRect& rect, int area, bool isText = true, int age = 0)
{
	CComponent component;
	component.Description.Rect = rect;
	component.Description.Area = area;
	component.IsText = isText;
	component.Age = age;
	return component;
}

// Members are initialised in the order declared: Access takes Finder, so Finder has to stand above
// it. With no shift passed, the converter links two equal frames and moves nothing.
struct CCacheFixture
{
	CPtr<CTextOnNaturalScenesFinderParams> Params{new CTextOnNaturalScenesFinderParams};
	CTextOnNaturalScenesFinder Finder;
	CAccess Access{Finder};
	CPtr<CFrameLowLevelObjects> Previous{new CFrameLowLevelObjects({100, 100})};
	CPtr<ICoordinatesConverter> Converter;

	explicit CCacheFixture(const LObj::CPoint& shift = {0, 0}) : Converter(shiftBy({100, 100}, shift))
	{
		Access.Begin(Params.Ptr(), {100, 100});
		Access.SetPreviousFrame(Previous.Ptr(), Converter.Ptr());
	}
};

TEST(FrameCacheTests, CellsAndMatches)
{
	CCacheFixture fixture;
	// Five columns of 20 pixels in a frame 100 wide.
	struct CPlacement
	{
		LObj::CRect Rect;
		std::vector<int> Keys;
	};
	// A key is row * 5 + column, and right and bottom edges are exclusive: a rect ending at 20
	// stays in cell 0, one ending at 21 also touches column 1. The rect from (25, 45) lies in
	// column 1 and row 2, key 2 * 5 + 1 = 11. A rect of zero width enters no cell.
	const CPlacement placements[] = {
	    {{0, 0, 20, 20}, {0}}, {{0, 0, 21, 20}, {0, 1}}, {{25, 45, 30, 50}, {11}}, {{30, 30, 30, 40}, {}}};
	for (const CPlacement& placement : placements) {
		CAccess::CComponentsGrid grid;
		// Cell 99 is made beforehand and is in none of the expected lists, so placing has to empty
		// the grid of older cells.
		grid.GetOrCreate(99);
		fixture.Access.PlaceInGrid({componentAt(placement.Rect, 10)}, grid);
		std::vector<int> keys;
		for (const int key : {0, 1, 5, 11, 99}) {
			if (grid.Has(key)) {
				keys.push_back(key);
			}
		}
		EXPECT_EQ(keys, placement.Keys);
	}

	struct CMatch
	{
		const char* Name;
		LObj::CRect Cached;
		int CachedArea;
		LObj::CRect Candidate;
		int CandidateArea;
		bool Matches;
	};
	// The limits are inclusive. Sides may differ by a factor of 1.25 (51 / 40 = 1.275 fails) and
	// areas by 1.2. The common part has to reach half: a cached box starting at 20 shares 20 of 40
	// columns, one starting at 21 shares 19.
	const CMatch matches[] = {
	    {"width 50 against 40", {0, 0, 50, 40}, 1000, {0, 0, 40, 40}, 1000, true},
	    {"width 51 against 40", {0, 0, 51, 40}, 1000, {0, 0, 40, 40}, 1000, false},
	    {"height 51 against 40", {0, 0, 40, 51}, 1000, {0, 0, 40, 40}, 1000, false},
	    {"area 120 against 100", {0, 0, 40, 40}, 100, {0, 0, 40, 40}, 120, true},
	    {"area 121 against 100", {0, 0, 40, 40}, 100, {0, 0, 40, 40}, 121, false},
	    {"overlapping by half", {20, 0, 60, 40}, 1000, {0, 0, 40, 40}, 1000, true},
	    {"overlapping by less than half", {21, 0, 61, 40}, 1000, {0, 0, 40, 40}, 1000, false},
	};
	for (const CMatch& match : matches) {
		EXPECT_EQ(fixture.Access.Match(componentAt(match.Candidate, match.CandidateArea).Description,
		                               componentAt(match.Cached, match.CachedArea).Description),
		          match.Matches)
		    << match.Name;
	}
}

TEST(FrameCacheTests, ComponentsFoundAgainKeepTheirClassAndAge)
{
	// The previous frame's squares moved by (5, 3) in the new one.
	CCacheFixture fixture({5, 3});
	// The model answers "not text" whatever it is shown, so a candidate that ends as LC_Text must
	// have taken its class from the cache.
	CPtr<CFixedAnswerModel> model(new CFixedAnswerModel);
	model->Answer = 1;
	CPtr<CClassifierWrapper> wrapper(new CClassifierWrapper(model.Ptr(), {1050}, 3, L"never text"));
	fixture.Access.SetClassifiers(wrapper.Ptr(), nullptr);
	const CAccess::CComponents cached = {componentAt({10, 10, 30, 30}, 400, true, 3),
	                                     componentAt({50, 10, 70, 30}, 400, true, 4),
	                                     componentAt({10, 50, 30, 70}, 400, false, 0)};
	fixture.Access.PlaceInGrid(cached, fixture.Access.DarkGrid());
	cv::Mat gray(100, 100, CV_8U, cv::Scalar(255));
	CAccess::CCandidates candidates;
	for (const LObj::CRect& rect : {LObj::CRect(15, 13, 35, 33), LObj::CRect(55, 13, 75, 33),
	                                LObj::CRect(15, 53, 35, 73), LObj::CRect(40, 75, 60, 95)}) {
		TestImages::FillRect(gray, rect, cv::Scalar(0));
		candidates.Add(CPtr<CTextLetter>(new CTextLetter(TestImages::RectRegion(rect).Ptr(), true)));
	}
	CAccess::CComponents components;
	fixture.Access.Classify(candidates, fixture.Access.DarkGrid(), TestImages::GrayImage(gray).Ptr(),
	                        {0, 0, 100, 100}, components);
	const int classes[] = {LC_Text, LC_Text, LC_NotText, LC_NotText};
	// Source 1 marks a class reused from the cache, 2 one from the classifier. The third candidate
	// shows that a cached refusal is reused as well.
	const int sources[] = {1, 1, 1, 2};
	for (int i = 0; i < candidates.Size(); i++) {
		EXPECT_EQ(candidates[i]->Class, classes[i]) << i;
		EXPECT_EQ(candidates[i]->ClassificationSource, sources[i]) << i;
	}
	// Age 3 goes on as 4, age 4 is not passed on; the new one starts at 0.
	ASSERT_EQ(components.Size(), 3);
	// The second candidate is missing from this list although it got its class from the cache, so
	// index 1 is the third candidate (age 0 raised to 1) and index 2 the fourth. The stored rect
	// is the new position, not the cached one.
	EXPECT_EQ(components[0].Age, 4);
	EXPECT_EQ(components[0].Description.Rect, LObj::CRect(15, 13, 35, 33));
	EXPECT_TRUE(components[0].IsText);
	EXPECT_EQ(components[1].Age, 1);
	EXPECT_FALSE(components[1].IsText);
	EXPECT_EQ(components[2].Age, 0);

	// Taken before the components are set, the copy stays empty as long as it shares no list with
	// the original.
	const CPtr<CFrameLowLevelObjects> copy = fixture.Previous->Duplicate();
	fixture.Previous->SetDarkComponents(cached);
	EXPECT_TRUE(copy->GetDarkComponents().IsEmpty());
	EXPECT_EQ(fixture.Previous->Duplicate()->GetDarkComponents().Size(), 3);
	CTextOnNaturalScenesFinder fresh;
	TestSupport::ExpectInternalError([&] { fresh.GetLowLevelObjects(); }, "CurrentFrameObjects");
}

TEST(GridStatisticsTests, SpreadsAndTheirReference)
{
	CAccess::CHistogram histogram;
	histogram[7] = 100;
	CGridCellStatistics cell;
	CAccess::SpreadOf(histogram, cell);
	EXPECT_EQ(cell.GrayLevelsSpread, 0);
	histogram[7] = 0;
	histogram[0] = 50;
	histogram[255] = 50;
	CAccess::SpreadOf(histogram, cell);
	EXPECT_EQ(cell.GrayLevelsSpread, 255);
	// The 5 % quantiles: 5 of 100 pixels at 10, 90 at 100, 5 at 200.
	histogram = CAccess::CHistogram();
	histogram[10] = 5;
	histogram[100] = 90;
	histogram[200] = 5;
	CAccess::SpreadOf(histogram, cell);
	EXPECT_EQ(cell.GrayLevelsSpread, 190);
	// Four pixels are fewer than 5 % of 100, so both quantiles move inwards to level 100.
	histogram[10] = 4;
	histogram[200] = 4;
	histogram[100] = 92;
	CAccess::SpreadOf(histogram, cell);
	EXPECT_EQ(cell.GrayLevelsSpread, 0);
	// Without pixels the cell stays at -1, which tells it apart from a flat cell with spread 0.
	CGridCellStatistics untouched;
	CAccess::SpreadOf(CAccess::CHistogram(), untouched);
	EXPECT_EQ(untouched.GrayLevelsSpread, -1);

	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	// Both expected values are the largest spread in the list; the means would be 5 and 3. An
	// empty list has no result and raises an internal error.
	EXPECT_EQ(access.Average({{5}, {1}, {9}}), 9);
	EXPECT_EQ(access.Average({{4}, {2}}), 4);
	TestSupport::ExpectInternalError([&] { access.Average({}); }, "IsEmpty");

	CImageStatisticsInGrid grid;
	TestSupport::ExpectInternalError([&] { grid.Initilize({100, 100}, 1); }, "cellSize >= 2");
	// The counts fit a step of half the cell size, 10 pixels: 101 / 10 rounded up gives 11
	// columns, 60 / 10 gives 6 rows. The last cell is therefore (10, 5).
	grid.Initilize({101, 60}, 20);
	EXPECT_EQ(grid.GetGridWidth(), 11);
	EXPECT_EQ(grid.GetGridHeight(), 6);
	EXPECT_EQ(grid.CellStatistics(10, 5).GrayLevelsSpread, -1);
	EXPECT_EQ(grid.TextStatistics().GrayLevelsSpread, -1);
	TestSupport::ExpectInternalError([&] { grid.CellStatistics(11, 0); }, "column < GridWidth");
}

TEST(GridStatisticsTests, CellsOnWordsAndTheAreasLikeThem)
{
	// A ramp of contrast: cells of black and white stripes on the left, flat gray on the right.
	cv::Mat gray(100, 200, CV_8U, cv::Scalar(128));
	for (int x = 0; x < 100; x += 4) {
		gray(cv::Rect(x, 0, 2, 100)).setTo(0);
		gray(cv::Rect(x + 2, 0, 2, 100)).setTo(255);
	}
	const CPtr<IImage> image = TestImages::GrayImage(gray);
	CPtr<CTextOnNaturalScenesFinderParams> params(new CTextOnNaturalScenesFinderParams);
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	access.Begin(params.Ptr(), {200, 100});
	// The words lie wholly on the stripes, where black and white each fill half the pixels. That
	// makes the reference 255, and the flat half is unlike it.
	const CPtr<IRegion> words = TestImages::RectRegion({10, 10, 30, 30});
	CImageStatisticsInGrid grid;
	grid.Initilize({200, 100}, 20);
	access.Statistics(image.Ptr(), words.Ptr(), nullptr, grid);
	EXPECT_EQ(grid.CellStatistics(0, 0).GrayLevelsSpread, 255);
	EXPECT_EQ(grid.CellStatistics(15, 5).GrayLevelsSpread, 0);
	EXPECT_EQ(grid.TextStatistics().GrayLevelsSpread, 255);
	LObj::CArray<LObj::CPtr<IRegion>> areas;
	access.Areas(grid, areas);
	ASSERT_EQ(areas.Size(), 1);
	const LObj::CRect bounds = areas[0]->GetBoundingRect();
	EXPECT_EQ(bounds.left, 0);
	EXPECT_EQ(bounds.top, 0);
	EXPECT_EQ(bounds.bottom, 100);
	EXPECT_GT(bounds.right, 80);
	EXPECT_LT(bounds.right, 120);

	// Words outside the clip region: no reference and no areas.
	params->SetClipRegion(TestImages::RectRegion({120, 0, 200, 100}).Ptr());
	CImageStatisticsInGrid clipped;
	clipped.Initilize({200, 100}, 20);
	access.Statistics(image.Ptr(), words.Ptr(), nullptr, clipped);
	EXPECT_EQ(clipped.CellStatistics(0, 0).GrayLevelsSpread, -1);
	EXPECT_EQ(clipped.TextStatistics().GrayLevelsSpread, -1);
	areas.DeleteAll();
	access.Areas(clipped, areas);
	EXPECT_TRUE(areas.IsEmpty());
}

TEST(GridStatisticsTests, HighLowAndNeither)
{
	// Reference 50: 40 and more is high, below 35 low, 35 to 39 neither. A block of 5 x 5 cells in a
	// ring of cells of another spread, on a ground of low cells.
	struct CCase
	{
		int Block;
		int Ring;
		int Areas;
	};
	// The limits are 0.8 x 50 = 40 and 0.7 x 50 = 35. A block of 39 leaves the grid without a high
	// cell; a ring of 34 is low, one of 35 or 39 neither. In the last case the high cells form a
	// ring one cell wide around a low block, which gives no area.
	const CCase cases[] = {{40, 34, 1}, {39, 34, 0}, {40, 35, 1}, {40, 39, 1}, {34, 40, 0}};
	CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	CPtr<CTextOnNaturalScenesFinderParams> params(new CTextOnNaturalScenesFinderParams);
	access.Begin(params.Ptr(), {200, 200});
	int64_t cutByTheRing = 0;
	for (const CCase& testCase : cases) {
		CImageStatisticsInGrid grid;
		grid.Initilize({200, 200}, 20);
		grid.TextStatistics().GrayLevelsSpread = 50;
		for (int v = 0; v < grid.GetGridHeight(); v++) {
			for (int u = 0; u < grid.GetGridWidth(); u++) {
				const int distance = std::max(std::abs(u - 10), std::abs(v - 10));
				grid.CellStatistics(u, v).GrayLevelsSpread = distance <= 2   ? testCase.Block
				                                             : distance == 3 ? testCase.Ring
				                                                             : 0;
			}
		}
		LObj::CArray<LObj::CPtr<IRegion>> areas;
		access.Areas(grid, areas);
		ASSERT_EQ(areas.Size(), testCase.Areas) << testCase.Block << " in " << testCase.Ring;
		// The case with the low ring has to come first in the table: it sets the area the later
		// ones are compared with. After them, cutByTheRing would still be 0 and the comparison
		// would prove nothing.
		if (testCase.Areas == 1 && testCase.Ring == 34) {
			cutByTheRing = areas[0]->GetArea();
		} else if (testCase.Areas == 1) {
			EXPECT_GT(areas[0]->GetArea(), cutByTheRing) << "a ring of neither cuts nothing away";
		}
	}
}

} // namespace
} // namespace Image
