// The language-group detector: DetectLanguageGroup on a rendered 2480 x 3508 page with the hand-set
// networks of the tests, and the patch network run patch by patch and batched (ClassifyPatches)
// against OpenCV's dnn running the same layers and weights on the same batch, single-threaded. The
// patch network is a small convolutional one built twice from the same random weights; both give the
// same language-group scores before anything is timed.

#include <LanguageGroupTestNetworks.h>
#include <NetworkTwins.h>

#include <ImageAnalysisPatternsManager.h>
#include <PatternsFolder.h>
#include <TestImages.h>
#include <TextRenderer.h>

#include <Image/LanguageGroupDetector.h>

#include <KelpML/Dnn/Layers/SinkLayer.h>

#include <LObj/Registry.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Image::LanguageGroup::CClassifiedPatch;
using LObj::CPtr;

// Builds one small patch network twice from the same weights, as a KelpML network and as an OpenCV
// net, and times both on the same 32 patches, along with whole-page detection. A single CSetup,
// created on first use, holds the networks, the detector, the page and the patches; the check and
// the timed functions all read from it. main runs checkSameResult before it registers a benchmark,
// which both proves that the scores agree and builds the setup outside the timed loops.
constexpr int patchSide = 256;
constexpr int patchCount = 32;

// The four outputs of a patch network over one convolutional trunk.
const char* const languageGroups = "LanguageGroup";
const char* const languageGroupFeatures = "LanguageGroupFeatures";
const char* const textSizes = "TextSize";
const char* const textSizeFeatures = "TextSizeFeatures";

// Members are destroyed in reverse order, so Folder, declared first, outlives the detector and the
// networks. The constructor body depends on its own order too: the layers come before the sinks,
// the sinks before the storage, and the model files before the detector.
struct CSetup
{
	TestSupport::CPatternsFolder Folder{"LanguageGroupDetectorBenchmark"};
	TwinNetworks::CTwinBuilder Twins{patchSide, patchSide, 1};
	CPtr<Image::Cnn::CNetworkStorage> PatchNet;
	CPtr<Image::LanguageGroup::IDebugDetector> Detector;
	CPtr<Image::IImage> Page;
	LObj::CArray<CPtr<const Image::IImage>> Patches;
	std::vector<cv::Mat> PatchPixels;

	CSetup()
	{
		cv::setNumThreads(1);
		// Each call returns the name of its output, which the next call takes as its input, so the
		// four blocks form one chain.
		std::string x = TwinNetworks::ConvBnRelu(Twins, "c1", "input", 16, 3, 2);
		x = TwinNetworks::ConvBnRelu(Twins, "c2", x, 32, 3, 2);
		x = TwinNetworks::ConvBnRelu(Twins, "c3", x, 64, 3, 2);
		x = TwinNetworks::ConvBnRelu(Twins, "c4", x, 64, 3, 2);
		const std::string features = Twins.GlobalMeanPool("pool", x);
		// The 15 outputs here are the 15 scores per patch that checkSameResult compares; changing
		// one number means changing the other.
		const std::string groups = Twins.Softmax("groups", Twins.FullyConnected("groups_fc", features, 15));
		const std::string sizes = Twins.Softmax("sizes", Twins.FullyConnected("sizes_fc", features, 4));
		// Four sinks are fed from three outputs, because the pooled features go out under both
		// feature names. The sinks are added to the KelpML side only; OpenCvScores asks its net
		// for "groups", "pool" and "sizes" by layer name instead.
		for (const auto& [name, input] :
		     {std::pair{languageGroups, groups}, std::pair{languageGroupFeatures, features},
		      std::pair{textSizes, sizes}, std::pair{textSizeFeatures, features}}) {
			const CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(Twins.Dnn->GetMathEngine(), name);
			sink->Connect(input.c_str());
			Twins.Dnn->AddLayer(*sink);
		}
		PatchNet = new Image::Cnn::CNetworkStorage(Twins.Dnn);
		const CPtr<Image::Cnn::IColorImageResizeAndNormalizeDataFiller> filler =
		    LObj::CastOrFail<Image::Cnn::IColorImageResizeAndNormalizeDataFiller>(
		        LObj::DoCreateObject(L"Image.Services.Cnn.ColorImageResizeAndNormalizeDataFiller"));
		filler->SetChannelsOrder({0});
		// The same 1/255 factor that OpenCvScores gives to blobFromImages. If the two scalings
		// drifted apart, the networks would see different inputs and the check would fail.
		filler->SetScaleValues({1 / 255.f, 1 / 255.f, 1 / 255.f});
		PatchNet->SetBlobFiller("input", filler.Ptr());
		// Pins the peer to OpenCV's own CPU implementation, so that the comparison does not depend
		// on which other backends the OpenCV build offers.
		Twins.Net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		Twins.Net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);

