// The CRAFT detector with the model package's network on a 4000 x 3000 rendered page, single-
// threaded: the network run (ours: the .cnnmodel through the image runner; the peer: its OpenCV dnn
// twin, the same layers and weights) and the whole DetectText call against
// cv::resize, that dnn run and the OpenCV score-map post-processing. The outputs are compared
// before anything is timed.

#include "CRAFTOpenCvWords.h"
#include "RenderedPage.h"

#include <ModelPackage.h>

#include <CRAFTParamsFactory.h>
#include <CRAFTTextDetector.h>
#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <BenchmarkRatios.h>
#include <NetworkTwins.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>

namespace {

using LObj::CPtr;

const cv::Size pageSize(4000, 3000);
// 1024 / 3000 of the page, to multiples of 16.
const cv::Size inputSize(1360, 1024);

// A rendered page blown up to 4000 x 3000.
const cv::Mat& page()
{
	static const cv::Mat bgr = TextDetectionBench::RenderedPage(100002, pageSize);
	return bgr;
}

const cv::Mat& input()
{
	static const cv::Mat resized = TextDetectionBench::ReducedPage(page(), inputSize);
	return resized;
}

class COurs
{
public:
	COurs()
	    : detector(Image::CCRAFTParamsFactory().CreateA4Params({pageSize.width, pageSize.height}, -1)),
	      image(TestImages::ColorImage(page())), inputImage(TestImages::ColorImage(input()))
	{
		storage = Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		    Image::CCRAFTDetector::CRAFTPatternFilename);
	}

	CPtr<KelpML::CDnnBlob> Network()
	{
		Image::Cnn::CImageRunner runner(storage.Ptr());
		runner.SetInput(inputImage.Ptr());
		runner.RunOnce(true);
		return runner.GetOutputResult();
	}
	int DetectText() { return detector.DetectText(image.Ptr())->Count(); }

private:
	Image::CCRAFTDetector detector;
	CPtr<const Image::IImage> image;
	CPtr<const Image::IImage> inputImage;
	CPtr<Image::Cnn::IStorage> storage;
};

class CPeer
{
public:
	CPeer()
	    : net(TwinNetworks::TwinOf(*Image::CImageAnalysisPatternsManager::GetObjectW()
	                                    ->LoadMutableExportedCnn(Image::CCRAFTDetector::CRAFTPatternFilename)
	                                    ->GetDnn())
	              .Net)
	{
		net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	}

	// Channels first, as dnn gives them.
	cv::Mat Network(const cv::Mat& bgr)
	{
		net.setInput(cv::dnn::blobFromImage(bgr, 1 / 255.0, cv::Size(), cv::Scalar(), true));
		return net.forward().clone();
	}
	size_t DetectText()
	{
		cv::Mat resized;
		cv::resize(page(), resized, inputSize, 0, 0, cv::INTER_AREA);
		const cv::Mat maps = Network(resized);
		const int height = maps.size[2];
		const int width = maps.size[3];
		// Interleaved as the engine's blob holds them, for the shared post-processing.
		const CPtr<KelpML::CDnnBlob> blob = KelpML::CDnnBlob::Create2DImageBlob(
		    KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1, 1, height, width, 2);
		cv::Mat interleaved;
		cv::merge(
		    std::vector<cv::Mat>{cv::Mat(height, width, CV_32F, const_cast<float*>(maps.ptr<float>(0, 0))),
		                         cv::Mat(height, width, CV_32F, const_cast<float*>(maps.ptr<float>(0, 1)))},
		    interleaved);
		blob->CopyFrom(interleaved.ptr<float>());
		// The A4 preset's thresholds on scores in [0, 1].
		return TextDetectionBench::OpenCvWords(*blob, 2, {0.6, 0.5, 0.55, 75}).size();
	}

private:
	cv::dnn::Net net;
};

void networkOurs(benchmark::State& state)
{
	COurs ours;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours.Network().Ptr());
	}
}

void networkPeer(benchmark::State& state)
{
	CPeer peer;
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer.Network(input()).data);
	}
}

void detectOurs(benchmark::State& state)
{
	COurs ours;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours.DetectText());
	}
}

void detectPeer(benchmark::State& state)
{
	CPeer peer;
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer.DetectText());
	}
}

// The same maps from both networks.
std::string sameMaps()
{
	COurs ours;
	CPeer peer;
	const double difference = TwinNetworks::LargestDifference(*ours.Network(), peer.Network(input()));
	return difference <= 1e-3 ? std::string() : "largest map difference " + std::to_string(difference);
}

// Words from both pipelines.
std::string wordsFound()
{
	COurs ours;
	CPeer peer;
	const int objects = ours.DetectText();
	const size_t words = peer.DetectText();
	std::printf("%d objects, %zu OpenCV words\n", objects, words);
	return objects != 0 && words != 0 ? std::string() : "no words found";
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	ModelPackage::UsePatterns();
	benchmark::RegisterBenchmark("Ours/CRAFTNetwork_1360x1024", networkOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/CRAFTNetwork_1360x1024", networkPeer)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Ours/DetectText_4000x3000", detectOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/DetectText_4000x3000", detectPeer)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Ours/CRAFTNetwork_1360x1024", "OpenCV/CRAFTNetwork_1360x1024", sameMaps},
	     {"Ours/DetectText_4000x3000", "OpenCV/DetectText_4000x3000", wordsFound}},
	    "CRAFT detector, single-threaded, ours against OpenCV (goals: network at most 1.5, whole call at "
	    "most 2)");
}
