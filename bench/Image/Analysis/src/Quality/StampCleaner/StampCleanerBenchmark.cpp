// The stamp cleaner on a 2480 x 3508 colour scan (A4 at 300 dpi: 140 tiles) with the tiny network of
// its tests, against the network runs alone on the same tiles (their inputs filled beforehand): the
// ratio less 1 is the cleaner's own work (cutting, filling, averaging, drawing) per unit of network
// time. And the filler's colour conversion through the feature helper library against bare
// cv::cvtColor to Lab and to HSV of the same RGB pixels. Before timing, the cleaned scan must be
// 255 - L within 1 everywhere and the conversions must agree byte for byte.

#include <StampCleanerTestNetwork.h>

#include <StampCleaner.h>
#include <StampCleanerPatches.h>

#include <BenchmarkRatios.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Image;

constexpr int ScanWidth = 2480;
constexpr int ScanHeight = 3508;

// A light page with dark text-like bars and a red ring of a stamp.
const cv::Mat& scan()
{
	static const cv::Mat page = [] {
		cv::Mat bgr(ScanHeight, ScanWidth, CV_8UC3);
		cv::RNG(11).fill(bgr, cv::RNG::UNIFORM, cv::Scalar::all(215), cv::Scalar::all(256));
		for (int y = 300; y < ScanHeight - 300; y += 60) {
			cv::rectangle(bgr, cv::Rect(250, y, 1900, 22), cv::Scalar(40, 40, 40), cv::FILLED);
		}
		cv::circle(bgr, cv::Point(1800, 2900), 260, cv::Scalar(50, 40, 210), 18);
		return bgr;
	}();
	return page;
}

struct CFixture
{
	TestSupport::CPatternsFolder Folder{"StampCleanerBenchmark"};
	LObj::CPtr<IImage> Scan;
	LObj::CPtr<IStampCleaner> Cleaner;
	// The network runs alone: one filled input per tile size, the tiles in the cleaner's order.
	LObj::CPtr<Cnn::IStorage> Network;
	std::unique_ptr<Cnn::CImageRunner> Runner;
	std::map<std::pair<int, int>, LObj::CPtr<KelpML::CDnnBlob>> Inputs;
	std::vector<LObj::CRect> Tiles;
	// The scan's RGB bytes.
	std::vector<uint8_t> Rgb;

	CFixture()
	{
		Cnn::WriteCnnModel(*StampCleanerTest::TinyNetwork(), Folder.Path("StampCleaner.cnnmodel"));
		Scan = TestImages::ColorImage(scan());
		Cleaner = LObj::CastOrFail<IStampCleaner>(LObj::DoCreateObject(L"Image.Analysis.StampCleaner"));
		Network =
		    CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(L"StampCleaner.cnnmodel");
		Runner = std::make_unique<Cnn::CImageRunner>(Network.Ptr());
		const auto* filler = dynamic_cast<const CStampCleanerBlobFiller*>(Network->GetDefaultBlobFiller());
		Tiles = StampCleaning::PlanNetworkRuns({ScanWidth, ScanHeight}, 2);
		for (const LObj::CRect& tile : Tiles) {
			const std::pair<int, int> size(tile.Width(), tile.Height());
			if (Inputs.count(size) == 0) {
				const cv::Mat part =
				    scan()(cv::Rect(tile.left, tile.top, tile.Width(), tile.Height())).clone();
				LObj::CPtr<KelpML::CDnnBlob> blob =
				    filler->CreateBlobForImageSize(Network->GetMathEngine(), tile.Size(), 1);
				filler->FillImageData(TestImages::ColorImage(part).Ptr(), 0, blob.Ptr());
				Inputs[size] = blob;
			}
		}
		cv::Mat rgb;
		cv::cvtColor(scan(), rgb, cv::COLOR_BGR2RGB);
		Rgb.assign(rgb.data, rgb.data + rgb.total() * 3);
	}

