// The SegLinks decoding of the outputs of a 1024 x 768 network input (strides 4 to 64, a third of
// the cells holding segments, a third of their links predicted), and the graph's connected
// components alone against boost::connected_components on the same edges.

#include <BenchmarkRatios.h>
#include <SegLinksMaps.h>
#include <SegLinksPostProcess.h>
#include <UndirectedGraph.h>

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

using TextDetectionTests::CSegLinksMaps;
using CBoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// Builds two random inputs, network maps and a cell graph, once each in function statics with
// constant seeds, so every iteration works on the same data. Decoding feeds the maps to the whole
// post-processing. Components and BoostComponents take the same vertices and edges through
// OurGraph and BoostGraph and time only the labelling. main first has CheckResults compare the two
// labellings, and a mismatch ends the process before anything is timed.
const CSegLinksMaps& Maps()
{
	static const CSegLinksMaps maps = [] {
		std::mt19937 random(20261227);
		std::bernoulli_distribution third(1.0 / 3);
		std::uniform_real_distribution<float> offset(-0.3f, 0.3f);
		CSegLinksMaps result;
		for (int stride = 4; stride <= 64; stride *= 2) {
			result.AddLayer(1024 / stride, 768 / stride, stride);
		}
		for (int layer = 0, stride = 4; stride <= 64; layer++, stride *= 2) {
			for (int y = 0; y < 768 / stride; y++) {
				for (int x = 0; x < 1024 / stride; x++) {
					if (!third(random)) {
						continue;
					}
					result.Segment(layer, x, y, offset(random), offset(random), offset(random),
					               offset(random), offset(random));
					for (int k = 0; k < 8; k++) {
						if (third(random)) {
							result.Link(layer, x, y, k);
						}
					}
					// Layer 0, the finest at stride 4, gets no cross links: the loop condition is
					// false at once and no random numbers are drawn for it. Each segment of a
					// coarser layer draws four times.
					for (int l = 0; layer > 0 && l < 4; l++) {
						if (third(random)) {
							result.CrossLink(layer, x, y, l);
						}
					}
				}
			}
		}
		return result;
	}();
	return maps;
}

// A cell graph of the densest layer's shape: a third of the cells, a third of the links to the
// right, lower and diagonal neighbours.
const std::pair<int, std::vector<std::pair<int, int>>>& Edges()
{
	static const std::pair<int, std::vector<std::pair<int, int>>> edges = [] {
		const int width = 256;
		const int height = 192;
		std::mt19937 random(7);
		std::bernoulli_distribution third(1.0 / 3);
		std::vector<int> vertexOfCell(width * height, -1);
		int count = 0;
		for (int& vertex : vertexOfCell) {
			// Filled cells get consecutive numbers in row order, so count ends as the number of
			// vertices. Cells drawn empty, empty, filled, filled at the start give -1, -1, 0, 1.
			vertex = third(random) ? count++ : -1;
		}
		std::vector<std::pair<int, int>> result;
		// Half of the eight directions are listed, so each pair of neighbours is considered once.
		// Cells (5, 3) and (4, 4) meet through {-1, 1} from the first; the second has no offset
		// back.
		const int offsets[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				const int v = vertexOfCell[y * width + x];
				for (const auto& offset : offsets) {
					const int nx = x + offset[0];
					const int ny = y + offset[1];
					// No offset points up, so ny needs no lower bound. The draw comes last: cells
					// without a vertex and neighbours outside the grid use up no random number,
					// and moving it would change the graph.
					if (v < 0 || nx < 0 || nx >= width || ny >= height || !third(random)) {
						continue;
					}
					if (const int w = vertexOfCell[ny * width + nx]; w >= 0) {
						result.emplace_back(v, w);
					}
				}
			}
		}
		return std::make_pair(count, result);
	}();
	return edges;
}

Image::CUndirectedGraph OurGraph()
{
	Image::CUndirectedGraph graph(Edges().first);
	for (const auto& [a, b] : Edges().second) {
		graph.AddEdge(a, b);
	}
	return graph;
}

CBoostGraph BoostGraph()
{
	CBoostGraph graph(Edges().first);
	for (const auto& [a, b] : Edges().second) {
		boost::add_edge(a, b, graph);
	}
	return graph;
}

void Decoding(benchmark::State& state)
{
	const auto blobs = Maps().Blobs();
	LObj::CArray<Image::CClassifiedTextArea> words;
	for (auto _ : state) {
		// The post-processor is constructed anew in each iteration, so its construction is timed
		// too, while the maps and blobs are ready before the loop.
		Image::CSegLinkPostProcess postProcess(blobs, Maps().Strides());
		postProcess.Process(0.5, 0.5, words);
		benchmark::DoNotOptimize(words.GetPtr());
	}
	state.counters["words"] = words.Size();
}
BENCHMARK(Decoding)->Unit(benchmark::kMillisecond);

void Components(benchmark::State& state)
{
	Image::CUndirectedGraph graph = OurGraph();
	LObj::CArray<LObj::CArray<int>> components;
	for (auto _ : state) {
		graph.FindConnectedComponents(components);
		benchmark::DoNotOptimize(components.GetPtr());
	}
}
BENCHMARK(Components)->Unit(benchmark::kMicrosecond);

void BoostComponents(benchmark::State& state)
{
	const CBoostGraph graph = BoostGraph();
	// One slot per vertex: connected_components writes each label through this pointer at the
	// vertex's index.
	std::vector<int> labels(static_cast<size_t>(Edges().first));
	for (auto _ : state) {
		benchmark::DoNotOptimize(boost::connected_components(graph, labels.data()));
	}
}
BENCHMARK(BoostComponents)->Unit(benchmark::kMicrosecond);

// Both label every vertex alike: components numbered in the order of their lowest vertex.
void CheckResults()
{
	Image::CUndirectedGraph graph = OurGraph();
	LObj::CArray<LObj::CArray<int>> components;
	graph.FindConnectedComponents(components);
	std::vector<int> labels(static_cast<size_t>(Edges().first));
	const int count = boost::connected_components(BoostGraph(), labels.data());
	bool same = count == components.Size();
	// The loop is entered only if the counts agree, and it stops at the first differing label.
	// FindConnectedComponents has to run on this graph before its labels are read here.
	for (int v = 0; same && v < Edges().first; v++) {
		same = graph.GetConnectedComponent(v) == labels[static_cast<size_t>(v)];
	}
	if (!same) {
		std::fprintf(stderr, "different components: %d ours, %d boost\n", components.Size(), count);
		std::exit(1);
	}
}

} // namespace

int main(int argc, char** argv)
{
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"Components", "BoostComponents"}},
	                                          "Connected components of a SegLinks cell graph against "
	                                          "boost::connected_components (goal: at most 1.5); the "
	                                          "decoding has no peer");
}
