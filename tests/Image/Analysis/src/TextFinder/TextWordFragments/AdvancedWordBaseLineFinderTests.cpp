/*
 * Checks the search for a word's base lines on small pictures drawn with OpenCV, where the right
 * answer can be measured from the letters' rectangles. Each test draws a Mat, wraps it as an
 * image, splits it into dark letters and joins these into a fragment. The fragment then goes
 * either to the properties calculator, which writes the lines into it, or straight to the finder
 * with letter boundaries prepared beforehand. The finder tests also look into the profiles cache,
 * whose contents and references to letters show what the search did.
 */
#include "TextFinderTestLetters.h"

#include <AdvancedWordBaseLineFinder.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <LObj/Errors.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Image {
namespace {

using Cobalt::GeometryOld::CTwoDimensionalLine;
using LObj::CPtr;
using TextFinderTests::darkLetters;
using TextFinderTests::fragmentOf;

constexpr double degree = std::numbers::pi / 180;

// "graphene" drawn black on white, turned by the angle (degrees,
// counter-clockwise on screen) about the image centre.
struct CRenderedWord
{
	cv::Mat Gray;
	int BaseLine = 0;
	int XHeightTop = 0;
	cv::Point2d Center;
};

// BaseLine and XHeightTop are measured before the turn, so for a non-zero angle they still
// describe the upright word and can't be compared with lines found in Gray.
CRenderedWord renderWord(double angle)
{
	CRenderedWord word;
	cv::Mat upright(160, 420, CV_8U, cv::Scalar(255));
	cv::putText(upright, "graphene", cv::Point(30, 90), cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(0), 3,
	            cv::LINE_8);
	// The drawn lines, measured on the upright word: the bottom of the letters without descenders
	// ("r", "a", "h", "e", "n", "e") and the top of the short ones ("r", "a", "e", "n", "e").
	const LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(upright);
	// EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
	// returns a value. The indices below rely on eight letters in reading order, g = 0 to the last
	// e = 7.
	EXPECT_EQ(letters.Size(), 8);
	int bottom = 0;
	int top = upright.rows;
	// Leaves out g (0) and p (3), whose descenders would pull the bottom down. The h (4) counts
	// here but not in the next loop, where its ascender would raise the top.
	for (const int index : {1, 2, 4, 5, 6, 7}) {
		// The rectangle's bottom is taken as one past the last row, so 1 is subtracted to get the
		// last row with ink.
		bottom = std::max(bottom, letters[index]->Region->GetBoundingRect().bottom - 1);
	}
	for (const int index : {1, 2, 5, 6, 7}) {
		top = std::min(top, letters[index]->Region->GetBoundingRect().top);
	}
	word.BaseLine = bottom;
	word.XHeightTop = top;
	word.Center = cv::Point2d(upright.cols / 2.0, upright.rows / 2.0);
	if (angle == 0) {
		word.Gray = upright;
	} else {
		const cv::Mat rotation = cv::getRotationMatrix2D(word.Center, angle, 1.0);
		// The white border value fills the corners uncovered by the turn; a dark fill there would
		// add dark areas that aren't letters.
		cv::warpAffine(upright, word.Gray, rotation, upright.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
		               cv::Scalar(255));
	}
	return word;
}

// The y of the line at x.
double lineY(const CTwoDimensionalLine& line, double x)
{
	// Solves a·x + b·y + c = 0 for y, so b must not be 0: a vertical line has no single y.
	return -(line.a * x + line.c) / line.b;
}

double lineAngle(const CTwoDimensionalLine& line)
{
	// The line's direction is (b, -a), so the sign of the coefficients matters. For y = x, a = -1
	// and b = 1 give atan2(1, 1) = 45°, downward on the image; with both signs flipped the same
	// points give -135°.
	return std::atan2(-line.a, line.b);
}

// The letters' boundaries with their directions on the image.
CPtr<CLettersBoundariesCache> boundariesOf(const IImage* image,
                                           const LObj::CArray<CPtr<CTextLetter>>& letters)
{
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(image));
	CPtr<CLettersBoundariesCache> boundaries(new CLettersBoundariesCache);
	LObj::CArray<CBoundaryPoint> points;
	for (const CPtr<CTextLetter>& letter : letters) {
		// One array can serve letter after letter because SetBoundary stores a copy of the points.
		calculator->CalcLetterBoundaryGradient(letter.Ptr(), points);
		boundaries->SetBoundary(letter.Ptr(), points);
	}
	return boundaries;
}

