/*
 * Checks the separate scores that judge whether letters and word fragments belong together, mostly
 * against closed formulas worked out by hand. The helpers build bare letters and fragments with
 * just the fields a score needs, and a fixture supplies a builder without letters or image. One
 * test instead draws letters and has the builder's calculator fill the fragments. Many scores
 * depend on the number of letters: short fragments get wider tolerances or a floor below which the
 * score does not drop. Preconditions are tested by expecting an internal error that carries the
 * text of the broken check.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace Image {
namespace {

using Cobalt::GeometryOld::CHomogeneousPoint;
using Cobalt::GeometryOld::CTwoDimensionalLine;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::asConst;
using TextWordsBuilderTests::drawRects;
using TextWordsBuilderTests::textLetters;

constexpr double Pi = std::numbers::pi;

// With the default radius of 0 the letter acts as a point, so angle scores get no extra tolerance
// from its size.
CPtr<CTextLetter> letterAt(double x, double y, double radius = 0)
{
	CPtr<CTextLetter> letter(new CTextLetter);
	letter->Center = CFPoint(x, y);
	letter->EffectiveRadius = radius;
	return letter;
}

// A fragment on the line with `count` letters at its centre and the given letter height.
CPtr<CTextWordFragment> lineFragment(const CTwoDimensionalLine& line, const CFPoint& center, int count,
                                     double height = 20)
{
	CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	fragment->CentralLine = line;
	fragment->Center = center;
	fragment->MeanLetterHeight = height;
	// The letters coincide on purpose: mostly their number matters, as it selects the tolerance
	// and the floor of a score.
	for (int i = 0; i < count; i++) {
		fragment->Letters.Add(CPtr<const CTextLetter>(letterAt(center.x, center.y).Ptr()));
	}
	return fragment;
}

// Fills only the two stroke fields; a width of -1 stands for an unknown one in the contract tests.
CPtr<CTextWordFragment> strokeFragment(double width, double spread)
{
	CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	fragment->MeanStrokeWidth = width;
	fragment->StrokeWidthSpread = spread;
	return fragment;
}

// Members are initialised in the order of declaration, and each initialiser refers to the members
// above it, so the order must stay.
struct CBuilderFixture
{
	CTextWordsBuilder::CLetters None;
	CTextWordsBuilder Builder{None, None, nullptr};
	CTextWordsBuilderTestAccess Access{Builder};
};

// Each row pairs a computed score with its formula. The scores are evaluated while the table is
// built, and the loop merely compares.
TEST(MergeQualityMeasuresTests, Values)
{
	CBuilderFixture fixture;
	const CTextWordsBuilderTestAccess& q = fixture.Access;
	// The line a * x + b * y + c = 0 with a unit normal: here y = 10, and x = 5 for the vertical
	// one. Fragment centres must lie on their lines.
	const CTwoDimensionalLine horizontal(0, 1, -10);
	const CTwoDimensionalLine vertical(1, 0, -5);
	const CPtr<CTextWordFragment> flat = lineFragment(horizontal, {0, 10}, 2);
	const CPtr<CTextWordFragment> upright = lineFragment(vertical, {5, 0}, 2);
	const CPtr<CTextLetter> ahead = letterAt(20, 10);
	const CPtr<CTextWordFragment> widths3 = strokeFragment(3, 0);
	// The spread of 2 covers the difference between widths 3 and 4, so that pair scores 1, while 3
	// against 9 without spread falls almost to the floor of 0.3.
	const CPtr<CTextWordFragment> widths4 = strokeFragment(4, 2);
	const CPtr<CTextWordFragment> widths9 = strokeFragment(9, 0);

	struct CCase
	{
		std::string Name;
		double Value;
		double Expected;
	};
	// Overlap is measured against the smaller rect, so a rect inside another counts as 100 %. The
	// score is 1 up to 70 % and falls to 0 at 100 %, which puts 85 % halfway at 0.5. For the wide
	// target, a turn of 45 degrees less 20 of tolerance and 30 for the letter's radius leaves -5,
	// giving about 0.67. A gap at half the scale gives 1 / (1 + 0.5 * 0.5) = 0.8.
	const CCase cases[] = {
	    {"gap 0", q.Gap(0, {3, 5}, {10, 10}), 1},
	    {"gap at half the scale", q.Gap(5, {10, 10}, {10, 20}), 0.8},
	    {"strict gap at half the scale", q.StrictGap(5, {10, 10}, {10, 20}), std::exp(-0.5) / 1.4},
	    {"strict gap 0", q.StrictGap(0, {10, 10}, {10, 20}), 1},
	    {"equal sizes", q.Sizes({10, 10}, {10, 10}), 1},
	    {"equal sizes at proportion 0.6", q.Sizes({10, 6}, {10, 6}), 1},
	    {"equal widths, other heights", q.Sizes({10, 30}, {10, 12}), 1},
	    {"equal widths of flat letters", q.Sizes({10, 3}, {10, 5}), std::exp(-0.5 * 0.4 * 0.4)},
	    {"unlike sizes keep the width floor", q.Sizes({10, 10}, {40, 100}),
	     0.8 + 0.2 * std::exp(-0.5 * 3.75 * 3.75)},
	    {"identical rects", q.Overlap({0, 0, 10, 10}, {0, 0, 10, 10}), 0},
	    {"overlap of 70 %", q.Overlap({0, 0, 10, 10}, {3, 0, 13, 10}), 1},
	    {"overlap of 85 %", q.Overlap({0, 0, 10, 10}, {1.5, 0, 11.5, 10}), 0.5},
	    {"a rect inside another", q.Overlap({0, 0, 100, 100}, {10, 10, 20, 20}), 0},
	    {"disjoint rects", q.Overlap({0, 0, 10, 10}, {20, 0, 30, 10}), 1},
	    {"touching rects", q.Overlap({0, 0, 10, 10}, {10, 0, 20, 10}), 1},
	    {"equal stroke widths", q.StrokeWidths(widths3.Ptr(), widths3.Ptr()), 1},
	    {"stroke widths within the spread", q.StrokeWidths(widths3.Ptr(), widths4.Ptr()), 1},
	    {"far stroke widths keep the floor", q.StrokeWidths(widths3.Ptr(), widths9.Ptr()),
	     0.3 + 0.7 * (std::exp(-8) + (1 - std::exp(-8)) * std::exp(-12.5))},
	    {"square letter", q.Proportions({10, 10}), 1},
	    {"letter of proportion 0.5", q.Proportions({20, 10}), 1},
	    {"letter of proportion 0.13", q.Proportions({100, 13}), std::exp(-0.5)},
	    {"step along the line", q.NewEdgeDirection(flat.Ptr(), ahead.Ptr(), letterAt(30, 10).Ptr()),
	     0.5 * (1 + std::tanh(4 * Pi / 9))},
	    {"step back", q.NewEdgeDirection(flat.Ptr(), ahead.Ptr(), letterAt(10, 10).Ptr()), 0},
	    {"step along with a wide target",
	     q.NewEdgeDirection(flat.Ptr(), ahead.Ptr(),
	                        letterAt(20 + 10 * std::cos(Pi / 4), 10 + 10 * std::sin(Pi / 4), 10).Ptr()),
	     0.5 * (1 - std::tanh(4 * (Pi / 4 - Pi / 9 - Pi / 6)))},
	    {"horizontal text", q.Direction(flat.Ptr()), 1},
	    {"vertical text", q.Direction(upright.Ptr()), 0.7 + 0.3 * std::exp(-4.5)},
	    {"letter on a two-letter line", q.CentralLine(flat.Ptr(), letterAt(40, 10, 5).Ptr()), 1},
	    {"letter off a two-letter line", q.CentralLine(flat.Ptr(), letterAt(40, 110, 5).Ptr()), 0.7},
	    {"letter off a three-letter line",
	     q.CentralLine(lineFragment(horizontal, {0, 10}, 3).Ptr(), letterAt(40, 110, 5).Ptr()), 0.4},
	    {"letter off a five-letter line",
	     q.CentralLine(lineFragment(horizontal, {0, 10}, 5).Ptr(), letterAt(40, 110, 5).Ptr()), 0},
	    // The floor of the fragment whose line reaches the other's letters: the short one's.
	    {"lines 10 apart at heights 20 and 40",
	     q.CentralLines(flat.Ptr(), lineFragment({0, 1, -20}, {50, 20}, 5, 40).Ptr()),
	     0.7 + 0.3 * std::exp(-0.08)},
	    {"descender under a top on the line", q.PositionToBaseLines(6, 0, 20, 0, 20), 1},
	    {"descender under a loose top", q.PositionToBaseLines(6, 0, 20, 20, 20),
	     std::exp(-0.5 * std::pow(0.3 / 0.35, 2))},
	};
	for (const CCase& testCase : cases) {
		// The tolerance also covers scores that only approach their limit: a step back gives a
		// tiny positive value, not an exact 0.
		EXPECT_NEAR(testCase.Value, testCase.Expected, 2e-6) << testCase.Name;
	}
}

// Direction is judged in three ways: the CJK mode accepts upright and flat lines alike,
// horizontal-only text rejects upright ones, and vanishing points replace both.
TEST(MergeQualityMeasuresTests, DirectionModes)
{
	CBuilderFixture fixture;
	CTextWordsBuilderTestAccess& access = fixture.Access;
	const CPtr<CTextWordFragment> upright = lineFragment({1, 0, -5}, {5, 0}, 2);
	const CPtr<CTextWordFragment> flat = lineFragment({0, 1, -10}, {0, 10}, 2);
	access.SetModes(true, false);
	EXPECT_EQ(access.Direction(upright.Ptr()).ToDouble(), 1);
	EXPECT_EQ(access.Direction(flat.Ptr()).ToDouble(), 1);
	// Only horizontal text wins over the CJK mode.
	access.SetModes(true, true);
	// No floor of 0.7 here, unlike the vertical text in the table of values: what remains is
	// exp(-4.5), about 0.011.
	EXPECT_NEAR(access.Direction(upright.Ptr()), std::exp(-4.5), 1e-6);
	EXPECT_EQ(access.Direction(flat.Ptr()).ToDouble(), 1);

	// With points, the angle to the nearest point counts, tolerated by the number of letters.
	LObj::CArray<CHomogeneousPoint> points;
	// A point at infinity 10 degrees away from the flat line.
	points.Add(CHomogeneousPoint(std::cos(Pi / 18), std::sin(Pi / 18), 0, false));
	// Both modes are still on, and under them the flat line scored 1; the lower scores below
	// therefore come from the point.
	fixture.Builder.SetVanishingPoints(points);
	// Letter count and tolerance in degrees. At 10 degrees off, the scores are exp(-0.125) = 0.88,
	// exp(-0.5) = 0.61 and, from four letters on, exp(-2) = 0.14.
	const std::pair<int, double> tolerances[] = {{2, 20}, {3, 10}, {4, 5}, {7, 5}};
	for (const auto& [letters, degrees] : tolerances) {
		const CPtr<CTextWordFragment> fragment = lineFragment({0, 1, -10}, {0, 10}, letters);
		EXPECT_NEAR(access.Direction(fragment.Ptr()), std::exp(-0.5 * std::pow(10 / degrees, 2)), 1e-6)
		    << letters;
	}
	// One letter defines no direction, so the call must fail instead of returning a score.
	const CPtr<CTextWordFragment> lone = lineFragment({0, 1, -10}, {0, 10}, 1);
	ExpectInternalError([&] { access.Direction(lone.Ptr()); }, "count >= 2");
}

// Picks the point whose direction from the fragment's centre is closest to its line, returning the
// index and, through the last argument, the angle.
TEST(MergeQualityMeasuresTests, CorrespondingVanishingPoint)
{
	const CPtr<CTextWordFragment> flat = lineFragment({0, 1, -10}, {0, 10}, 2);
	double angle = 0;
	// Without points the index is -1 and the angle the largest double, so a caller that compares
	// angles sees no match.
	EXPECT_EQ(CTextWordsBuilderTestAccess::CorrespondingVanishingPoint(flat.Ptr(), {}, angle), -1);
	EXPECT_EQ(angle, std::numeric_limits<double>::max());

	struct CCase
	{
		LObj::CArray<CHomogeneousPoint> Points;
		int Expected;
		double Angle;
	};
	// Directions are taken without sign, so (-3, 0, 0) is at angle 0 just like (1, 0, 0). From the
	// centre (0, 10), the finite point (1000, 10) lies on the line, (10, 20) is 45 degrees off and
	// (0, 50) is at a right angle; there it only ties with the first point, which stays.
	const CCase cases[] = {
	    // Two points at one angle: the first stays.
	    {{CHomogeneousPoint(1, 0, 0, false), CHomogeneousPoint(-3, 0, 0, false)}, 0, 0},
	    {{CHomogeneousPoint(0, 1, 0, false), CHomogeneousPoint(1000, 10, 1, false)}, 1, 0},
	    {{CHomogeneousPoint(0, 1, 0, false), CHomogeneousPoint(10, 20, 1, false)}, 1, Pi / 4},
	    {{CHomogeneousPoint(0, 1, 0, false), CHomogeneousPoint(0, 50, 1, false)}, 0, Pi / 2},
	};
	for (const CCase& testCase : cases) {
		EXPECT_EQ(
		    CTextWordsBuilderTestAccess::CorrespondingVanishingPoint(flat.Ptr(), testCase.Points, angle),
		    testCase.Expected);
		EXPECT_NEAR(angle, testCase.Angle, 1e-9);
	}
}

// A letter 90 pixels below the word should score nothing, so what each measure returns is its
// floor for that number of letters.
TEST(MergeQualityMeasuresTests, FloorsOfShortFragments)
{
	// Words of two and three letters and a letter far below their line.
	const cv::Mat gray =
	    drawRects(200, 140, {{10, 10, 10, 20}, {25, 10, 10, 20}, {40, 10, 10, 20}, {55, 100, 10, 20}});
	const auto letters = textLetters(gray);
	const CTextWordsBuilder::CLetters all = asConst(letters);
	const CTextWordsBuilder::CLetters none;
	const CPtr<IImage> image = TestImages::GrayImage(gray);
	CTextWordsBuilder builder(all, none, image.Ptr());
	CTextWordsBuilderTestAccess access(builder);
	// Both rects cover the whole image, so the seed rect excludes no letter.
	access.BeginRun({{0, 0, 200, 140}, {0, 0, 200, 140}});
	const CTextLetter* below = letters[3].Ptr();

	const std::pair<int, double> floors[] = {{2, 0.7}, {3, 0.4}};
	for (const auto& [count, centralFloor] : floors) {
		const CPtr<CTextWordFragment> word =
		    TextFinderTests::fragmentOf(count == 2 ? decltype(letters){letters[0], letters[1]}
		                                           : decltype(letters){letters[0], letters[1], letters[2]});
		// Passing true makes the calculator find the base lines as well, which the base-line score
		// requires.
		access.Calculator()->CalcFragmentParameters(word.Ptr(), true);
		ASSERT_TRUE(word->AreBaseLinesFound);
		// The floors differ between measures: for three letters it is 0.3 here but 0.4 for the
		// central line and the surrounding rects.
		const double baseLinesFloor = count == 2 ? 0.7 : 0.3;
		EXPECT_NEAR(access.CentralLine(word.Ptr(), below), centralFloor, 1e-6) << count;
		EXPECT_NEAR(access.SurroundingRects(word.Ptr(), below), centralFloor, 1e-6) << count;
		EXPECT_NEAR(access.BaseLines(word.Ptr(), below), baseLinesFloor, 1e-6) << count;
		// A letter of the word itself scores high.
		EXPECT_GT(access.SurroundingRects(word.Ptr(), letters[1].Ptr()), 0.99);
		EXPECT_GT(access.BaseLines(word.Ptr(), letters[1].Ptr()), 0.99);
		EXPECT_GT(access.StrictCenterLines(word.Ptr(), letters[1].Ptr()), 0.99);
		// The strict score has no floor even for two letters, so the distant letter really gets
		// close to 0.
		EXPECT_LT(access.StrictCenterLines(word.Ptr(), below), 1e-6);
	}
}

TEST(MergeQualityMeasuresTests, BaseLinesOfTwoFragments)
{
	CBuilderFixture fixture;
	const CTextWordsBuilderTestAccess& access = fixture.Access;
	// Four-letter words: no floors. Lower lines on y = 30, upper lines on y = 10 or far above.
	const auto word = [](double upper) {
		CPtr<CTextWordFragment> fragment = lineFragment({0, 1, -20}, {20, 20}, 4);
		// Replaces the coinciding letters with ones at x = 0, 10, 20 and 30, so that the lines are
		// compared at several places along the word.
		for (int i = 0; i < 4; i++) {
			fragment->Letters[i] = CPtr<const CTextLetter>(letterAt(10 * i, 20).Ptr());
		}
		// Main and supplementary lines are made equal, so the choice between them cannot affect
		// the result.
		fragment->LowerBaseLine = fragment->LowerSupplBaseLine = {0, 1, -30};
		fragment->UpperBaseLine = fragment->UpperSupplBaseLine = {0, 1, -upper};
		fragment->AreBaseLinesFound = true;
		return fragment;
	};
	const CPtr<CTextWordFragment> first = word(10);
	const CPtr<CTextWordFragment> same = word(10);
	// Its upper line is y = -40, 50 above that of the others, while the lower line is shared.
	const CPtr<CTextWordFragment> otherUpper = word(-40);
	EXPECT_NEAR(access.BaseLines(first.Ptr(), same.Ptr()), 1, 1e-6);
	// Agreement of the lower lines alone suffices.
	EXPECT_NEAR(access.BaseLines(first.Ptr(), otherUpper.Ptr()), 1, 1e-6);
	// Parallel central lines 4 apart at height 20: exp(-0.5 (4 / 10)²) at each fragment.
	const CPtr<CTextWordFragment> shifted = lineFragment({0, 1, -24}, {20, 24}, 4);
	// Each fragment contributes exp(-0.08), and the product of the two is exp(-0.16), about 0.85.
	EXPECT_NEAR(access.StrictCenterLines(first.Ptr(), shifted.Ptr()), std::exp(-0.16), 1e-5);
	// Opposite normals do not match.
	const CPtr<CTextWordFragment> reversed = lineFragment({0, -1, 20}, {20, 20}, 4);
	// Both describe the line y = 20; the flipped normal alone brings the score down.
	EXPECT_LT(access.StrictCenterLines(first.Ptr(), reversed.Ptr()), 1e-6);

	// Done last because it alters a fragment used above. Passing it first and then second shows
	// that both arguments are checked.
	first->AreBaseLinesFound = false;
	ExpectInternalError([&] { access.BaseLines(first.Ptr(), same.Ptr()); }, "first->AreBaseLinesFound");
	ExpectInternalError([&] { access.BaseLines(same.Ptr(), first.Ptr()); }, "second->AreBaseLinesFound");
}

// Each call breaks one precondition and must raise an internal error naming it.
TEST(MergeQualityMeasuresTests, ContractViolations)
{
	CBuilderFixture fixture;
	const CTextWordsBuilderTestAccess& q = fixture.Access;
	const CPtr<CTextWordFragment> unknownWidth = strokeFragment(-1, 0);
	const CPtr<CTextWordFragment> known = strokeFragment(3, 0);
	ExpectInternalError([&] { q.Gap(1, {0, 0}, {10, 10}); }, "scale > 0");
	// A negative gap makes the denominator 1 + 0.5 * (-0.5) = 0.75, and a quotient above 1 is no
	// valid score.
	ExpectInternalError([&] { q.Gap(-5, {10, 10}, {10, 10}); }, "numerator() <= value.denominator()");
	ExpectInternalError([&] { q.Sizes({0, 10}, {10, 10}); }, "first.cx > 0");
	// The zero is the height this time, yet the error text starts with the width, so one check
	// covers both dimensions.
	ExpectInternalError([&] { q.Sizes({10, 10}, {10, 0}); }, "second.cx > 0");
	ExpectInternalError([&] { q.Proportions({0, 10}); }, "size.cx > 0");
	ExpectInternalError([&] { q.StrokeWidths(unknownWidth.Ptr(), known.Ptr()); }, "w1 > 0");
	ExpectInternalError([&] { q.PositionToBaseLines(-1, 0, 0, 0, 10); }, "overrunBelow >= 0");
	ExpectInternalError([&] { q.PositionToBaseLines(0, 0, 0, 0, 0); }, "height > 0");
	// The normal (1, 1) has length √2, and distances taken from such a line would be too large by
	// that factor.
	const CPtr<CTextWordFragment> tilted = lineFragment({1, 1, 0}, {0, 0}, 2);
	const CPtr<CTextLetter> letter = letterAt(1, 1);
	ExpectInternalError([&] { q.NewEdgeDirection(tilted.Ptr(), letter.Ptr(), letter.Ptr()); },
	                    "IsNormalized");
}

// Maps a rect from a word's own frame back to image pixels. A frame is given by the sine and
// cosine of its angle and its origin.
TEST(MergeQualityMeasuresTests, RectsBackInTheImage)
{
	using CFrame = Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation;
	struct CCase
	{
		CFrame Frame;
		CFRect Rect;
		// Right and bottom are exclusive, while the pixels under the rounded corners are included,
		// so each side is one longer than the corner distance.
		LObj::CRect Bounds;
		int64_t Area;
	};
	// In the first case the corners land on (10, 20) and (14, 23), giving 5 * 4 = 20 pixels. In
	// the second, -0.5 becomes -1 and 2.5 becomes 3, so x runs from -1 to 3. The quarter turn
	// sends (4, 2) to (-2, 4), giving 3 * 5 = 15.
	const CCase cases[] = {
	    {CFrame(0, 1, CFPoint(10, 20)), {0, 0, 4, 3}, {10, 20, 15, 24}, 20},
	    // Halves round away from zero.
	    {CFrame(0, 1, CFPoint(0, 0)), {-0.5, -0.5, 2.5, 1.5}, {-1, -1, 4, 3}, 20},
	    // A quarter turn: the frame's x runs down the image.
	    {CFrame(1, 0, CFPoint(0, 0)), {0, 0, 4, 2}, {-2, 0, 1, 5}, 15},
	};
	for (const CCase& testCase : cases) {
		const CPtr<IRegion> region = CTextWordsBuilderTestAccess::RectInImage(testCase.Frame, testCase.Rect);
		EXPECT_EQ(region->GetBoundingRect(), testCase.Bounds);
		EXPECT_EQ(region->GetArea(), testCase.Area);
	}

	CPtr<CTextWordFragment> fragment(new CTextWordFragment);
	fragment->Quadrangle = Cobalt::GeometryOld::CQuadrangle({0, 0}, {10, 0}, {10, 5}, {0, 5});
	// Height is the quadrangle's extent along the line's normal: 5 for a horizontal line and 10
	// for a vertical one.
	EXPECT_DOUBLE_EQ(CTextWordsBuilderTestAccess::ApproximateHeight(fragment.Ptr(), {0, 1, 0}), 5);
	EXPECT_DOUBLE_EQ(CTextWordsBuilderTestAccess::ApproximateHeight(fragment.Ptr(), {1, 0, 0}), 10);
}

} // namespace
} // namespace Image
