/*
 * Checks the weights that decide whether two parts belong to one letter, from the single quality
 * factors up to whole letter and fragment weights. The factors are called directly with numbers,
 * the hull gaps come from pairs of squares, and the whole weights from a drawn pair of brackets.
 * The builders get an empty letter list because the letters are passed to each call, but the pass
 * and the largest letter size are builder state and have to be set before a weight is asked for.
 */
#include "LettersBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using Image::CLettersBuilder;
using Image::CLettersBuilderTestAccess;
using LettersBuilderTests::drawnLetters;
using LettersBuilderTests::fill;
using LettersBuilderTests::rawLetters;
using TestSupport::ExpectInternalError;

namespace {

// A text letter of stroke width 3 filling the rect.
LObj::CPtr<Image::CTextLetter> rectLetter(const LObj::CRect& rect)
{
	LObj::CPtr<Image::CTextLetter> letter(new Image::CTextLetter(TestImages::RectRegion(rect).Ptr(), true));
	letter->Class = Image::LC_Text;
	letter->StrokeWidth = 3;
	Image::CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letter.Ptr());
	return letter;
}

// A bell curve with its peak of 1 at x = 0: it gives 0.607 at 1 and 0.135 at 2.
double halfBell(double x)
{
	return std::exp(-0.5 * x * x);
}

} // namespace

TEST(LetterMergeWeightsTests, WeightCases)
{
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> none;
	CLettersBuilder builder(none);
	const CLettersBuilderTestAccess access(builder);
	// Five copies of one 20 x 20 letter: every factor but distance and count is 1.
	LObj::CArray<const Image::CTextLetter*> copies;
	const LObj::CPtr<Image::CTextLetter> square = rectLetter(LObj::CRect(0, 0, 20, 20));
	copies.Add(square.Ptr(), 5);
	const auto first = [&](int count) {
		LObj::CArray<const Image::CTextLetter*> letters = copies;
		letters.SetSize(count);
		return letters;
	};
	// Passed on as the quality of the parts' own aspect, so that merging into a square neither
	// gains nor loses. The value itself is about 0.99996, which would miss the 1e-6 tolerance of
	// the cases that expect 1.
	const double squareAspect = CLettersBuilderTestAccess::AspectQuality(1.0);
	// Sets the pass anew on every call, since the builder remembers it and the cases below
	// alternate between passes. The size of 20 x 20 is needed by the second pass, which rejects a
	// zero width.
	const auto geometric = [&](bool isFirstPass, double halfDistance, int count) {
		access.SetPass(isFirstPass, LObj::CSize(20, 20));
		return access.Geometric(halfDistance, 0, 20, 20, squareAspect, first(count));
	};
	// Stroke widths 3 and 5 differ by 2, which is 2 / 3 of the smaller one: exp(-0.5 x 1.333 x
	// 1.333) = 0.411. The case below then expects 0.411 + 0.589 x 0.607 = 0.768.
	const double strokeRelative = halfBell((2.0 / 3) / 0.5);

	struct CCase
	{
		std::string Name;
		double Value;
		double Expected;
		double Tolerance;
	};
	// At 2 pixels apart the first pass gives halfBell(1.889) = 0.168, while the second pass does
	// not lower the weight at all. The count factor falls 1, 0.9, 0.7, 0 for two to five parts in
	// the first pass, and the second pass still allows five at 0.65. A tolerance of 0 demands the
	// exact value, as for the cut-offs and for an unknown gray level of -1.
	const CCase cases[] = {
	    {"overlapping hulls, first pass", geometric(true, -3, 2), 1, 1e-6},
	    {"overlapping hulls, second pass", geometric(false, -3, 2), 1, 1e-6},
	    {"2 pixels apart without a facing stretch", geometric(true, 2, 2), halfBell((2.0 / 3 - 0.1) / 0.3),
	     1e-5},
	    {"2 pixels apart, second pass", geometric(false, 2, 2), 1, 1e-6},
	    {"three parts, first pass", geometric(true, -3, 3), 0.9, 1e-5},
	    {"four parts, first pass", geometric(true, -3, 4), 0.7, 1e-5},
	    {"four parts, second pass", geometric(false, -3, 4), 0.9, 1e-5},
	    {"five parts, first pass", geometric(true, -3, 5), 0, 0},
	    {"five parts, second pass", geometric(false, -3, 5), 0.65, 1e-5},
	    {"stroke widths within one pixel", CLettersBuilderTestAccess::StrokeWidthMatch(3, 0.5, 3.9, 0.5), 1,
	     0},
	    {"stroke widths within the deviation", CLettersBuilderTestAccess::StrokeWidthMatch(3, 2, 4.9, 1), 1,
	     0},
	    {"stroke widths one deviation apart", CLettersBuilderTestAccess::StrokeWidthMatch(3, 0, 5, 0),
	     strokeRelative + (1 - strokeRelative) * halfBell(1), 1e-5},
	    {"gray 100 / 115, thin strokes", CLettersBuilderTestAccess::GrayMatch(100, 115, 1), 1, 0},
	    {"gray 100 / 115, stroke 5", CLettersBuilderTestAccess::GrayMatch(100, 115, 5), 0.995, 1e-3},
	    {"gray unknown", CLettersBuilderTestAccess::GrayMatch(-1, 200, 5), 1, 0},
	    {"aspect 0.5", CLettersBuilderTestAccess::AspectQuality(0.5), 0, 0},
	    {"aspect 1.0", squareAspect, 1 - std::exp(-10.125), 1e-6},
	    {"aspect 1.1", CLettersBuilderTestAccess::AspectQuality(1.1), halfBell(1), 1e-6},
	    {"aspect 1.2", CLettersBuilderTestAccess::AspectQuality(1.2), std::exp(-2.0), 1e-6},
	};
	for (const CCase& test : cases) {
		EXPECT_NEAR(test.Value, test.Expected, test.Tolerance) << test.Name;
	}
}

