// Letter candidates of a 1280 × 960 scene and their classification, both polarities: the fast
// binarisation, its connected areas, the region features and the trained components classifier
// against the extremal-region filters NM1 and NM2 of cv::text with opencv-doc's trained classifiers
// on the same image and its inverse. Prints ours over the peer's time.

#include <BenchmarkRatios.h>
#include <SceneTexts.h>
#include <TestImages.h>
#include <TextClassifiersTraining.h>
#include <TextOnNaturalScenesFinderTestAccess.h>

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

const TestSupport::CRenderedScene& scene()
{
	static const TestSupport::CRenderedScene instance = [] {
		TestSupport::CRenderedScene s = TestSupport::TexturedScene({1280, 960}, 140, 250, 5);
		TestSupport::DrawClutter(s, 120, 6);
		TestSupport::FillBlock(s, {60, 640, 1100, 260}, 30);
		uint64_t state = 9;
		for (int row = 0; row < 8; row++) {
			const bool light = row >= 6;
			const double scale = 0.8 + 0.3 * (row % 4);
			int x = 80;
			for (int w = 0; w < 6 && x < 1100; w++) {
				const int index =
				    TestSupport::DrawWord(s, TestSupport::RandomWord(state, 3, 7), {x, 90 + 100 * row}, scale,
				                          2 + row % 2, light ? 235 : 20, light);
				x = s.Words[index].Box.br().x + 40;
			}
		}
		return s;
	}();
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
	cv::Ptr<cv::text::ERFilter::Callback> FirstClassifier;
	cv::Ptr<cv::text::ERFilter::Callback> SecondClassifier;

	CPeer()
	{
		const std::string folder = "/usr/share/doc/opencv-doc/examples/text/";
		FirstClassifier = cv::text::loadClassifierNM1(folder + "trained_classifierNM1.xml");
		SecondClassifier = cv::text::loadClassifierNM2(folder + "trained_classifierNM2.xml");
	}

	// The filters keep state between runs: new ones on the loaded classifiers for each image.
	size_t Run() const
	{
		size_t regions = 0;
		for (const cv::Mat& channel : {scene().Gray, cv::Mat(255 - scene().Gray)}) {
			const cv::Ptr<cv::text::ERFilter> first =
			    cv::text::createERFilterNM1(FirstClassifier, 16, 0.00015f, 0.13f, 0.2f, true, 0.1f);
			const cv::Ptr<cv::text::ERFilter> second = cv::text::createERFilterNM2(SecondClassifier, 0.5);
			std::vector<cv::text::ERStat> found;
			first->run(channel, found);
			second->run(channel, found);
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
	int text = 0;
	for (auto _ : state) {
		text = ours().Run();
		benchmark::DoNotOptimize(text);
	}
	state.counters["text"] = text;
}
BENCHMARK(candidatesOurs)->Unit(benchmark::kMillisecond);

void candidatesErFilters(benchmark::State& state)
{
	size_t regions = 0;
	for (auto _ : state) {
		regions = peer().Run();
		benchmark::DoNotOptimize(regions);
	}
	state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(candidatesErFilters)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	int glyphs = 0;
	for (const TestSupport::CRenderedWord& word : scene().Words) {
		glyphs += static_cast<int>(word.Glyphs.size());
	}
	// Both must find the scene's letters before they are timed.
	const int text = ours().Run();
	const size_t regions = peer().Run();
	std::printf("glyphs %d; ours: %d text candidates; NM1 + NM2: %zu regions\n", glyphs, text, regions);
	if (text < glyphs * 8 / 10 || text > glyphs * 3 || regions < static_cast<size_t>(glyphs / 2)) {
		std::fprintf(stderr, "the scene's letters were not found\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"candidatesOurs", "candidatesErFilters"}},
	    "Letter candidates and their classification on a 1280 x 960 scene, "
	    "both polarities, ours over cv::text NM1 + NM2 (goal <= 1.5)");
}
