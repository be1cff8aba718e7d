// The CRAFT post-processing on 1024 x 1024 maps (a 512 x 512 network output, map scale 2) holding
// 500 words of three characters, against the usual score-map post-processing with OpenCV on the same
// maps: upscaling, thresholds, 8-connected components with their statistics and a minimum-area
// rectangle per kept component.

#include "CRAFTOpenCvWords.h"

#include <BenchmarkRatios.h>
#include <CRAFTPostprocess.h>
#include <CRAFTScoreMaps.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using TextDetectionTests::CCRAFTScoreMaps;

constexpr int mapSide = 512;
constexpr double regionThreshold = 0.4;
constexpr double affinityThreshold = 0.3;
constexpr double minTextScore = 0.7;
constexpr int minWordArea = 20;

// 20 rows of 25 words, each three characters with affinity between them.
const CCRAFTScoreMaps& Maps()
{
	static const CCRAFTScoreMaps maps = [] {
		CCRAFTScoreMaps result(mapSide, mapSide);
		for (int row = 0; row < 20; row++) {
			for (int column = 0; column < 25; column++) {
				const double left = 3 + column * 20.4;
				const double y = 12 + row * 25.4;
				for (int i = 0; i < 3; i++) {
					result.AddGaussian(CCRAFTScoreMaps::Region, left + 5 * i, y, 1.5, 2);
					if (i > 0) {
						result.AddGaussian(CCRAFTScoreMaps::Affinity, left + 5 * i - 2.5, y, 1.5, 1.5);
					}
				}
			}
		}
		return result;
	}();
	return maps;
}

Image::CCRAFTPostProccessorParams Params()
{
	Image::CCRAFTPostProccessorParams params;
	params.RegionThreshold = regionThreshold;
	params.AffinityThreshold = affinityThreshold;
	params.MinTextScore = minTextScore;
	params.MinWordArea = minWordArea;
	params.MapScale = 2;
	params.TextMapThreshold = -1;
	params.QuadrangleQualityLimit = 0.7;
	return params;
}

// The OpenCV pipeline: the rectangles of the kept components.
std::vector<cv::RotatedRect> OpenCvWords(const KelpML::CDnnBlob& blob)
{
	return TextDetectionBench::OpenCvWords(blob, 2,
	                                       {regionThreshold, affinityThreshold, minTextScore, minWordArea});
}

void PreProcess(benchmark::State& state)
{
	const auto blob = Maps().Blob();
	for (auto _ : state) {
		Image::CCRAFTPostProcessor processor(Params());
		LObj::CArray<Cobalt::Geometry::CFixedPolygon<4>> quadrangles;
		benchmark::DoNotOptimize(processor.PreProcess(blob.Ptr(), quadrangles));
	}
}
BENCHMARK(PreProcess)->Unit(benchmark::kMillisecond);

void Process(benchmark::State& state)
{
	const auto blob = Maps().Blob();
	for (auto _ : state) {
		state.PauseTiming();
		Image::CCRAFTPostProcessor processor(Params());
		LObj::CArray<Cobalt::Geometry::CFixedPolygon<4>> quadrangles;
		processor.PreProcess(blob.Ptr(), quadrangles);
		state.ResumeTiming();
		benchmark::DoNotOptimize(processor.Process().Ptr());
	}
}
BENCHMARK(Process)->Unit(benchmark::kMillisecond);

void CvScoreMapWords(benchmark::State& state)
{
	const auto blob = Maps().Blob();
	for (auto _ : state) {
		benchmark::DoNotOptimize(OpenCvWords(*blob).data());
	}
}
BENCHMARK(CvScoreMapWords)->Unit(benchmark::kMillisecond);

// Both find the 500 words, and the post-processing makes one text object per word.
void CheckResults()
{
	const auto blob = Maps().Blob();
	Image::CCRAFTPostProcessor processor(Params());
	LObj::CArray<Cobalt::Geometry::CFixedPolygon<4>> quadrangles;
	processor.PreProcess(blob.Ptr(), quadrangles);
	const int objects = processor.Process()->Count();
	const size_t peerWords = OpenCvWords(*blob).size();
	if (objects != 500 || peerWords != 500) {
		std::fprintf(stderr, "different results: %d objects, %zu OpenCV words\n", objects, peerWords);
		std::exit(1);
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"PreProcess", "CvScoreMapWords"}, {"Process", "CvScoreMapWords"}},
	    "CRAFT post-processing of 500 words on 1024 x 1024 maps against OpenCV "
	    "(goal for PreProcess: at most 1.5; Process has none)");
}
