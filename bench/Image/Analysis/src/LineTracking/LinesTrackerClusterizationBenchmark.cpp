// The column clusteriser on a page of 3000 word boxes in three columns, against a mask of the same
// quadrangles with cv::fillPoly, a vertical cv::dilate and cv::connectedComponents, each box then
// labelled by the component under its centre.

#include <BenchmarkRatios.h>
#include <LinesTrackerClusterization.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

using Cobalt::Geometry::CFixedPolygon;
using Image::LinesTrackerClusterization::CFragments;

// Lays out synthetic word boxes once in a static and groups them in two ways: with the
// clusteriser, which returns lists of box indices, and with an OpenCV mask, which gives each box a
// component label. Before timing, both groupings must prove to be the same partition, or the
// program exits. The page constants size only the mask, so the boxes must stay inside them.
constexpr int pageWidth = 2400;
constexpr int pageHeight = 3400;

// Three blocks of 250 lines of four words, slightly tilted, one pixel apart: the two rasterisations
// of a gap differ.
const CFragments& Fragments()
{
	static const CFragments fragments = [] {
		std::mt19937 random(9);
		std::uniform_int_distribution<int> wordLength(60, 150);
		CFragments result;
		for (int column = 0; column < 3; column++) {
			for (int line = 0; line < 250; line++) {
				// Columns start at 50, 850 and 1650. A line is at most 4 * 150 + 3 = 603 wide, so
				// at least 197 pixels part the columns and the last ends by 2253, inside the page.
				int x = 50 + column * 800;
				const int y = 50 + line * 13;
				for (int word = 0; word < 4; word++) {
					const int length = wordLength(random);
					const LObj::CPoint corners[] = {
					    {x, y}, {x + length, y + 1}, {x + length, y + 11}, {x, y + 10}};
					result.Add(Image::LineTrackerTextFragment::CTextFragment(
					    CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(corners, 4)),
					    Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
					        {{x, y + 5}, {x + length, y + 6}}),
					    0));
					x += length + 1;
				}
			}
		}
		return result;
	}();
	return fragments;
}

// The component label under each box's centre.
std::vector<int> OpenCvColumns()
{
	cv::Mat mask = cv::Mat::zeros(pageHeight, pageWidth, CV_8U);
	double heights = 0;
	for (const auto& fragment : Fragments()) {
		const auto& q = fragment.Quadrangle();
		const std::vector<cv::Point> corners = {
		    {q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}};
		cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{corners}, 255);
		heights += fragment.Height();
	}
	// Lines are 13 pixels apart and boxes about 10 high, so the mask must grow vertically to join
	// them. A rounded mean height of 10 gives grow = 7 and an element 1 wide and 15 high, which
	// does not widen the columns.
	const int grow = static_cast<int>(std::lround(std::lround(heights / Fragments().Size()) * 0.7));
	cv::Mat dilated;
	cv::dilate(mask, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 2 * grow + 1)));
	cv::Mat labels;
	cv::connectedComponents(dilated, labels, 8, CV_32S);
	std::vector<int> result;
	for (const auto& fragment : Fragments()) {
		const auto& q = fragment.Quadrangle();
		// The midpoint of opposite corners lies inside the filled box, so the label is not the
		// background's 0. The row, y, comes first.
		result.push_back(labels.at<int>((q[0].y + q[2].y) / 2, (q[0].x + q[2].x) / 2));
	}
	return result;
}

void Columns(benchmark::State& state)
{
	const Image::LinesTrackerClusterization::CColumnClusterizer clusterizer(Fragments());
	for (auto _ : state) {
		benchmark::DoNotOptimize(clusterizer.Clusterize().Size());
	}
}
BENCHMARK(Columns)->Unit(benchmark::kMillisecond);

void CvColumns(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(OpenCvColumns().data());
	}
}
BENCHMARK(CvColumns)->Unit(benchmark::kMillisecond);

// Both make the same partition of the boxes.
void CheckResults()
{
	const auto columns = Image::LinesTrackerClusterization::CColumnClusterizer(Fragments()).Clusterize();
	const std::vector<int> labels = OpenCvColumns();
	// Labels claimed by earlier columns. A box whose label differs from its column's first box
	// means ours merged two components; a label claimed twice means ours split one.
	std::set<int> seen;
	int placed = 0;
	bool same = true;
	for (const auto& column : columns) {
		for (const int index : column) {
			same = same && labels[static_cast<size_t>(index)] == labels[static_cast<size_t>(column[0])];
		}
		same = same && (column.IsEmpty() || seen.insert(labels[static_cast<size_t>(column[0])]).second);
		placed += column.Size();
	}
	// The counts catch boxes left out of the columns and components that no column claimed.
	if (!same || placed != Fragments().Size() ||
	    seen.size() != std::set<int>(labels.begin(), labels.end()).size()) {
		std::fprintf(stderr, "different columns: %d ours, %zu OpenCV, %d placed\n", columns.Size(),
		             std::set<int>(labels.begin(), labels.end()).size(), placed);
		std::exit(1);
	}
}

} // namespace

int main(int argc, char** argv)
{
	// Zero makes OpenCV run sequentially, and it is set first so that it covers both the check and
	// the timing.
	cv::setNumThreads(0);
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"Columns", "CvColumns"}},
	                                          "Column clusteriser on 3000 boxes against fillPoly + dilate + "
	                                          "connectedComponents (goal: at most 2)");
}
