// The CNN quality assessor on a 2480 x 3508 colour page with the tiny networks of its tests: its
// whole road (gray conversion, the 3488 x 3488 square, 148 cuts and patch stretches, the defect
// network per patch, feature stacking, the assessor network) against the same image steps on bare
// OpenCV (cv::cvtColor, cv::resize, ROI copies, cv::resize per patch). The patches of every scale
// and the quality are compared before timing. The 148 requests of the defect network from the
// patterns manager are timed after, and printed as their share of the road.

#include <QualityAssessorTestSupport.h>

#include <BenchmarkRatios.h>

#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Image::DefectDetector::CQualityAssessor;
using Image::DefectDetector::CQualityAssessorTestAccess;
using LObj::CPtr;
using namespace QualityAssessorTest;

constexpr int Width = 2480;
constexpr int Height = 3508;
constexpr int PatchCount = 148;

struct CPage
{
	cv::Mat Bgr = Picture(Width, Height, 17);
	CPtr<Image::IImage> Image = TestImages::ColorImage(Bgr);
};

const CPage& page()
{
	static const CPage instance;
	return instance;
}

struct CNetworks
{
	CNetworkFolder Folder{"QualityAssessorBenchmark",
	                      AssessorNetwork(1, 0, new CQualityAssessorMetaparameters(SizeMultiple, PatchSize))};
};

const CNetworks& networks()
{
	static const CNetworks instance;
	return instance;
}

// The same steps on bare OpenCV; `cut` is the buffer of each cell's copy.
struct COpenCvRoad
{
	cv::Mat Gray;
	cv::Mat Square;
	cv::Mat Cut;

	std::vector<std::vector<cv::Mat>> Run()
	{
		cv::cvtColor(page().Bgr, Gray, cv::COLOR_BGR2GRAY);
		const int side = Gray.rows - Gray.rows % SizeMultiple;
		Stretch(Gray, Square, side, side);
		std::vector<std::vector<cv::Mat>> scales;
		for (const CScale& scale : Scales) {
			scales.push_back(Patches(Square, scale, PatchSize, Cut));
		}
		return scales;
	}
};

void ours(benchmark::State& state)
{
	networks();
	const CQualityAssessor assessor;
	for (auto _ : state) {
		benchmark::DoNotOptimize(assessor.GetImageQuality(page().Image.Ptr()));
	}
}

void openCv(benchmark::State& state)
{
	COpenCvRoad road;
	for (auto _ : state) {
		benchmark::DoNotOptimize(road.Run());
	}
}

// The time of the 148 defect-network requests of one road (a cache lookup each after the first),
// as a share of the road's time: the medians of a few timed rounds.
void printNetworkRequestsShare()
{
	networks();
	const CPtr<Image::CImageAnalysisPatternsManager> patterns =
	    Image::CImageAnalysisPatternsManager::GetObjectW();
	const CQualityAssessor assessor;
	const auto median = [](const auto& run) {
		std::vector<double> seconds;
		for (int round = 0; round < 5; round++) {
			const auto start = std::chrono::steady_clock::now();
			run();
			seconds.push_back(
			    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		}
		std::sort(seconds.begin(), seconds.end());
		return seconds[seconds.size() / 2];
	};
	const double requests = median([&] {
		for (int i = 0; i < PatchCount; i++) {
			benchmark::DoNotOptimize(patterns->LoadMutableExportedCnn(L"DefectDetector.cnnmodel"));
		}
	});
	const double road =
	    median([&] { benchmark::DoNotOptimize(assessor.GetImageQuality(page().Image.Ptr())); });
	std::printf("The %d defect-network requests of one road: %.3f ms of %.1f ms (%.3f %%)\n", PatchCount,
	            requests * 1e3, road * 1e3, 100 * requests / road);
}

// Our patches of every scale are OpenCV's, pixel for pixel, and the quality is the averaging
// network's of OpenCV's patches.
std::string agreement()
{
	networks();
	const CQualityAssessor assessor;
	const CPtr<Image::IImage> gray = Image::ConvertToGrayImage(page().Image.Ptr(), nullptr);
	const CPtr<Image::IImage> square = CQualityAssessorTestAccess::Square(assessor, gray.Ptr(), SizeMultiple);
	COpenCvRoad road;
	const std::vector<std::vector<cv::Mat>> theirs = road.Run();
	for (size_t scale = 0; scale < std::size(Scales); scale++) {
		const LObj::CArray<CPtr<const Image::IImage>> mine = CQualityAssessorTestAccess::Patches(
		    assessor, square.Ptr(), Scales[scale].PerSide, Scales[scale].Step, PatchSize);
		if (mine.Size() != static_cast<int>(theirs[scale].size())) {
			return "scale " + std::to_string(scale) + ": " + std::to_string(mine.Size()) +
			       " patches against " + std::to_string(theirs[scale].size());
		}
		for (int i = 0; i < mine.Size(); i++) {
			if (cv::norm(TestImages::MatOf(mine[i].Ptr()), theirs[scale][static_cast<size_t>(i)],
			             cv::NORM_INF) != 0) {
				return "scale " + std::to_string(scale) + ", patch " + std::to_string(i) + " differs";
			}
		}
	}
	const float quality = assessor.GetImageQuality(page().Image.Ptr());
	const float expected = AveragedQuality(NetworkInputs(road.Square, PatchSize));
	if (std::abs(quality - expected) > 1e-5f) {
		return "quality " + std::to_string(quality) + " against " + std::to_string(expected);
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	benchmark::RegisterBenchmark("QualityAssessor/Ours", ours)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("QualityAssessor/OpenCV", openCv)->Unit(benchmark::kMillisecond);
	const int exitCode = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"QualityAssessor/Ours", "QualityAssessor/OpenCV", agreement}},
	    "The quality assessor's road relative to OpenCV (goal: <= 1.5)");
	if (exitCode == 0) {
		printNetworkRequestsShare();
	}
	return exitCode;
}
