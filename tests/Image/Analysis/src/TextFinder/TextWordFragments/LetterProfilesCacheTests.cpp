/*
 * Checks the turning of angles into whole-degree indices and the caches that keep data per letter,
 * some of them also per index. Angles are in radians and rounded to a degree; one index covers
 * half a turn, the other a full turn starting at -π. The caches share one contract: setting again
 * replaces the old entry, and reading a missing one throws, so callers ask first. The tests also
 * pin down ownership, by counting references to a letter.
 */
#include <LetterProfilesCache.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace Image {
namespace {

using LObj::CPtr;
constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180;

TEST(LetterProfilesCacheTests, AnglesBecomeWholeDegreeIndices)
{
	struct CCase
	{
		double Angle;
		int HalfTurn;
		// A value of -1 means that the full-turn function must throw.
		int FullTurn;
	};
	// In the first case -0.1 is -5.7°, rounded to -6: the half-turn index is 180 - 6 = 174, and
	// the full-turn index, counted from -180°, is 174 as well. For 179.6° rounding gives 180,
	// which wraps to 0 in both.
	const CCase cases[] = {
	    {-0.1, 174, 174},
	    {pi, 0, 0},
	    {-pi, 0, 0},
	    {0, 0, 180},
	    {0.6 * degree, 1, 181},
	    {0.4 * degree, 0, 180},
	    {-90.6 * degree, 89, 89},
	    {179.6 * degree, 0, 0},
	    // Far below -π the half-turn index still comes back at once.
	    {-1e9 * pi - 0.1, 174, -1},
	};
	for (const CCase& testCase : cases) {
		EXPECT_EQ(GetIndexOfAnAngle(testCase.Angle), testCase.HalfTurn) << testCase.Angle;
		if (testCase.FullTurn >= 0) {
			EXPECT_EQ(GetIndexOfAnAngle2Pi(testCase.Angle), testCase.FullTurn) << testCase.Angle;
		} else {
			EXPECT_THROW(GetIndexOfAnAngle2Pi(testCase.Angle), LObj::CInternalError);
		}
	}
	// Unlike the half-turn index, the full-turn one doesn't wrap an angle below -π but refuses it.
	EXPECT_THROW(GetIndexOfAnAngle2Pi(-pi - 0.1), LObj::CInternalError);
	EXPECT_THROW(GetIndexOfAnAngle(std::numeric_limits<double>::quiet_NaN()), LObj::CInternalError);
	EXPECT_THROW(GetIndexOfAnAngle(-std::numeric_limits<double>::infinity()), LObj::CInternalError);

	// The inverse subtracts the 180 again, so index 0 is -π and index 180 is exactly 0.
	EXPECT_EQ(GetAngleByIndex2Pi(180), 0);
	EXPECT_DOUBLE_EQ(GetAngleByIndex2Pi(0), -pi);
	EXPECT_DOUBLE_EQ(GetAngleByIndex(90), pi / 2);
	for (const int bad : {-1, 180}) {
		EXPECT_THROW(GetAngleByIndex(bad), LObj::CInternalError);
	}
	for (const int bad : {-1, 360}) {
		EXPECT_THROW(GetAngleByIndex2Pi(bad), LObj::CInternalError);
	}
}

TEST(LetterProfilesCacheTests, ProfilesHoldEachLetterOnce)
{
	const CPtr<CTextLetter> letter(new CTextLetter);
	const CPtr<CTextLetter> other(new CTextLetter);
	const CPtr<CLetterProfileAtGivenDirection> first(new CLetterProfileAtGivenDirection);
	const CPtr<CLetterProfileAtGivenDirection> second(new CLetterProfileAtGivenDirection);
	CPtr<CLettersProfilesCache> cache(new CLettersProfilesCache);
	const int references = letter->RefCount();

	cache->SetProfile(letter.Ptr(), 10, first.Ptr());
	EXPECT_EQ(letter->RefCount(), references + 1);
	// A second direction for a known letter must not take another reference.
	cache->SetProfile(letter.Ptr(), 11, second.Ptr());
	EXPECT_EQ(letter->RefCount(), references + 1);
	EXPECT_EQ(cache->GetLettersCount(), 1);
	EXPECT_EQ(cache->GetProfile(letter.Ptr(), 10), first.Ptr());
	cache->SetProfile(letter.Ptr(), 10, second.Ptr());
	EXPECT_EQ(cache->GetProfile(letter.Ptr(), 10), second.Ptr());

	EXPECT_TRUE(cache->HasProfile(letter.Ptr(), 11));
	EXPECT_FALSE(cache->HasProfile(letter.Ptr(), 12));
	EXPECT_FALSE(cache->HasProfile(other.Ptr(), 10));
	EXPECT_THROW(cache->GetProfile(other.Ptr(), 10), LObj::CInternalError);
	EXPECT_THROW(cache->GetProfile(letter.Ptr(), 12), LObj::CInternalError);

	// Dropping the cache must give back its reference, or the letter would never be freed.
	cache.Release();
	EXPECT_EQ(letter->RefCount(), references);
}

TEST(LetterProfilesCacheTests, RectsAndBoundariesAreReplaced)
{
	const CPtr<CTextLetter> letter(new CTextLetter);
	CPtr<CLettersSurroundingRectsCache> rects(new CLettersSurroundingRectsCache);
	rects->SetSurroundingRect(letter.Ptr(), 5, CFRect(-1, -2, 3, 4));
	rects->SetSurroundingRect(letter.Ptr(), 6, CFRect(0, 0, 1, 1));
	// Index 5 again, with index 6 set in between: the later rectangle wins and the letter still
	// counts once.
	rects->SetSurroundingRect(letter.Ptr(), 5, CFRect(-2, -2, 2, 2));
	EXPECT_EQ(rects->GetSurroundingRect(letter.Ptr(), 5), CFRect(-2, -2, 2, 2));
	EXPECT_EQ(rects->GetLettersCount(), 1);
	EXPECT_FALSE(rects->HasSurroundingRect(letter.Ptr(), 7));
	EXPECT_THROW(rects->GetSurroundingRect(letter.Ptr(), 7), LObj::CInternalError);

	CPtr<CLettersBoundariesCache> boundaries(new CLettersBoundariesCache);
	LObj::CArray<CBoundaryPoint> points;
	points.Add(CBoundaryPoint{{1, 2}, {1, 0}});
	boundaries->SetBoundary(letter.Ptr(), points);
	// Changes the caller's array only; the stored boundary keeps one point until SetBoundary is
	// called again.
	points.Add(CBoundaryPoint{{3, 4}, {0, -1}});
	EXPECT_EQ(boundaries->GetBoundary(letter.Ptr()).Size(), 1);
	boundaries->SetBoundary(letter.Ptr(), points);
	// Two points and not three: the new boundary replaces the old one instead of being appended.
	ASSERT_EQ(boundaries->GetBoundary(letter.Ptr()).Size(), 2);
	EXPECT_EQ(boundaries->GetBoundary(letter.Ptr())[1].Point, LObj::CPoint(3, 4));
	EXPECT_EQ(boundaries->GetLettersCount(), 1);
	const CPtr<CTextLetter> other(new CTextLetter);
	EXPECT_FALSE(boundaries->HasLetter(other.Ptr()));
	EXPECT_THROW(boundaries->GetBoundary(other.Ptr()), LObj::CInternalError);
}

} // namespace
} // namespace Image
