/*
 * Runs the whole search on rendered scenes whose words are known and measures the boxes it returns
 * against them. The scene builders record the place and polarity of the words; the fixture's find
 * processes an image and collects the boxes; scoresOf pairs boxes with words by their overlap.
 * Further tests cover search modes, reuse of one finder, parallel finders, a limited central area
 * and trusted vanishing points. Where the outcome alone is not enough,
 * CTextOnNaturalScenesFinderTestAccess exposes inner steps and state.
 */
#include "TextOnNaturalScenesFinderTestAccess.h"

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <SceneTexts.h>
#include <TestImages.h>
#include <TextClassifiersTraining.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace Image {
namespace {

using LObj::CPtr;
using TestSupport::CRenderedScene;

// Rows of dark words of several sizes on a texture, and a light-on-dark block.
CRenderedScene streetScene(uint64_t seed)
{
	CRenderedScene scene = TestSupport::TexturedScene({640, 480}, 150, 245, seed);
	// Spans y from 330 to 450, below the dark rows, which are drawn at y = 70, 160 and 250. The
	// light words drawn at 410 fall inside it.
	TestSupport::FillBlock(scene, {40, 330, 560, 120}, 30);
	uint64_t state = seed;
	const double scales[] = {1.6, 1.1, 0.9};
	int y = 70;
	for (int row = 0; row < 3; row++) {
		int x = 40;
		for (int w = 0; w < 3; w++) {
			// The grey level rises along the row, 20, 35, 50, so the words differ in contrast as
			// well as size.
			const int index = TestSupport::DrawWord(scene, TestSupport::RandomWord(state, 3, 6), {x, y},
			                                        scales[row], row == 0 ? 3 : 2, 20 + 15 * w, false);
			// Word spaces of four letter heights: words, not one line.
			x = scene.Words[index].Box.br().x + 4 * scene.Words[index].Box.height;
			// The next word would start too far right to fit well. Rows can thus hold fewer than
			// three words, and the total depends on the seed.
			if (x > 480) {
				break;
			}
		}
		y += 90;
	}
	int x = 70;
	for (int w = 0; w < 2; w++) {
		const int index =
		    TestSupport::DrawWord(scene, TestSupport::RandomWord(state, 4, 6), {x, 410}, 1.5, 3, 235, true);
		x = scene.Words[index].Box.br().x + 4 * scene.Words[index].Box.height;
	}
	return scene;
}

// A sign with one line of dark words, photographed from the side: its right edge farther away.
CRenderedScene keystoneSign()
{
	CRenderedScene scene = TestSupport::TexturedScene({640, 480}, 120, 200, 31);
	TestSupport::FillBlock(scene, {60, 160, 520, 150}, 235);
	TestSupport::DrawWord(scene, "PARK", {90, 260}, 1.8, 4, 20, false);
	TestSupport::DrawWord(scene, "ZONE", {380, 260}, 1.8, 4, 20, false);
	const cv::Point2f from[] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
	// The right edge shrinks from 480 to 360, three quarters of the left one, so horizontal lines
	// of the sign converge to the right.
	const cv::Point2f to[] = {{0, 0}, {640, 60}, {640, 420}, {0, 480}};
	return TestSupport::Warped(scene, cv::getPerspectiveTransform(from, to));
}

// Overlap of a found quadrangle and a true word box: common pixels divided by the pixels of
// either, counted on two masks of the given size. Two equal boxes 60 wide, shifted by 20, share 40
// of 80 columns and give 0.5, just enough for a match in the tests. At least one shape must have
// pixels within the size, since their union is the divisor.
double iou(const Cobalt::GeometryOld::CQuadrangle& quadrangle, const cv::Rect& rect, cv::Size size)
{
	cv::Mat box(size, CV_8U, cv::Scalar(0));
	std::vector<cv::Point> corners;
	for (const CFPoint& corner : quadrangle) {
		corners.emplace_back(static_cast<int>(std::lround(corner.x)),
		                     static_cast<int>(std::lround(corner.y)));
	}
	cv::fillConvexPoly(box, corners, cv::Scalar(255));
	cv::Mat word(size, CV_8U, cv::Scalar(0));
	// Clipped first, because OpenCV refuses a submatrix that reaches outside the image.
	word(rect & cv::Rect(0, 0, size.width, size.height)).setTo(255);
	const double common = cv::countNonZero(box & word);
	return common / cv::countNonZero(box | word);
}

// Recall is the share of true words matched by a box, Precision the share of boxes matched by a
// word. PolaritiesRight starts true and is cleared by a matched box of the wrong polarity;
// unmatched boxes do not affect it.
struct CScores
{
	double Recall = 0;
	double Precision = 0;
	bool PolaritiesRight = true;
};

// Scores the boxes against the scene's words. A word takes the first box that overlaps it by at
// least half and looks no further, so a second box over the same word stays unmatched and lowers
// precision. The scene must have words, as recall divides by their number.
CScores scoresOf(const CRenderedScene& scene, const LObj::CArray<CPtr<const CTextWordBoundingBox>>& boxes)
{
	int matchedWords = 0;
	std::vector<bool> matchedBoxes(boxes.Size(), false);
	CScores scores;
	for (const TestSupport::CRenderedWord& word : scene.Words) {
		for (int i = 0; i < boxes.Size(); i++) {
			if (iou(boxes[i]->Quadrangle, word.Box, scene.Gray.size()) >= 0.5) {
				matchedWords++;
				matchedBoxes[i] = true;
				scores.PolaritiesRight = scores.PolaritiesRight && boxes[i]->IsInverted == word.IsLight;
				break;
			}
		}
	}
	scores.Recall = static_cast<double>(matchedWords) / static_cast<double>(scene.Words.size());
	// No boxes means a precision of 0, which also avoids dividing by zero.
	scores.Precision = boxes.IsEmpty() ? 0
	                                   : std::count(matchedBoxes.begin(), matchedBoxes.end(), true) /
	                                         static_cast<double>(boxes.Size());
	return scores;
}

// Gives the tests a pattern folder, parameters and a way to run a search. GoogleTest builds a new
// fixture for every test, so changes to Params last for one test; within a test they carry over to
// later searches.
class SearchRunTests : public testing::Test
{
protected:
	TestSupport::CPatternsFolder Folder{"SearchRun"};
	CPtr<CTextOnNaturalScenesFinderParams> Params{new CTextOnNaturalScenesFinderParams};