TEST(AdvancedWordBaseLineFinderTests, RenderedWordGetsItsBaseLineAndXHeight)
{
	const CRenderedWord word = renderWord(0);
	const CPtr<IImage> image = TestImages::GrayImage(word.Gray);
	const LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(word.Gray);
	ASSERT_EQ(letters.Size(), 8);
	const CPtr<CTextWordFragment> fragment = fragmentOf(letters);
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(image.Ptr()));
	// With true the base lines are searched for in this same call; with false they are left for a
	// separate FindBaseLines.
	calculator->CalcFragmentParameters(fragment.Ptr(), true);
	ASSERT_TRUE(fragment->AreBaseLinesFound);

	// Heights are compared at the fragment's centre because a small tilt matters least there: 1°
	// shifts a line by about 1.7 pixels at a distance of 100, more than the tolerance of 1.
	const double x = fragment->Center.x;
	EXPECT_NEAR(lineY(fragment->LowerBaseLine, x), word.BaseLine, 1.0);
	EXPECT_NEAR(lineY(fragment->UpperBaseLine, x), word.XHeightTop, 1.0);
	// The supplementary lines lie at least as far out: the descenders' ends below, the ascender's above.
	EXPECT_GE(lineY(fragment->LowerSupplBaseLine, x), lineY(fragment->LowerBaseLine, x));
	EXPECT_LE(lineY(fragment->UpperSupplBaseLine, x), lineY(fragment->UpperBaseLine, x));
	for (const CTwoDimensionalLine& line : {fragment->LowerBaseLine, fragment->LowerSupplBaseLine,
	                                        fragment->UpperBaseLine, fragment->UpperSupplBaseLine}) {
		EXPECT_TRUE(line.IsNormalized());
		// This fixes the orientation too: a horizontal line with b < 0 would come out near ±180°.
		EXPECT_NEAR(lineAngle(line), 0, 1 * degree);
	}
}

TEST(AdvancedWordBaseLineFinderTests, TurnedWordsGetTurnedLines)
{
	for (const double angle : {5.0, -8.0}) {
		const CRenderedWord word = renderWord(angle);
		const CPtr<IImage> image = TestImages::GrayImage(word.Gray);
		const LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(word.Gray);
		// The letters are split anew from the turned picture, where interpolation has blurred the
		// edges, so their number is checked again.
		ASSERT_EQ(letters.Size(), 8) << angle;
		const CPtr<CTextWordFragment> fragment = fragmentOf(letters);
		const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
		    new CTextWordFragmentPropertiesCalculator(image.Ptr()));
		calculator->CalcFragmentParameters(fragment.Ptr(), true);
		// Counter-clockwise on screen is a negative angle in image coordinates (y downward).
		for (const CTwoDimensionalLine& line : {fragment->LowerBaseLine, fragment->UpperBaseLine}) {
			EXPECT_NEAR(lineAngle(line), -angle * degree, 1 * degree) << angle;
		}
	}
}

class CCachedBaseLinesTest : public testing::Test
{
protected:
	// Members are initialised in the order of declaration, and both image and letters read
	// word.Gray, so word must stay first.
	CRenderedWord word = renderWord(0);
	CPtr<IImage> image = TestImages::GrayImage(word.Gray);
	LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(word.Gray);
};

