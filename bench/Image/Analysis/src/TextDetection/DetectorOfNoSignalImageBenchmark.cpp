// The blank-image test on a 4000 x 3000 photograph without signal (gray levels spread by at most 40 in
// every 64 x 64 cell, so that every cell is read) against cv::calcHist per cell with the same rule for
// the darkest and brightest half percent. Both must measure the same ranges before they are timed.

#include <DetectorOfNoSignalImage.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int CellSize = 64;
constexpr int MaxRange = 50;

const cv::Mat& photograph()
{
	static const cv::Mat instance = [] {
		cv::Mat gray(3000, 4000, CV_8UC1);
		cv::theRNG().state = 3;
		cv::randu(gray, 90, 131);
		return gray;
	}();
	return instance;
}

const LObj::CPtr<Image::IImage>& image()
{
	static const LObj::CPtr<Image::IImage> instance = TestImages::GrayImage(photograph());
	return instance;
}

// The peer: every cell's histogram by cv::calcHist, its range between the levels past the tails.
std::vector<int> rangesByCalcHist(bool& blank)
{
	std::vector<int> ranges;
	blank = true;
	const cv::Mat& gray = photograph();
	const int channels[] = {0};
	const int bins[] = {256};
	const float levels[] = {0, 256};
	const float* ranges256[] = {levels};
	cv::Mat hist;
	for (int top = 0; top < gray.rows && blank; top += CellSize) {
		for (int left = 0; left < gray.cols && blank; left += CellSize) {
			const cv::Mat cell = gray(cv::Rect(left, top, std::min(CellSize, gray.cols - left),
			                                   std::min(CellSize, gray.rows - top)));
			cv::calcHist(&cell, 1, channels, cv::Mat(), hist, 1, bins, ranges256);
			const auto tail = static_cast<long>(static_cast<double>(cell.total()) * 0.005);
			long sum = 0;
			int high = 255;
			while ((sum += static_cast<long>(hist.at<float>(high))) <= tail) {
				high--;
			}
			sum = 0;
			int low = 0;
			while ((sum += static_cast<long>(hist.at<float>(low))) <= tail) {
				low++;
			}
			ranges.push_back(std::max(0, high - low));
			blank = ranges.back() <= MaxRange;
		}
	}
	return ranges;
}

void blankOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "blank", [] {
		Image::CDetectorOfNoSignalImage detector(CellSize, MaxRange);
		return detector.IsBlankImage(image().Ptr());
	});
}
BENCHMARK(blankOurs)->Unit(benchmark::kMillisecond);

void blankCalcHist(benchmark::State& state)
{
	bool blank = false;
	for (auto _ : state) {
		benchmark::DoNotOptimize(rangesByCalcHist(blank).data());
	}
	state.counters["blank"] = blank;
}
BENCHMARK(blankCalcHist)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	Image::CDetectorOfNoSignalImage detector(CellSize, MaxRange);
	const bool blank = detector.IsBlankImage(image().Ptr());
	bool peerBlank = false;
	const std::vector<int> peer = rangesByCalcHist(peerBlank);
	std::vector<int> ours;
	for (const LObj::CArray<int>& row : detector.GetDynamicRangesMap()) {
		ours.insert(ours.end(), row.begin(), row.end());
	}
	if (!blank || !peerBlank || ours != peer) {
		std::fprintf(stderr, "the two tests measure different ranges\n");
		return EXIT_FAILURE;
	}
	std::printf("%zu cells, all without signal\n", ours.size());
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"blankOurs", "blankCalcHist"}},
	                                          "Blank-image test of a 4000 x 3000 image, ours over per-cell "
	                                          "cv::calcHist (goal <= 1)");
}
