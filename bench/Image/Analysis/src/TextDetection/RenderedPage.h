#pragma once
// The text detector benchmarks' page: a rendered page blown up to the page size, and that page
// reduced to a detector's input size.

#include <TextRenderer.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace TextDetectionBench {

inline cv::Mat RenderedPage(uint64_t seed, const cv::Size& size)
{
	const TextRender::CSample sample = TextRender::CTextRenderer().Render(TextRender::TKind::Page, seed);
	cv::Mat page;
	cv::resize(sample.Image, page, size, 0, 0, cv::INTER_LINEAR);
	return page;
}

inline cv::Mat ReducedPage(const cv::Mat& page, const cv::Size& size)
{
	cv::Mat reduced;
	cv::resize(page, reduced, size, 0, 0, cv::INTER_AREA);
	return reduced;
}

} // namespace TextDetectionBench