// Two 20 x 20 squares 2 pixels apart: 4 doubled units between the hulls, and the facing stretch
// shrinks as one square slides down along the other.
TEST(LetterMergeWeightsTests, HullGapsOfSquares)
{
	struct CCase
	{
		int Shift;
		double Distance;
		double GapLength;
	};
	// The facing stretch is 2 x (20 - |Shift|) in doubled units: 40 for no shift, 20 for 10 and 10
	// for -15. The direction of the shift doesn't matter, and the distance stays 2 x (27 - 25) =
	// 4.
	const CCase cases[] = {{0, 4, 40}, {10, 4, 20}, {-15, 4, 10}};
	for (const CCase& test : cases) {
		const LObj::CPtr<Image::CTextLetter> left = rectLetter(LObj::CRect(5, 20, 25, 40));
		const LObj::CPtr<Image::CTextLetter> right =
		    rectLetter(LObj::CRect(27, 20 + test.Shift, 47, 40 + test.Shift));
		double distance = 0;
		double gapLength = 0;
		CLettersBuilderTestAccess::Gap(left->UpscaledConvexHull, right->UpscaledConvexHull, distance,
		                               gapLength);
		EXPECT_NEAR(distance, test.Distance, 1e-9) << test.Shift;
		EXPECT_NEAR(gapLength, test.GapLength, 1e-9) << test.Shift;
	}
	const LObj::CPtr<Image::CTextLetter> left = rectLetter(LObj::CRect(5, 20, 25, 40));
	// Shares the columns 20 to 25 with the left square. Overlap shows as a negative distance, and
	// only its sign is checked.
	const LObj::CPtr<Image::CTextLetter> overlapping = rectLetter(LObj::CRect(20, 20, 40, 40));
	double distance = 0;
	double gapLength = 0;
	CLettersBuilderTestAccess::Gap(left->UpscaledConvexHull, overlapping->UpscaledConvexHull, distance,
	                               gapLength);
	EXPECT_LT(distance, 0);
}

// "[" and "]" 2 pixels apart: one square glyph. Only the letter weights test the class, so the
// fragments of two possibly-text parts weigh what the parts would weigh as text letters.
TEST(LetterMergeWeightsTests, FragmentWeightsIgnoreTheClass)
{
	const LObj::CArray<LObj::CPtr<Image::CTextLetter>> parts = drawnLetters([](cv::Mat& gray) {
		fill(gray, 10, 10, 3, 20);
		fill(gray, 10, 10, 9, 3);
		fill(gray, 10, 27, 9, 3);
		fill(gray, 27, 10, 3, 20);
		fill(gray, 21, 10, 9, 3);
		fill(gray, 21, 27, 9, 3);
	});
	ASSERT_EQ(parts.Size(), 2);
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> none;
	CLettersBuilder builder(none);
	const CLettersBuilderTestAccess access(builder);
	access.SetPass(true);
	const double asText = access.Weight(parts[0].Ptr(), parts[1].Ptr());
	EXPECT_GT(asText, 0.9);

	for (const LObj::CPtr<Image::CTextLetter>& part : parts) {
		part->Class = Image::LC_PossiblyText;
	}
	// In the first pass two possibly-text letters weigh exactly 0, however well their shapes fit.
	EXPECT_EQ(access.Weight(parts[0].Ptr(), parts[1].Ptr()), 0);
	const LObj::CPtr<Image::CTextWordFragment> a =
	    Image::CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(parts[0].Ptr());
	const LObj::CPtr<Image::CTextWordFragment> b =
	    Image::CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(parts[1].Ptr());
	// A weight between two fragments reads their hulls from the builder's store and doesn't
	// compute missing ones, so both hulls have to be stored first.
	ExpectInternalError([&] { access.Weight(a.Ptr(), b.Ptr()); }, "stored != nullptr");
	access.StoreHull(a.Ptr());
	access.StoreHull(b.Ptr());
	EXPECT_NEAR(access.Weight(a.Ptr(), b.Ptr()), asText, 1e-6);
	// The letter's class still counts when the other side is a fragment, but only in the first
	// pass. The second pass ignores it and needs the largest letter size, here that of the whole
	// glyph.
	EXPECT_EQ(access.Weight(parts[0].Ptr(), b.Ptr()), 0);
	access.SetPass(false, LObj::CSize(20, 20));
	EXPECT_GT(access.Weight(parts[0].Ptr(), b.Ptr()), 0.9);
}

TEST(LetterMergeWeightsTests, BrokenContracts)
{
	const LObj::CArray<LObj::CPtr<const Image::CTextLetter>> none;
	CLettersBuilder builder(none);
	const CLettersBuilderTestAccess access(builder);
	const LObj::CPtr<Image::CTextLetter> square = rectLetter(LObj::CRect(0, 0, 20, 20));
	LObj::CArray<const Image::CTextLetter*> one;
	one.Add(square.Ptr());
	ExpectInternalError([&] { access.Geometric(0, 0, 20, 20, 1, one); }, "mergedLetters.Size() >= 2");
	one.Add(square.Ptr());
	// The second letter lets the count check pass, so that the second pass gets as far as the
	// letter size, which SetPass leaves at 0 x 0 by default.
	access.SetPass(false);
	ExpectInternalError([&] { access.Geometric(0, 0, 20, 20, 1, one); }, "maxLetterSize.cx >= 1");
	ExpectInternalError([] { CLettersBuilderTestAccess::StrokeWidthMatch(0, 0, 3, 0); }, "widthA > 0");
}
