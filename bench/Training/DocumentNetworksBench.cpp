// Forward passes of the shipped document networks at their working sizes (the card heat map network
// at 384 x 288, the passport keypoint network at 192 x 192), ours (the .cnnmodel loaded by name, run by the
// image runner) against OpenCV's dnn reading the ONNX file that torch exported from the same trained weights,
// both single-threaded, on one rendered scene each. The outputs are compared before anything is timed.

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
#include <string>

namespace {

using LObj::CPtr;

struct CNetwork
{
	const wchar_t* Model;
	const char* Onnx;
	TextRender::TKind Scene;
	int Width;
	int Height;
};

const CNetwork cards{L"LanternIDSegmentation.cnnmodel", DOCUMENT_NETWORKS_DATA "/cards.onnx",
                     TextRender::TKind::IdCards, 384, 288};
const CNetwork passport{L"Image.PassportCrop.6Points.cnnmodel", DOCUMENT_NETWORKS_DATA "/passport.onnx",
                        TextRender::TKind::Passport, 192, 192};

// A rendered scene at the network's size: red, green, blue in [0, 1], channels last.
cv::Mat sceneOf(const CNetwork& network)
{
	const TextRender::CSample sample = TextRender::CTextRenderer().Render(network.Scene, 990001);
	cv::Mat rgb;
	cv::cvtColor(sample.Image, rgb, cv::COLOR_BGR2RGB);
	cv::resize(rgb, rgb, cv::Size(network.Width, network.Height), 0, 0, cv::INTER_AREA);
	cv::Mat result;
	rgb.convertTo(result, CV_32FC3, 1.0 / 255);
	return result;
}

class COurs
{
public:
	explicit COurs(const CNetwork& network) : network(network)
	{
		ModelPackage::UsePatterns();
		storage = Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(network.Model);
		runner = std::make_unique<Image::Cnn::CImageRunner>(storage.Ptr());
		const cv::Mat input = sceneOf(network);
		pixels.SetSize(static_cast<int>(input.total()) * 3);
		std::copy(input.ptr<float>(), input.ptr<float>() + pixels.Size(), pixels.GetPtr());
	}

	// The output, channels last.
	cv::Mat Run()
	{
		runner->SetInput(pixels, LObj::CVector<int, 4>{1, network.Height, network.Width, 3});
		runner->RunOnce(false);
		const CPtr<KelpML::CDnnBlob> output = runner->GetOutputResult();
		cv::Mat result(1, output->GetDataSize(), CV_32F);
		output->CopyTo(result.ptr<float>());
		return result;
	}

private:
	CNetwork network;
	CPtr<Image::Cnn::IStorage> storage;
	std::unique_ptr<Image::Cnn::CImageRunner> runner;
	LObj::CArray<float> pixels;
};

class CPeer
{
public:
	explicit CPeer(const CNetwork& network) : net(cv::dnn::readNetFromONNX(network.Onnx))
	{
		net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
		blob = cv::dnn::blobFromImage(sceneOf(network));
	}

	// The output in the same order as ours (channels last: the single-channel map or the vector).
	cv::Mat Run()
	{
		net.setInput(blob);
		const cv::Mat output = net.forward();
		return output.reshape(1, 1).clone();
	}

private:
	cv::dnn::Net net;
	cv::Mat blob;
};

void checkSameResult(const CNetwork& network)
{
	COurs ours(network);
	CPeer peer(network);
	const cv::Mat a = ours.Run();
	const cv::Mat b = peer.Run();
	const double difference = a.size() == b.size() ? cv::norm(a, b, cv::NORM_INF) : INFINITY;
	if (!(difference <= 1e-3)) {
		std::fprintf(stderr, "the two forward passes differ (largest difference %g)\n", difference);
		std::exit(1);
	}
}

void registerPair(const std::string& name, const CNetwork& network)
{
	benchmark::RegisterBenchmark(("Ours/" + name).c_str(), [network](benchmark::State& state) {
		COurs ours(network);
		for (auto _ : state) {
			benchmark::DoNotOptimize(ours.Run().data);
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark(("OpenCV/" + name).c_str(), [network](benchmark::State& state) {
		CPeer peer(network);
		for (auto _ : state) {
			benchmark::DoNotOptimize(peer.Run().data);
		}
	})->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkSameResult(cards);
	checkSameResult(passport);
	registerPair("CardHeatMap_384x288", cards);
	registerPair("PassportKeypoints_192x192", passport);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Ours/CardHeatMap_384x288", "OpenCV/CardHeatMap_384x288"},
	     {"Ours/PassportKeypoints_192x192", "OpenCV/PassportKeypoints_192x192"}},
	    "Document networks' forward passes, single-threaded, ours against OpenCV's dnn (goal: at most 1.5)");
}