TEST_F(CCachedBaseLinesTest, ReversedFragmentTakesTurnedLinesFromTheCache)
{
	ASSERT_EQ(letters.Size(), 8);
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(image.Ptr()));
	const CPtr<CTextWordFragment> forward = fragmentOf(letters);
	calculator->CalcFragmentParameters(forward.Ptr(), false);
	EXPECT_FALSE(forward->AreBaseLinesFound);
	// Copied before the search, to show below that FindBaseLines leaves the central line's c as it
	// was.
	const CTwoDimensionalLine centralLine = forward->CentralLine;
	calculator->FindBaseLines(forward.Ptr());
	ASSERT_TRUE(forward->AreBaseLinesFound);
	EXPECT_EQ(forward->CentralLine.c, centralLine.c);

	// The same letters backwards, looked at from the other side: a fresh search would give the
	// forward lines again (its central line always has b >= 0); the cache turns them round.
	const CPtr<CTextWordFragment> backward(new CTextWordFragment);
	for (int i = forward->Letters.Size() - 1; i >= 0; i--) {
		backward->Letters.Add(forward->Letters[i]);
	}
	// Negating all three coefficients keeps the same points and the normalisation but turns the
	// direction by 180°.
	backward->CentralLine = CTwoDimensionalLine(-centralLine.a, -centralLine.b, -centralLine.c);
	// This must be the calculator that handled the forward fragment, or there would be no cached
	// lines to turn.
	calculator->FindBaseLines(backward.Ptr());
	ASSERT_TRUE(backward->AreBaseLinesFound);
	const auto expectTurned = [](const CTwoDimensionalLine& line, const CTwoDimensionalLine& original) {
		// Exact comparison is right here, since changing a sign loses no precision.
		EXPECT_EQ(line.a, -original.a);
		EXPECT_EQ(line.b, -original.b);
		EXPECT_EQ(line.c, -original.c);
	};
	// Seen from the other side, below becomes above, so the upper and lower lines change places as
	// well as signs.
	expectTurned(backward->UpperBaseLine, forward->LowerBaseLine);
	expectTurned(backward->UpperSupplBaseLine, forward->LowerSupplBaseLine);
	expectTurned(backward->LowerBaseLine, forward->UpperBaseLine);
	expectTurned(backward->LowerSupplBaseLine, forward->UpperSupplBaseLine);
	EXPECT_EQ(backward->CentralLine.c, -centralLine.c);
}

TEST_F(CCachedBaseLinesTest, PrivateProfilesCacheIsDropped)
{
	ASSERT_EQ(letters.Size(), 8);
	const CPtr<CTextWordFragment> fragment = fragmentOf(letters);
	const CPtr<CLettersBoundariesCache> boundaries = boundariesOf(image.Ptr(), letters);
	// Counted after the letter array, the fragment and the boundaries have taken their references,
	// so a later difference comes from the profiles.
	const int references = letters[0]->RefCount();

	CAdvancedWordBaseLineFinder withoutCache;
	withoutCache.FindAllBaseLines(CPtr<const CTextWordFragment>(fragment.Ptr()), boundaries.Ptr(), nullptr);
	// The finder is still alive at this point, so an equal count means that neither it nor a
	// profiles cache of its own still holds the letter.
	EXPECT_EQ(letters[0]->RefCount(), references);

	CPtr<CLettersProfilesCache> profiles(new CLettersProfilesCache);
	CAdvancedWordBaseLineFinder withCache;
	withCache.FindAllBaseLines(CPtr<const CTextWordFragment>(fragment.Ptr()), boundaries.Ptr(),
	                           profiles.Ptr());
	EXPECT_EQ(profiles->GetLettersCount(), 8);
	// One extra reference, although the letter has profiles for many directions: the cache holds a
	// letter once, not once per profile.
	EXPECT_EQ(letters[0]->RefCount(), references + 1);
	for (const auto& getter :
	     {&CAdvancedWordBaseLineFinder::GetLowerBaseLine, &CAdvancedWordBaseLineFinder::GetUpperBaseLine,
	      &CAdvancedWordBaseLineFinder::GetLowerSupplBaseLine,
	      &CAdvancedWordBaseLineFinder::GetUpperSupplBaseLine}) {
		// Both searches have the same input, so the caller's cache must not change the result even
		// in the last bit.
		EXPECT_EQ((withCache.*getter)().c, (withoutCache.*getter)().c);
	}

	// The boundaries do contain this letter, so it is the lack of a second letter that makes the
	// call throw.
	CPtr<CTextWordFragment> single = fragmentOf({letters[0]});
	CAdvancedWordBaseLineFinder finder;
	EXPECT_THROW(
	    finder.FindAllBaseLines(CPtr<const CTextWordFragment>(single.Ptr()), boundaries.Ptr(), nullptr),
	    LObj::CInternalError);
	EXPECT_THROW(finder.FindAllBaseLines(CPtr<const CTextWordFragment>(fragment.Ptr()), nullptr, nullptr),
	             LObj::CInternalError);
	// Knows the first of the eight letters only: a boundary is required for each letter of the
	// fragment.
	CPtr<CLettersBoundariesCache> partial(new CLettersBoundariesCache);
	partial->SetBoundary(letters[0].Ptr(), boundaries->GetBoundary(letters[0].Ptr()));
	EXPECT_THROW(
	    finder.FindAllBaseLines(CPtr<const CTextWordFragment>(fragment.Ptr()), partial.Ptr(), nullptr),
	    LObj::CInternalError);
}

