// The shipped stamp cleaner ("StampCleaner.cnnmodel" of models/) on a 2480 x 3508 colour page: the
// committed held-out stamped sample (an eighth of a reference card at 300 dpi, 1240 x 877) repeated four
// times down and twice across. Its network runs on the cleaner's tiles against its OpenCV dnn twin (outputs
// compared first), and the whole Clean call against a colour threshold (HSV through cv::cvtColor, cv::inRange
// on the stamp hues, those pixels set to white, the page in gray), the pixel shares of both on the sample's
// truth printed first (tools/quality/StampShares.h).

#include <StampCleanerPatches.h>
#include <StampShares.h>

#include <BenchmarkRatios.h>
#include <ModelPackage.h>
#include <NetworkTwins.h>
#include <TestImages.h>

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <StampCleanerBlobFiller.h>
#include <StampCleanerCnnParams.h>

#include <Image/StampCleaner.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Image;

// Common stem of the three pictures the fixture reads: the stamped page, its clean truth and the
// stamp coverage differ just in the ending put after it.
const std::string sample = std::string(STAMPED_SAMPLE_FOLDER) + "/stamped-page";

// cv::imread reports a missing or unreadable file by an empty matrix, not by an exception, so
// emptiness is checked before tiling. The repeat takes rows first, then columns: 877 x 4 = 3508
// high and 1240 x 2 = 2480 wide.
cv::Mat readTiled(const std::string& file, int flags)
{
	const cv::Mat image = cv::imread(file, flags);
	if (image.empty()) {
		throw std::runtime_error("cannot read " + file);
	}
	cv::Mat page;
	cv::repeat(image, 4, 2, page);
	return page;
}

// The members are initialised in the order of their declaration, and later ones use earlier ones:
// Image needs Page, while Runner and Twin need Network. Keep that order when adding or moving
// members. Destruction goes the other way round, so Network outlives Runner.
struct CFixture
{
	cv::Mat Page = readTiled(sample + ".png", cv::IMREAD_COLOR);
	cv::Mat Clean = readTiled(sample + ".clean.png", cv::IMREAD_GRAYSCALE);
	cv::Mat Coverage = readTiled(sample + ".coverage.png", cv::IMREAD_GRAYSCALE);
	LObj::CPtr<IImage> Image = TestImages::ColorImage(Page);
	LObj::CPtr<IStampCleaner> Cleaner =
	    LObj::CastOrFail<IStampCleaner>(LObj::DoCreateObject(L"Image.Analysis.StampCleaner"));
	LObj::CPtr<Cnn::IStorage> Network =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(L"StampCleaner.cnnmodel");
	std::unique_ptr<Cnn::CImageRunner> Runner = std::make_unique<Cnn::CImageRunner>(Network.Ptr());
	cv::dnn::Net Twin = TwinNetworks::TwinOf(*Network->GetDnn()).Net;
	std::vector<LObj::CRect> Tiles;
	// The filled input of each tile, ours and in dnn's layout.
	std::vector<LObj::CPtr<KelpML::CDnnBlob>> Inputs;
	std::vector<cv::Mat> TwinInputs;

	CFixture()
	{
		// The twin is pinned to OpenCV's own CPU backend, so the ratio does not depend on which
		// other backends the OpenCV build would choose.
		Twin.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		Twin.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
		// The shrink and the filler come from the loaded model itself. Either cast gives null if
		// the model holds objects of another type, and the fixture then throws before planning
		// tiles.
		const auto* params = dynamic_cast<const CStampCleanerCnnParams*>(Network->GetMetaparamsObject());
		const auto* filler = dynamic_cast<const CStampCleanerBlobFiller*>(Network->GetDefaultBlobFiller());
		if (params == nullptr || filler == nullptr) {
			throw std::runtime_error("StampCleaner.cnnmodel lacks its parameters or its filler");
		}
		Tiles = StampCleaning::PlanNetworkRuns({Page.cols, Page.rows}, params->GetShrink());
		for (const LObj::CRect& tile : Tiles) {
			// The clone gives the tile its own contiguous pixels; a bare region would share the
			// page's memory and keep its row step.
			const cv::Mat part = Page(cv::Rect(tile.left, tile.top, tile.Width(), tile.Height())).clone();
			LObj::CPtr<KelpML::CDnnBlob> blob =
			    filler->CreateBlobForImageSize(Network->GetMathEngine(), tile.Size(), 1);
			filler->FillImageData(TestImages::ColorImage(part).Ptr(), 0, blob.Ptr());
			// The twin's input is derived from the blob just filled, so a difference in the
			// outputs cannot come from separate preparation of the pixels.
			TwinInputs.push_back(TwinNetworks::ChannelsFirst(*blob));
			Inputs.push_back(blob);
		}
	}

