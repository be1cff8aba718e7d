// The accumulator's neighbour searches, a 2-d tree over the rounded cluster centres asked for the
// 6 × 6 window around each centre, against radius searches of cv::flann::Index over the same
// centres (cut to the same windows), on 20,000 points: 2,000 reference clusters of 5 to 15 jittered
// members and 5,000 loose points. The whole Finalize on the same points is printed beside them.

#include "LogoPatternPointsAccumulator.h"

#include <BenchmarkRatios.h>

#include <KDTree.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Image::CDescribedPoint;
using Image::CLogoPatternPointsAccumulator;
using CEntry = CLogoPatternPointsAccumulator::CPointVsClusterIndex;

constexpr int ReferenceClusters = 2000;
constexpr int LoosePoints = 5000;
// Coordinates are drawn from 20 to 1180, so a jitter of at most 1 px never takes a member outside
// the square.
constexpr int Side = 1200;
constexpr int Window = CLogoPatternPointsAccumulator::MaxInClusterDistance;

// Centres[i] has ClusterIndex i. The tree reports cluster indices and FLANN reports row numbers,
// so the two lists can be compared only while this holds.
struct CInput
{
	CLogoPatternPointsAccumulator Accumulator{Image::LPT_BRISK};
	// Counts members and loose points; the reference points are left out.
	int PointCount = 0;
	// The rounded mean of each reference cluster's members: the centres Finalize searches around.
	std::vector<CEntry> Centres;
};

// Each byte has a one in eight chance of losing or gaining one bit, so about 8 of the 512 bits
// differ from the base, and about 16 between two descriptors of one cluster.
LObj::CPtr<const Image::IPointDescriptor> descriptor(std::mt19937& random, const unsigned char* base)
{
	unsigned char bytes[64];
	for (int i = 0; i < 64; i++) {
		// A few flipped bits around the base: members stay similar to their reference.
		bytes[i] = base[i] ^ static_cast<unsigned char>(random() % 8 == 0 ? 1u << (random() % 8) : 0u);
	}
	const LObj::CPtr<Image::CPointDescriptor> result(new Image::CPointDescriptor);
	result->InitializeAsBinary(bytes, 64, 512);
	return LObj::CPtr<const Image::IPointDescriptor>(result.Ptr());
}

CDescribedPoint pointAt(double x, double y, double size, double angle,
                        LObj::CPtr<const Image::IPointDescriptor> d)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, y);
	point.Size = size;
	point.Angle = angle;
	point.Score = 1;
	point.Descriptor = std::move(d);
	return point;
}

const CInput& input()
{
	static const CInput made = [] {
		CInput result;
		// The fixed seed repeats the input from run to run of one build.
		std::mt19937 random(17);
		std::uniform_real_distribution<double> coordinate(20, Side - 20);
		std::uniform_real_distribution<double> jitter(-1.0, 1.0);
		std::uniform_real_distribution<double> angle(0, 6.28);
		std::uniform_int_distribution<int> members(5, 15);
		std::vector<std::vector<unsigned char>> bases;
		for (int c = 0; c < ReferenceClusters; c++) {
			std::vector<unsigned char> base(64);
			for (unsigned char& byte : base) {
				byte = static_cast<unsigned char>(random());
			}
			const double x = coordinate(random);
			const double y = coordinate(random);
			const double a = angle(random);
			// The reference gets its own altered copy of the base, so it is no closer to the base
			// than its members are.
			const CDescribedPoint reference = pointAt(x, y, 12, a, descriptor(random, base.data()));
			const int count = members(random);
			// The sums start with the reference's own point, hence the division by count + 1
			// below. With a reference at x = 100 and five members summing to 503, the centre is
			// 603 / 6 = 100.5, rounded to 101.
			double sumX = reference.Point.x;
			double sumY = reference.Point.y;
			for (int m = 0; m < count; m++) {
				// The order in which the arguments draw from the generator is unspecified, so
				// another compiler may make other points. Both searches still read the same ones.
				const CDescribedPoint member =
				    pointAt(x + jitter(random), y + jitter(random), 12 + jitter(random),
				            a + 0.05 * jitter(random), descriptor(random, base.data()));
				result.Accumulator.AddCorrespondence(reference, c, member);
				sumX += member.Point.x;
				sumY += member.Point.y;
			}
			result.PointCount += count;
			result.Centres.push_back({static_cast<int>(std::lround(sumX / (count + 1))),
			                          static_cast<int>(std::lround(sumY / (count + 1))), c});
			// Moved only after its last use in this pass; the loose points below pick from the
			// stored bases.
			bases.push_back(std::move(base));
		}
		for (int p = 0; p < LoosePoints; p++) {
			// A loose point resembles some cluster by descriptor while its position is drawn
			// independently.
			const auto& base = bases[random() % bases.size()];
			result.Accumulator.AddPoint(pointAt(coordinate(random), coordinate(random), 12, angle(random),
			                                    descriptor(random, base.data())));
		}
		result.PointCount += LoosePoints;
		return result;
	}();
	return made;
}

