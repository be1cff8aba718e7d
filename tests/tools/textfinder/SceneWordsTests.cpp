// The matching of found word boxes against boxed words that the evaluations score, and the box
// margin taken off before it.

#include <SceneWords.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

using TextClassifiers::CQuad;

CQuad box(float left, float top, float right, float bottom)
{
	return {cv::Point2f(left, top), cv::Point2f(right, top), cv::Point2f(right, bottom),
	        cv::Point2f(left, bottom)};
}

TEST(SceneWordsTests, MatchWordsPairsBoxesWithWordsOrRunsOfOneLine)
{
	// Two words on line 0, one on line 1.
	const std::vector<TextClassifiers::CAnnotatedWord> words = {
	    {box(0, 0, 40, 20), 0}, {box(50, 0, 90, 20), 0}, {box(0, 40, 40, 60), 1}};
	struct CCase
	{
		std::string Name;
		std::vector<CQuad> Found;
		int MatchedWords;
		int MatchedBoxes;
	};
	const CCase cases[] = {
	    {"one box a word", {box(0, 0, 40, 20), box(50, 0, 90, 20), box(0, 40, 40, 60)}, 3, 3},
	    {"one box over both words of a line", {box(0, 0, 90, 20)}, 2, 1},
	    {"one box over words of two lines", {box(0, 0, 40, 60)}, 0, 0},
	    {"two boxes on one word", {box(0, 0, 40, 20), box(2, 0, 42, 20)}, 1, 1},
	    {"an overlap of one half", {box(0, 0, 40, 10)}, 1, 1},
	    {"an overlap below one half", {box(0, 0, 40, 9)}, 0, 0},
	    // The word's own box overlaps it more than the near hull of the line: it takes the word, and the
	    // hull is left without a run.
	    {"the larger overlap first", {box(0, 0, 88, 20), box(0, 0, 40, 20)}, 1, 1},
	};
	for (const CCase& test : cases) {
		const TextClassifiers::CMatchCounts counts = TextClassifiers::MatchWords(test.Found, words);
		EXPECT_EQ(counts.Annotated, 3) << test.Name;
		EXPECT_EQ(counts.Found, static_cast<int>(test.Found.size())) << test.Name;
		EXPECT_EQ(counts.MatchedAnnotated, test.MatchedWords) << test.Name;
		EXPECT_EQ(counts.MatchedFound, test.MatchedBoxes) << test.Name;
	}
}

double distanceToLine(const cv::Point2f& point, const cv::Point2f& from, const cv::Point2f& to)
{
	const cv::Point2f along = to - from;
	return std::abs(along.x * (point.y - from.y) - along.y * (point.x - from.x)) / cv::norm(along);
}

TEST(SceneWordsTests, ShrunkQuadMovesEveryEdgeInward)
{
	// A turned rectangle loses the distance on every side, about the same centre.
	const cv::RotatedRect turned(cv::Point2f(50, 40), cv::Size2f(60, 30), 20);
	const cv::RotatedRect smaller(turned.center, cv::Size2f(50, 20), turned.angle);
	cv::Point2f corners[4];
	cv::Point2f expected[4];
	turned.points(corners);
	smaller.points(expected);
	const CQuad shrunk = TextClassifiers::ShrunkQuad({corners[0], corners[1], corners[2], corners[3]}, 5);
	for (size_t i = 0; i < 4; i++) {
		EXPECT_NEAR(shrunk[i].x, expected[i].x, 1e-3) << i;
		EXPECT_NEAR(shrunk[i].y, expected[i].y, 1e-3) << i;
	}
	// A quadrangle in perspective: each corner lies the distance off both edges that meet in it.
	const CQuad perspective = {cv::Point2f(10, 12), cv::Point2f(120, 0), cv::Point2f(130, 50),
	                           cv::Point2f(0, 40)};
	const CQuad inner = TextClassifiers::ShrunkQuad(perspective, 3);
	for (size_t i = 0; i < 4; i++) {
		EXPECT_NEAR(distanceToLine(inner[i], perspective[(i + 3) % 4], perspective[i]), 3, 1e-3) << i;
		EXPECT_NEAR(distanceToLine(inner[i], perspective[i], perspective[(i + 1) % 4]), 3, 1e-3) << i;
		EXPECT_GT(cv::pointPolygonTest(std::vector<cv::Point2f>(perspective.begin(), perspective.end()),
		                               inner[i], false),
		          0)
		    << i;
	}
}

} // namespace
