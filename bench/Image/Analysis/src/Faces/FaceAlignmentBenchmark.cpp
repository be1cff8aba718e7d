// Face landmarks of a 1920 x 1080 photograph through the module (gray copy, the library's search)
// against the same detection work done directly with OpenCV: histogram equalisation, the frontal-face
// cascade for faces at least a tenth of the image wide, and the eye cascade in the upper half of the
// largest face. Both sides must find the same eyes before anything is timed.

#include "FaceBenchmarkPhoto.h"

#include <BenchmarkRatios.h>
#include <ModelPackage.h>

#include <Image/FaceAlignment.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct CPeer
{
	cv::CascadeClassifier Faces{MODEL_CASCADES "/haarcascade_frontalface_alt2.xml"};
	cv::CascadeClassifier Eyes{MODEL_CASCADES "/haarcascade_eye.xml"};

	// The eye centres of the largest face, as the library picks them; none unless both are found.
	std::vector<cv::Point2f> Run()
	{
		cv::Mat equalised;
		cv::equalizeHist(FaceBenchmark::GrayPhoto(), equalised);
		const int minFace = equalised.cols / 10;
		std::vector<cv::Rect> faces;
		Faces.detectMultiScale(equalised, faces, 1.1, 3, 0, cv::Size(minFace, minFace));
		if (faces.empty()) {
			return {};
		}
		const cv::Rect face =
		    *std::max_element(faces.begin(), faces.end(),
		                      [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
		const cv::Rect upperHalf(face.x, face.y, face.width, face.height / 2);
		std::vector<cv::Rect> eyes;
		const int minEye = std::max(1, face.width / 10);
		Eyes.detectMultiScale(equalised(upperHalf), eyes, 1.1, 3, 0, cv::Size(minEye, minEye));
		// The largest eye on each side of the face's middle, left then right.
		std::vector<cv::Point2f> centres(2);
		std::vector<int> areas(2, 0);
		for (const cv::Rect& eye : eyes) {
			const int side = eye.x + eye.width / 2.f < face.width / 2.f ? 0 : 1;
			if (eye.area() > areas[side]) {
				areas[side] = eye.area();
				centres[side] = {upperHalf.x + eye.x + eye.width / 2.f,
				                 upperHalf.y + eye.y + eye.height / 2.f};
			}
		}
		return areas[0] > 0 && areas[1] > 0 ? centres : std::vector<cv::Point2f>();
	}
};

bool ours(Image::IFaceAlignment& alignment, LObj::CArray<CFPoint>& points)
{
	return alignment.FindStasmLandmarks(FaceBenchmark::EngineImage().Ptr(), points);
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	ModelPackage::UsePatterns();
	const auto alignment =
	    LObj::CastOrFail<Image::IFaceAlignment>(LObj::DoCreateObject(L"Image.Analysis.FaceAlignment"));
	CPeer peer;
	LObj::CArray<CFPoint> points;
	const bool found = ours(*alignment, points);
	const std::vector<cv::Point2f> eyes = peer.Run();
	const auto near = [](const CFPoint& point, const cv::Point2f& eye) {
		return std::abs(point.x - eye.x) < 0.01 && std::abs(point.y - eye.y) < 0.01;
	};
	if (!found || eyes.size() != 2 || !near(points[35], eyes[0]) || !near(points[44], eyes[1])) {
		std::fprintf(stderr, "the module and OpenCV do not find the same eyes (%d points, %zu eyes)\n",
		             points.Size(), eyes.size());
		return 1;
	}
	benchmark::RegisterBenchmark("moduleFindStasmLandmarks", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(ours(*alignment, points));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("openCvFaceThenEyes", [&](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(peer.Run());
		}
	})->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"moduleFindStasmLandmarks", "openCvFaceThenEyes"}},
	    "Face landmarks of a 1920 x 1080 photograph against OpenCV's face "
	    "and eye cascades called directly (goal: ratio <= 1.3)");
}
