/*
 * Draws one line and one page of every writing class from a fixed seed and holds each sample
 * against its own ground truth. Word boxes are rounded to whole pixels, compared with the image
 * and used to cut the glyph mask, and a second drawing must equal the first pixel for pixel. Two
 * class names and the refusal of indices out of range close the test.
 */
#include <WritingRenderer.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <stdexcept>
#include <string>

using TextRender::CWritingRenderer;

// Every class draws ink inside its word boxes, within the image, the same for the same seed.
TEST(WritingRendererTests, LinesAndPagesOfEveryClass)
{
	const CWritingRenderer renderer;
	for (int type = 0; type < TextRender::WritingClassCount; type++) {
		const std::string name = TextRender::WritingClassName(type);
		for (const bool page : {false, true}) {
			const TextRender::CSample sample =
			    page ? renderer.RenderPage(type, 7) : renderer.RenderLine(type, 7);
			ASSERT_FALSE(sample.Words.empty()) << name;
			ASSERT_FALSE(sample.Lines.empty()) << name;
			EXPECT_GE(sample.Lines.size(), page ? 8u : 1u) << name;
			const cv::Rect image(0, 0, sample.Image.cols, sample.Image.rows);
			for (const TextRender::CWord& word : sample.Words) {
				const cv::Rect box(cv::Point(cvRound(word.Quad[0].x), cvRound(word.Quad[0].y)),
				                   cv::Point(cvRound(word.Quad[2].x), cvRound(word.Quad[2].y)));
				// The intersection equals the box only if the box lies wholly in the image; OpenCV
				// raises an error when the mask below is cut by a box that sticks out.
				EXPECT_EQ(box & image, box) << name;
				EXPECT_GT(cv::countNonZero(sample.GlyphMask(box)), 0) << name << " " << word.Text;
			}
			const TextRender::CSample again =
			    page ? renderer.RenderPage(type, 7) : renderer.RenderLine(type, 7);
			EXPECT_EQ(cv::norm(sample.Image, again.Image, cv::NORM_INF), 0) << name;
		}
	}
	EXPECT_STREQ(TextRender::WritingClassName(7), "hebrew");
	EXPECT_STREQ(TextRender::WritingClassName(10), "numeric");
	EXPECT_THROW(TextRender::WritingClassName(11), std::out_of_range);
	EXPECT_THROW(renderer.RenderLine(-1, 0), std::out_of_range);
}