		// The page detector's own networks: the hand-set ones of the tests.
		Image::Cnn::WriteCnnModel(*LanguageGroupTest::PatchNetwork(),
		                          Folder.Path("Image.PatchLanguageGroupsClassifier.cnnmodel"));
		// The first of the 13 values stands at 0.9 against 0.1 for the rest, giving the page
		// network one clear leader; checkSameResult insists that the detector reaches a decision
		// on the page.
		std::vector<float> probabilities(13, 0.1f);
		probabilities[0] = 0.9f;
		Image::Cnn::WriteCnnModel(*LanguageGroupTest::PageNetwork("Image", 1, probabilities),
		                          Folder.Path("Image.LanguageGroupPostProcessor.cnnmodel"));
		// Created once both model files are in the folder, so they exist whenever the detector
		// looks for them. PatchNet is not among them: it is handed to the classify calls
		// explicitly.
		Detector = LObj::CastOrFail<Image::LanguageGroup::IDebugDetector>(
		    LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetector"));

		const TextRender::CSample sample =
		    TextRender::CTextRenderer().Render(TextRender::TKind::Page, 100004);
		cv::Mat gray;
		cv::cvtColor(sample.Image, gray, cv::COLOR_BGR2GRAY);
		// Fixes the page size whatever size the renderer produced; the crop rectangles below count
		// on it.
		cv::resize(gray, gray, cv::Size(2480, 3508), 0, 0, cv::INTER_LINEAR);
		Page = TestImages::GrayImage(gray);
		for (int i = 0; i < patchCount; i++) {
			// A grid of 8 columns and 4 rows whose steps exceed the patch side, so patches do not
			// overlap. Patch 10 starts at (600, 800); the last, 31, starts at (2100, 2400) and
			// ends at (2356, 2656), still inside the page.
			const cv::Rect rect(i % 8 * 300, i / 8 * 800, patchSide, patchSide);
			PatchPixels.push_back(gray(rect).clone());
			Patches.Add(TestImages::GrayImage(PatchPixels.back()));
		}
	}

	// The array gets one slot per patch before the call, and checkSameResult reads it by patch
	// index.
	LObj::CArray<CClassifiedPatch> ClassifyBatch() const
	{
		LObj::CArray<CClassifiedPatch> results;
		results.SetSize(Patches.Size());
		Detector->ClassifyPatches(Patches, results, PatchNet.Ptr());
		return results;
	}

	// Runs the same network over the same patches, one call each. Results follow the order of
	// Patches, so index i means the same patch as in ClassifyBatch.
	std::vector<Image::LanguageGroup::CPatchClassificationResult> ClassifyOneByOne() const
	{
		std::vector<Image::LanguageGroup::CPatchClassificationResult> results;
		for (const CPtr<const Image::IImage>& patch : Patches) {
			results.push_back(Detector->ClassifyPatch(patch.Ptr(), PatchNet.Ptr()));
		}
		return results;
	}

	// The language-group scores of every patch.
	cv::Mat OpenCvScores()
	{
		// Packs all the patches into one blob with a row of scores per patch coming out. This
		// packing is inside the timed call of batchPeer.
		Twins.Net.setInput(cv::dnn::blobFromImages(PatchPixels, 1 / 255.0));
		std::vector<cv::Mat> outputs;
		// All three outputs are requested although only the scores are returned, so that the peer
		// also computes the text-size branch. The outputs come back in the order of the names,
		// which makes the first one "groups".
		Twins.Net.forward(outputs, std::vector<cv::String>{"groups", "pool", "sizes"});
		return outputs[0];
	}
};

// The static is built on the first call and reused afterwards, so every caller sees the same
// weights and pixels.
CSetup& setup()
{
	static CSetup instance;
	return instance;
}

// The detector is created before the loop, so its creation is not timed. It is a separate object
// from the one in CSetup.
void detect(benchmark::State& state)
{
	const CPtr<Image::LanguageGroup::IDetector> detector = LObj::CastOrFail<Image::LanguageGroup::IDetector>(
	    LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetector"));
	for (auto _ : state) {
		benchmark::DoNotOptimize(detector->DetectLanguageGroup(setup().Page.Ptr(), {}));
	}
}

void batchOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(setup().ClassifyBatch().GetPtr());
	}
}

void oneByOneOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(setup().ClassifyOneByOne().data());
	}
}

void batchPeer(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(setup().OpenCvScores().data);
	}
}

// Holds both of our paths against the peer on 32 x 15 scores and keeps the largest deviation. With
// each path within 1e-4 of the peer, the batched and the single results are within 2e-4 of each
// other.
void checkSameResult()
{
	const LObj::CArray<CClassifiedPatch> batch = setup().ClassifyBatch();
	const std::vector<Image::LanguageGroup::CPatchClassificationResult> single = setup().ClassifyOneByOne();
	const cv::Mat peer = setup().OpenCvScores();
	double difference = 0;
	for (int i = 0; i < patchCount; i++) {
		for (int group = 0; group < 15; group++) {
			const double theirs = peer.at<float>(i, group);
			difference = std::max(difference, std::abs(batch[i].Result.LanguageGroupScores[group] - theirs));
			difference = std::max(difference, std::abs(single[i].LanguageGroupScores[group] - theirs));
		}
	}
	if (!(difference <= 1e-4)) {
		std::fprintf(stderr, "the patch networks differ (largest difference %g)\n", difference);
		std::exit(1);
	}
	// Without a decision here, the page benchmark would be timing a run that ends with no answer,
	// so the program stops instead.
	if (!LObj::CastOrFail<Image::LanguageGroup::IDetector>(
	         LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetector"))
	         ->DetectLanguageGroup(setup().Page.Ptr(), {})
	         .has_value()) {
		std::fprintf(stderr, "the detector reached no decision on the page\n");
		std::exit(1);
	}
}

} // namespace

// The names in the ratio pairs must match the registered names. The page benchmark is in no pair,
// as it has no peer here.
int main(int argc, char** argv)
{
	checkSameResult();
	benchmark::RegisterBenchmark("Ours/DetectLanguageGroup_2480x3508", detect)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Ours/ClassifyPatches_32", batchOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Ours/ClassifyPatchOneByOne_32", oneByOneOurs)
	    ->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/ClassifyPatches_32", batchPeer)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Ours/ClassifyPatches_32", "OpenCV/ClassifyPatches_32"},
	     {"Ours/ClassifyPatchOneByOne_32", "OpenCV/ClassifyPatches_32"}},
	    "Patch network on 32 patches of 256 x 256, single-threaded, ours (batched, and one by one) against "
	    "OpenCV's "
	    "dnn on the batch (goal: batched at most 1.5)");
}
