// The vanishing-point finder's line search on twenty photographed cards (1600 x 1200), single-
// threaded: ours (the search copy stretched and smoothed through the image services, the line
// finder with the identity-document preset) against cv::resize, cv::GaussianBlur and OpenCV's line
// segment detector with the same detector settings, on the same images in the same run. Both
// segment counts are printed; each side must find lines on every card before anything is timed.

#include <VanishPointFinder.h>

#include <CardScenes.h>
#include <TestImages.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Image {

class CVanishPointFinderTestAccess
{
public:
	static int Lines(CVanishPointFinder& finder, const IImage* image)
	{
		LObj::CArray<Cobalt::Geometry::CFSegment> segments;
		finder.findLinesOnDocument(segments, image, VPFDT_IDDocument);
		return segments.Size();
	}
};

} // namespace Image

namespace {

constexpr int cardCount = 20;

const std::vector<cv::Mat>& cards()
{
	static const std::vector<cv::Mat> images = [] {
		std::vector<cv::Mat> result;
		for (int i = 0; i < cardCount; i++) {
			const auto background = static_cast<TestImages::TCardBackground>(i % 3);
			result.push_back(TestImages::RenderCardScene({1600, 1200}, background, 7000 + i).Image);
		}
		return result;
	}();
	return images;
}

const std::vector<LObj::CPtr<Image::IImage>>& cardImages()
{
	static const std::vector<LObj::CPtr<Image::IImage>> images = [] {
		std::vector<LObj::CPtr<Image::IImage>> result;
		for (const cv::Mat& card : cards()) {
			result.push_back(TestImages::ColorImage(card));
		}
		return result;
	}();
	return images;
}

int ours()
{
	int count = 0;
	Image::CVanishPointFinder finder;
	for (const LObj::CPtr<Image::IImage>& image : cardImages()) {
		count += Image::CVanishPointFinderTestAccess::Lines(finder, image.Ptr());
	}
	return count;
}

// The preset's detector settings: standard refinement, scale 0.5, sigma scale 1, quantisation 2,
// gradient angles within 31 degrees, log epsilon 0, density 0.4.
int peer()
{
	const cv::Ptr<cv::LineSegmentDetector> detector =
	    cv::createLineSegmentDetector(cv::LSD_REFINE_STD, 0.5, 1.0, 2.0, 31, 0, 0.4, 1024);
	int count = 0;
	for (const cv::Mat& card : cards()) {
		// The same steps as ours: the colour photograph reduced and smoothed, then made gray.
		cv::Mat small;
		cv::resize(card, small, cv::Size(500, 375), 0, 0, cv::INTER_AREA);
		cv::GaussianBlur(small, small, cv::Size(0, 0), 1.0);
		cv::Mat gray;
		cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
		std::vector<cv::Vec4f> lines;
		detector->detect(gray, lines);
		count += static_cast<int>(lines.size());
	}
	return count;
}

void lineSearchOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours());
	}
}

void lineSearchPeer(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer());
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	const int found = ours();
	const int theirs = peer();
	std::printf("segments on %d cards: ours %d (joined, filtered, at most 54 a card), OpenCV %d\n", cardCount,
	            found, theirs);
	if (found < cardCount || theirs < cardCount) {
		std::fprintf(stderr, "too few segments\n");
		return 1;
	}
	benchmark::RegisterBenchmark("Ours/LineSearch_20cards", lineSearchOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/LineSearch_20cards", lineSearchPeer)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Ours/LineSearch_20cards", "OpenCV/LineSearch_20cards"}},
	    "Vanishing-point finder's line search, single-threaded, ours against "
	    "OpenCV (goal: at most 1.3)");
}
