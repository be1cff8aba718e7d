/*
 * Makes labelled samples from rendered scenes and lists a scene's words with their line numbers.
 * CollectRenderedSamples renders each index, labels its pixels by glyph and stores the samples in
 * that index's slot, so their final order does not depend on which thread finishes first.
 */
#include "RenderedScenes.h"

#include <ImageServicesFacades.h>
#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace TextClassifiers {

TextRender::CSample RenderedScene(const TextRender::CTextRenderer& renderer, uint64_t seed, int index)
{
	const TextRender::TKind kind = index % 3 == 2 ? TextRender::TKind::Scene : TextRender::TKind::Photo;
	// Keeps the scenes of different seeds apart as long as the index stays below 100003.
	return renderer.Render(kind, seed * 100003 + static_cast<uint64_t>(index));
}

// Glyph k gets label k + 1, and 0 means no glyph. Where quadrangles overlap, the later glyph wins.
CGlyphLabels GlyphLabelsOf(const TextRender::CSample& sample)
{
	CGlyphLabels glyphs;
	glyphs.Labels = cv::Mat::zeros(sample.GlyphMask.size(), CV_32S);
	for (size_t k = 0; k < sample.Glyphs.size(); k++) {
		std::vector<cv::Point> polygon;
		for (const cv::Point2f& corner : sample.Glyphs[k].Quad) {
			polygon.emplace_back(cvRound(corner.x), cvRound(corner.y));
		}
		cv::fillConvexPoly(glyphs.Labels, polygon, cv::Scalar(static_cast<double>(k + 1)));
	}
	// Counts ink pixels per label; entry 0 takes the ink outside every quadrangle.
	glyphs.Areas.assign(sample.Glyphs.size() + 1, 0);
	for (int y = 0; y < glyphs.Labels.rows; y++) {
		for (int x = 0; x < glyphs.Labels.cols; x++) {
			if (sample.GlyphMask.at<uchar>(y, x) != 0) {
				glyphs.Areas[static_cast<size_t>(glyphs.Labels.at<int>(y, x))]++;
			}
		}
	}
	cv::Mat nearInk;
	cv::dilate(sample.GlyphMask, nearInk, cv::Mat());
	// The default 3 by 3 dilation keeps labels on the ink and one pixel around it, and clears the
	// rest of each quadrangle.
	glyphs.Labels.setTo(0, nearInk == 0);
	return glyphs;
}

CSamples CollectRenderedSamples(const TextRender::CTextRenderer& renderer, uint64_t seed, int count,
                                int threads)
{
	std::vector<CSamples> perScene(static_cast<size_t>(count));
	std::atomic<int> next = 0;
	// The renderer's fonts are drawn by one thread at a time.
	std::mutex rendering;
	const auto work = [&]() {
		// The atomic counter hands each index to one thread, so writing the slots needs no lock.
		for (int i = next++; i < count; i = next++) {
			TextRender::CSample sample;
			{
				const std::lock_guard<std::mutex> lock(rendering);
				sample = RenderedScene(renderer, seed, i);
			}
			// The gray image that the finder makes of the colour one.
			const cv::Mat gray = TestImages::MatOf(
			    Image::ConvertToGrayImage(TestImages::ColorImage(sample.Image).Ptr(), nullptr).Ptr());
			perScene[static_cast<size_t>(i)] = CollectSamples(gray, GlyphLabelsOf(sample));
		}
	};
	std::vector<std::thread> workers;
	// Starts at 1 because the calling thread works too; with `threads` at 1 or less it works
	// alone.
	for (int t = 1; t < threads; t++) {
		workers.emplace_back(work);
	}
	work();
	for (std::thread& worker : workers) {
		worker.join();
	}
	CSamples all;
	for (const CSamples& samples : perScene) {
		all.Append(samples);
	}
	return all;
}

std::vector<CAnnotatedWord> AnnotatedWordsOf(const TextRender::CSample& sample)
{
	std::vector<CAnnotatedWord> words;
	for (size_t line = 0; line < sample.Lines.size(); line++) {
		const TextRender::CTextLine& text = sample.Lines[line];
		for (int w = text.FirstWord; w < text.FirstWord + text.WordCount; w++) {
			words.push_back({sample.Words[static_cast<size_t>(w)].Quad, static_cast<int>(line)});
		}
	}
	return words;
}

} // namespace TextClassifiers
