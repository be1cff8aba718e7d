// Forward pass of the shipped text segmentation network on a 1024 x 768 rendered page: ours (the
// .cnnmodel loaded by name, run by the image runner) against OpenCV's dnn reading the ONNX file that
// torch exported from the same trained weights, both single-threaded. The two outputs are compared
// before anything is timed.

#include <ModelPackage.h>
#include <TextRenderer.h>

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using LObj::CPtr;

constexpr int width = 1024;
constexpr int height = 768;

// A rendered page as the network's input: gray values in [0, 1].
const cv::Mat& page()
{
	static const cv::Mat input = [] {
		const TextRender::CSample sample =
		    TextRender::CTextRenderer().Render(TextRender::TKind::Page, 100001);
		cv::Mat gray;
		cv::cvtColor(sample.Image, gray, cv::COLOR_BGR2GRAY);
		cv::resize(gray, gray, cv::Size(width, height), 0, 0, cv::INTER_AREA);
		cv::Mat result;
		gray.convertTo(result, CV_32F, 1.0 / 255);
		return result;
	}();
	return input;
}

class COurs
{
public:
	COurs()
	{
		ModelPackage::UsePatterns();
		storage = Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		    L"text-segmentation.cnnmodel");
		runner = std::make_unique<Image::Cnn::CImageRunner>(storage.Ptr());
		const cv::Mat& input = page();
		pixels.SetSize(width * height);
		std::copy(input.ptr<float>(), input.ptr<float>() + pixels.Size(), pixels.GetPtr());
	}

	cv::Mat Run()
	{
		runner->SetInput(pixels, LObj::CVector<int, 4>{1, height, width, 1});
		runner->RunOnce(false);
		const CPtr<KelpML::CDnnBlob> output = runner->GetOutputResult();
		cv::Mat result(output->GetHeight(), output->GetWidth(), CV_32F);
		output->CopyTo(result.ptr<float>());
		return result;
	}

private:
	CPtr<Image::Cnn::IStorage> storage;
	std::unique_ptr<Image::Cnn::CImageRunner> runner;
	LObj::CArray<float> pixels;
};

class CPeer
{
public:
	CPeer() : net(cv::dnn::readNetFromONNX(TEXT_SEGMENTATION_ONNX))
	{
		net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
		blob = cv::dnn::blobFromImage(page());
	}

	cv::Mat Run()
	{
		net.setInput(blob);
		const cv::Mat output = net.forward();
		return cv::Mat(output.size[2], output.size[3], CV_32F, const_cast<float*>(output.ptr<float>()))
		    .clone();
	}

private:
	cv::dnn::Net net;
	cv::Mat blob;
};

void forwardOurs(benchmark::State& state)
{
	COurs ours;
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours.Run().data);
	}
}

void forwardPeer(benchmark::State& state)
{
	CPeer peer;
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer.Run().data);
	}
}

// Both compute the same map, or nothing is timed.
void checkSameResult()
{
	COurs ours;
	CPeer peer;
	const cv::Mat a = ours.Run();
	const cv::Mat b = peer.Run();
	const double difference = a.size() == b.size() ? cv::norm(a, b, cv::NORM_INF) : INFINITY;
	if (!(difference <= 1e-3)) {
		std::fprintf(stderr, "the two forward passes differ (largest difference %g)\n", difference);
		std::exit(1);
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkSameResult();
	benchmark::RegisterBenchmark("Ours/TextSegmentation_1024x768", forwardOurs)
	    ->Unit(benchmark::kMillisecond)
	    ->MinTime(2.0);
	benchmark::RegisterBenchmark("OpenCV/TextSegmentation_1024x768", forwardPeer)
	    ->Unit(benchmark::kMillisecond)
	    ->MinTime(2.0);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Ours/TextSegmentation_1024x768", "OpenCV/TextSegmentation_1024x768"}},
	    "Text segmentation forward pass, single-threaded, ours against OpenCV's dnn (goal: at most 1.5)");
}
