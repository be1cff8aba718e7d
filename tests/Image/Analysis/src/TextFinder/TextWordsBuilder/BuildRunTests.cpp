/*
 * Runs the words builder from letters to finished words. Text is rendered in known perspective,
 * cut into letters and passed to Build, whose words are compared with the mask each word was drawn
 * from; the vanishing points are read from the same builder afterwards. Further tests cover runs
 * without letters, an empty seed rect, and the search for a text direction from the letters in the
 * seed rect alone.
 */
#include "TextWordsBuilderTestAccess.h"

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <map>
#include <string>
#include <vector>

namespace Image {
namespace {

using Cobalt::GeometryOld::CHomogeneousPoint;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::asConst;
using TextWordsBuilderTests::drawRects;
using TextWordsBuilderTests::textLetters;
using CWordArray = LObj::CArray<CPtr<const CTextWordFragment>>;

// Rows of words rendered black on white and warped by one homography, with each word's own mask.
struct CRenderedRows
{
	cv::Mat Gray;
	// Pushed row by row and left to right, so a mask's index is also the place of its word in
	// reading order.
	std::vector<cv::Mat> WordMasks;
};

// The right edge shrinks by `squeeze` at the top and the bottom, so the rows converge to a point far
// to the right of the image.
CRenderedRows renderKeystoneRows(const std::vector<std::vector<std::string>>& rows, cv::Size size,
                                 int squeeze)
{
	const cv::Point2f from[] = {
	    {0, 0}, {float(size.width), 0}, {float(size.width), float(size.height)}, {0, float(size.height)}};
	// The left edge stays put. For 640 x 400 and a squeeze of 40 the top edge becomes y = x / 16
	// and the bottom one y = 400 - x / 16; they meet at (3200, 200), and so do all the warped
	// rows.
	const cv::Point2f to[] = {{0, 0},
	                          {float(size.width), float(squeeze)},
	                          {float(size.width), float(size.height - squeeze)},
	                          {0, float(size.height)}};
	const cv::Mat warp = cv::getPerspectiveTransform(from, to);
	CRenderedRows result{cv::Mat(size, CV_8U, cv::Scalar(0)), {}};
	// One step more than there are rows keeps the last baseline off the bottom edge: three rows in
	// 400 pixels stand at 100, 200 and 300.
	const int rowStep = size.height / static_cast<int>(rows.size() + 1);
	for (size_t r = 0; r < rows.size(); r++) {
		int x = 30;
		for (const std::string& word : rows[r]) {
			// Each word gets its own canvas, so that its mask holds no ink of its neighbours.
			cv::Mat ink(size, CV_8U, cv::Scalar(0));
			cv::putText(ink, word, {x, rowStep * static_cast<int>(r + 1)}, cv::FONT_HERSHEY_SIMPLEX, 1.2,
			            cv::Scalar(255), 2, cv::LINE_8);
			int baseline = 0;
			x += cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, 1.2, 2, &baseline).width + 70;
			cv::Mat warped;
			cv::warpPerspective(ink, warped, warp, size, cv::INTER_LINEAR);
			// Linear interpolation leaves grey edges. Thresholding makes the mask strictly 0 or
			// 255, so the combined image holds exactly the pixels of the masks.
			result.WordMasks.push_back(warped >= 128);
			result.Gray |= result.WordMasks.back();
		}
	}
	// The words were gathered as white ink on black, which lets them be joined with a plain OR;
	// inverting gives the dark text the letters are cut from.
	result.Gray = 255 - result.Gray;
	return result;
}

// The index of the word mask under each letter's centre.
int wordOf(const CTextLetter* letter, const std::vector<cv::Mat>& masks)
{
	const LObj::CRect rect = letter->Region->GetBoundingRect();
	for (size_t k = 0; k < masks.size(); k++) {
		// Any ink of the mask within the letter's bounding rect counts and the first such mask
		// wins, so the answer is clear only while the words stand well apart. No ink at all gives
		// -1.
		if (cv::countNonZero(masks[k](cv::Rect(rect.left, rect.top, rect.Width(), rect.Height()))) > 0) {
			return static_cast<int>(k);
		}
	}
	return -1;
}

LObj::CArray<LObj::CPtr<CTextLetter>> classifiedLetters(const cv::Mat& gray)
{
	LObj::CArray<LObj::CPtr<CTextLetter>> letters = textLetters(gray);
	for (const LObj::CPtr<CTextLetter>& letter : letters) {
		letter->ClassificationSource = 2;
	}
	return letters;
}

TEST(BuildRunTests, KeystoneRowsComeOutAsWordsInReadingOrder)
{
	const std::vector<std::vector<std::string>> rows = {
	    {"HOUSE", "GARDEN"}, {"WATER", "STONE"}, {"PAPER", "CLOCK"}};
	const CRenderedRows rendered = renderKeystoneRows(rows, {640, 400}, 40);
	const auto letters = classifiedLetters(rendered.Gray);
	// Counted from the letters actually cut out, not from the length of the strings, so the
	// expectation holds even if a glyph splits or two of them touch.
	std::map<int, int> lettersPerWord;
	for (const LObj::CPtr<CTextLetter>& letter : letters) {
		const int word = wordOf(letter.Ptr(), rendered.WordMasks);
		ASSERT_GE(word, 0);
		lettersPerWord[word]++;
	}
	const CTextWordsBuilder::CLetters dark = asConst(letters);
	const CTextWordsBuilder::CLetters light;
	const LObj::CPtr<IImage> image = TestImages::GrayImage(rendered.Gray);
	// Both values of the last parameter must lead to the same words. Each run gets a fresh
	// builder, so nothing carries over from the first.
	for (const bool trust : {false, true}) {
		CTextWordsBuilder builder(dark, light, image.Ptr());
		CTextWordsBuilderParams params{
		    {0, 0, 640, 400}, {0, 0, 640, 400}, CTextWordsBuilderParams::VPM_TwoPoints, false, false, trust};
		CWordArray words;
		builder.Build(params, words);
		// An assertion, because the loop uses k both as the word index and as the mask index, and
		// a wrong count would make every later comparison meaningless.
		ASSERT_EQ(words.Size(), 6) << "trust " << trust;
		for (int k = 0; k < words.Size(); k++) {
			EXPECT_TRUE(words[k]->AreBaseLinesFound);
			EXPECT_TRUE(words[k]->IsDark);
			EXPECT_EQ(words[k]->Letters.Size(), lettersPerWord[k]) << "word " << k;
			for (const LObj::CPtr<const CTextLetter>& letter : words[k]->Letters) {
				// Together with the letter count this shows that word k holds all the letters of
				// mask k and no others, and hence that the words come in reading order.
				EXPECT_EQ(wordOf(letter.Ptr(), rendered.WordMasks), k) << "word " << k;
			}
		}
		LObj::CArray<CWordsAssignedToVanishingPoint> points;
		builder.GetReliableVanishingPoints(points);
		ASSERT_FALSE(points.IsEmpty());
		int assigned = 0;
		for (const CWordsAssignedToVanishingPoint& point : points) {
			const CHomogeneousPoint& p = point.VanishingPoint;
			// Infinity is tested first because such a point has no finite coordinates for GetPt to
			// give. A finite point must lie outside the 640 x 400 image.
			EXPECT_TRUE(p.IsPointAtInfinity() || p.GetPt().x > 640 || p.GetPt().x < 0 || p.GetPt().y < 0 ||
			            p.GetPt().y > 400);
			assigned += point.Words.Size();
		}
		// The words of the points add up to the six that were built.
		EXPECT_EQ(assigned, 6);
		// The rows converge to the right, far outside the image.
		const CHomogeneousPoint& first = points[0].VanishingPoint;
		ASSERT_FALSE(first.IsPointAtInfinity());
		EXPECT_GT(first.GetPt().x, 640);
		// The rendered rows meet at (3200, 200). Only the height is checked closely, since x
		// shifts strongly with tiny changes in the nearly parallel rows.
		EXPECT_NEAR(first.GetPt().y, 200, 40);
	}
}

TEST(BuildRunTests, EmptyRunsAndContracts)
{
	const CTextWordsBuilder::CLetters none;
	for (const auto model : {CTextWordsBuilderParams::VPM_None, CTextWordsBuilderParams::VPM_TwoPoints}) {
		CTextWordsBuilder builder(none, none, nullptr);
		CTextWordsBuilderParams params{{0, 0, 100, 100}, {0, 0, 100, 100}, model};
		// Starts with an entry in it, so an empty result proves that Build clears the array and
		// does not merely add nothing. The points below are filled beforehand for the same reason.
		CWordArray words = {CPtr<const CTextWordFragment>(new CTextWordFragment)};
		builder.Build(params, words);
		EXPECT_TRUE(words.IsEmpty());
		LObj::CArray<CWordsAssignedToVanishingPoint> points;
		points.Add(CWordsAssignedToVanishingPoint());
		builder.GetReliableVanishingPoints(points);
		EXPECT_TRUE(points.IsEmpty());
	}

	CTextWordsBuilder builder(none, none, nullptr);
	CTextWordsBuilderTestAccess access(builder);
	// The second rect has left and right both at 10, so it is empty although its height is not
	// zero.
	CTextWordsBuilderParams noSeed{{0, 0, 100, 100}, {10, 10, 10, 50}};
	CWordArray words;
	ExpectInternalError([&] { builder.Build(noSeed, words); }, "IsRectEmpty");
	// The calculator is still null, so the rect is checked before the run sets anything up.
	EXPECT_EQ(access.Calculator(), nullptr) << "nothing was done";
	CHomogeneousPoint point;
	ExpectInternalError([&] { builder.FindTextDirection(noSeed, point); }, "IsRectEmpty");
}

TEST(BuildRunTests, TextDirectionFromTheSeedRect)
{
	// A row of five letters rising by 1 in 4 and a lone letter.
	std::vector<cv::Rect> rects;
	for (int i = 0; i < 5; i++) {
		// Each letter moves 24 to the right and 6 up; y grows downwards, so the slope is -6 / 24 =
		// -0.25.
		rects.emplace_back(20 + 24 * i, 100 - 6 * i, 14, 22);
	}
	rects.emplace_back(300, 150, 14, 22);
	const auto letters = classifiedLetters(drawRects(400, 200, rects));
	const CTextWordsBuilder::CLetters dark = asConst(letters);
	const CTextWordsBuilder::CLetters light;
	const LObj::CPtr<IImage> image = TestImages::GrayImage(drawRects(400, 200, rects));

	CTextWordsBuilder builder(dark, light, image.Ptr());
	// The seed rect ends at x = 200. The row reaches only to 20 + 96 + 14 = 130 and lies inside,
	// while the lone letter at 300 does not.
	CTextWordsBuilderParams params{{0, 0, 400, 200}, {0, 0, 200, 200}, CTextWordsBuilderParams::VPM_OnePoint};
	CHomogeneousPoint point(5, 7, 1, false);
	ASSERT_TRUE(builder.FindTextDirection(params, point));
	ASSERT_TRUE(point.IsPointAtInfinity());
	// A point at infinity is a direction known only up to a factor, sign included, so the ratio is
	// compared and not the coordinates.
	EXPECT_NEAR(point.y / point.x, -0.25, 0.02);

	// Only the lone letter lies in the seed rect.
	CTextWordsBuilder lone(dark, light, image.Ptr());
	CTextWordsBuilderParams loneParams{
	    {0, 0, 400, 200}, {250, 100, 400, 200}, CTextWordsBuilderParams::VPM_OnePoint};
	// A recognisable value that must survive: when no direction is found, the caller's point stays
	// as it was.
	point = CHomogeneousPoint(5, 7, 1, false);
	EXPECT_FALSE(lone.FindTextDirection(loneParams, point));
	EXPECT_EQ(point.x, 5);
	EXPECT_EQ(point.y, 7);
	EXPECT_EQ(point.w, 1);
}

} // namespace
} // namespace Image
