// The scene-text finder end to end on a 1280 × 960 scene (candidates of both polarities, their
// classification, letters, words with vanishing points and base lines, word boxes) against the
// extremal-region pipeline of cv::text (NM1 and NM2 filters with opencv-doc's trained classifiers on
// the image and its inverse, then erGrouping), single-threaded; and its segmentation stages against
// cv::MSER::detectRegions and cv::connectedComponentsWithStats. Prints ours over the peer's time.

#include "ExtremalRegionFilters.h"

#include <BWImageHelper.h>
#include <BenchmarkRatios.h>
#include <ImageServicesFacades.h>
#include <SceneTexts.h>
#include <TestImages.h>
#include <TextClassifiersTraining.h>
#include <TextOnNaturalScenesFinderTestAccess.h>
#include <TimedCount.h>

#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/text.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;
using CAccess = Image::CTextOnNaturalScenesFinderTestAccess;

// Compares three pairs on one rendered scene: the whole word search, the MSER stage and the
// extraction of connected areas. The scene, our image, the parameters and the peer live in
// function statics and are built once. main writes trained classifiers to a temporary folder and
// registers it in the setup before the first findWords. It then runs both word searches as a
// check, starts the benchmarks only if both pass, and removes the folder at the end.
const TestSupport::CRenderedScene& scene()
{
	static const TestSupport::CRenderedScene instance = TestSupport::LargeStreetScene(5);
	return instance;
}

const CPtr<Image::IImage>& image()
{
	static const CPtr<Image::IImage> instance = TestImages::GrayImage(scene().Gray);
	return instance;
}

const CPtr<Image::CTextOnNaturalScenesFinderParams>& params()
{
	static const CPtr<Image::CTextOnNaturalScenesFinderParams> instance(
	    new Image::CTextOnNaturalScenesFinderParams);
	return instance;
}

// Every call makes its own finder, so a timed pass carries no finder state over from the one
// before. The result is the number of word boxes.
int findWords()
{
	Image::CTextOnNaturalScenesFinder finder;
	finder.ProcessImage(image().Ptr(), params().Ptr(), nullptr, nullptr);
	LObj::CArray<CPtr<const Image::CTextWordBoundingBox>> boxes;
	finder.GetTextRegions(boxes);
	return boxes.Size();
}

struct CPeer
{
	SceneTextBenchmarks::CExtremalRegionFilters Filters;

	size_t Run() const
	{
		std::vector<cv::Mat> channels = {scene().Gray, 255 - scene().Gray};
		std::vector<std::vector<cv::text::ERStat>> regions = Filters.Run(channels);
		cv::Mat color;
		// erGrouping wants an 8-bit three-channel image, so the gray scene is expanded. channels
		// and regions must keep the same order, as regions[c] belongs to channels[c]. One box
		// comes back per group, so the box count serves as the group count.
		cv::cvtColor(scene().Gray, color, cv::COLOR_GRAY2BGR);
		std::vector<std::vector<cv::Vec2i>> groups;
		std::vector<cv::Rect> boxes;
		cv::text::erGrouping(color, channels, regions, groups, boxes, cv::text::ERGROUPING_ORIENTATION_HORIZ);
		return boxes.size();
	}
};

const CPeer& peer()
{
	static const CPeer instance;
	return instance;
}

void searchOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "words", [] { return findWords(); });
}
BENCHMARK(searchOurs)->Unit(benchmark::kMillisecond);

void searchCvText(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "groups", [] { return peer().Run(); });
}
BENCHMARK(searchCvText)->Unit(benchmark::kMillisecond);

void mserOurs(benchmark::State& state)
{
	Image::CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	access.Begin(params().Ptr(), {1280, 960});
	CAccess::CRegions regions;
	for (auto _ : state) {
		// Emptied in each iteration, so that the counter after the loop gives the regions of a
		// single pass and not a running total.
		regions.DeleteAll();
		access.Mser(image().Ptr(), regions);
		benchmark::DoNotOptimize(regions.GetPtr());
	}
	state.counters["regions"] = regions.Size();
}
BENCHMARK(mserOurs)->Unit(benchmark::kMillisecond);

