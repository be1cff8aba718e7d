// The frame-quality features of a rendered 2480 x 3508 page, the page's vector and every text
// block's, against the quality context they are computed from (BuildContext of the same page, blocks
// of 32): the features must be a small share of the work. Prints ours over the context's time.

#include <BenchmarkRatios.h>
#include <RenderedPageFeatures.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace QualityBenchmarks;

int vectorsOfPage()
{
	Image::CFrameQualityFeatures global;
	LObj::CArray<Image::CFrameQualityFeatures> blocks;
	return FeatureVectorsOfRenderedPage(global, blocks) + (global[Image::FQF_TextBlocksRatio] > 0 ? 1 : 0);
}

void featuresOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "vectors", vectorsOfPage);
}
BENCHMARK(featuresOurs)->Unit(benchmark::kMillisecond);

void contextOfThePage(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "text blocks", TextBlocksOfRenderedPage);
}
BENCHMARK(contextOfThePage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	// Both sides work on the same text blocks: one vector for each, and the page's.
	const int vectors = vectorsOfPage();
	const int textBlocks = TextBlocksOfRenderedPage();
	std::printf("ours: %d vectors; the context: %d text blocks\n", vectors, textBlocks);
	if (textBlocks < 1000 || vectors != textBlocks + 1) {
		std::fprintf(stderr, "the features are not those of the context's text blocks\n");
		return EXIT_FAILURE;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"featuresOurs", "contextOfThePage"}},
	    "The frame-quality features of a 2480 x 3508 page and of each of "
	    "its text blocks, over the quality context they come from (goal "
	    "<= 0.1)");
}
