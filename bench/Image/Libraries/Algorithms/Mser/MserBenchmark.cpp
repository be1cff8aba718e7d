// The MSER builder against cv::MSER::detectRegions on a 1280 × 960 synthetic scene with text, with
// the same delta and area limits; the region counts are the counters.

#include <BenchmarkRatios.h>
#include <MSERBuilder.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

constexpr Image::CMSERBuilderParams params{12, 10, 6};

// Dark text in several sizes over shaded shapes and noise.
const cv::Mat1b& scene()
{
	static const cv::Mat1b image = [] {
		cv::Mat1b result(960, 1280, uchar{200});
		std::mt19937 random(4);
		for (int i = 0; i < 30; i++) {
			cv::rectangle(result,
			              cv::Rect(random() % 1200, random() % 900, 40 + random() % 200, 30 + random() % 150),
			              cv::Scalar(120 + random() % 100), cv::FILLED);
		}
		for (int line = 0; line < 24; line++) {
			cv::putText(result, "Maximally stable regions 0123456789", cv::Point(20, 40 + line * 38),
			            cv::FONT_HERSHEY_SIMPLEX, 0.6 + (line % 4) * 0.2, cv::Scalar(30), 2);
		}
		cv::Mat1b noise(result.size());
		cv::randn(noise, 0, 6);
		result += noise;
		return result;
	}();
	return image;
}

const LObj::CPtr<Image::IImage>& sceneImage()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(scene());
	return image;
}

void buildMsers(benchmark::State& state)
{
	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	for (auto _ : state) {
		Image::CMSERBuilder().BuildMSERs(sceneImage().Ptr(), params, regions);
		benchmark::DoNotOptimize(regions.Size());
	}
	state.counters["regions"] = regions.Size();
}
BENCHMARK(buildMsers)->Unit(benchmark::kMillisecond);

void openCvMser(benchmark::State& state)
{
	const cv::Ptr<cv::MSER> mser = cv::MSER::create(params.Delta, params.MinRegionArea, scene().total());
	std::vector<std::vector<cv::Point>> regions;
	std::vector<cv::Rect> boxes;
	for (auto _ : state) {
		mser->detectRegions(scene(), regions, boxes);
		benchmark::DoNotOptimize(regions.data());
	}
	state.counters["regions"] = static_cast<double>(regions.size());
}
BENCHMARK(openCvMser)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"buildMsers", "openCvMser"}},
	    "MSER builder against cv::MSER (goal: at most 1); OpenCV keeps nested regions, ours one per branch");
}
