// Geometric verification of 1000 image pairs of 50 point matches each, 30% of them outliers: ours
// (the grouped view walked by CMatchedImagesPairs: pruning, 15 hypotheses scored over every match)
// against cv::estimateAffinePartial2D with RANSAC and the same 3-pixel threshold on the same matches,
// accepting a pair with more than 2 inliers. A fifth of the image pairs match by chance only. Prints
// the time ratio, the share of the true image pairs that both accept and the chance pairs each accepts.

#include <MatchedImagesPairs.h>
#include <MatchedItemsPairsInMemory.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ImagePairs = 1000;
constexpr int MatchesPerPair = 50;
constexpr double MaxError = 3;

struct CScene
{
	LObj::CArray<Image::CMatchedItemsPair> Pairs;
	// Per image pair, in the grouped view's order (index image i, query image 0).
	std::vector<std::vector<cv::Point2f>> From;
	std::vector<std::vector<cv::Point2f>> To;
};

// Image pair i joins index image i with query image 0 through a random similarity, with one pixel of
// noise; every fifth pair has random matches only.
const CScene& scene()
{
	static const CScene instance = [] {
		CScene s;
		std::mt19937 random(17);
		std::uniform_real_distribution<double> coordinate(100, 1200);
		std::uniform_real_distribution<double> scale(0.7, 1.3);
		std::uniform_real_distribution<double> angle(-0.6, 0.6);
		std::uniform_real_distribution<double> noise(-0.5, 0.5);
		for (int pair = 0; pair < ImagePairs; pair++) {
			const double s0 = scale(random);
			const double theta = angle(random);
			const double a = s0 * std::cos(theta);
			const double b = s0 * std::sin(theta);
			const bool chance = pair % 5 == 4;
			std::vector<cv::Point2f> from;
			std::vector<cv::Point2f> to;
			for (int m = 0; m < MatchesPerPair; m++) {
				const int x = static_cast<int>(coordinate(random));
				const int y = static_cast<int>(coordinate(random));
				double qx = a * x - b * y + 1500 + noise(random);
				double qy = b * x + a * y + 1500 + noise(random);
				if (chance || m % 10 < 3) {
					qx = coordinate(random) + 1000;
					qy = coordinate(random) + 1000;
				}
				const int queryX = static_cast<int>(std::lround(qx));
				const int queryY = static_cast<int>(std::lround(qy));
				s.Pairs.Add({Image::PackPointId(0, queryX, queryY, m % 256),
				             Image::PackPointId(pair + 1, x, y, m % 256), 1.f});
				from.emplace_back(static_cast<float>(x), static_cast<float>(y));
				to.emplace_back(static_cast<float>(queryX), static_cast<float>(queryY));
			}
			s.From.push_back(from);
			s.To.push_back(to);
		}
		return s;
	}();
	return instance;
}

// Whether each image pair was accepted.
std::vector<bool> ours()
{
	LObj::CPtr<Image::CMatchedItemsPairsInMemory> list(new Image::CMatchedItemsPairsInMemory());
	list->CopyFrom(scene().Pairs);
	LObj::CPtr<Image::IMatchedItemsPairsGroupedByImage> grouped(
	    new Image::CMatchedImagesPairsInMemory(list.Ptr()));
	Image::CMatchedImagesPairs pairs(grouped.Ptr());
	std::vector<bool> accepted(ImagePairs, false);
	for (Image::CMatchedImages found = pairs.GetNextMatchedImagesPair(); !found.IsEndMarker();
	     found = pairs.GetNextMatchedImagesPair()) {
		accepted[found.ImageIdInIndex - 1] = true;
	}
	return accepted;
}

std::vector<bool> peer()
{
	std::vector<bool> accepted(ImagePairs, false);
	std::vector<uchar> mask;
	for (int pair = 0; pair < ImagePairs; pair++) {
		const cv::Mat found = cv::estimateAffinePartial2D(scene().From[pair], scene().To[pair], mask,
		                                                  cv::RANSAC, MaxError, 2000, 0.99, 0);
		accepted[pair] = !found.empty() && cv::countNonZero(mask) > 2;
	}
	return accepted;
}

void oursBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours());
	}
}
BENCHMARK(oursBenchmark)->Name("ours")->Unit(benchmark::kMillisecond);

void peerBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer());
	}
}
BENCHMARK(peerBenchmark)->Name("estimateAffinePartial2D")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Both accept nearly every true image pair.
	const auto bothAcceptTheTruePairs = [] {
		const std::vector<bool> first = ours();
		const std::vector<bool> second = peer();
		int trueAcceptedByBoth = 0;
		int chanceAcceptedByOurs = 0;
		int chanceAcceptedByPeer = 0;
		for (int pair = 0; pair < ImagePairs; pair++) {
			if (pair % 5 == 4) {
				chanceAcceptedByOurs += first[pair];
				chanceAcceptedByPeer += second[pair];
			} else {
				trueAcceptedByBoth += first[pair] && second[pair];
			}
		}
		const int truePairs = ImagePairs - ImagePairs / 5;
		std::printf(
		    "True image pairs accepted by both: %d of %d (share %.3f); chance pairs accepted: ours %d, "
		    "OpenCV %d of %d\n",
		    trueAcceptedByBoth, truePairs, static_cast<double>(trueAcceptedByBoth) / truePairs,
		    chanceAcceptedByOurs, chanceAcceptedByPeer, ImagePairs / 5);
		return trueAcceptedByBoth * 100 >= truePairs * 95
		           ? std::string()
		           : std::string("too few true pairs accepted by both");
	};
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"ours", "estimateAffinePartial2D", bothAcceptTheTruePairs}},
	    "Verification of 1000 image pairs, goal <= 1.5 in time, share >= 0.95");
}
