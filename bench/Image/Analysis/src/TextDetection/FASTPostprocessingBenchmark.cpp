// The FAST kernel-map post-processing of a 2176 x 3040 network output holding 2000 words (50 lines
// of 40, pairs of neighbours touching in the text map), against OpenCV on the same maps: connected
// components with their statistics of both maps, a minimum-area rectangle per component and the
// text map's mean under a filled polygon of each. Ours also assigns the kernels and splits words.

#include "CRAFTScoreMaps.h"

#include <FASTPostprocessing.h>
#include <FASTTextMetaparams.h>
#include <ImageServicesFacades.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using TextDetectionTests::CCRAFTScoreMaps;

constexpr int width = 2176;
constexpr int height = 3040;
constexpr int lines = 50;
constexpr int wordsPerLine = 40;

// Channel 0 the kernels, channel 1 the words; every second word touches the next one.
const CCRAFTScoreMaps& maps()
{
	static const CCRAFTScoreMaps result = [] {
		CCRAFTScoreMaps m(width, height);
		for (int line = 0; line < lines; line++) {
			const int top = 20 + line * 60;
			int left = 20;
			for (int word = 0; word < wordsPerLine; word++) {
				const int length = 36 + (word * 7) % 16;
				m.Fill(CCRAFTScoreMaps::Affinity, {left, top, left + length, top + 20}, 0.9f);
				m.Fill(CCRAFTScoreMaps::Region, {left + 3, top + 3, left + length - 3, top + 17}, 0.95f);
				left += length + (word % 2 == 0 ? 0 : 10);
			}
		}
		return m;
	}();
	return result;
}

LObj::CPtr<Image::ICompoundCoordinatesConverter> chain()
{
	const LObj::CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
	converter->Append(
	    Image::CreateConvertersCreator()->CreateResizeConverter({width, height}, {width, height}).Ptr());
	return converter;
}

int ours(const LObj::CPtr<KelpML::CDnnBlob>& blob, const Image::ICompoundCoordinatesConverter* converter)
{
	const LObj::CPtr<Image::CFASTTextMataparms> metaparams = new Image::CFASTTextMataparms;
	Image::CFASTPostproseccor processor(metaparams.Ptr(), blob, converter);
	return processor.Process()->Count();
}

// Components of one map above one half with their rotated rectangles.
std::vector<cv::RotatedRect> components(const cv::Mat& map)
{
	cv::Mat mask = map > 0.5f;
	cv::Mat labels, stats, centroids;
	const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
	std::vector<cv::RotatedRect> rects;
	std::vector<cv::Point> points;
	for (int k = 1; k < count; k++) {
		const cv::Rect box(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
		                   stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
		cv::findNonZero(labels(box) == k, points);
		for (cv::Point& point : points) {
			point += box.tl();
		}
		rects.push_back(cv::minAreaRect(points));
	}
	return rects;
}

// The same maps as OpenCV matrices, made once.
const std::pair<cv::Mat, cv::Mat>& cvMaps()
{
	static const std::pair<cv::Mat, cv::Mat> result = [] {
		cv::Mat kernel(height, width, CV_32F), text(height, width, CV_32F);
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				kernel.at<float>(y, x) = maps().At(CCRAFTScoreMaps::Region, x, y);
				text.at<float>(y, x) = maps().At(CCRAFTScoreMaps::Affinity, x, y);
			}
		}
		return std::make_pair(kernel, text);
	}();
	return result;
}

size_t peer()
{
	const auto& [kernel, text] = cvMaps();
	const std::vector<cv::RotatedRect> kernels = components(kernel);
	const std::vector<cv::RotatedRect> texts = components(text);
	cv::Mat mask = cv::Mat::zeros(height, width, CV_8U);
	double total = 0;
	for (const cv::RotatedRect& rect : kernels) {
		cv::Point2f corners[4];
		rect.points(corners);
		std::vector<cv::Point> polygon(corners, corners + 4);
		const cv::Rect bounds = cv::boundingRect(polygon) & cv::Rect(0, 0, width, height);
		cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, 255);
		total += cv::mean(text(bounds), mask(bounds))[0];
		mask(bounds).setTo(0);
	}
	benchmark::DoNotOptimize(total);
	return std::min(kernels.size(), texts.size() * 2);
}

void Process(benchmark::State& state)
{
	const LObj::CPtr<KelpML::CDnnBlob> blob = maps().Blob();
	const LObj::CPtr<Image::ICompoundCoordinatesConverter> converter = chain();
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours(blob, converter.Ptr()));
	}
}
BENCHMARK(Process)->Unit(benchmark::kMillisecond);

void CvComponentsRectsAndMeans(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer());
	}
}
BENCHMARK(CvComponentsRectsAndMeans)->Unit(benchmark::kMillisecond);

// Both find the 2000 words.
void checkResults()
{
	const int objects = ours(maps().Blob(), chain().Ptr());
	const size_t words = peer();
	if (objects != lines * wordsPerLine || words != static_cast<size_t>(lines * wordsPerLine)) {
		std::fprintf(stderr, "different results: %d objects, %zu OpenCV words\n", objects, words);
		std::exit(1);
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkResults();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Process", "CvComponentsRectsAndMeans"}},
	    "FAST post-processing of 2000 words on 2176 x 3040 maps against "
	    "OpenCV (goal: at most 2)");
}