	// Runs before the test body, so the classifiers are in place before a test makes its first
	// finder.
	void SetUp() override { TestSupport::WriteTextClassifiers(Folder.Root()); }

	// Processes the scene and returns the boxes. The finder belongs to the caller and keeps its
	// state, so a test can afterwards ask it for the detection area or the vanishing points.
	LObj::CArray<CPtr<const CTextWordBoundingBox>> find(CTextOnNaturalScenesFinder& finder,
	                                                    const CRenderedScene& scene) const
	{
		finder.ProcessImage(TestImages::GrayImage(scene.Gray).Ptr(), Params.Ptr(), nullptr, nullptr);
		LObj::CArray<CPtr<const CTextWordBoundingBox>> boxes;
		finder.GetTextRegions(boxes);
		return boxes;
	}
};

TEST_F(SearchRunTests, OneBoxPerRenderedWord)
{
	for (const CRenderedScene& scene : {streetScene(3), streetScene(8), keystoneSign()}) {
		// The scores below need words to divide by. With the two words of the sign, 0.9 means that
		// both must be found; with ten words one may be missed.
		ASSERT_GE(scene.Words.size(), 2u);
		CTextOnNaturalScenesFinder finder;
		const CScores scores = scoresOf(scene, find(finder, scene));
		EXPECT_GE(scores.Recall, 0.9);
		EXPECT_GE(scores.Precision, 0.9);
		EXPECT_TRUE(scores.PolaritiesRight);
		// With no limit set on the central area, the search covers the full image.
		EXPECT_EQ(finder.GetTextDetectionRect(), LObj::CRect(0, 0, 640, 480));
		EXPECT_GT(finder.GetLettersQualityAnalysisResult().LetterSize, 10);
		EXPECT_EQ(finder.GetLowLevelObjects()->GetFrameImageSize(), LObj::CSize(640, 480));
	}
}

TEST_F(SearchRunTests, SearchModesAndRefusedParameters)
{
	const CRenderedScene scene = streetScene(3);
	struct CCase
	{
		ITextOnNaturalScenesFinderParams::TTextSearchMode Mode;
		bool Dark;
		bool Light;
	};
	// The last mode is a number forced into the enumeration; it is expected to search neither
	// polarity and return no boxes, without an error.
	const CCase cases[] = {{ITextOnNaturalScenesFinderParams::TSM_DarkText, true, false},
	                       {ITextOnNaturalScenesFinderParams::TSM_LightText, false, true},
	                       {static_cast<ITextOnNaturalScenesFinderParams::TTextSearchMode>(3), false, false}};
	for (const CCase& testCase : cases) {
		Params->SetTextSearchMode(testCase.Mode);
		CTextOnNaturalScenesFinder finder;
		const LObj::CArray<CPtr<const CTextWordBoundingBox>> boxes = find(finder, scene);
		int dark = 0;
		int light = 0;
		for (const CPtr<const CTextWordBoundingBox>& box : boxes) {
			(box->IsInverted ? light : dark)++;
		}
		// Compares presence, not numbers: a mode must find some words of its polarity and none of
		// the other.
		EXPECT_EQ(dark > 0, testCase.Dark) << testCase.Mode;
		EXPECT_EQ(light > 0, testCase.Light) << testCase.Mode;
	}
	CTextOnNaturalScenesFinder finder;
	const CPtr<IImage> image = TestImages::GrayImage(scene.Gray);
	TestSupport::ExpectInternalError([&] { finder.ProcessImage(image.Ptr(), nullptr, nullptr, nullptr); },
	                                 "params != nullptr");
	// Comes last because Params is shared: a search made after this would be refused as well.
	Params->SetDownscaleFactor(2);
	TestSupport::ExpectInternalError(
	    [&] { finder.ProcessImage(image.Ptr(), Params.Ptr(), nullptr, nullptr); },
	    "GetDownscaleFactor() == 1");
}

TEST_F(SearchRunTests, ASecondCallDependsOnlyOnItsImage)
{
	const CRenderedScene large = streetScene(3);
	CRenderedScene small = TestSupport::TexturedScene({400, 300}, 150, 245, 4);
	TestSupport::DrawWord(small, "SMALL", {40, 100}, 1.2, 2, 20, false);
	TestSupport::DrawWord(small, "PICTURE", {40, 200}, 1.2, 2, 20, false);
	CTextOnNaturalScenesFinder reused;
	// The result is dropped; the run fills the finder with the state of a larger image that the
	// next search must not see.
	find(reused, large);
	const LObj::CArray<CPtr<const CTextWordBoundingBox>> second = find(reused, small);
	CTextOnNaturalScenesFinder fresh;
	const LObj::CArray<CPtr<const CTextWordBoundingBox>> alone = find(fresh, small);
	// An assertion that stops the test, since the loop below indexes both arrays by one counter.
	ASSERT_EQ(second.Size(), alone.Size());
	ASSERT_EQ(second.Size(), 2);
	for (int i = 0; i < second.Size(); i++) {
		for (int k = 0; k < 4; k++) {
			// Compared without tolerance: the same boxes, in the same order, to the last bit.
			EXPECT_EQ(second[i]->Quadrangle[k], alone[i]->Quadrangle[k]);
		}
	}
	EXPECT_EQ(reused.GetTextDetectionRect(), LObj::CRect(0, 0, 400, 300));
}

TEST_F(SearchRunTests, QuickTestForText)
{
	CTextOnNaturalScenesFinder finder;
	const CRenderedScene scene = streetScene(3);
	const LObj::CRect found = finder.IsThereTextOnImage(TestImages::GrayImage(scene.Gray).Ptr(), 0.6);
	ASSERT_FALSE(found.IsRectEmpty());
	// Around the words near the centre.
	int covered = 0;
	for (const TestSupport::CRenderedWord& word : scene.Words) {
		// Turns position and size into the left, top, right and bottom that CRect takes.
		const LObj::CRect box(word.Box.x, word.Box.y, word.Box.br().x, word.Box.br().y);
		LObj::CRect common;
		// A word counts as soon as it overlaps the found area; it need not lie inside.
		covered += common.IntersectRect(box, found) ? 1 : 0;
	}
	EXPECT_GE(covered, 2);

	CRenderedScene single = TestSupport::TexturedScene({640, 480}, 150, 245, 9);
	// A lone letter is not enough to report text, so an empty rect is expected.
	TestSupport::DrawWord(single, "A", {300, 260}, 2.0, 4, 20, false);
	CTextOnNaturalScenesFinder other;
	EXPECT_EQ(other.IsThereTextOnImage(TestImages::GrayImage(single.Gray).Ptr(), 0.6), LObj::CRect());
	// The coefficient may not exceed 1; 1.5 must end in an internal error.
	TestSupport::ExpectInternalError(
	    [&] { other.IsThereTextOnImage(TestImages::GrayImage(single.Gray).Ptr(), 1.5); },
	    "seedRectCoef <= 1");
}

TEST_F(SearchRunTests, FindersOnFourThreadsAgree)
{
	const CRenderedScene scene = streetScene(8);
	const CPtr<IImage> image = TestImages::GrayImage(scene.Gray);
	// One slot per thread, allocated before the threads start: each writes to its own vector, so
	// no lock is needed.
	std::vector<std::vector<double>> corners(4);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		// The index is captured by value because the loop changes it while threads run. The image
		// and Params are shared by all four; the finder is local to each.
		threads.emplace_back([&, t] {
			CTextOnNaturalScenesFinder finder;
			finder.ProcessImage(image.Ptr(), Params.Ptr(), nullptr, nullptr);
			LObj::CArray<CPtr<const CTextWordBoundingBox>> boxes;
			finder.GetTextRegions(boxes);
			for (const CPtr<const CTextWordBoundingBox>& box : boxes) {
				for (const CFPoint& corner : box->Quadrangle) {
					corners[t].push_back(corner.x);
					corners[t].push_back(corner.y);
				}
			}
		});
	}
	for (std::thread& thread : threads) {
		// All threads must finish before their corners are read.
		thread.join();
	}
	// Four empty results would agree too, so at least one box is required.
	EXPECT_FALSE(corners[0].empty());
	for (int t = 1; t < 4; t++) {
		EXPECT_EQ(corners[t], corners[0]);
	}
}

} // namespace
} // namespace Image

