// The fragment orientation classifier on 1000 pieces of held-out rendered text lines in their four
// turns: ours (created by name, the shipped network run by the image runner, one piece at a time)
// against OpenCV's dnn reading the ONNX file that torch exported from the same trained weights, fed
// the same pieces resized as our image filler resizes them; both single-threaded. The two agree on
// every piece's probabilities before anything is timed.

#include <OrientationTestFragments.h>

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <TestImages.h>

#include <Image/TextFragmentOrientationClassifier.h>

#include <LObj/Registry.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using LObj::CPtr;

constexpr int fragmentCount = 1000;
constexpr int side = 64;

using CProbabilities = std::array<float, 4>;

const std::vector<cv::Mat>& fragments()
{
	static const std::vector<cv::Mat> all = [] {
		std::vector<cv::Mat> result;
		for (const cv::Mat& piece : OrientationTest::HeldOutLinePieces(24)) {
			for (int turn = 0; turn < 4 && static_cast<int>(result.size()) < fragmentCount; turn++) {
				result.push_back(OrientationTest::Turned(piece, turn));
			}
		}
		if (static_cast<int>(result.size()) < fragmentCount) {
			std::fprintf(stderr, "only %zu fragments\n", result.size());
			std::exit(1);
		}
		return result;
	}();
	return all;
}

class COurs
{
public:
	COurs()
	{
		ModelPackage::UsePatterns();
		classifier = LObj::CheckedCast<Image::ITextFragmentOrientationClassifer>(
		    LObj::DoCreateObject(L"Image.Analysis.FragmentOrientationClassifier"));
		for (const cv::Mat& fragment : fragments()) {
			images.push_back(TestImages::GrayImage(fragment));
		}
	}

	std::vector<CProbabilities> Run() const
	{
		std::vector<CProbabilities> result;
		result.reserve(images.size());
		for (const CPtr<Image::IImage>& image : images) {
			result.push_back(classifier->Classify(image.Ptr()).Probabilities);
		}
		return result;
	}

private:
	CPtr<Image::ITextFragmentOrientationClassifer> classifier;
	std::vector<CPtr<Image::IImage>> images;
};

class CPeer
{
public:
	CPeer() : net(cv::dnn::readNetFromONNX(FRAGMENT_ORIENTATION_ONNX))
	{
		net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	}

	std::vector<CProbabilities> Run()
	{
		std::vector<CProbabilities> result;
		result.reserve(fragments().size());
		cv::Mat resized;
		for (const cv::Mat& fragment : fragments()) {
			cv::resize(fragment, resized, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
			net.setInput(cv::dnn::blobFromImage(resized, 1.0 / 255));
			const cv::Mat output = net.forward();
			const float* values = output.ptr<float>();
			result.push_back({values[0], values[1], values[2], values[3]});
		}
		return result;
	}

private:
	cv::dnn::Net net;
};

void classifyOurs(benchmark::State& state)
{
	const COurs ours;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours.Run().data());
	}
}

void classifyPeer(benchmark::State& state)
{
	CPeer peer;
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer.Run().data());
	}
}

// Both give every fragment the same probabilities, or nothing is timed.
void checkSameResult()
{
	const std::vector<CProbabilities> ours = COurs().Run();
	const std::vector<CProbabilities> theirs = CPeer().Run();
	double difference = ours.size() == theirs.size() ? 0 : INFINITY;
	for (size_t i = 0; i < ours.size() && i < theirs.size(); i++) {
		for (int c = 0; c < 4; c++) {
			difference = std::max(difference, static_cast<double>(std::abs(ours[i][c] - theirs[i][c])));
		}
	}
	if (!(difference <= 1e-3)) {
		std::fprintf(stderr, "the two classifiers differ (largest difference %g)\n", difference);
		std::exit(1);
	}
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkSameResult();
	benchmark::RegisterBenchmark("Ours/ClassifyFragments_1000", classifyOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/ClassifyFragments_1000", classifyPeer)
	    ->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Ours/ClassifyFragments_1000", "OpenCV/ClassifyFragments_1000"}},
	    "Fragment orientation of 1000 fragments, single-threaded, ours against OpenCV's dnn (goal: at most "
	    "1.5)");
}
