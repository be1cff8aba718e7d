// SRIF descriptors of 2000 points (N = 7, k = 2) against the same neighbour search through FLANN's
// exact single k-d tree: the neighbour search alone, and the whole call against that search followed
// by the same descriptor computation. Both searches must give every point the same neighbour
// distances before anything is timed. (cv::flann::Index's randomized k-d tree is not exact in two
// dimensions even with unlimited checks: its branch bound adds a split's distance once per level, and
// it misses neighbours here.)

#include <BenchmarkRatios.h>
#include <FixedFormsFeatureExtraction.h>
#include <FixedFormsParams.h>
#include <SRIFDescriptors.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/flann/kdtree_single_index.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int pointCount = 2000;
constexpr int neighbourCount = 7;

// Junction-like points: a grid of 50 x 40 at 30 pixels, each moved by up to 3 pixels. The first
// window that holds more than N points then holds the N nearest too, so an exact nearest-neighbour
// search gives the same neighbours.
const LObj::CArray<Image::CFeaturePoint>& Points()
{
	static const LObj::CArray<Image::CFeaturePoint> points = [] {
		std::mt19937 random(7);
		std::uniform_real_distribution<double> jitter(-3, 3);
		LObj::CArray<Image::CFeaturePoint> result;
		for (int i = 0; i < pointCount; i++) {
			Image::CFeaturePoint point;
			point.Point = CFPoint(100 + 30 * (i % 50) + jitter(random), 100 + 30 * (i / 50) + jitter(random));
			result.Add(point);
		}
		return result;
	}();
	return points;
}

// Each point's neighbours, nearest first.
using CNeighbours = std::vector<LObj::CArray<Image::CFeaturePoint>>;

CNeighbours OurNeighbours(const LObj::CArray<Image::CFeaturePoint>& points)
{
	LObj::CArray<Image::CPointWithIndex> positions;
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CPoint p = Image::RoundedPosition(points[i]);
		positions.Add({p.x, p.y, i});
	}
	Image::C2DTree<Image::CPointWithIndex> tree;
	tree.Build(positions);
	CNeighbours neighbours;
	for (int i = 0; i < points.Size(); i++) {
		neighbours.push_back(Image::FindNNearestNeighbours(tree, points, neighbourCount, i));
	}
	return neighbours;
}

CNeighbours FlannNeighbours(const LObj::CArray<Image::CFeaturePoint>& points)
{
	cv::Mat positions(points.Size(), 2, CV_32F);
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CPoint p = Image::RoundedPosition(points[i]);
		positions.at<float>(i, 0) = static_cast<float>(p.x);
		positions.at<float>(i, 1) = static_cast<float>(p.y);
	}
	const cvflann::Matrix<float> data(positions.ptr<float>(), positions.rows, 2);
	cvflann::KDTreeSingleIndex<cvflann::L2_Simple<float>> index(data, cvflann::KDTreeSingleIndexParams());
	index.buildIndex();
	cv::Mat found(points.Size(), neighbourCount + 1, CV_32S);
	cv::Mat distances(points.Size(), neighbourCount + 1, CV_32F);
	cvflann::Matrix<int> indices(found.ptr<int>(), found.rows, found.cols);
	cvflann::Matrix<float> squared(distances.ptr<float>(), distances.rows, distances.cols);
	index.knnSearch(data, indices, squared, neighbourCount + 1, cvflann::SearchParams(-1));
	CNeighbours neighbours(static_cast<size_t>(points.Size()));
	for (int i = 0; i < points.Size(); i++) {
		for (int k = 0; k < neighbourCount + 1; k++) {
			const int j = found.at<int>(i, k);
			if (j != i && neighbours[static_cast<size_t>(i)].Size() < neighbourCount) {
				neighbours[static_cast<size_t>(i)].Add(points[j]);
			}
		}
	}
	return neighbours;
}

LObj::CPtr<Image::CFixedFormsFeaturesDetectorParams> Params()
{
	LObj::CPtr<Image::CFixedFormsFeaturesDetectorParams> params(
	    new Image::CFixedFormsFeaturesDetectorParams());
	LObj::CPtr<Image::CFixedFormsSRIFParams> srif(new Image::CFixedFormsSRIFParams());
	srif->SetPointsCount(neighbourCount);
	srif->SetCombinationsSize(2);
	params->SetSRIFParams(srif.Ptr());
	params->SetFieldsRegions(
	    {LObj::CPtr<const Image::IRegion>(TestImages::RectRegion({0, 0, 10, 10}).Ptr())});
	return params;
}

void NeighbourSearch(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(OurNeighbours(Points()));
	}
}
BENCHMARK(NeighbourSearch)->Unit(benchmark::kMillisecond);

void FlannNeighbourSearch(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(FlannNeighbours(Points()));
	}
}
BENCHMARK(FlannNeighbourSearch)->Unit(benchmark::kMillisecond);

void ComputeDescriptors(benchmark::State& state)
{
	Image::CSRIFFeatureExtraction extractor;
	extractor.SetImage(TestImages::WhiteImage(100, 100).Ptr(), nullptr);
	const auto params = Params();
	LObj::CArray<Image::CFeaturePoint> points = Points();
	for (auto _ : state) {
		LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
		extractor.ComputeDescriptors(params.Ptr(), points, descriptors);
		benchmark::DoNotOptimize(descriptors);
	}
}
BENCHMARK(ComputeDescriptors)->Unit(benchmark::kMillisecond);

void FlannDescriptors(benchmark::State& state)
{
	for (auto _ : state) {
		const CNeighbours neighbours = FlannNeighbours(Points());
		LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
		for (int i = 0; i < Points().Size(); i++) {
			descriptors.Add(Image::ComputeSRIFDescriptor(Points()[i], neighbours[static_cast<size_t>(i)], 2));
		}
		benchmark::DoNotOptimize(descriptors);
	}
}
BENCHMARK(FlannDescriptors)->Unit(benchmark::kMillisecond);

// Ties may be taken in either order: the distances must agree.
void CheckNeighbours()
{
	const CNeighbours ours = OurNeighbours(Points());
	const CNeighbours flann = FlannNeighbours(Points());
	for (int i = 0; i < Points().Size(); i++) {
		const LObj::CPoint p = Image::RoundedPosition(Points()[i]);
		for (int k = 0; k < neighbourCount; k++) {
			const LObj::CPoint a = Image::RoundedPosition(ours[static_cast<size_t>(i)][k]);
			const LObj::CPoint b = Image::RoundedPosition(flann[static_cast<size_t>(i)][k]);
			if (std::hypot(a.x - p.x, a.y - p.y) != std::hypot(b.x - p.x, b.y - p.y)) {
				std::fprintf(stderr, "different neighbours of point %d\n", i);
				std::exit(1);
			}
		}
	}
}

} // namespace

int main(int argc, char** argv)
{
	CheckNeighbours();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"NeighbourSearch", "FlannNeighbourSearch"}, {"ComputeDescriptors", "FlannDescriptors"}},
	    "SRIF descriptors of 2000 points, N = 7, k = 2 (goal: neighbour search at most 1.5)");
}
