#pragma once
// The page of the quality benchmarks: a rendered 2480 x 3508 page (an A4 page at 300 dpi) of lines of
// words at 12 points, with wider gaps between paragraphs, and its quality context in blocks of 32.

#include <QualityAssessmentContextCollector.h>
#include <TestImages.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace QualityBenchmarks {

constexpr int PageWidth = 2480;
constexpr int PageHeight = 3508;
constexpr int BlockSize = 32;

inline const cv::Mat& RenderedPage()
{
	static const cv::Mat mat = [] {
		const std::string words[] = {"quality", "of",    "the",     "page",       "image",
		                             "blocks",  "text",  "strokes", "letters",    "sharp",
		                             "edges",   "paper", "ink",     "recognition"};
		std::vector<std::string> lines;
		for (int line = 0; line < 70; line++) {
			std::string text;
			for (int word = 0; text.size() < 110; word++) {
				text += words[(line * 5 + word * 3) % 14] + " ";
			}
			lines.push_back(line % 8 == 7 ? std::string() : text);
		}
		return TestImages::TextPage(PageWidth, PageHeight, lines, 1.25, 2);
	}();
	return mat;
}

inline const LObj::CPtr<Image::IImage>& RenderedPageImage()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(RenderedPage());
	return image;
}

// The text blocks that a fresh collector finds on the page.
inline int TextBlocksOfRenderedPage()
{
	Image::CQualityAssessmentContextCollector collector(BlockSize, 50, 90, 0);
	collector.BuildContext(RenderedPageImage().Ptr());
	return collector.GetImageContext().TextBlocks;
}

// The page's quality context in blocks of 32, built once.
inline const Image::CQualityAssessmentContextCollector& CollectedRenderedPage()
{
	static const Image::CQualityAssessmentContextCollector collector = [] {
		Image::CQualityAssessmentContextCollector built(BlockSize, 50, 90, 0);
		built.BuildContext(RenderedPageImage().Ptr());
		return built;
	}();
	return collector;
}

} // namespace QualityBenchmarks
