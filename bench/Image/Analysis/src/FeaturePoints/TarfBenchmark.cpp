// TARF extraction (type 0, margins on) of a 1-Mpixel photo-like image against the floor it builds on:
// OpenCV's SIFT (1000 points) and BRISK (threshold 5) detecting and describing the same image directly,
// single-threaded. The stages of the extraction that stand alone (image preparation, triplet grouping
// of the detected points) are timed beside.

#include "FeatureTestImages.h"

#include <TARFFeaturesExtractor.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>

#include <cstdio>

namespace {

const cv::Mat& photo()
{
	// Made once from fixed arguments, so each run and both sides work on the same picture.
	static const cv::Mat image = FeatureTests::PhotoLike(1152, 864, 21);
	return image;
}

const LObj::CPtr<Image::IImage>& engineImage()
{
	static const LObj::CPtr<Image::IImage> image = FeatureTests::EngineImage(photo());
	return image;
}

int moduleTarf()
{
	// Extractor and parameters are created anew in each call, so their construction counts in the
	// measured time, as the creation of the OpenCV detectors does in openCvSiftAndBrisk().
	const auto extractor =
	    FeatureTests::Create<Image::ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor");
	const auto params =
	    FeatureTests::Create<Image::ITARFDetectorParams>(L"Image.Analysis.TARFDetectorParams");
	LObj::CArray<Image::CTARFFeature> features;
	extractor->SetImage(engineImage().Ptr());
	extractor->DetectFeaturePoints(params.Ptr(), features);
	return features.Size();
}

int openCvSiftAndBrisk()
{
	int described = 0;
	// Both elements are converted to the base pointer so that the braced list has a single type.
	// The two detectors run one after the other, and the result is the sum of their descriptor
	// rows.
	for (const cv::Ptr<cv::Feature2D>& detector :
	     {cv::Ptr<cv::Feature2D>(cv::SIFT::create(1000)), cv::Ptr<cv::Feature2D>(cv::BRISK::create(5))}) {
		std::vector<cv::KeyPoint> keyPoints;
		cv::Mat descriptors;
		detector->detect(photo(), keyPoints);
		detector->compute(photo(), keyPoints, descriptors);
		described += descriptors.rows;
	}
	return described;
}

// Input of the grouping stage: the two point sets and the size of the prepared blob image.
struct CDetected
{
	LObj::CArray<Image::CFeaturePoint> Blobs;
	LObj::CArray<Image::CFeaturePoint> Corners;
	LObj::CSize Size;
};

const CDetected& detected()
{
	// Runs preparation and both detections once and keeps the points, so that stageGrouping times
	// the grouping alone. main calls it for its printed line before the benchmarks run.
	static const CDetected points = [] {
		CDetected result;
		const Image::CTarfPreparedImages prepared = Image::PrepareTarfImages(engineImage().Ptr(), true, true);
		const auto sift =
		    FeatureTests::Create<Image::IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor");
		const auto siftParams =
		    FeatureTests::Create<Image::ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
		// The 1000 points here and the threshold 5 below are the values openCvSiftAndBrisk() uses.
		siftParams->SetFeaturePointCount(1000);
		sift->SetImage(prepared.Blobs.Ptr(), nullptr);
		sift->DetectFeaturePoints(siftParams.Ptr(), result.Blobs);
		const auto brisk =
		    FeatureTests::Create<Image::IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor");
		const auto briskParams =
		    FeatureTests::Create<Image::IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");
		briskParams->SetThreshold(5);
		brisk->SetImage(prepared.Corners.Ptr(), nullptr);
		brisk->DetectFeaturePoints(briskParams.Ptr(), result.Corners);
		// Detection ran on the prepared images, so both sets are filtered against the source
		// rectangle before they are stored. The grouping and the printed counts see what is left.
		Image::FilterPointsOutsideSourceImageRect(result.Blobs, prepared.Source);
		Image::FilterPointsOutsideSourceImageRect(result.Corners, prepared.Source);
		// Taken from the prepared blob image, not from the source rectangle used by the filter.
		result.Size = LObj::CSize(prepared.Blobs->GetImageInfo()->GetWidth(),
		                          prepared.Blobs->GetImageInfo()->GetHeight());
		return result;
	}();
	return points;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	const int features = moduleTarf();
	// Fails when nothing is found, when two runs on the same image differ in count, or when OpenCV
	// describes nothing. The calls also build the cached images, which keeps that cost out of the
	// first measured iteration.
	if (features == 0 || features != moduleTarf() || openCvSiftAndBrisk() == 0) {
		std::fprintf(stderr, "TARF gives %d features, OpenCV describes %d points\n", features,
		             openCvSiftAndBrisk());
		return 1;
	}
	std::printf("TARF: %d triplets of %d blobs and %d corners\n", features, detected().Blobs.Size(),
	            detected().Corners.Size());
	benchmark::RegisterBenchmark("moduleTarf", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(moduleTarf());
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvSiftAndBrisk", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(openCvSiftAndBrisk());
		}
	})->Unit(benchmark::kMillisecond);
	// Same flags as in detected(), so this times the preparation that the grouped points came
	// from.
	benchmark::RegisterBenchmark("stagePreparation", [](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(Image::PrepareTarfImages(engineImage().Ptr(), true, true));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("stageGrouping", [](benchmark::State& state) {
		// Set up once outside the loop, as it stays the same for all iterations.
		Image::CTarfGrouping grouping;
		grouping.BlobScaleFactor = 10.60660171508789;
		// The decimal point matters: 31.0 / 12 is about 2.583, while integer division would give
		// 2.
		grouping.CornerScaleFactor = 31.0 / 12;
		for (auto _ : state) {
			// A new array per iteration, so each grouping starts empty instead of adding to the
			// candidates of the previous one.
			LObj::CArray<Image::CTarfCandidate> candidates;
			Image::CreateCandidateGroups(detected().Blobs, detected().Corners, detected().Size, grouping,
			                             candidates);
			benchmark::DoNotOptimize(candidates.Size());
		}
	})->Unit(benchmark::kMillisecond);
	// One pair gets a ratio; the two stages have no OpenCV counterpart here and are reported by
	// their times alone.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"moduleTarf", "openCvSiftAndBrisk"}},
	    "TARF of 1152 x 864 against OpenCV SIFT + BRISK detect and describe "
	    "(goal <= 2.5); stages beside");
}
