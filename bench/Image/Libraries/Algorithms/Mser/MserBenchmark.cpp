// The MSER builder against cv::MSER::detectRegions on a 1280 × 960 synthetic scene with text, with
// the same delta and area limits, like for like: dark regions alone at threshold steps of 1 (ours also
// at its default step of 6), and both polarities at step 1 (ours on the image and on its negative,
// the negative made inside the timed loop). Ours keeps one region per stable branch, OpenCV those
// within its variation and diversity limits; before timing, most of OpenCV's regions must be among
// ours (the same pixel count and box). The region counts are the counters.

#include <BenchmarkRatios.h>
#include <MSERBuilder.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int delta = 12;
constexpr int minArea = 10;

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

// A region by its pixel count and box.
using TRegionKey = std::tuple<int, int, int, int, int>;

// Ours: the dark regions of the scene, and with bothPolarities those of its negative too.
std::vector<TRegionKey> ours(int step, bool bothPolarities,
                             LObj::CArray<LObj::CPtr<const Image::IRegion>>& regions)
{
	const Image::CMSERBuilderParams params{delta, minArea, step};
	std::vector<TRegionKey> keys;
	const auto collect = [&](const cv::Mat1b& pixels) {
		const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(pixels);
		Image::CMSERBuilder().BuildMSERs(image.Ptr(), params, regions);
		for (const LObj::CPtr<const Image::IRegion>& region : regions) {
			const LObj::CRect box = region->GetBoundingRect();
			keys.emplace_back(static_cast<int>(region->GetArea()), box.left, box.top, box.Width(),
			                  box.Height());
		}
	};
	collect(scene());
	if (bothPolarities) {
		cv::Mat1b negative;
		cv::bitwise_not(scene(), negative);
		collect(negative);
	}
	return keys;
}

// OpenCV: both passes, or only the dark regions (its bright pass on the negative, made in the loop).
std::vector<TRegionKey> peer(bool bothPolarities, std::vector<std::vector<cv::Point>>& regions)
{
	const cv::Ptr<cv::MSER> mser = cv::MSER::create(delta, minArea, static_cast<int>(scene().total()));
	std::vector<cv::Rect> boxes;
	if (bothPolarities) {
		mser->detectRegions(scene(), regions, boxes);
	} else {
		mser->setPass2Only(true);
		cv::Mat1b negative;
		cv::bitwise_not(scene(), negative);
		mser->detectRegions(negative, regions, boxes);
	}
	std::vector<TRegionKey> keys;
	for (size_t i = 0; i < regions.size(); i++) {
		keys.emplace_back(static_cast<int>(regions[i].size()), boxes[i].x, boxes[i].y, boxes[i].width,
		                  boxes[i].height);
	}
	return keys;
}

void ourMsers(benchmark::State& state, int step, bool bothPolarities)
{
	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	size_t count = 0;
	for (auto _ : state) {
		count = ours(step, bothPolarities, regions).size();
	}
	state.counters["regions"] = static_cast<double>(count);
}

void openCvMsers(benchmark::State& state, bool bothPolarities)
{
	std::vector<std::vector<cv::Point>> regions;
	size_t count = 0;
	for (auto _ : state) {
		count = peer(bothPolarities, regions).size();
	}
	state.counters["regions"] = static_cast<double>(count);
}

// OpenCV's regions (those within its variation and diversity limits) are found by ours too: at least
// 80 % of them with the same pixel count and box.
std::string peersAmongOurs(int step, bool bothPolarities)
{
	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	std::vector<std::vector<cv::Point>> cvRegions;
	const std::vector<TRegionKey> mine = ours(step, bothPolarities, regions);
	const std::vector<TRegionKey> theirs = peer(bothPolarities, cvRegions);
	const std::set<TRegionKey> known(mine.begin(), mine.end());
	size_t found = 0;
	for (const TRegionKey& key : theirs) {
		found += known.count(key);
	}
	const std::string counts = std::to_string(found) + " of OpenCV's " + std::to_string(theirs.size()) +
	                           " regions among our " + std::to_string(mine.size());
	std::printf("%s, %s: %s\n", bothPolarities ? "both polarities" : "dark",
	            ("step " + std::to_string(step)).c_str(), counts.c_str());
	return !theirs.empty() && found * 5 >= theirs.size() * 4 ? std::string() : counts;
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	for (auto* run : {
	         benchmark::RegisterBenchmark("Ours/Dark_Step6", ourMsers, 6, false),
	         benchmark::RegisterBenchmark("Ours/Dark_Step1", ourMsers, 1, false),
	         benchmark::RegisterBenchmark("OpenCV/Dark", openCvMsers, false),
	         benchmark::RegisterBenchmark("Ours/BothPolarities_Step1", ourMsers, 1, true),
	         benchmark::RegisterBenchmark("OpenCV/BothPolarities", openCvMsers, true),
	     }) {
		run->Unit(benchmark::kMillisecond);
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"Ours/Dark_Step1", "OpenCV/Dark", [] { return peersAmongOurs(1, false); }},
	     {"Ours/Dark_Step6", "OpenCV/Dark"},
	     {"Ours/BothPolarities_Step1", "OpenCV/BothPolarities", [] { return peersAmongOurs(1, true); }}},
	    "MSER builder against cv::MSER, delta 12, areas from 10, OpenCV at step 1 (goal: both polarities at "
	    "step 1 at most 1); OpenCV keeps nested regions, ours one per branch");
}
