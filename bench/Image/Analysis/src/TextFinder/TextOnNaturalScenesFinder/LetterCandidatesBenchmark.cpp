// Letter candidates of a 1280 × 960 scene and their classification, both polarities: the fast
// binarisation, its connected areas, the region features and the trained components classifier
// against the extremal-region filters NM1 and NM2 of cv::text with opencv-doc's trained classifiers
// on the same image and its inverse. Prints ours over the peer's time.

#include "ExtremalRegionFilters.h"

#include <BenchmarkRatios.h>
#include <SceneTexts.h>
#include <TestImages.h>
#include <TextClassifiersTraining.h>
#include <TextOnNaturalScenesFinderTestAccess.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/text.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;
using CAccess = Image::CTextOnNaturalScenesFinderTestAccess;

// Finds letter candidates on one rendered scene and on its inverse with two methods, and counts
// them. COurs holds the parameters, the classifier and both images and runs a new finder per pass;
// CPeer runs the extremal-region filters. Each sits in a function static that main fills with a
// first Run, so loading the classifiers stays out of the timing. The counts from that first Run
// also decide whether the benchmarks start at all.
const TestSupport::CRenderedScene& scene()
{
	static const TestSupport::CRenderedScene instance = TestSupport::LargeStreetScene(5);
	return instance;
}

struct COurs
{
	CPtr<Image::CTextOnNaturalScenesFinderParams> Params{new Image::CTextOnNaturalScenesFinderParams};
	CPtr<Image::CClassifierWrapper> Classifier{new Image::CClassifierWrapper};
	CPtr<Image::IImage> Gray = TestImages::GrayImage(scene().Gray);
	CPtr<Image::IImage> Inverted = TestImages::GrayImage(255 - scene().Gray);

	COurs()
	{
		Params->SetSegmentationMethod(Image::ITextOnNaturalScenesFinderParams::SM_FastBinarization);
		const std::string& bytes = TestSupport::TrainedTextClassifiers().ComponentsClassifier;
		LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()), L"classifier.icp");
		LObj::CArchive archive(&file, LObj::CArchive::load);
		Classifier->Serialize(archive);
	}

	// The text candidates of both polarities.
	int Run() const
	{
		Image::CTextOnNaturalScenesFinder finder;
		CAccess access(finder);
		access.Begin(Params.Ptr(), {1280, 960});
		access.SetClassifiers(Classifier.Ptr(), nullptr);
		int text = 0;
		// Gray is searched with dark set and Inverted with it cleared, on the same finder after a
		// single Begin. Candidates and components are new for each polarity, so nothing from the
		// first pass is counted again in the second.
		for (const bool dark : {true, false}) {
			CAccess::CCandidates candidates;
			CAccess::CComponents components;
			access.FindCandidates(dark ? Gray.Ptr() : Inverted.Ptr(), candidates, components, dark);
			for (const CPtr<Image::CTextLetter>& candidate : candidates) {
				text += candidate->Class == Image::LC_Text ? 1 : 0;
			}
		}
		return text;
	}
};

const COurs& ours()
{
	static const COurs instance;
	return instance;
}

struct CPeer
{
	SceneTextBenchmarks::CExtremalRegionFilters Filters;

	size_t Run() const
	{
		size_t regions = 0;
		// The inverse is computed on every call, and Filters.Run creates new filters for each
		// channel, so both are part of the peer's time.
		for (const std::vector<cv::text::ERStat>& found : Filters.Run({scene().Gray, 255 - scene().Gray})) {
			regions += found.size();
		}
		return regions;
	}
};

const CPeer& peer()
{
	static const CPeer instance;
	return instance;
}

void candidatesOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "text", [] { return ours().Run(); });
}
BENCHMARK(candidatesOurs)->Unit(benchmark::kMillisecond);

void candidatesErFilters(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "regions", [] { return peer().Run(); });
}
BENCHMARK(candidatesErFilters)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	// Set before the first runs, so that the check and the timings both keep OpenCV to one thread.
	cv::setNumThreads(1);
	int glyphs = 0;
	for (const TestSupport::CRenderedWord& word : scene().Words) {
		glyphs += static_cast<int>(word.Glyphs.size());
	}
	// Both must find the scene's letters before they are timed.
	const int text = ours().Run();
	const size_t regions = peer().Run();
	std::printf("glyphs %d; ours: %d text candidates; NM1 + NM2: %zu regions\n", glyphs, text, regions);
	// The bounds follow from the number of rendered glyphs in integer arithmetic: with 101 glyphs,
	// ours must give 80 to 303 text candidates and the peer at least 50 regions. Too many
	// candidates fail as well as too few.
	if (text < glyphs * 8 / 10 || text > glyphs * 3 || regions < static_cast<size_t>(glyphs / 2)) {
		std::fprintf(stderr, "the scene's letters were not found\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"candidatesOurs", "candidatesErFilters"}},
	    "Letter candidates and their classification on a 1280 x 960 scene, "
	    "both polarities, ours over cv::text NM1 + NM2 (goal <= 1.5)");
}
