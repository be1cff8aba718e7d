/*
 * Checks what the builder demands and copies before any word is built. Its constructor must refuse
 * letters of a wrong class or without supplementary data, a run must copy its parameters and start
 * only once, and vanishing points must be copied when set. Misuse is expected to raise an internal
 * error whose text names the failed check.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

namespace Image {
namespace {

using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::asConst;
using TextWordsBuilderTests::drawRects;
using TextWordsBuilderTests::textLetters;

TEST(TextWordsBuilderTests, ConstructionChecksEveryLetter)
{
	const CTextWordsBuilder::CLetters none;
	// No letters and no image are accepted: the constructor checks only the letters it is given.
	CTextWordsBuilder empty(none, none, nullptr);

	const auto letters = textLetters(drawRects(60, 30, {{5, 5, 10, 20}, {20, 5, 10, 20}}));
	const CTextWordsBuilder::CLetters good = asConst(letters);
	const auto possible = textLetters(drawRects(60, 30, {{5, 5, 10, 20}}), LC_PossiblyText);
	CTextWordsBuilder accepted(good, asConst(possible), nullptr);

	const auto notText = textLetters(drawRects(60, 30, {{5, 5, 10, 20}}), LC_NotText);
	// The second argument is the text expected in the error, here from the check on the letter's
	// class.
	ExpectInternalError([&] { CTextWordsBuilder builder(asConst(notText), none, nullptr); },
	                    "LC_PossiblyText");
	const LObj::CPtr<CTextLetter> bare(new CTextLetter(letters[0]->Region.Ptr(), true));
	// With a valid class the letter gets past the class check, so the missing supplementary data
	// is what fails. It goes in as the second array, which shows that both arrays are checked.
	bare->Class = LC_Text;
	const CTextWordsBuilder::CLetters withBare = {LObj::CPtr<const CTextLetter>(bare.Ptr())};
	ExpectInternalError([&] { CTextWordsBuilder builder(good, withBare, nullptr); }, "HasSupplementaryData");
}

TEST(TextWordsBuilderTests, RunTakesOverTheParametersOnce)
{
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	CTextWordsBuilderTestAccess access(builder);
	EXPECT_EQ(access.Calculator(), nullptr);

	// The two rects differ and neighbouring flags alternate, so a mix-up between neighbours would
	// show in the copy.
	CTextWordsBuilderParams params{
	    {0, 0, 640, 480}, {10, 20, 300, 400}, CTextWordsBuilderParams::VPM_TwoPoints, true, false, true};
	access.BeginRun(params);
	// Changed after the start: the run must still show the old values.
	params.SeedRect = {0, 0, 1, 1};
	params.IsCjkMode = false;
	const CTextWordsBuilderParams copied = access.Params();
	EXPECT_EQ(copied.ImageRect, LObj::CRect(0, 0, 640, 480));
	EXPECT_EQ(copied.SeedRect, LObj::CRect(10, 20, 300, 400));
	EXPECT_EQ(copied.VanishingPointModel, CTextWordsBuilderParams::VPM_TwoPoints);
	EXPECT_TRUE(copied.IsCjkMode);
	EXPECT_FALSE(copied.OnlyHorizontalText);
	EXPECT_TRUE(copied.TrustModelOfSmallDistortions);
	EXPECT_NE(access.Calculator(), nullptr);
	access.EndRun();
	ExpectInternalError([&] { access.BeginRun(params); }, "hasRun");

	// The second rect has height 4 but equal left and right edges, so zero width alone makes it
	// empty.
	for (const LObj::CRect& emptyRect : {LObj::CRect(), LObj::CRect(5, 5, 5, 9)}) {
		CTextWordsBuilder fresh(none, none, nullptr);
		CTextWordsBuilderTestAccess freshAccess(fresh);
		CTextWordsBuilderParams noImage{emptyRect, {0, 0, 10, 10}};
		ExpectInternalError([&] { freshAccess.BeginRun(noImage); }, "IsRectEmpty");
		CTextWordsBuilderParams noSeed{{0, 0, 10, 10}, emptyRect};
		// The builder that refused the first call must report the empty rect again, not hasRun.
		ExpectInternalError([&] { freshAccess.BeginRun(noSeed); }, "IsRectEmpty");
	}
}

TEST(TextWordsBuilderTests, VanishingPointsAreCopied)
{
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	LObj::CArray<Cobalt::GeometryOld::CHomogeneousPoint> points;
	points.Add(Cobalt::GeometryOld::CHomogeneousPoint(1, 0, 0, false));
	builder.SetVanishingPoints(points);
	// Added after the call, so the builder's array must still hold one point, the first, with w
	// equal to 0.
	points.Add(Cobalt::GeometryOld::CHomogeneousPoint(5, 7, 1, false));
	CTextWordsBuilderTestAccess access(builder);
	ASSERT_EQ(access.VanishingPoints().Size(), 1);
	EXPECT_EQ(access.VanishingPoints()[0].w, 0);
}

} // namespace
} // namespace Image