	// The input was filled in the constructor, so timing this call leaves out cutting and colour
	// conversion.
	LObj::CPtr<KelpML::CDnnBlob> RunNetwork(size_t tile)
	{
		Runner->SetInput(Inputs[tile].Ptr());
		Runner->RunOnce(false);
		return Runner->GetOutputResult();
	}

	cv::Mat RunTwin(size_t tile)
	{
		Twin.setInput(TwinInputs[tile]);
		return Twin.forward();
	}
};

// Benchmarks and checks are plain functions without a fixture argument, so they share this one. It
// is null until main fills it.
std::unique_ptr<CFixture> fixture;

// Runs both networks on each tile and keeps the largest difference of any. An empty string means
// agreement; a worst difference of 0.0002 exceeds 1e-4 and gives a message ending in 0.000200.
std::string networksAgree()
{
	double worst = 0;
	for (size_t tile = 0; tile < fixture->Tiles.size(); tile++) {
		worst = std::max(worst,
		                 TwinNetworks::LargestDifference(*fixture->RunNetwork(tile), fixture->RunTwin(tile)));
	}
	return worst <= 1e-4 ? std::string() : "the network and its twin differ by " + std::to_string(worst);
}

// Clean and Coverage are tiled just as the page is, so their pixels line up with those of the
// cleaned page.
void printShares(const char* name, const cv::Mat& cleaned)
{
	const QualityTraining::CStampShares shares =
	    QualityTraining::StampSharesOf(cleaned, fixture->Clean, fixture->Coverage);
	std::printf("%s: stamp pixels removed %.3f, text pixels kept %.3f, text under a stamp kept %.3f\n", name,
	            shares.StampRemoved, shares.TextKept, shares.TextUnderStampKept);
}

std::string printBothShares()
{
	cv::Mat cleaned;
	// Clean returns a colour image, while the truth is gray, so it is converted before the shares
	// are taken.
	cv::cvtColor(TestImages::MatOf(fixture->Cleaner->Clean(fixture->Image.Ptr(), nullptr).Ptr()), cleaned,
	             cv::COLOR_BGR2GRAY);
	// The size is checked first, since the shares compare the page with truth pictures of the
	// original size.
	if (cleaned.size() != fixture->Page.size()) {
		return "the cleaned page has another size";
	}
	printShares("stamp cleaner", cleaned);
	printShares("colour threshold", QualityTraining::ColourThresholdCleaned(fixture->Page));
	// The shares are printed for the reader and have no limit here: poor ones do not fail the
	// check.
	return {};
}

// One iteration covers the tiles of the whole page, so the time is per page and comparable with
// twin, which loops over the same tiles.
void network(benchmark::State& state)
{
	for (auto _ : state) {
		for (size_t tile = 0; tile < fixture->Tiles.size(); tile++) {
			benchmark::DoNotOptimize(fixture->RunNetwork(tile).Ptr());
		}
	}
}
// The pairs in main refer to this run by its name, so a change here must be made there too.
BENCHMARK(network)->Name("StampCleaner/Network")->Unit(benchmark::kMillisecond);

void twin(benchmark::State& state)
{
	for (auto _ : state) {
		for (size_t tile = 0; tile < fixture->Tiles.size(); tile++) {
			benchmark::DoNotOptimize(fixture->RunTwin(tile).data);
		}
	}
}
BENCHMARK(twin)->Name("cv::dnn/StampCleanerTwin")->Unit(benchmark::kMillisecond);

void clean(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(fixture->Cleaner->Clean(fixture->Image.Ptr(), nullptr));
	}
}
BENCHMARK(clean)->Name("StampCleaner/Clean")->Unit(benchmark::kMillisecond);

void threshold(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(QualityTraining::ColourThresholdCleaned(fixture->Page).data);
	}
}
BENCHMARK(threshold)->Name("ColourThreshold/HsvInRange")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Comes before the fixture, whose constructor creates the cleaner and loads the model.
	ModelPackage::UsePatterns();
	fixture = std::make_unique<CFixture>();
	const int status = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"StampCleaner/Network", "cv::dnn/StampCleanerTwin", networksAgree},
	     {"StampCleaner/Clean", "ColourThreshold/HsvInRange", printBothShares}},
	    "The stamp cleaner's network on the tiles of a 2480 x 3508 page over its cv::dnn twin (goal: <= "
	    "1.5), "
	    "and the whole Clean over a colour threshold (goal: <= 20)");
	// Frees the networks and images while main still runs, rather than during the destruction of
	// static objects.
	fixture.reset();
	return status;
}