TEST(AdvancedWordBaseLineFinderTests, TwoLetterTiltsStayWithinThreeToTwentyDegrees)
{
	struct CCase
	{
		cv::Rect First;
		cv::Rect Second;
		int Range;
	};
	const CCase cases[] = {
	    // atan2(5, 305 / 2) < 3°: the range is widened to ±3°.
	    {{10, 20, 5, 5}, {310, 20, 5, 5}, 3},
	    // atan2(59, 34 / 2) > 20°: the range is narrowed to ±20°.
	    {{10, 10, 10, 60}, {34, 10, 10, 60}, 20},
	};
	for (const CCase& testCase : cases) {
		cv::Mat gray(80, 330, CV_8U, cv::Scalar(255));
		gray(testCase.First).setTo(0);
		gray(testCase.Second).setTo(0);
		const CPtr<IImage> image = TestImages::GrayImage(gray);
		const LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(gray);
		ASSERT_EQ(letters.Size(), 2);
		const CPtr<CTextWordFragment> fragment = fragmentOf(letters);
		const CPtr<CLettersBoundariesCache> boundaries = boundariesOf(image.Ptr(), letters);
		// Passed in so that the directions scanned can be read back afterwards from the profiles
		// left in it.
		CPtr<CLettersProfilesCache> profiles(new CLettersProfilesCache);
		CAdvancedWordBaseLineFinder finder;
		finder.FindAllBaseLines(CPtr<const CTextWordFragment>(fragment.Ptr()), boundaries.Ptr(),
		                        profiles.Ptr());

		// The scanned directions are the whole degrees -k … k of the horizontal central line.
		const int k = testCase.Range;
		// Directions 180° apart share an index, so -k is stored as 180 - k: for k = 3 the indices
		// are 3, 177 and 0, for k = 20 they are 20, 160 and 0.
		for (const int index : {k, 180 - k, 0}) {
			EXPECT_TRUE(profiles->HasProfile(letters[0].Ptr(), index)) << k << " " << index;
		}
		// Three degrees past either end: 6 and 174 for k = 3, 23 and 157 for k = 20. The one or
		// two degrees next to the range are left unchecked.
		for (const int index : {k + 3, 177 - k}) {
			EXPECT_FALSE(profiles->HasProfile(letters[0].Ptr(), index)) << k << " " << index;
		}
	}
}

} // namespace
} // namespace Image
