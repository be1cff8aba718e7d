/*
 * Tests two estimates of text size, one from detected word boxes and one from character-like
 * regions. Tables of sizes are turned into objects or rectangles, run through an evaluator or
 * detector created by its registered name, and compared with the expected sizes, where -1 means
 * unknown. The smoothing of the height histogram is checked separately through a small access
 * class, since its weights can't be read off the final sizes.
 */
#include "TextObjectsTestSupport.h"

#include <DetectedCRAFTTextObject.h>
#include <TextSizeEvaluator.h>
#include <VectorImageTextSize.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Image {

// Declared outside the unnamed namespace below, because a class in there would be a distinct type
// that no other file can name. Each call uses a fresh evaluator, so no state carries over.
class CTextSizeEvaluatorTestAccess
{
public:
	static void Smooth(LObj::CArray<double>& hist) { CTextSizeEvaluator().filterHistGauss(hist); }
};

namespace {

using LObj::CPtr;
using TextDetectionTests::QuadOf;

// A word box of the size at (10, 10), its central line along it: across the box when vertical.
CPtr<IDetectedObject> word(int width, int height, double quality, bool vertical = false)
{
	// The line runs from edge to edge through the middle, halves rounded down. A vertical 10 x 20
	// word gets the line (15, 10) to (15, 30), which is 20 long with 10 across it, and so counts
	// as height 10.
	const Cobalt::Geometry::CPolyline line =
	    vertical ? Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
	                   {{10 + width / 2, 10}, {10 + width / 2, 10 + height}})
	             : Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
	                   {{10, 10 + height / 2}, {10 + width, 10 + height / 2}});
	return CreateCRAFTTextObject(
	    QuadOf({{10, 10}, {10 + width, 10}, {10 + width, 10 + height}, {10, 10 + height}}), line, quality);
}

struct CWordSize
{
	int Width;
	int Height;
	double Quality;
	bool Vertical;
	int Count;
};

CTextSizeEvaluation evaluate(const std::vector<CWordSize>& words, bool withNull = false)
{
	const CPtr<IDetectedObjects> objects = CreateDetectedObjects();
	if (withNull) {
		// The null entry must be skipped by the evaluation but not removed, as the count compared
		// below includes it.
		objects->Add(nullptr);
	}
	for (const CWordSize& size : words) {
		for (int i = 0; i < size.Count; i++) {
			objects->Add(word(size.Width, size.Height, size.Quality, size.Vertical).Ptr());
		}
	}
	const CPtr<ITextSizeEvaluator> evaluator = LObj::CheckedCast<ITextSizeEvaluator>(
	    LObj::DoCreateObject(L"Image.Analysis.TextSizeEvaluator", LObj::GetCurrentModuleHandle()));
	EXPECT_NE(evaluator, nullptr);
	const int count = objects->Count();
	const CTextSizeEvaluation result = evaluator->EvaluateTextSize(objects.Ptr());
	EXPECT_EQ(objects->Count(), count) << "the caller's list stays";
	return result;
}

TEST(TextSizeEvaluatorTests, HeightsOfTheVotes)
{
	const CTextSizeEvaluation unknown{-1, -1, -1};
	struct CCase
	{
		std::string Name;
		std::vector<CWordSize> Words;
		bool WithNull;
		CTextSizeEvaluation Expected;
	};
	// Expected holds the most voted height, then the low and the high quantile. The aspect limits
	// are probed from both sides: 1000 / 20 = 50 stays and 1020 / 20 = 51 drops. For the longest
	// words a plain count of heights 20 and 21 would tie, while the aspects 200 / 20 = 10 and 100
	// / 21 = 4.8 favour 20. With two or three words the quantile index rounds to 0, giving the
	// plain minimum and maximum.
	const std::vector<CCase> cases = {
	    {"no objects", {}, false, unknown},
	    {"no text objects", {}, true, unknown},
	    {"all below quality 0.5", {{100, 20, 0.49, false, 3}}, false, unknown},
	    {"one upright word", {{100, 20, 0.9, false, 1}}, true, {20, 20, 20}},
	    {"quality 0.5 and aspect 50 stay", {{1000, 20, 0.5, false, 1}}, false, {20, 20, 20}},
	    {"aspect above 50", {{1020, 20, 0.9, false, 1}}, false, unknown},
	    {"aspect 1 stays", {{20, 20, 0.9, false, 1}}, false, {20, 20, 20}},
	    {"aspect 0.5", {{10, 20, 0.9, false, 1}}, false, unknown},
	    // Its height is across the vertical line, its aspect 2.
	    {"aspect 0.5 of a vertical word", {{10, 20, 0.9, true, 1}}, false, {10, 10, 10}},
	    // 15 stats: the quantile index is round(14 x 0.07) = 1, the second smallest and largest.
	    {"quantiles of 15 words",
	     {{20, 10, 0.9, false, 1},
	      {800, 20, 0.9, false, 1},
	      {150, 30, 0.9, false, 11},
	      {1600, 40, 0.9, false, 1},
	      {100, 50, 0.9, false, 1}},
	     false,
	     {30, 20, 40}},
	    {"the longest words win", {{200, 20, 0.9, false, 1}, {100, 21, 0.9, false, 1}}, false, {20, 20, 21}},
	    // Bins 20 and 40 hold the same vote, too far apart for the smoothing to mix them; the last bin
	    // is not smoothed.
	    {"the first of equal bins wins",
	     {{200, 20, 0.9, false, 1}, {400, 40, 0.9, false, 1}, {60, 60, 0.9, false, 1}},
	     false,
	     {20, 20, 60}},
	};
	for (const CCase& test : cases) {
		EXPECT_EQ(evaluate(test.Words, test.WithNull), test.Expected) << test.Name;
	}
	TestSupport::ExpectInternalError([] { CTextSizeEvaluator().EvaluateTextSize(nullptr); },
	                                 "objects != nullptr");
	TestSupport::ExpectInternalError([] { CTextSizeEvaluator().SetLogImage(nullptr); }, "image != nullptr");
}