namespace Image {
namespace {

// The letters builder joins the parts of letters. Run again on its own letters, as the central
// letters of a shrunk CJK search are, it gives the same letters (in another order): the second pass
// over all letters costs the central ones time only, and it is the one that joins the outer parts.
TEST_F(SearchRunTests, LettersBuilderOnItsOwnLettersGivesTheSameLetters)
{
	CRenderedScene scene = TestSupport::TexturedScene({480, 200}, 170, 240, 12);
	// Characters made of separate parts, such as the dots of i and j and the bars of the equals
	// sign, give the builder something to join.
	TestSupport::DrawWord(scene, "i=j:%!", {40, 90}, 1.6, 3, 20, false);
	TestSupport::DrawWord(scene, "ij=;?", {40, 170}, 1.2, 2, 20, false);
	CTextOnNaturalScenesFinder finder;
	CTextOnNaturalScenesFinderTestAccess access(finder);
	// Set before Begin, which receives the parameters.
	Params->SetCjkMode(true);
	access.Begin(Params.Ptr(), {480, 200});
	access.LoadClassifiers();
	CTextOnNaturalScenesFinderTestAccess::CCandidates candidates;
	CTextOnNaturalScenesFinderTestAccess::CComponents components;
	access.FindCandidates(TestImages::GrayImage(scene.Gray).Ptr(), candidates, components, true);
	access.MarkPossiblyText(candidates);
	CTextOnNaturalScenesFinderTestAccess::CLetters letters;
	access.Letters(candidates, letters);
	CTextOnNaturalScenesFinderTestAccess::CLetters once = letters;
	// Rebuilds the array in place; letters and once are kept as copies to compare with.
	access.BuildLetters(once);
	CTextOnNaturalScenesFinderTestAccess::CLetters twice = once;
	access.BuildLetters(twice);
	// Fewer letters than before shows that the first pass did join parts. Otherwise the equality
	// below would prove little.
	EXPECT_LT(once.Size(), letters.Size()) << "parts were joined";
	int unchanged = 0;
	for (const CPtr<const CTextLetter>& letter : twice) {
		for (const CPtr<const CTextLetter>& before : once) {
			// Matched by pixels and class, not by position, as the order may change. The break
			// counts a letter once.
			if (letter->Region->IsEqual(before->Region.Ptr()) && letter->Class == before->Class) {
				unchanged++;
				break;
			}
		}
	}
	EXPECT_EQ(twice.Size(), once.Size());
	// Together with the equal sizes: every letter of the second pass has a match in the first.
	EXPECT_EQ(unchanged, twice.Size());
}

} // namespace
} // namespace Image

