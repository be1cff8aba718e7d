/*
 * Checks the way from a gray image to classified letter candidates: extremal regions are
 * extracted, clipped and limited to a central rectangle, then classified, and leftovers of a
 * fitting size are marked as possibly text. Two further helpers compare regions found at different
 * scales and merge text regions. Each step is called on its own through CAccess, on a finder that
 * CFinderFixture has started with Begin and given classifiers. Their answers are fixed by the
 * test, so a result depends on the finder's rules and not on a trained model.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using CAccess = CTextOnNaturalScenesFinderTestAccess;

// A finder with its parameters and rule classifiers, ready for an image of the size.
struct CFinderFixture
{
	CPtr<CTextOnNaturalScenesFinderParams> Params{new CTextOnNaturalScenesFinderParams};
	CTextOnNaturalScenesFinder Finder;
	CAccess Access{Finder};
	// Wrapper is built from Model, so Model has to be declared first. A test may change
	// Model->Answer at any time, and later classifications follow it.
	CPtr<CFixedAnswerModel> Model{new CFixedAnswerModel};
	CPtr<CClassifierWrapper> Wrapper{
	    new CClassifierWrapper(Model.Ptr(), {1050, 1053, 1070, 1071, 1072}, 3, L"rule")};
	CPtr<CFixedScoreClassifier> Old{new CFixedScoreClassifier};

	explicit CFinderFixture(const LObj::CSize& size)
	{
		Access.Begin(Params.Ptr(), size);
		Access.SetClassifiers(Wrapper.Ptr(), Old.Ptr());
	}
};

CPtr<CTextLetter> candidateOf(const LObj::CRect& rect, int letterClass = LC_NotText)
{
	CPtr<CTextLetter> letter(new CTextLetter(TestImages::RectRegion(rect).Ptr(), true));
	letter->Class = letterClass;
	return letter;
}

TEST(LetterCandidatesTests, ClassificationRules)
{
	struct CCase
	{
		const char* Name;
		cv::Size Size;
		int Ink;
		int Answer;
		bool UseOld;
		double Score;
		int ClassBefore;
		int ExpectedClass;
		int ExpectedVerdict;
		int ExpectedSource;
	};
	// Model answers 0, 1 and 2 become verdicts 2, 1 and 3; verdict and source 0 mean that no
	// classifier was asked. The paper is 255, so ink 230 gives contrast 25 and ink 231 gives 24.
	// Too little contrast changes the class but leaves the verdict at 2. A candidate that was
	// possibly text before does not fall back to not text. In the rows with the old classifier the
	// model's answer contradicts the score, which shows that the score decides.
	const CCase cases[] = {
	    {"201 wide: never classified", {201, 20}, 0, 0, false, 0, LC_NotText, LC_NotText, 0, 0},
	    {"9 x 9: never classified", {9, 9}, 0, 0, false, 0, LC_NotText, LC_NotText, 0, 0},
	    {"9 x 10: classified", {9, 10}, 0, 0, false, 0, LC_NotText, LC_Text, 2, 2},
	    {"answer 0: text", {20, 20}, 0, 0, false, 0, LC_NotText, LC_Text, 2, 2},
	    {"answer 1: not text", {20, 20}, 0, 1, false, 0, LC_NotText, LC_NotText, 1, 2},
	    {"answer 2: possibly text", {20, 20}, 0, 2, false, 0, LC_NotText, LC_PossiblyText, 3, 2},
	    {"contrast 25 stays text", {20, 20}, 230, 0, false, 0, LC_NotText, LC_Text, 2, 2},
	    {"contrast 24 is no text", {20, 20}, 231, 0, false, 0, LC_NotText, LC_NotText, 2, 2},
	    {"contrast 24, possibly text before",
	     {20, 20},
	     231,
	     0,
	     false,
	     0,
	     LC_PossiblyText,
	     LC_PossiblyText,
	     2,
	     2},
	    {"not text, possibly text before", {20, 20}, 0, 1, false, 0, LC_PossiblyText, LC_PossiblyText, 1, 2},
	    {"old classifier: score 0.1 is text", {20, 20}, 0, 1, true, 0.1, LC_NotText, LC_Text, 2, 2},
	    {"old classifier: score below 0.1", {20, 20}, 0, 0, true, 0.0999, LC_NotText, LC_NotText, 1, 2},
	};
	for (const CCase& testCase : cases) {
		CFinderFixture fixture({300, 200});
		fixture.Params->SetUseOldRegionsClassifier(testCase.UseOld);
		fixture.Model->Answer = testCase.Answer;
		fixture.Old->Score = testCase.Score;
		cv::Mat gray(200, 300, CV_8U, cv::Scalar(255));
		const cv::Rect drawn(50, 80, testCase.Size.width, testCase.Size.height);
		gray(drawn).setTo(testCase.Ink);
		const CPtr<IImage> image = TestImages::GrayImage(gray);
		CAccess::CCandidates candidates = {candidateOf(
		    {drawn.x, drawn.y, drawn.x + drawn.width, drawn.y + drawn.height}, testCase.ClassBefore)};
		CAccess::CComponents components;
		// The grid passed is empty, so no class can come from a cache and the source is either 0
		// or 2.
		fixture.Access.Classify(candidates, {}, image.Ptr(), {0, 0, 300, 200}, components);
		const CTextLetter& letter = *candidates[0];
		EXPECT_EQ(letter.Class, testCase.ExpectedClass) << testCase.Name;
		EXPECT_EQ(letter.ClassifierVerdict, testCase.ExpectedVerdict) << testCase.Name;
		EXPECT_EQ(letter.ClassificationSource, testCase.ExpectedSource) << testCase.Name;
		ASSERT_EQ(components.Size(), testCase.ExpectedSource == 2 ? 1 : 0) << testCase.Name;
		if (testCase.ExpectedSource == 2) {
			// The component knows only text or not: a candidate that ends as possibly text is
			// stored with IsText false.
			EXPECT_EQ(components[0].IsText, letter.Class == LC_Text) << testCase.Name;
			EXPECT_EQ(components[0].Age, 0);
			EXPECT_EQ(components[0].Description.Area, testCase.Size.area());
			EXPECT_NEAR(letter.Contrast, 255 - testCase.Ink, 1e-9) << testCase.Name;
			// The old classifier leaves the mean gray level at -1.
			EXPECT_NEAR(letter.MeanGrayLevel, testCase.UseOld ? -1 : testCase.Ink, 1e-9) << testCase.Name;
		}
	}
}

TEST(LetterCandidatesTests, ClassifiedOnlyInsideThePolygonAndOnce)
{
	CFinderFixture fixture({300, 200});
	cv::Mat gray(200, 300, CV_8U, cv::Scalar(255));
	gray(cv::Rect(20, 20, 20, 20)).setTo(0);
	gray(cv::Rect(200, 120, 20, 20)).setTo(0);
	const CPtr<IImage> image = TestImages::GrayImage(gray);
	CAccess::CCandidates candidates = {candidateOf({20, 20, 40, 40}), candidateOf({200, 120, 220, 140})};
	CAccess::CComponents components;
	// Only the first one's top-left corner lies in the polygon.
	fixture.Access.Classify(candidates, {}, image.Ptr(), {0, 0, 100, 100}, components);
	EXPECT_EQ(candidates[0]->ClassificationSource, 2);
	EXPECT_EQ(candidates[1]->ClassificationSource, 0);
	// The answer is switched between the calls. A second classification of the first candidate
	// would turn it into LC_NotText, while the second candidate, now inside the polygon, is
	// classified for the first time and has to follow the new answer. Each call adds one component
	// to the same array, hence two.
	fixture.Model->Answer = 1;
	fixture.Access.Classify(candidates, {}, image.Ptr(), {0, 0, 300, 200}, components);
	EXPECT_EQ(candidates[0]->Class, LC_Text) << "classified once";
	EXPECT_EQ(candidates[1]->Class, LC_NotText);
	EXPECT_EQ(components.Size(), 2);

	const CPtr<CFrameLowLevelObjects> previous(new CFrameLowLevelObjects({300, 200}));
	// A previous frame without a converter is an internal error, raised even though both
	// candidates already have their class and the grid is empty.
	fixture.Access.SetPreviousFrame(previous.Ptr(), nullptr);
	TestSupport::ExpectInternalError(
	    [&] {
		    fixture.Access.Classify(candidates, {}, image.Ptr(), {0, 0, 300, 200}, components);
	    },
	    "PreviousFrameConverter");
}

TEST(LetterCandidatesTests, PossiblyTextBySize)
{
	CFinderFixture fixture({400, 100});
	// A square frame 2 pixels thick: side 30 gives 900 - 26 x 26 = 224 pixels. Its small area
	// keeps the area bound out of play, so that the side alone decides; side 36 has just 272.
	const auto outline = [](int left, int side) {
		CPtr<IRegion> region = TestImages::RectRegion({left, 10, left + side, 10 + side});
		region->Subtract(TestImages::RectRegion({left + 2, 12, left + side - 2, 8 + side}).Ptr());
		CPtr<CTextLetter> letter(new CTextLetter(region.Ptr(), true));
		return letter;
	};
	// Text letters 20 and 30 wide (largest area that of the 30-wide outline, 224).
	CAccess::CCandidates candidates = {outline(0, 20),
	                                   outline(30, 30),
	                                   outline(70, 15),
	                                   outline(90, 16),
	                                   outline(110, 36),
	                                   outline(150, 37),
	                                   candidateOf({200, 10, 225, 35})};
	EXPECT_EQ(candidates[1]->Region->GetArea(), 224);
	CAccess::CCandidates unchanged = candidates;
	fixture.Access.MarkPossiblyText(candidates);
	for (const CPtr<CTextLetter>& candidate : candidates) {
		EXPECT_EQ(candidate->Class, LC_NotText) << "no text candidates: nothing changes";
	}
	candidates[0]->Class = LC_Text;
	candidates[1]->Class = LC_Text;
	fixture.Access.MarkPossiblyText(candidates);
	// Sides 16 (0.8 x 20) and 36 (1.2 x 30) lie in the range, 15 and 37 outside; the filled 25-wide
	// square has the side but 625 pixels, more than 5 x 224 would allow only above 1120: it is kept.
	const int expected[] = {LC_Text,         LC_Text,    LC_NotText,     LC_PossiblyText,
	                        LC_PossiblyText, LC_NotText, LC_PossiblyText};
	for (int i = 0; i < candidates.Size(); i++) {
		EXPECT_EQ(candidates[i]->Class, expected[i]) << "candidate " << i;
	}
	// The area bound: a filled square 36 wide has 1296 pixels, above 5 x 224.
	CAccess::CCandidates large = {candidates[0], candidates[1], candidateOf({250, 10, 286, 46})};
	fixture.Access.MarkPossiblyText(large);
	EXPECT_EQ(large[2]->Class, LC_NotText);
}

TEST(LetterCandidatesTests, ClipRegionKeepsComponentsCoveredByMoreThanThreeQuarters)
{
	CFinderFixture fixture({100, 100});
	// A 20 x 20 component: three quarters are 300 pixels.
	const CPtr<const IRegion> component = TestImages::RectRegion({10, 10, 30, 30});
	// 20 x 15 = 300 pixels are exactly three quarters and not enough, 301 are. The second region
	// is built anew because AddRect changes the region it is called on.
	const CPtr<IRegion> exactly = TestImages::RectRegion({10, 10, 30, 25});
	const CPtr<IRegion> onePixelMore = TestImages::RectRegion({10, 10, 30, 25});
	onePixelMore->AddRect({10, 25, 11, 26});
	CAccess::CRegions regions = {component};
	fixture.Access.Clip(regions, exactly.Ptr());
	EXPECT_TRUE(regions.IsEmpty());
	// Clip removes regions from the array itself, so the component has to be put back before the
	// second call.
	regions = {component};
	fixture.Access.Clip(regions, onePixelMore.Ptr());
	EXPECT_EQ(regions.Size(), 1);
}

TEST(LetterCandidatesTests, MserCandidatesOfEachPolarity)
{
	CFinderFixture fixture({200, 100});
	cv::Mat gray(100, 200, CV_8U, cv::Scalar(230));
	const std::vector<LObj::CRect> squares = {{20, 30, 44, 54}, {80, 30, 104, 54}, {140, 30, 164, 54}};
	for (const LObj::CRect& square : squares) {
		TestImages::FillRect(gray, square, cv::Scalar(20));
	}
	// Counts regions equal to a square pixel by pixel. Extremal regions of another outline do not
	// count, but a square returned twice would count twice, so the 3 expected below also rules out
	// duplicates.
	const auto found = [&](const cv::Mat& mat) {
		CAccess::CRegions regions;
		fixture.Access.Mser(TestImages::GrayImage(mat).Ptr(), regions);
		int matches = 0;
		for (const LObj::CRect& square : squares) {
			const CPtr<IRegion> expected = TestImages::RectRegion(square);
			for (const CPtr<const IRegion>& region : regions) {
				matches += region->IsEqual(expected.Ptr()) ? 1 : 0;
			}
		}
		return matches;
	};
	// Dark squares on the gray image: the dark polarity's candidates (the bright extremal regions of
	// its inverted image).
	EXPECT_EQ(found(gray), 3);
	// The light polarity gets the inverted image, on which the squares are light: not its candidates.
	EXPECT_EQ(found(255 - gray), 0);

	// Through the candidate search with method 0, each polarity on its own image.
	CAccess::CCandidates candidates;
	CAccess::CComponents components;
	fixture.Access.FindCandidates(TestImages::GrayImage(gray).Ptr(), candidates, components, true);
	int squaresFound = 0;
	for (const CPtr<CTextLetter>& candidate : candidates) {
		EXPECT_TRUE(candidate->IsDark);
		// The id has to equal the candidate's index in the array, computed here from its address.
		EXPECT_EQ(candidate->RegionId, &candidate - candidates.begin());
		squaresFound += candidate->Region->GetArea() == 24 * 24 ? 1 : 0;
	}
	EXPECT_EQ(squaresFound, 3);
	// The search has no branch for the value 2 and ends in an internal error instead of returning
	// no candidates.
	fixture.Params->SetSegmentationMethod(
	    static_cast<ITextOnNaturalScenesFinderParams::TSegmentationMethod>(2));
	TestSupport::ExpectInternalError(
	    [&] {
		    fixture.Access.FindCandidates(TestImages::GrayImage(gray).Ptr(), candidates, components, true);
	    },
	    "false");
}

TEST(LetterCandidatesTests, RegionsAtTwoScales)
{
	const CPtr<IRegion> square = TestImages::RectRegion({20, 20, 60, 60});
	struct CCase
	{
		const char* Name;
		LObj::CRect Other;
		bool Same;
	};
	// 5 % of 1600 pixels: 80; growing by 2 pixels forgives a shift of 2.
	const CCase cases[] = {
	    {"itself", {20, 20, 60, 60}, true},
	    {"shifted by 2", {22, 22, 62, 62}, true},
	    {"shifted by 3: one column of 40 left over", {23, 20, 63, 60}, true},
	    {"shifted by 5: three columns left over", {25, 20, 65, 60}, false},
	    {"a smaller square", {24, 24, 56, 56}, false},
	};
	for (const CCase& testCase : cases) {
		EXPECT_EQ(CAccess::SameAtScales(square.Ptr(), TestImages::RectRegion(testCase.Other).Ptr()),
		          testCase.Same)
		    << testCase.Name;
	}
	// The regions are scaled by one half, for example (200, 100, 240, 140) to (100, 50, 120, 70).
	// The middle candidate is just possibly text and must be missing from the result.
	const CAccess::CCandidates candidates = {candidateOf({20, 20, 60, 60}, LC_Text),
	                                         candidateOf({100, 20, 140, 60}, LC_PossiblyText),
	                                         candidateOf({200, 100, 240, 140}, LC_Text)};
	const CPtr<IRegion> merged = CAccess::MergeText(candidates, LObj::rational(1, 2));
	const CPtr<IRegion> expected = TestImages::RectRegion({10, 10, 30, 30});
	expected->AddRect({100, 50, 120, 70});
	EXPECT_TRUE(merged->IsEqual(expected.Ptr()));
}

TEST(LetterCandidatesTests, CentralRectangle)
{
	// Components of 12 x 12 on a grid of 20 x 15 cells.
	const auto grid = [](int columns, int rows) {
		CAccess::CRegions regions;
		for (int row = 0; row < rows; row++) {
			for (int column = 0; column < columns; column++) {
				regions.Add(TestImages::RectRegion({column * 20, row * 20, column * 20 + 12, row * 20 + 12}));
			}
		}
		return regions;
	};
	struct CCase
	{
		const char* Name;
		int Limit;
		int Columns;
		int Rows;
		bool Shrinks;
	};
	// A negative limit switches the shrinking off. 10 x 8 = 80 components equal the limit and are
	// still accepted; 20 x 15 = 300 are too many.
	const CCase cases[] = {
	    {"no limit", -1, 20, 15, false},
	    {"limit 80, few components", 80, 5, 5, false},
	    {"limit 80, components within it", 80, 10, 8, false},
	    {"limit 80, many components", 80, 20, 15, true},
	};
	for (const CCase& testCase : cases) {
		CFinderFixture fixture({400, 300});
		fixture.Params->SetMaxLettersInCentralArea(testCase.Limit);
		const CAccess::CRegions regions = grid(testCase.Columns, testCase.Rows);
		fixture.Access.AdjustTruncatedRect(regions);
		const LObj::CRect rect = fixture.Access.TruncatedRect();
		if (!testCase.Shrinks) {
			EXPECT_EQ(rect, LObj::CRect(0, 0, 400, 300)) << testCase.Name;
			continue;
		}
		EXPECT_LT(rect.Width(), 400) << testCase.Name;
		// The rectangle stays centred, so its opposite edges add up to the image's side; the 1
		// allows for rounding.
		EXPECT_NEAR(rect.left + rect.right, 400, 1) << testCase.Name;
		EXPECT_NEAR(rect.top + rect.bottom, 300, 1) << testCase.Name;
		int inside = 0;
		for (const CPtr<const IRegion>& region : regions) {
			inside += region->LiesInRect(rect) ? 1 : 0;
		}
		// Shrinking may end for two reasons: few enough components, or a side at a quarter of the
		// image, 100 or 75. Here the count ends it: about 256 x 192 still holds 12 x 9 = 108 whole
		// components, the next step of about 205 x 154 holds 10 x 7 = 70. The width check below
		// confirms that the quarter was not reached.
		EXPECT_TRUE(inside <= 80 || rect.Width() <= 100 || rect.Height() <= 75) << testCase.Name;
		// Each step shrinks by a fifth: the one before held more than the limit.
		EXPECT_GT(rect.Width(), 100) << testCase.Name;
	}
}

TEST(LetterCandidatesTests, CentralRectangleShrinkSteps)
{
	// Components everywhere and a limit of 0: the rectangle shrinks until a side reaches a quarter of
	// the image's. Expected rectangles worked out step by step from the shrink rules.
	struct CCase
	{
		const char* Name;
		LObj::CSize Size;
		bool Cjk;
		LObj::CRect Start;
		LObj::CRect Expected;
	};
	// No side goes below its quarter: 400 x 300 ends at 100 x 75, where further fifths would go
	// lower. When one side is shrunk first, it reaches its quarter while the other is still above:
	// 300 x 400 ends 100 high but 110 wide, 900 x 300 ends 225 wide but 94 high. Starting at 100 x
	// 300, the width stays and the height loses a fifth, 300 to 240, and the result is centred. A
	// start already at both quarters is returned untouched, not even centred.
	const CCase cases[] = {
	    {"both sides by a fifth", {400, 300}, false, {0, 0, 400, 300}, {150, 112, 250, 187}},
	    {"narrower than 1.3: the height first", {300, 400}, false, {0, 0, 300, 400}, {95, 150, 205, 250}},
	    {"wider than 2: the width first", {900, 300}, false, {0, 0, 900, 300}, {337, 103, 562, 197}},
	    {"tall, aspect 1.3", {300, 500}, false, {0, 0, 300, 500}, {81, 187, 218, 312}},
	    {"tall, aspect 0.8 in CJK mode", {300, 500}, true, {0, 0, 300, 500}, {108, 187, 192, 312}},
	    {"a quarter wide but higher: one step", {400, 300}, false, {0, 0, 100, 300}, {150, 30, 250, 270}},
	    {"a quarter in both sides: kept", {400, 300}, false, {0, 0, 100, 75}, {0, 0, 100, 75}},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		CFinderFixture fixture(testCase.Size);
		// With a limit of 0 a single component inside is too many, so the count cannot end the
		// shrinking while the rectangle holds one.
		fixture.Params->SetMaxLettersInCentralArea(0);
		fixture.Params->SetCjkMode(testCase.Cjk);
		// TruncatedRect gives write access to the finder's own rectangle. It is set after the
		// fixture has called Begin, so that the start of the case is what the shrinking works on.
		fixture.Access.TruncatedRect() = testCase.Start;
		CAccess::CRegions regions;
		for (int y = 0; y + 12 <= testCase.Size.cy; y += 20) {
			for (int x = 0; x + 12 <= testCase.Size.cx; x += 20) {
				regions.Add(TestImages::RectRegion({x, y, x + 12, y + 12}));
			}
		}
		fixture.Access.AdjustTruncatedRect(regions);
		EXPECT_EQ(fixture.Access.TruncatedRect(), testCase.Expected);
	}
}

} // namespace
} // namespace Image
