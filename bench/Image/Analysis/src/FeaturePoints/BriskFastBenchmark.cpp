// BRISK at a fixed threshold through the module (SetImage, DetectFeaturePoints, ComputeDescriptors)
// against cv::BRISK detect then compute on the same 1280 x 960 image; the module's FAST-9 with
// non-maximum suppression against cv::FAST (TYPE_9_16) on the same 640 x 480 buffer. Single-threaded;
// both sides are checked to give the same points first. The threshold search for 2000 BRISK points
// is timed on its own and its probes printed.

#include "FeatureTestImages.h"

#include <BRISKFeaturesExtractor.h>
#include <Fast9.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

// Shared by both FAST sides; the sets of corners can only match when the thresholds do.
constexpr int FastThreshold = 20;

const cv::Mat& briskPhoto()
{
	static const cv::Mat image = FeatureTests::PhotoLike(1280, 960, 9);
	return image;
}

const cv::Mat& fastPhoto()
{
	static const cv::Mat image = FeatureTests::PhotoLike(640, 480, 4);
	return image;
}

// Creates a new extractor per call, so its creation is timed as well. The image has to be set
// before detection, and the detected points are the input of the descriptor step. The result is
// the number of descriptors, the figure main compares with OpenCV's.
int moduleBrisk(const Image::IImage* image, Image::IBriskDetectorParams& params)
{
	const auto extractor =
	    FeatureTests::Create<Image::IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor");
	LObj::CArray<Image::CFeaturePoint> points;
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
	extractor->SetImage(image, nullptr);
	extractor->DetectFeaturePoints(&params, points);
	extractor->ComputeDescriptors(nullptr, points, descriptors);
	return descriptors.Size();
}

int openCvBrisk()
{
	// Threshold 30 and 4 octaves. The module's side relies on the values its new parameter object
	// starts with, so a change to either makes the counts in main diverge.
	const cv::Ptr<cv::BRISK> brisk = cv::BRISK::create(30, 4);
	std::vector<cv::KeyPoint> keyPoints;
	cv::Mat descriptors;
	brisk->detect(briskPhoto(), keyPoints);
	// compute may drop key points whose pattern does not fit into the image, so the number of
	// descriptor rows can be lower than the number detected.
	brisk->compute(briskPhoto(), keyPoints, descriptors);
	return descriptors.rows;
}

// Gathers the corners into a set, which makes the comparison independent of their order.
// openCvFast() does the same, so both timings carry the cost of the set.
std::set<std::pair<int, int>> moduleFast()
{
	const cv::Mat& image = fastPhoto();
	int count = 0;
	// The width is passed again as the row stride, which holds because the matrix has one byte per
	// pixel and no padding between rows. A view cut from a larger matrix would need its own step.
	Image::xy* corners =
	    Image::fast9_detect_nonmax(image.data, image.cols, image.rows, image.cols, FastThreshold, &count);
	std::set<std::pair<int, int>> result;
	for (int i = 0; i < count; i++) {
		result.insert({corners[i].x, corners[i].y});
	}
	// The detector hands over a C allocation, so it is released with free and not delete, after
	// the coordinates have been copied.
	std::free(corners);
	return result;
}

std::set<std::pair<int, int>> openCvFast()
{
	std::vector<cv::KeyPoint> keyPoints;
	cv::FAST(fastPhoto(), keyPoints, FastThreshold, true, cv::FastFeatureDetector::TYPE_9_16);
	std::set<std::pair<int, int>> result;
	for (const cv::KeyPoint& k : keyPoints) {
		// FAST places key points on whole pixels, so the casts lose nothing.
		result.insert({static_cast<int>(k.pt.x), static_cast<int>(k.pt.y)});
	}
	return result;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	const LObj::CPtr<Image::IImage> image = FeatureTests::EngineImage(briskPhoto());
	const auto fixed =
	    FeatureTests::Create<Image::IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");
	const int module = moduleBrisk(image.Ptr(), *fixed);
	// Compares the numbers of descriptors, and rejects zero because two empty results would agree.
	// The FAST check below compares the corner positions themselves.
	if (module != openCvBrisk() || module == 0) {
		std::fprintf(stderr, "BRISK: the module describes %d points, OpenCV %d\n", module, openCvBrisk());
		return 1;
	}
	if (moduleFast() != openCvFast() || moduleFast().empty()) {
		std::fprintf(stderr, "FAST: the module finds %zu corners, OpenCV %zu\n", moduleFast().size(),
		             openCvFast().size());
		return 1;
	}

	// The search for 2000 points: which thresholds it probes, and what that costs.
	const auto searching =
	    FeatureTests::Create<Image::IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");
	// Asking for a number of points is what separates this parameter object from the fixed one.
	searching->SetFeaturePointCount(2000);
	std::string probes;
	cv::Ptr<cv::BRISK> probe = cv::BRISK::create();
	// The search passes in a threshold and uses the returned number of points to go on. The
	// callback also records the pair, so the printed text has entries such as 60:2100. This run is
	// for the printout only and is not timed.
	Image::SearchBriskThreshold(Image::GetBriskSearchTargets(2000, -1, false), [&](int t) {
		probe->setThreshold(t);
		std::vector<cv::KeyPoint> keyPoints;
		probe->detect(briskPhoto(), keyPoints);
		probes += std::to_string(t) + ":" + std::to_string(keyPoints.size()) + " ";
		return static_cast<int>(keyPoints.size());
	});
	std::printf("Threshold search for 2000 BRISK points probes (threshold:points) %s\n", probes.c_str());

	benchmark::RegisterBenchmark("moduleBrisk", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(moduleBrisk(image.Ptr(), *fixed));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvBrisk", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(openCvBrisk());
		}
	})->Unit(benchmark::kMillisecond);
	// Has no OpenCV counterpart, so it is left out of the ratio pairs and only its own time is
	// reported.
	benchmark::RegisterBenchmark("moduleBriskSearch2000", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(moduleBrisk(image.Ptr(), *searching));
		}
	})->Unit(benchmark::kMillisecond);
	// Reported in microseconds, since one FAST pass over the smaller image is much shorter than a
	// BRISK run.
	benchmark::RegisterBenchmark("moduleFast", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(moduleFast());
		}
	})->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("openCvFast", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(openCvFast());
		}
	})->Unit(benchmark::kMicrosecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"moduleBrisk", "openCvBrisk"}, {"moduleFast", "openCvFast"}},
	    "BRISK 1280 x 960 at threshold 30 against cv::BRISK (goal <= 1.1); "
	    "FAST-9 640 x 480 against cv::FAST (goal <= 1.5)");
}
