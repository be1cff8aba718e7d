// The quality context of a rendered 2480 x 3508 page (an A4 page at 300 dpi) in blocks of 32 pixels,
// against the variance of its Laplacian (cv::Laplacian + cv::meanStdDev), the usual one-pass
// sharpness measure, on the same pixels as a cost reference. Prints ours over the peer's time.

#include <BenchmarkRatios.h>
#include <QualityAssessmentContextCollector.h>
#include <TestImages.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Width = 2480;
constexpr int Height = 3508;
constexpr int BlockSize = 32;

// Lines of words at 12 points, with wider gaps between paragraphs.
const cv::Mat& page()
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
		return TestImages::TextPage(Width, Height, lines, 1.25, 2);
	}();
	return mat;
}

const LObj::CPtr<Image::IImage>& pageImage()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(page());
	return image;
}

int textBlocksOfContext()
{
	Image::CQualityAssessmentContextCollector collector(BlockSize, 50, 90, 0);
	collector.BuildContext(pageImage().Ptr());
	return collector.GetImageContext().TextBlocks;
}

double laplacianVariance()
{
	cv::Mat laplacian;
	cv::Laplacian(page(), laplacian, CV_64F);
	cv::Scalar mean;
	cv::Scalar deviation;
	cv::meanStdDev(laplacian, mean, deviation);
	return deviation[0] * deviation[0];
}

void contextOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "text blocks", textBlocksOfContext);
}
BENCHMARK(contextOurs)->Unit(benchmark::kMillisecond);

void laplacianVariancePeer(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "variance", laplacianVariance);
}
BENCHMARK(laplacianVariancePeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Both sides must see the page's text before they are timed: ours as text blocks of the
	// 77 x 109 grid, the peer as edges.
	const int textBlocks = textBlocksOfContext();
	const double variance = laplacianVariance();
	std::printf("ours: %d text blocks of %d; Laplacian variance %.1f\n", textBlocks,
	            ((Width - 2) / BlockSize) * ((Height - 2) / BlockSize), variance);
	if (textBlocks < 1000 || variance <= 0) {
		std::fprintf(stderr, "the page's text was not seen\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"contextOurs", "laplacianVariancePeer"}},
	    "The quality context of a 2480 x 3508 page in blocks of 32, ours "
	    "over the variance of the Laplacian (goal <= 3)");
}
