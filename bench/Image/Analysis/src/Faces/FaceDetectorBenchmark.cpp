// The cascade method of the face detector on a 1920 x 1080 photograph against OpenCV's cascade
// classifier on the same gray picture, with the same file and parameters
// (1.1, 3, no size limits). The detector loads its cascade file on every call: the peer is measured
// with and without that loading, and the loading alone gives its share of the detector's time.

#include "FaceBenchmarkPhoto.h"

#include <BenchmarkRatios.h>
#include <ModelPackage.h>

#include <Image/FaceDetector.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

// MODEL_CASCADES has to expand to a string literal, as it is joined to the file name at compile
// time.
const std::string cascadeFile = MODEL_CASCADES "/haarcascade_frontalface_alt2.xml";

// Converts the module's rectangles, given by their edges, into OpenCV's corner and size form so
// that both lists can be compared directly. This small conversion is part of the timed call.
std::vector<cv::Rect> ours(const Image::IFaceDetector& detector, Image::IFaceDetectorParams* params)
{
	LObj::CArray<LObj::CRect> faces;
	detector.DetectFaces(FaceBenchmark::EngineImage().Ptr(), faces, params);
	std::vector<cv::Rect> rects;
	for (const LObj::CRect& face : faces) {
		rects.emplace_back(face.left, face.top, face.Width(), face.Height());
	}
	return rects;
}

std::vector<cv::Rect> peer(cv::CascadeClassifier& cascade)
{
	std::vector<cv::Rect> faces;
	// A step of 1.1 between scales and at least 3 neighbouring hits per face; the two empty sizes
	// leave the face size unlimited. Changing any of these on one side only makes the face lists
	// differ.
	cascade.detectMultiScale(FaceBenchmark::GrayPhoto(), faces, 1.1, 3, 0, cv::Size(), cv::Size());
	return faces;
}

// Takes the lists by value, so sorting leaves the caller's vectors as they were. The order in
// which faces are found does not matter.
bool sameFaces(std::vector<cv::Rect> a, std::vector<cv::Rect> b)
{
	// cv::Rect has no ordering of its own. All four fields take part, so only identical rectangles
	// tie and equal sets end up in the same sequence, even when two faces share a corner.
	const auto order = [](const cv::Rect& x, const cv::Rect& y) {
		return std::make_tuple(x.x, x.y, x.width, x.height) < std::make_tuple(y.x, y.y, y.width, y.height);
	};
	std::sort(a.begin(), a.end(), order);
	std::sort(b.begin(), b.end(), order);
	return a == b;
}

} // namespace

int main(int argc, char** argv)
{
	// Makes OpenCV run its parallel loops without threads, so the ratios do not depend on the
	// number of cores.
	cv::setNumThreads(0);
	ModelPackage::UsePatterns();
	const auto detector =
	    LObj::CastOrFail<Image::IFaceDetector>(LObj::DoCreateObject(L"Image.Analysis.FaceDetector"));
	const auto params = LObj::CastOrFail<Image::IFaceDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.FaceDetectorParams"));
	params->SetMode(Image::FDM_OpenCv);
	// Loaded once for the check and for openCvDetect, which measures detection without any file
	// reading.
	cv::CascadeClassifier loaded(cascadeFile);
	const std::vector<cv::Rect> module = ours(*detector, params.Ptr());
	const std::vector<cv::Rect> openCv = peer(loaded);
	// Two empty lists would pass the comparison, so at least one face is required.
	if (module.empty() || !sameFaces(module, openCv)) {
		std::fprintf(stderr, "the module finds %zu faces, OpenCV %zu, or they differ\n", module.size(),
		             openCv.size());
		return 1;
	}
	std::fprintf(stderr, "%zu faces on the photograph\n", module.size());

	// The lambdas capture main's locals by reference. They run inside RunAndPrintRatios, while
	// those locals are still alive.
	benchmark::RegisterBenchmark("moduleDetectFaces", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(ours(*detector, params.Ptr()));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvLoadAndDetect", [&](benchmark::State& state) {
		for (auto _ : state) {
			// Constructed inside the loop on purpose: reading and parsing the file is part of what
			// this benchmark measures.
			cv::CascadeClassifier cascade(cascadeFile);
			benchmark::DoNotOptimize(peer(cascade));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvDetect", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(peer(loaded));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvLoadCascade", [&](benchmark::State& state) {
		for (auto _ : state) {
			cv::CascadeClassifier cascade(cascadeFile);
			benchmark::DoNotOptimize(cascade.empty());
		}
	})->Unit(benchmark::kMillisecond);
	// The third pair puts loading over the module's time, so it reads as a share: 20 ms of loading
	// in a 100 ms call gives 0.2. The first two put the module over its peer.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"moduleDetectFaces", "openCvLoadAndDetect"},
	     {"moduleDetectFaces", "openCvDetect"},
	     {"openCvLoadCascade", "moduleDetectFaces"}},
	    "Cascade faces of a 1920 x 1080 photograph: the module against OpenCV loading the cascade each "
	    "time (goal: ratio <= 1.2), against OpenCV detecting only, and the loading's share of the module's "
	    "time");
}