void mserOpenCv(benchmark::State& state)
{
	// Its default parameters: delta 5, areas from 60 to 14400 pixels.
	const cv::Ptr<cv::MSER> mser = cv::MSER::create();
	std::vector<std::vector<cv::Point>> regions;
	std::vector<cv::Rect> boxes;
	for (auto _ : state) {
		mser->detectRegions(scene().Gray, regions, boxes);
		benchmark::DoNotOptimize(regions.data());
	}
	state.counters["regions"] = static_cast<double>(regions.size());
}
BENCHMARK(mserOpenCv)->Unit(benchmark::kMillisecond);

void areasOurs(benchmark::State& state)
{
	Image::CTextOnNaturalScenesFinder finder;
	CAccess access(finder);
	access.Begin(params().Ptr(), {1280, 960});
	// Binarised once outside the loop, so only the extraction of areas is timed; areasOpenCv
	// starts from the same binarisation.
	const CPtr<Image::IImage> binarized = Image::BinarizeFast(image().Ptr(), nullptr);
	LObj::CArray<CPtr<const Image::IRegion>> regions;
	for (auto _ : state) {
		regions.DeleteAll();
		Image::CBWImageHelper::ExtractConnectedAreas(binarized.Ptr(), regions,
		                                             Image::CBWImageHelper::CT_EightConnected);
		benchmark::DoNotOptimize(regions.GetPtr());
	}
	state.counters["areas"] = regions.Size();
}
BENCHMARK(areasOurs)->Unit(benchmark::kMillisecond);

void areasOpenCv(benchmark::State& state)
{
	const cv::Mat black = TestImages::ToMask(Image::BinarizeFast(image().Ptr(), nullptr).Ptr());
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	int count = 0;
	for (auto _ : state) {
		// Connectivity 8 matches CT_EightConnected in areasOurs; with 4, areas that touch only at
		// a corner would be split and the two counts could not be compared.
		count = cv::connectedComponentsWithStats(black, labels, stats, centroids, 8);
		benchmark::DoNotOptimize(count);
	}
	// The count includes label 0, the background: 4 labels mean 3 areas.
	state.counters["areas"] = count - 1;
}
BENCHMARK(areasOpenCv)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// The process id in the name keeps concurrent runs from writing to, or removing, each other's
	// folder.
	const std::filesystem::path folder =
	    std::filesystem::temp_directory_path() / ("SearchRunBenchmark." + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	TestSupport::WriteTextClassifiers(folder);
	LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns", folder.wstring());
	// Both must find the scene's words before they are timed.
	const int words = findWords();
	const size_t groups = peer().Run();
	std::printf("rendered words %zu; ours: %d word boxes; cv::text: %zu groups\n", scene().Words.size(),
	            words, groups);
	int result = EXIT_FAILURE;
	// Integer arithmetic rounds the bound down: with 12 rendered words, 12 * 8 / 10 asks for 9
	// word boxes. The peer has to find only one group.
	if (words >= static_cast<int>(scene().Words.size()) * 8 / 10 && groups > 0) {
		result = BenchmarkRatios::RunAndPrintRatios(
		    argc, argv,
		    {{"searchOurs", "searchCvText"}, {"mserOurs", "mserOpenCv"}, {"areasOurs", "areasOpenCv"}},
		    "Scene text on a 1280 x 960 scene, ours over cv::text's extremal-region pipeline (goal <= 1.5), "
		    "and "
		    "the segmentation stages over OpenCV's");
	} else {
		std::fprintf(stderr, "the scene's words were not found\n");
	}
	// Reached whether the check passed or not, because the outcome is kept in result and not
	// returned early. The folder stays until the benchmarks are over, since searchOurs calls
	// findWords during them.
	std::filesystem::remove_all(folder);
	return result;
}
