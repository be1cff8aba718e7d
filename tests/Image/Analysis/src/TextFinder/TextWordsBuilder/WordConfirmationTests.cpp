/*
 * Checks how words that were filtered out are won back with the help of accepted ones. An accepted
 * word and a vanishing point give a band across the image; a filtered word is confirmed by its
 * place in the band, or by its length, direction and height, and comes back as a copy with base
 * lines. Both main tests use CConfirmationScene, whose candidate list also holds the expected
 * outcomes. The vanishing points have to be set on the builder before areas are made or words
 * returned.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Image {
namespace {

using Cobalt::GeometryOld::CHomogeneousPoint;
using LObj::CPtr;
using TextWordsBuilderTests::CScene;
using CWordArray = LObj::CArray<CPtr<const CTextWordFragment>>;

// Letters of one row: 12 wide, at the left edges.
std::vector<cv::Rect> row(std::initializer_list<int> lefts, int top, int height, int width = 12)
{
	std::vector<cv::Rect> rects;
	for (const int left : lefts) {
		rects.emplace_back(left, top, width, height);
	}
	return rects;
}

std::vector<cv::Rect> joined(std::initializer_list<std::vector<cv::Rect>> rows)
{
	std::vector<cv::Rect> rects;
	for (const std::vector<cv::Rect>& part : rows) {
		rects.insert(rects.end(), part.begin(), part.end());
	}
	return rects;
}

// An accepted word of four letters 20 high on rows 40 - 59, horizontal text, and the filtered-out
// candidates drawn on a second image of the same size.
struct CConfirmationScene
{
	// One filtered-out word, given by the left edges of its letters, and whether it is to be
	// confirmed. Tests match candidates to words by index, so the order here has to be that of
	// FilteredWords.
	struct CCandidate
	{
		const char* Name;
		std::vector<int> Lefts;
		bool Confirmed;
	};
	static inline const std::vector<CCandidate> Candidates = {
	    // Long, pointing at the point and of the same height: no overlap needed.
	    {"long and aligned, off the band", {200, 220, 240}, true},
	    {"two letters off the band", {300, 320}, false},
	    {"two letters in the band", {202, 222}, true},
	    {"over the accepted word", {21, 41, 61}, false},
	    // Height ratio 0.7: confirmed by lying in the band.
	    {"smaller letters in the band", {302, 318, 334}, true},
	    {"smaller letters half in the band", {110, 130, 150}, false},
	    // Height ratio 0.4.
	    {"tiny letters in the band", {400, 414, 428}, false},
	};

	CScene Accepted{500, 200, row({20, 40, 60, 80}, 40, 20)};
	// Against the band's rows 40 - 59, letters 14 high at top 43 lie wholly inside, while at top
	// 50 only ten of their 14 rows do. The rows at 120 lie wholly below. All left edges differ,
	// for instance 202 beside 200, because Word picks letters by left edge.
	CScene Filtered{500, 200,
	                joined({row({200, 220, 240}, 120, 20), row({300, 320}, 120, 20), row({202, 222}, 40, 20),
	                        row({21, 41, 61}, 40, 20), row({302, 318, 334}, 43, 14),
	                        row({110, 130, 150}, 50, 14), row({400, 414, 428}, 46, 8, 10)})};
	// Has to be declared after Accepted: members are initialized in the order of declaration, and
	// this one already uses that scene.
	CPtr<const CTextWordFragment> Word = Accepted.Word({20, 40, 60, 80});

	CWordArray FilteredWords() const
	{
		CWordArray words;
		for (const CCandidate& candidate : Candidates) {
			words.Add(Filtered.Word(candidate.Lefts));
		}
		return words;
	}
};

TEST(WordConfirmationTests, ConfirmationAreasAndRules)
{
	const CConfirmationScene scene;
	CTextWordsBuilder& builder = *scene.Accepted.Builder;
	const CTextWordsBuilderTestAccess& access = *scene.Accepted.Access;
	// The point (1, 0, 0) lies at infinity along x, so lines through it are horizontal and the
	// band runs level across the image.
	builder.SetVanishingPoints({CHomogeneousPoint(1, 0, 0, false)});

	const CTextWordsBuilderTestAccess::CConfirmationArea area = access.ConfirmArea(scene.Word.Ptr());
	EXPECT_EQ(area.VanishingPointIndex, 0);
	EXPECT_EQ(area.MeanLetterHeight, scene.Word->MeanLetterHeight);
	// The band of the letter rows across the whole image.
	EXPECT_EQ(area.Area->GetBoundingRect().left, 0);
	EXPECT_EQ(area.Area->GetBoundingRect().right, 500);
	// All of rows 40 - 59 must be covered over the full width. The next limit, 22 rows in total,
	// leaves room for at most two more rows at the band's borders.
	EXPECT_EQ(area.Area->GetAreaInRect({0, 40, 500, 60}), 500 * 20);
	EXPECT_LE(area.Area->GetArea(), 500 * 22);

	const LObj::CArray<CTextWordsBuilderTestAccess::CConfirmationArea> areas = {area};
	// The word reaches from 20 to 80 + 12 = 92, so 72 x 20 pixels must be filled, and nothing may
	// lie more than 2 pixels outside.
	const CPtr<IRegion> occupied = CTextWordsBuilderTestAccess::SkewedRect(scene.Word.Ptr());
	EXPECT_EQ(occupied->GetAreaInRect({20, 40, 92, 60}), 72 * 20);
	EXPECT_EQ(occupied->GetAreaInRect({18, 38, 94, 62}), occupied->GetArea());
	const CWordArray filtered = scene.FilteredWords();
	for (int i = 0; i < filtered.Size(); i++) {
		// Starts at -1 and has to stay so for a rejected word. A confirmed one gets 0, the index
		// of the only vanishing point.
		int point = -1;
		EXPECT_EQ(access.Confirmed(filtered[i].Ptr(), areas, area.Area.Ptr(), occupied.Ptr(), point),
		          CConfirmationScene::Candidates[i].Confirmed)
		    << CConfirmationScene::Candidates[i].Name;
		EXPECT_EQ(point, CConfirmationScene::Candidates[i].Confirmed ? 0 : -1)
		    << CConfirmationScene::Candidates[i].Name;
	}
}

TEST(WordConfirmationTests, FilteredWordsComeBackWithBaseLines)
{
	const CConfirmationScene scene;
	CTextWordsBuilder& builder = *scene.Accepted.Builder;
	const CTextWordsBuilderTestAccess& access = *scene.Accepted.Access;
	const CWordArray accepted = {scene.Word};
	const CWordArray filtered = scene.FilteredWords();
	// Starts with a word in it, to show that ReturnFiltered empties the result even when there are
	// no vanishing points to work with.
	CWordArray returned = {scene.Word};
	access.ReturnFiltered(accepted, filtered, returned);
	EXPECT_TRUE(returned.IsEmpty()) << "no vanishing points";

	const double small = 30 * std::numbers::pi / 180;
	struct CCase
	{
		const char* Name;
		std::vector<CHomogeneousPoint> Points;
		bool Returns;
	};
	const CCase cases[] = {
	    {"one point", {CHomogeneousPoint(1, 0, 0, false)}, true},
	    {"two points 90° apart",
	     {CHomogeneousPoint(1, 0, 0, false), CHomogeneousPoint(0, 1, 0, false)},
	     true},
	    {"two points 30° apart: distortions too large",
	     {CHomogeneousPoint(1, 0, 0, false), CHomogeneousPoint(std::cos(small), std::sin(small), 0, false)},
	     false},
	};
	// The cases share one builder and one result array. The last case therefore also shows that
	// the words returned for the case before are cleared.
	for (const CCase& testCase : cases) {
		LObj::CArray<CHomogeneousPoint> points;
		for (const CHomogeneousPoint& point : testCase.Points) {
			points.Add(point);
		}
		builder.SetVanishingPoints(points);
		// SmallDistortions requires exactly two points, so it is not asked in the case with one.
		if (points.Size() == 2) {
			EXPECT_EQ(access.SmallDistortions(), testCase.Returns) << testCase.Name;
		}
		access.ReturnFiltered(accepted, filtered, returned);
		if (!testCase.Returns) {
			EXPECT_TRUE(returned.IsEmpty()) << testCase.Name;
			continue;
		}
		// Candidates 0, 2 and 4 are the confirmed ones. The returned words must come in the same
		// order as the filtered ones.
		std::vector<int> expected;
		for (int i = 0; i < filtered.Size(); i++) {
			if (CConfirmationScene::Candidates[i].Confirmed) {
				expected.push_back(i);
			}
		}
		ASSERT_EQ(returned.Size(), static_cast<int>(expected.size())) << testCase.Name;
		for (int k = 0; k < returned.Size(); k++) {
			const CTextWordFragment* original = filtered[expected[k]].Ptr();
			// The word is copied but its letters are shared: the first letter is the same object
			// in both. The originals must stay unchanged, as the next case uses them again.
			EXPECT_NE(returned[k].Ptr(), original) << "a copy";
			EXPECT_EQ(returned[k]->Letters[0], original->Letters[0]) << testCase.Name;
			EXPECT_TRUE(returned[k]->AreBaseLinesFound) << testCase.Name;
			EXPECT_FALSE(original->AreBaseLinesFound) << "the filtered word stays as it was";
			// Horizontal lines through the vanishing point at infinity.
			EXPECT_NEAR(std::abs(returned[k]->LowerBaseLine.b), 1, 1e-12) << testCase.Name;
		}
	}
}

TEST(WordConfirmationTests, SmallDistortionsNeedTwoPointsAndAnImage)
{
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	CTextWordsBuilderTestAccess access(builder);
	// Two points satisfy the check on their number, so the failure comes from the null image. The
	// second half turns this round: an image is there, but just one point.
	builder.SetVanishingPoints({CHomogeneousPoint(1, 0, 0, false), CHomogeneousPoint(0, 1, 0, false)});
	TestSupport::ExpectInternalError([&] { access.SmallDistortions(); }, "SourceImage");
	const CConfirmationScene scene;
	scene.Accepted.Builder->SetVanishingPoints({CHomogeneousPoint(1, 0, 0, false)});
	TestSupport::ExpectInternalError([&] { scene.Accepted.Access->SmallDistortions(); }, "Size() == 2");
}

} // namespace
} // namespace Image
