// Projection histograms of 2000 rotated word boxes on a 2000 x 2800 page with isolines every 10
// pixels (4 bands per strip), against the same band areas computed with cv::intersectConvexConvex
// of each box and each band of the strips the box touches.

#include <BenchmarkRatios.h>
#include <LinesTrackerProjectionHistogram.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Cobalt::Geometry::CFFixedPolygon;
using Cobalt::Geometry::CFPolygon;

// Times two ways of measuring how much of each word box falls into the thin horizontal bands
// between isolines. The isolines and the boxes are built once, on first use, as function-local
// statics and then shared by both sides. The histogram under test gets a box and the curves, while
// the OpenCV side rebuilds the same bands as rectangles and clips the box against them. Both give
// one area per band, ordered by strip and then by band. The areas are compared first, so the
// statics already exist when timing starts.
constexpr int pageWidth = 2000;
constexpr int pageHeight = 2800;
constexpr int spacing = 10;
constexpr int bins = 4;

const LObj::CArray<LObj::CArray<LObj::CPoint>>& Isolines()
{
	static const LObj::CArray<LObj::CArray<LObj::CPoint>> isolines = [] {
		LObj::CArray<LObj::CArray<LObj::CPoint>> result;
		// The curves run from y = 10 to y = 2790, so 279 of them cut the page into 280 strips. The
		// page's top and bottom edges get no curve of their own.
		for (int y = spacing; y < pageHeight; y += spacing) {
			LObj::CArray<LObj::CPoint>& isoline = result.Append();
			for (int x = 0; x < pageWidth; x += 3) {
				isoline.Add(LObj::CPoint(x, y));
			}
		}
		return result;
	}();
	return isolines;
}

const std::vector<CFFixedPolygon<4>>& Boxes()
{
	static const std::vector<CFFixedPolygon<4>> boxes = [] {
		std::mt19937 random(5);
		// The margin of 100 keeps rotated boxes on the page: the largest half diagonal is about 76
		// (half of 150 by 20). PeerAreas relies on this, since it doesn't clamp its strip numbers.
		std::uniform_real_distribution<double> x(100, pageWidth - 100);
		std::uniform_real_distribution<double> y(100, pageHeight - 100);
		std::uniform_real_distribution<double> length(40, 150);
		std::uniform_real_distribution<double> height(10, 20);
		std::uniform_real_distribution<double> angle(-0.2, 0.2);
		std::vector<CFFixedPolygon<4>> result;
		for (int i = 0; i < 2000; i++) {
			const CFPoint centre(x(random), y(random));
			const double w = length(random);
			const double h = height(random);
			CFPolygon polygon(CFRect(centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2));
			polygon.Rotate(angle(random), centre);
			result.emplace_back(polygon);
		}
		return result;
	}();
	return boxes;
}

// Band areas by convex intersection: every band of every strip the box's bounding rows touch.
std::vector<double> PeerAreas(const CFFixedPolygon<4>& box)
{
	std::vector<cv::Point2f> quad;
	for (int i = 0; i < 4; i++) {
		quad.emplace_back(static_cast<float>(box[i].x), static_cast<float>(box[i].y));
	}
	const CFRect rect = box.GetRect();
	const int strips = pageHeight / spacing;
	std::vector<double> areas(static_cast<size_t>(strips * bins), 0.0);
	std::vector<cv::Point2f> intersection;
	// Both ends are inclusive: a box from 123.4 to 141 visits strips 12 to 14. Bands it misses
	// within them get area 0.
	for (int strip = static_cast<int>(rect.top) / spacing; strip <= static_cast<int>(rect.bottom) / spacing;
	     strip++) {
		for (int band = 0; band < bins; band++) {
			// With bands 2.5 pixels high, band 3 of strip 12 covers 127.5 to 130 and is stored at
			// index 12 * 4 + 3 = 51.
			const float top = static_cast<float>(strip * spacing + band * spacing / double(bins));
			const float bottom = top + static_cast<float>(spacing / double(bins));
			// The rectangle reaches one pixel past the page on both sides, so it cuts the box only
			// from above and below.
			const std::vector<cv::Point2f> bandPolygon = {
			    {-1, top}, {pageWidth + 1.f, top}, {pageWidth + 1.f, bottom}, {-1, bottom}};
			areas[static_cast<size_t>(strip * bins + band)] =
			    cv::intersectConvexConvex(quad, bandPolygon, intersection, true);
		}
	}
	return areas;
}

void Histograms(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CFFixedPolygon<4>& box : Boxes()) {
			benchmark::DoNotOptimize(Image::IsolineProjectionBuilding::BuildDistributionHistogram(
			                             box, Isolines(), bins, pageHeight)
			                             .Size());
		}
	}
}
BENCHMARK(Histograms)->Unit(benchmark::kMillisecond);

void CvIntersections(benchmark::State& state)
{
	for (auto _ : state) {
		for (const CFFixedPolygon<4>& box : Boxes()) {
			benchmark::DoNotOptimize(PeerAreas(box).data());
		}
	}
}
BENCHMARK(CvIntersections)->Unit(benchmark::kMillisecond);

// The same areas, to the precision of OpenCV's single-precision points.
void CheckResults()
{
	for (const CFFixedPolygon<4>& box : Boxes()) {
		const Image::CFixedSizeVector ours =
		    Image::IsolineProjectionBuilding::BuildDistributionHistogram(box, Isolines(), bins, pageHeight);
		const std::vector<double> peer = PeerAreas(box);
		// One index reads both results, so they must keep the same strip * bins + band order.
		for (int i = 0; i < ours.Size(); i++) {
			if (std::abs(ours(i) - peer[static_cast<size_t>(i)]) > 0.05) {
				std::fprintf(stderr, "different areas at %d: %f ours, %f OpenCV\n", i, ours(i),
				             peer[static_cast<size_t>(i)]);
				std::exit(1);
			}
		}
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Zero makes OpenCV run its functions sequentially.
	cv::setNumThreads(0);
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"Histograms", "CvIntersections"}},
	    "Projection histograms of 2000 boxes against cv::intersectConvexConvex "
	    "per band (goal: at most 1)");
}