namespace Image {
namespace {

// Whether inner lies in outer. Shared edges count as inside, so a rect is within itself.
bool within(const LObj::CRect& inner, const LObj::CRect& outer)
{
	return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
	       inner.bottom <= outer.bottom;
}

// The smallest whole-pixel rect around the corners, rounded outwards: 10.2 to 59.8 becomes 10 to
// 60. The start values lie far outside any image, so the first corner replaces them.
LObj::CRect boundsOf(const Cobalt::GeometryOld::CQuadrangle& quadrangle)
{
	double left = 1e9;
	double top = 1e9;
	double right = -1e9;
	double bottom = -1e9;
	for (const CFPoint& corner : quadrangle) {
		left = std::min(left, corner.x);
		top = std::min(top, corner.y);
		right = std::max(right, corner.x);
		bottom = std::max(bottom, corner.y);
	}
	return LObj::CRect(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
	                   static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)));
}

// A limit on the letters of the central area: candidates are classified first in the shrunk centre,
// then outside it only along the text direction found there; letters beyond that area are dropped.
TEST_F(SearchRunTests, LimitedCentralAreaSearchesAlongTheCentralText)
{
	const CRenderedScene scene = streetScene(3);
	// Set before the search, which then starts from a reduced centre instead of the full image.
	Params->SetMaxLettersInCentralArea(40);
	CTextOnNaturalScenesFinder finder;
	const LObj::CArray<CPtr<const CTextWordBoundingBox>> boxes = find(finder, scene);
	const LObj::CRect image(0, 0, 640, 480);
	const LObj::CRect truncated = CTextOnNaturalScenesFinderTestAccess(finder).TruncatedRect();
	const LObj::CRect detection = finder.GetTextDetectionRect();
	EXPECT_LT(truncated.Width(), 640);
	// A centred rect has edges that add up to the image size, such as 100 and 540 for 640. The
	// tolerance of 1 allows for rounding.
	EXPECT_NEAR(truncated.left + truncated.right, 640, 1);
	EXPECT_NEAR(truncated.top + truncated.bottom, 480, 1);
	// The extended area: the centre widened along the text, within the image and not all of it.
	EXPECT_TRUE(within(truncated, detection));
	EXPECT_TRUE(within(detection, image));
	// Needed beside the check above, which the full image would also pass.
	EXPECT_NE(detection, image);
	for (const CPtr<const CTextWordBoundingBox>& box : boxes) {
		EXPECT_TRUE(within(boundsOf(box->Quadrangle), detection));
	}
	// Every word of the centre is found, and a word reaching out of it through the outer classification.
	int central = 0;
	int foundCentral = 0;
	int foundOutside = 0;
	for (const TestSupport::CRenderedWord& word : scene.Words) {
		const bool inside =
		    within(LObj::CRect(word.Box.x, word.Box.y, word.Box.br().x, word.Box.br().y), truncated);
		bool found = false;
		for (const CPtr<const CTextWordBoundingBox>& box : boxes) {
			// The same threshold of one half as in scoresOf.
			found = found || iou(box->Quadrangle, word.Box, scene.Gray.size()) >= 0.5;
		}
		central += inside ? 1 : 0;
		foundCentral += inside && found ? 1 : 0;
		foundOutside += !inside && found ? 1 : 0;
	}
	// Keeps the equality below from holding with no central words at all.
	EXPECT_GE(central, 2);
	EXPECT_EQ(foundCentral, central);
	EXPECT_GE(foundOutside, 1);
}