// The window is half-open: with a centre at x = 100 and a window of 3, x from 97 to 102 is inside
// and 103 is not. Being a neighbour is therefore not always mutual: 100 sees 97, but 97 does not
// see 100.
bool inWindow(const CEntry& centre, const CEntry& other)
{
	return other.x >= centre.x - Window && other.x < centre.x + Window && other.y >= centre.y - Window &&
	       other.y < centre.y + Window;
}

// Per centre, the indices of the centres in its window, sorted.
std::vector<std::vector<int>> treeNeighbours()
{
	const std::vector<CEntry>& centres = input().Centres;
	LObj::CArray<CEntry> entries;
	for (const CEntry& centre : centres) {
		entries.Add(centre);
	}
	// The tree is built anew on each call, as the FLANN index is below, so both timings include
	// construction.
	Image::C2DTree<CEntry> tree;
	tree.Build(entries);
	std::vector<std::vector<int>> result(centres.size());
	LObj::CArray<CEntry> found;
	for (size_t i = 0; i < centres.size(); i++) {
		const CEntry& c = centres[i];
		// The array is not cleared here, so the loop relies on each query replacing the previous
		// result. The rectangle's right and bottom edges have to be exclusive to agree with
		// inWindow.
		tree.FindPointsInRect(LObj::CRect(c.x - Window, c.y - Window, c.x + Window, c.y + Window), found);
		for (const CEntry& entry : found) {
			result[i].push_back(entry.ClusterIndex);
		}
	}
	return result;
}

std::vector<std::vector<int>> flannNeighbours()
{
	const std::vector<CEntry>& centres = input().Centres;
	// One row per centre, in centre order. Coordinates this small are exact as floats.
	cv::Mat features(static_cast<int>(centres.size()), 2, CV_32F);
	for (size_t i = 0; i < centres.size(); i++) {
		features.at<float>(static_cast<int>(i), 0) = static_cast<float>(centres[i].x);
		features.at<float>(static_cast<int>(i), 1) = static_cast<float>(centres[i].y);
	}
	// This distance type is squared, so the search below takes a squared radius.
	cv::flann::Index index(features, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_L2);
	std::vector<std::vector<int>> result(centres.size());
	std::vector<int> indices;
	std::vector<float> distances;
	// The window's farthest corner is 3 px away on both axes; exact search (unlimited checks).
	const double squaredRadius = 2.0 * Window * Window + 0.5;
	for (size_t i = 0; i < centres.size(); i++) {
		// For a window of 3 the limit is 18.5: the corner at (-3, -3) has squared distance 18 and
		// is found. The circle also takes in points such as (4, 0), at 16, which inWindow then
		// drops. With about 0.05 other centres per window on average, 64 results leave ample room.
		const int count = index.radiusSearch(features.row(static_cast<int>(i)), indices, distances,
		                                     squaredRadius, 64, cv::flann::SearchParams(-1));
		for (int k = 0; k < std::min(count, 64); k++) {
			if (inWindow(centres[i], centres[static_cast<size_t>(indices[static_cast<size_t>(k)])])) {
				result[i].push_back(indices[static_cast<size_t>(k)]);
			}
		}
	}
	return result;
}

// Returns an empty string when both searches agree, otherwise names the first centre that differs.
std::string sameNeighbours()
{
	std::vector<std::vector<int>> mine = treeNeighbours();
	std::vector<std::vector<int>> theirs = flannNeighbours();
	int links = 0;
	for (size_t i = 0; i < mine.size(); i++) {
		// The two searches may report neighbours in different orders, so both lists are sorted
		// before comparing.
		std::sort(mine[i].begin(), mine[i].end());
		std::sort(theirs[i].begin(), theirs[i].end());
		if (mine[i] != theirs[i]) {
			return "the neighbours of centre " + std::to_string(i) + " differ";
		}
		// A centre lies in its own window, so one entry is taken off: {7, 12} for centre 7 is one
		// link.
		links += static_cast<int>(mine[i].size()) - 1;
	}
	std::printf("%d centres, %d links within their windows, %d points\n", static_cast<int>(mine.size()),
	            links, input().PointCount);
	return {};
}

void searchOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(treeNeighbours());
	}
}

void searchFlann(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(flannNeighbours());
	}
}

void finalizeWhole(benchmark::State& state)
{
	for (auto _ : state) {
		// Finalize works on the accumulator itself, so each pass needs a fresh copy of the
		// unfinalized one, made with the clock stopped.
		state.PauseTiming();
		CLogoPatternPointsAccumulator accumulator = input().Accumulator;
		state.ResumeTiming();
		accumulator.Finalize();
		benchmark::DoNotOptimize(accumulator);
	}
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Builds the shared input now, so that its construction does not fall into the first timed
	// pass.
	input();
	benchmark::RegisterBenchmark("AccumulatorNeighbours/Ours", searchOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("AccumulatorNeighbours/Flann", searchFlann)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("AccumulatorFinalize/Whole", finalizeWhole)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"AccumulatorNeighbours/Ours", "AccumulatorNeighbours/Flann", sameNeighbours}},
	    "Accumulator neighbour searches relative to cv::flann radius searches (goal: <= 1)");
}