	size_t RunNetworkAlone()
	{
		size_t values = 0;
		for (const LObj::CRect& tile : Tiles) {
			Runner->SetInput(Inputs[{tile.Width(), tile.Height()}].Ptr());
			Runner->RunOnce(false);
			values += static_cast<size_t>(Runner->GetOutputResult()->GetDataSize());
		}
		return values;
	}
};

std::unique_ptr<CFixture> fixture;

std::string cleanedIsInverseLightness()
{
	const cv::Mat got = TestImages::MatOf(fixture->Cleaner->Clean(fixture->Scan.Ptr(), nullptr).Ptr());
	cv::Mat lab;
	cv::cvtColor(scan(), lab, cv::COLOR_BGR2Lab);
	cv::Mat planes[3];
	cv::split(lab, planes);
	cv::Mat expected;
	cv::cvtColor(255 - planes[0], expected, cv::COLOR_GRAY2BGR);
	const double difference = cv::norm(got, expected, cv::NORM_INF);
	return difference <= 1 ? std::string()
	                       : "the cleaned scan is off 255 - L by " + std::to_string(difference);
}

std::pair<std::vector<uint8_t>, std::vector<uint8_t>> oursConverted()
{
	std::vector<uint8_t> lab;
	std::vector<uint8_t> hsv;
	ConvertToLabHsv(fixture->Rgb, ScanWidth, ScanHeight, lab, hsv);
	return {std::move(lab), std::move(hsv)};
}

std::pair<cv::Mat, cv::Mat> openCvConverted()
{
	const cv::Mat rgb(ScanHeight, ScanWidth, CV_8UC3, fixture->Rgb.data());
	std::pair<cv::Mat, cv::Mat> result;
	cv::cvtColor(rgb, result.first, cv::COLOR_RGB2Lab);
	cv::cvtColor(rgb, result.second, cv::COLOR_RGB2HSV);
	return result;
}

std::string conversionsAgree()
{
	const auto [lab, hsv] = oursConverted();
	const auto [cvLab, cvHsv] = openCvConverted();
	const bool same =
	    std::equal(lab.begin(), lab.end(), cvLab.data) && std::equal(hsv.begin(), hsv.end(), cvHsv.data);
	return same ? std::string() : "the helper library's Lab or HSV differs from cv::cvtColor's";
}

void perTile(benchmark::State& state)
{
	state.counters["per_tile"] =
	    benchmark::Counter(static_cast<double>(fixture->Tiles.size()),
	                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void clean(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(fixture->Cleaner->Clean(fixture->Scan.Ptr(), nullptr));
	}
	perTile(state);
}
BENCHMARK(clean)->Name("StampCleaner/Clean")->Unit(benchmark::kMillisecond);

void networkAlone(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(fixture->RunNetworkAlone());
	}
	perTile(state);
}
BENCHMARK(networkAlone)->Name("StampCleaner/NetworkRunsAlone")->Unit(benchmark::kMillisecond);

void conversion(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(oursConverted());
	}
}
BENCHMARK(conversion)->Name("StampCleanerFiller/LabHsv")->Unit(benchmark::kMillisecond);

void openCvConversion(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(openCvConverted());
	}
}
BENCHMARK(openCvConversion)->Name("cv::cvtColor/LabHsv")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	fixture = std::make_unique<CFixture>();
	const int status = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"StampCleaner/Clean", "StampCleaner/NetworkRunsAlone", cleanedIsInverseLightness},
	     {"StampCleanerFiller/LabHsv", "cv::cvtColor/LabHsv", conversionsAgree}},
	    "Clean of a 2480 x 3508 scan over the network runs alone (goal: <= 1.3, the cleaner's own work "
	    "<= 0.3 of the network's), and the filler's conversion over bare cv::cvtColor (goal: <= 1.2)");
	fixture.reset();
	return status;
}