// Trusting the words builder's vanishing points keeps them, and revises the boxes with the dark areas
// that agree with them: a word either stays as it was or is replaced by a merged box that covers it.
TEST_F(SearchRunTests, TrustedVanishingPointsReviseTheWordBoxes)
{
	for (const CRenderedScene& scene : {streetScene(3), keystoneSign()}) {
		CTextOnNaturalScenesFinder plain;
		const LObj::CArray<CPtr<const CTextWordBoundingBox>> before = find(plain, scene);
		Params->SetTrustModelOfSmallDistortions(true);
		CTextOnNaturalScenesFinder trusting;
		const LObj::CArray<CPtr<const CTextWordBoundingBox>> after = find(trusting, scene);
		// Switched back so that the plain search of the next scene runs without trust; Params
		// outlives the loop's finders.
		Params->SetTrustModelOfSmallDistortions(false);
		// The finder keeps its points after the search: none without trust, some with it.
		EXPECT_TRUE(CTextOnNaturalScenesFinderTestAccess(plain).ReliableVanishingPoints().IsEmpty());
		EXPECT_FALSE(CTextOnNaturalScenesFinderTestAccess(trusting).ReliableVanishingPoints().IsEmpty());
		ASSERT_FALSE(after.IsEmpty());
		for (const CPtr<const CTextWordBoundingBox>& word : before) {
			// Bounds rounded outward: a pixel of tolerance on each side.
			LObj::CRect core = boundsOf(word->Quadrangle);
			core.InflateRect(-1, -1);
			bool covered = false;
			for (const CPtr<const CTextWordBoundingBox>& box : after) {
				// One box has to cover the word by itself; two boxes that cover it between them do
				// not count.
				covered = covered || within(core, boundsOf(box->Quadrangle));
			}
			EXPECT_TRUE(covered);
		}
	}
}

} // namespace
} // namespace Image