TEST(TextSizeEvaluatorTests, SmoothingKeepsEmptyBinsAndEnds)
{
	const double centre = 0.5618905357766658;
	const double neighbour = 0.2083960512176482;
	LObj::CArray<double> hist = {4, 3, 0, 5, 1};
	CTextSizeEvaluatorTestAccess::Smooth(hist);
	// Bin 2 stays 0 although its neighbours are 3 and 5, and the ends 4 and 1 are copied. Bin 1
	// becomes 0.2084 x 4 + 0.5619 x 3 = 2.519 and bin 3 becomes 0.5619 x 5 + 0.2084 x 1 = 3.018.
	const std::vector<double> expected = {4, neighbour * 4 + centre * 3, 0, centre * 5 + neighbour * 1, 1};
	ASSERT_EQ(hist.Size(), 5);
	for (int i = 0; i < 5; i++) {
		EXPECT_NEAR(hist[i], expected[static_cast<size_t>(i)], 1e-12) << i;
	}
	LObj::CArray<double> shortHist = {2, 7};
	CTextSizeEvaluatorTestAccess::Smooth(shortHist);
	EXPECT_EQ(shortHist, (LObj::CArray<double>{2, 7}));
}

TEST(VectorImageTextSizeTests, MostFrequentSideOfCharacterShapes)
{
	struct CCase
	{
		std::string Name;
		std::vector<LObj::CSize> Sizes;
		int Expected;
	};
	// In the tie, widths 8 and 9 and heights 20 and 21 occur twice each, and the smaller width
	// wins. Elongated shapes are left out: 50 / 4 = 12.5 and 11 / 1 = 11 are too long, so the
	// single remaining shape decides, while 40 / 4 = 10 still counts.
	const std::vector<CCase> cases = {
	    {"none", {}, -1},
	    {"only 3 x 3", {{3, 3}, {3, 3}}, -1},
	    {"heights beat widths", {{10, 20}, {10, 20}, {10, 20}, {12, 20}}, 20},
	    {"height count 4 over width count 2", {{8, 20}, {8, 20}, {9, 20}, {9, 20}}, 20},
	    {"a tie selects the width", {{8, 20}, {8, 20}, {9, 21}, {9, 21}}, 8},
	    {"50 x 4 is no character", {{50, 4}, {50, 4}, {7, 9}}, 7},
	    {"40 x 4 is one", {{40, 4}, {40, 4}, {9, 5}}, 40},
	    {"4 x 1 is one", {{4, 1}, {4, 1}, {7, 9}}, 4},
	    {"11 x 1 is not", {{11, 1}, {11, 1}, {6, 8}}, 6},
	};
	const CPtr<IVectorImageTextSizeDetector> detector = LObj::CheckedCast<IVectorImageTextSizeDetector>(
	    LObj::DoCreateObject(L"Image.Analysis.VectorImageTextSizeDetector", LObj::GetCurrentModuleHandle()));
	ASSERT_NE(detector, nullptr);
	for (const CCase& test : cases) {
		LObj::CArray<CPtr<const IRegion>> regions;
		int x = 0;
		for (const LObj::CSize& size : test.Sizes) {
			regions.Add(CPtr<const IRegion>(TestImages::RectRegion({x, 5, x + size.cx, 5 + size.cy}).Ptr()));
			// The gap of 3 pixels keeps neighbouring regions from touching or overlapping.
			x += size.cx + 3;
		}
		const CPtr<IVectorImageTextSize> result = detector->DetectTextSize(regions);
		EXPECT_EQ(result->GetMainTextSize(), test.Expected) << test.Name;
		EXPECT_EQ(result->GetMinTextSize(), test.Expected) << test.Name;
	}
	const CPtr<IVectorImageTextSize> fresh = LObj::CheckedCast<IVectorImageTextSize>(
	    LObj::DoCreateObject(L"Image.Analysis.VectorImageTextSize", LObj::GetCurrentModuleHandle()));
	ASSERT_NE(fresh, nullptr);
	EXPECT_EQ(fresh->GetMainTextSize(), -1);
	EXPECT_EQ(fresh->GetMinTextSize(), -1);
}

} // namespace
} // namespace Image
