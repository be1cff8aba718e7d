// The scene-text finder with the shipped classifiers against the extremal-region pipeline of cv::text
// (NM1 and NM2 filters with opencv-doc's trained classifiers on the gray image and its inverse, then
// erGrouping) on the same images: recall, precision and F-measure of both on the hand-boxed
// photographs and on held-out rendered photo scenes, over textures and over held-out photographs
// (tools/textfinder/photographs-held-out.txt, which training never sees), our word boxes matched
// without their margin, as tight as cv::text's; each by the line-run rule (a box for one word or for
// a run of neighbouring words of a line) and strictly (one box for one word), then the time of both
// on the photographs.

#include <CommandLine.h>
#include <RenderedScenes.h>
#include <SceneWords.h>

#include <ExtremalRegionFilters.h>

#include <BenchmarkRatios.h>
#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <TextOnNaturalScenesFinderParams.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using TextClassifiers::CAnnotatedWord;
using TextClassifiers::CQuad;

struct CImage
{
	cv::Mat Bgr;
	std::vector<CAnnotatedWord> Words;
};

const std::vector<CImage>& photographs()
{
	static const std::vector<CImage> instance = [] {
		const std::filesystem::path data = TEXT_FINDER_TEST_DATA;
		std::vector<CImage> images;
		for (const auto& [name, words] : TextClassifiers::ReadAnnotatedWords(data / "words.json")) {
			images.push_back({cv::imread((data / name).string()), words});
		}
		return images;
	}();
	return instance;
}

std::vector<CImage> renderedScenes(const std::vector<std::filesystem::path>& backgrounds)
{
	const TextRender::CTextRenderer renderer(backgrounds);
	std::vector<CImage> images;
	for (int i = 0; i < 40; i++) {
		const TextRender::CSample sample = renderer.Render(TextRender::TKind::Photo, 900000 + i);
		images.push_back({sample.Image, TextClassifiers::AnnotatedWordsOf(sample)});
	}
	return images;
}

const std::vector<CImage>& scenesOnTextures()
{
	static const std::vector<CImage> instance = renderedScenes({});
	return instance;
}

const std::vector<CImage>& scenesOnPhotographs()
{
	static const std::vector<CImage> instance =
	    renderedScenes(TextRender::ListedFiles(TEXT_FINDER_HELD_OUT_PHOTOGRAPHS));
	return instance;
}

// Every word a line of its own: a box matches one word only.
std::vector<CAnnotatedWord> wordByWord(std::vector<CAnnotatedWord> words)
{
	for (size_t i = 0; i < words.size(); i++) {
		words[i].Line = static_cast<int>(i);
	}
	return words;
}

std::vector<CQuad> ours(const cv::Mat& bgr)
{
	static const LObj::CPtr<Image::CTextOnNaturalScenesFinderParams> params(
	    new Image::CTextOnNaturalScenesFinderParams);
	return TextClassifiers::LetterQuadsOf(TextClassifiers::FindSceneWords(bgr, params.Ptr()));
}

std::vector<CQuad> peer(const cv::Mat& bgr)
{
	static const SceneTextBenchmarks::CExtremalRegionFilters filters;
	cv::Mat gray;
	cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
	std::vector<cv::Mat> channels = {gray, 255 - gray};
	std::vector<std::vector<cv::text::ERStat>> regions = filters.Run(channels);
	std::vector<std::vector<cv::Vec2i>> groups;
	std::vector<cv::Rect> boxes;
	cv::text::erGrouping(bgr, channels, regions, groups, boxes, cv::text::ERGROUPING_ORIENTATION_HORIZ);
	std::vector<CQuad> quads;
	for (const cv::Rect& box : boxes) {
		const cv::Point2f tl(static_cast<float>(box.x), static_cast<float>(box.y));
		const cv::Point2f br(static_cast<float>(box.br().x), static_cast<float>(box.br().y));
		quads.push_back({tl, cv::Point2f(br.x, tl.y), br, cv::Point2f(tl.x, br.y)});
	}
	return quads;
}

// Line-run and strict counts.
std::pair<TextClassifiers::CMatchCounts, TextClassifiers::CMatchCounts>
score(const std::vector<CImage>& images, std::vector<CQuad> (*find)(const cv::Mat&))
{
	TextClassifiers::CMatchCounts runs;
	TextClassifiers::CMatchCounts strict;
	for (const CImage& image : images) {
		const std::vector<CQuad> found = find(image.Bgr);
		runs.Add(TextClassifiers::MatchWords(found, image.Words));
		strict.Add(TextClassifiers::MatchWords(found, wordByWord(image.Words)));
	}
	return {runs, strict};
}

void photographsOurs(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CImage& image : photographs()) {
			benchmark::DoNotOptimize(ours(image.Bgr).data());
		}
	}
}
BENCHMARK(photographsOurs)->Unit(benchmark::kMillisecond);

void photographsCvText(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CImage& image : photographs()) {
			benchmark::DoNotOptimize(peer(image.Bgr).data());
		}
	}
}
BENCHMARK(photographsCvText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	ModelPackage::UsePatterns();
	for (const auto& [name, images] :
	     {std::pair{"hand-boxed photographs", &photographs()},
	      std::pair{"held-out rendered photo scenes on textures", &scenesOnTextures()},
	      std::pair{"held-out rendered photo scenes on held-out photographs", &scenesOnPhotographs()}}) {
		for (const auto& [method, find] : {std::pair{"ours", &ours}, std::pair{"cv::text", &peer}}) {
			const auto [runs, strict] = score(*images, find);
			std::printf("%s, %s: %d words, %d found; line runs: recall %.2f, precision %.2f, F-measure %.2f; "
			            "strict: recall %.2f, precision %.2f, F-measure %.2f\n",
			            name, method, runs.Annotated, runs.Found, runs.Recall(), runs.Precision(),
			            runs.FMeasure(), strict.Recall(), strict.Precision(), strict.FMeasure());
		}
	}
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"photographsOurs", "photographsCvText"}},
	                                          "Scene text on the three photographs, ours over cv::text's "
	                                          "extremal-region pipeline (goal <= 1.5)");
}
