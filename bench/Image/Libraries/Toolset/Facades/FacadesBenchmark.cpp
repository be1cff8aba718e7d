// Grey conversion and stretching of an A4 colour page at 600 dpi (4960 x 7016) through the
// image-service facades against bare OpenCV on the same pixels; prints the time ratios to OpenCV.

#include "CvBridge.h"

#include <ImageServicesFacades.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

const cv::Size PageSize(4960, 7016);
const cv::Size StretchedSize(2480, 3508);

const cv::Mat& page()
{
	static const cv::Mat mat = [] {
		cv::Mat pixels(PageSize, CV_8UC3);
		cv::randu(pixels, 0, 256);
		return pixels;
	}();
	return mat;
}

const Image::IImage* pageImage()
{
	static const LObj::CPtr<Image::IImage> image = Image::EngineServices::MatToImage(page(), 600, 600);
	return image.Ptr();
}

void bareGray(benchmark::State& state)
{
	for (auto _ : state) {
		cv::Mat gray;
		cv::cvtColor(page(), gray, cv::COLOR_BGR2GRAY);
		benchmark::DoNotOptimize(gray.data);
	}
}

void facadeGray(benchmark::State& state)
{
	for (auto _ : state) {
		const LObj::CPtr<Image::IImage> gray = Image::ConvertToGrayImage(pageImage(), nullptr);
		benchmark::DoNotOptimize(gray.Ptr());
	}
}

void bareStretch(benchmark::State& state)
{
	for (auto _ : state) {
		cv::Mat stretched;
		cv::resize(page(), stretched, StretchedSize, 0, 0, cv::INTER_AREA);
		benchmark::DoNotOptimize(stretched.data);
	}
}

void facadeStretch(benchmark::State& state)
{
	for (auto _ : state) {
		const LObj::CPtr<Image::IImage> stretched =
		    Image::StretchImage(pageImage(), LObj::CSize(StretchedSize.width, StretchedSize.height), 0, 0,
		                        Image::SM_Default, nullptr);
		benchmark::DoNotOptimize(stretched.Ptr());
	}
}

// Keeps the time per iteration of every run (the median with repetitions) for the ratios.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		for (const Run& run : runs) {
			const std::string name = run.run_name.str();
			if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
				times[name] = run.GetAdjustedRealTime();
			} else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
				times[name] = run.GetAdjustedRealTime();
				medians.insert(name);
			}
		}
		ConsoleReporter::ReportRuns(runs);
	}

	void PrintRatios() const
	{
		std::printf("\nTime relative to bare OpenCV on the same pixels (goal: below 1.3)\n");
		for (const char* operation : {"ConvertToGrayImage", "StretchImage"}) {
			const auto facade = times.find(std::string("Facade/") + operation);
			const auto bare = times.find(std::string("OpenCV/") + operation);
			if (facade != times.end() && bare != times.end()) {
				std::printf("%-20s %6.2f\n", operation, facade->second / bare->second);
			}
		}
	}

private:
	std::map<std::string, double> times;
	std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv)
{
	benchmark::RegisterBenchmark("OpenCV/ConvertToGrayImage", bareGray)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Facade/ConvertToGrayImage", facadeGray)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCV/StretchImage", bareStretch)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Facade/StretchImage", facadeStretch)->Unit(benchmark::kMillisecond);
	benchmark::Initialize(&argc, argv);
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
