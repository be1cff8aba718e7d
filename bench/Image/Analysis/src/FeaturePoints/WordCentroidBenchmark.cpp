// Word centroids of a binarised 300-dpi page: the module's connected areas with their centres of
// mass against cv::connectedComponentsWithStats on the same black-and-white pixels, single-threaded;
// both find the same number of areas (checked first). The similarity estimate of two 2000 x 1500
// photos has no public peer: its time is printed beside.

#include "FeatureTestImages.h"

#include <SimilarityEstimation.h>
#include <WordCentroidFeaturesExtractor.h>

#include <BenchmarkRatios.h>
#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <cstdio>

namespace {

// A letter-sized page at 300 dpi: lines of word-like blocks of letter-like strokes.
const cv::Mat& page()
{
	static const cv::Mat image = [] {
		cv::Mat gray(3300, 2550, CV_8U, cv::Scalar(255));
		cv::RNG random(5);
		for (int y = 200; y < 3100; y += 60) {
			for (int x = 200; x < 2300;) {
				const int letters = random.uniform(2, 9);
				for (int i = 0; i < letters; i++, x += 22) {
					cv::rectangle(gray, cv::Rect(x, y + random.uniform(0, 8), 14, random.uniform(20, 34)),
					              cv::Scalar(0), cv::FILLED);
				}
				x += 40;
			}
		}
		return gray;
	}();
	return image;
}

const LObj::CPtr<Image::IImage>& blackAndWhite()
{
	static const LObj::CPtr<Image::IImage> image =
	    Image::ConvertToBWImage(FeatureTests::EngineImage(255 - page()).Ptr(), 127, nullptr);
	return image;
}

int moduleCentroids()
{
	int count = 0;
	Image::CollectConnectedAreas(blackAndWhite().Ptr(), [&](const Image::CConnectedAreaWithCenter& area) {
		benchmark::DoNotOptimize(area.Center());
		count++;
	});
	return count;
}

int openCvCentroids()
{
	static const cv::Mat black = page() == 0;
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	return cv::connectedComponentsWithStats(black, labels, stats, centroids, 8) - 1;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	if (moduleCentroids() != openCvCentroids() || moduleCentroids() == 0) {
		std::fprintf(stderr, "the module finds %d areas, OpenCV %d\n", moduleCentroids(), openCvCentroids());
		return 1;
	}
	const auto first = FeatureTests::EngineImage(FeatureTests::PhotoLike(2000, 1500, 1));
	const auto second = FeatureTests::EngineImage(FeatureTests::PhotoLike(2000, 1500, 2));
	benchmark::RegisterBenchmark("moduleWordCentroids", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(moduleCentroids());
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvConnectedComponents", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(openCvCentroids());
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("similarity2000x1500", [&](benchmark::State& state) {
		const auto estimation =
		    FeatureTests::Create<Image::ISimilarityEstimation>(L"Image.Analysis.SimilarityEstimation");
		for (auto _ : state) {
			benchmark::DoNotOptimize(
			    estimation->EstimateColorImagesSimilarity(first.Ptr(), second.Ptr(), 100));
		}
	})->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"moduleWordCentroids", "openCvConnectedComponents"}},
	    "Word centroids of a 300-dpi page against "
	    "cv::connectedComponentsWithStats (goal <= 1.5); similarity beside");
}
