// The blobs of a card heat map's mask: the crop's split (the mask read as a region, then its
// 8-connected parts) against cv::connectedComponentsWithStats (8-connected, with the areas) on the
// same 1000 x 700 mask of touching and separate cards and bright specks; the same blobs with the same
// areas are checked before timing. Prints the time ratio.

#include <BWImageHelper.h>
#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <Image/Region.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace Image;

// Built once, on the first call, from a generator with a constant seed, so both sides and repeated
// runs see the same drawing. Later calls only return the reference, which keeps the drawing cost
// out of the timed loops.
const cv::Mat& mask()
{
	static const cv::Mat pixels = [] {
		cv::Mat result(700, 1000, CV_8UC1, cv::Scalar(0));
		cv::RNG random(9);
		for (int card = 0; card < 12; card++) {
			const cv::Point2f centre(random.uniform(80.f, 920.f), random.uniform(60.f, 640.f));
			const cv::RotatedRect box(centre,
			                          cv::Size2f(random.uniform(90.f, 200.f), random.uniform(60.f, 125.f)),
			                          random.uniform(-30.f, 30.f));
			cv::Point2f corners[4];
			box.points(corners);
			// fillConvexPoly takes whole-pixel vertices here, so the box's float corners are
			// rounded on conversion to cv::Point.
			std::vector<cv::Point> polygon(corners, corners + 4);
			cv::fillConvexPoly(result, polygon, cv::Scalar(255));
		}
		for (int speck = 0; speck < 300; speck++) {
			// The upper bounds of uniform are exclusive for integers: centres stay inside the
			// image and radii run from 1 to 5. Discs at the border are clipped by the drawing
			// call.
			cv::circle(result, cv::Point(random.uniform(0, 1000), random.uniform(0, 700)),
			           random.uniform(1, 6), cv::Scalar(255), cv::FILLED);
		}
		return result;
	}();
	return pixels;
}

// The conversion of the mask into an engine image happens once, during the check in main, so it is
// not part of the measured time.
const LObj::CPtr<IImage>& maskImage()
{
	static const LObj::CPtr<IImage> image = TestImages::FromMask(mask());
	return image;
}

// The region is rebuilt from the image on each call, so the timing covers both reading the mask
// and splitting it.
std::vector<int64_t> ourAreas()
{
	const LObj::CPtr<IRegion> region = CBWImageHelper::FromImageToRegion(maskImage().Ptr());
	LObj::CArray<LObj::CPtr<IRegion>> blobs;
	region->SplitToConnectedParts(RC_EightConnected, blobs);
	std::vector<int64_t> areas;
	for (const LObj::CPtr<IRegion>& blob : blobs) {
		areas.push_back(blob->GetArea());
	}
	return areas;
}

std::vector<int64_t> peerAreas()
{
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	const int count = cv::connectedComponentsWithStats(mask(), labels, stats, centroids, 8, CV_32S);
	std::vector<int64_t> areas;
	// Label 0 is the background and is included in count, so three blobs give a count of 4 and the
	// loop reads labels 1 to 3.
	for (int label = 1; label < count; label++) {
		areas.push_back(stats.at<int>(label, cv::CC_STAT_AREA));
	}
	return areas;
}

void checkSameWork()
{
	std::vector<int64_t> ours = ourAreas();
	std::vector<int64_t> peer = peerAreas();
	// The two sides may list blobs in different orders, so the areas are compared as sorted lists:
	// {40, 9} and {9, 40} count as equal.
	std::sort(ours.begin(), ours.end());
	std::sort(peer.begin(), peer.end());
	// Two empty lists would compare equal, so an empty result is rejected separately.
	if (ours != peer || ours.empty()) {
		std::fprintf(stderr, "the blobs differ: %zu against %zu\n", ours.size(), peer.size());
		std::exit(1);
	}
	std::printf("%zu blobs\n", ours.size());
}

void ourRun(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ourAreas());
	}
}

void peerRun(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerAreas());
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Runs first so that a mismatch ends the program before any timing, and so that the static
	// mask and image already exist when the loops start.
	checkSameWork();
	benchmark::RegisterBenchmark("OpenCV/BlobSplit", peerRun)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("LanternIDCrop/BlobSplit", ourRun)->Unit(benchmark::kMillisecond);
	// The names in the pair must stay the same as the registered ones above.
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"LanternIDCrop/BlobSplit", "OpenCV/BlobSplit"}},
	                                          "Blobs of a 1000 x 700 card mask (goal: 2)");
}
