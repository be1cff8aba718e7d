// The lines tracker's stages on synthetic pages of 1000, 3000 and 10,000 words: the angle map, the
// fragments' distributions across its isolines, the local clustering (chains per column merged strip
// by strip) and the global one (page-wide strips). No public library does this job: each stage of the
// larger pages is measured against the same stage of the 1000-word page, which every page repeats
// column by column, so a linear stage gives the ratio of the word counts (3 and 10).

#include <BenchmarkRatios.h>
#include <LinesTracker.h>
#include <LinesTrackerAngleMapBuilder.h>

#include <Cobalt.Geometry.Polygon.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Image {

class CLinesTrackerTestAccess
{
public:
	static CFixedSizeMatrix Distributions(const LineTrackerTextFragment::CLinesTrackingContext& context,
	                                      const IImage* map)
	{
		return CLinesTracker().calculateDistributions(context.Fragments, map, context.Direction);
	}
	static LinesTrackerClusterization::CClusterizationContext
	Local(const LineTrackerTextFragment::CLinesTrackingContext& context,
	      const CFixedSizeMatrix& distributions, const CLineTrackerParams& params)
	{
		return CLinesTracker().localClusters(context, distributions, params);
	}
	static LObj::CArray<LObj::CArray<int>>
	Global(const LineTrackerTextFragment::CLinesTrackingContext& context,
	       const LinesTrackerClusterization::CClusterizationContext& local, const CLineTrackerParams& params)
	{
		return CLinesTracker().globalClusters(context, local, params);
	}
};

} // namespace Image

namespace {

using Access = Image::CLinesTrackerTestAccess;
using Image::LineTrackerTextFragment::CLinesTrackingContext;
using Image::LineTrackerTextFragment::CTextFragment;

constexpr int wordsPerLine = 10;
constexpr int linesPerColumn = 100;
constexpr int sizes[] = {1000, 3000, 10000};

// The host's parameters (analyse lines) without the link pass.
Image::CLineTrackerParams parameters()
{
	Image::CLineTrackerParams params;
	params.CentralLinesMapWeight = 1;
	params.BordersMapWeight = 1;
	params.MaxHistogramDistance = 0.5;
	params.FinalDistanceFactor = 1;
	params.UseClusterGeometry = true;
	return params;
}

// Columns of 100 gently bent lines of ten words, 12 pixels high and 24 apart: the 1000-word page is
// one column, the larger pages three and ten side by side.
CLinesTrackingContext page(int words)
{
	std::mt19937 random(static_cast<unsigned>(words));
	std::uniform_int_distribution<int> length(30, 70);
	CLinesTrackingContext context;
	context.Direction = Cobalt::Geometry::CFVector(1, 0);
	const int columns = words / (wordsPerLine * linesPerColumn);
	for (int column = 0; column < columns; column++) {
		for (int line = 0; line < linesPerColumn; line++) {
			int x = 40 + column * 800;
			for (int word = 0; word < wordsPerLine; word++) {
				const int width = length(random);
				const auto bend = [&](int at) {
					return 40 + line * 24 + static_cast<int>(std::lround(4 * std::sin(at / 150.0)));
				};
				const int left = bend(x);
				const int right = bend(x + width);
				const LObj::CPoint corners[] = {
				    {x, left}, {x + width, right}, {x + width, right + 12}, {x, left + 12}};
				context.Fragments.Add(
				    CTextFragment(Cobalt::Geometry::CFixedPolygon<4>(
				                      Cobalt::Geometry::CPolygon::ConstructFromPointsArray(corners, 4)),
				                  Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
				                      {{x, left + 6}, {x + width, right + 6}}),
				                  context.Fragments.Size()));
				x += width + 12;
			}
		}
	}
	context.NormalizeAndCalculateContext();
	return context;
}

// A page with everything each stage needs from the stages before it.
struct CPage
{
	CLinesTrackingContext Context;
	LObj::CArray<Cobalt::Geometry::CSegment> Sides;
	LObj::CArray<Cobalt::Geometry::CSegment> CentralEdges;
	LObj::CPtr<Image::IImage> Map;
	std::optional<Image::CFixedSizeMatrix> Distributions;
	Image::LinesTrackerClusterization::CClusterizationContext Local;
};

const CPage& pageOf(int words)
{
	static std::map<int, CPage> pages;
	CPage& result = pages[words];
	if (result.Map == nullptr) {
		result.Context = page(words);
		Image::LineTrackerTextFragment::SelectSegmentsForMap(result.Context.Fragments, result.Sides,
		                                                     result.CentralEdges);
		result.Map = Image::CAngleMapBuilder(parameters(), nullptr)
		                 .BuildAngleMap(result.Sides, result.CentralEdges, result.Context);
		result.Distributions = Access::Distributions(result.Context, result.Map.Ptr());
		result.Local = Access::Local(result.Context, *result.Distributions, parameters());
	}
	return result;
}

void Maps(benchmark::State& state, int words)
{
	const CPage& page = pageOf(words);
	const Image::CAngleMapBuilder builder(parameters(), nullptr);
	for (auto _ : state) {
		LObj::CArray<Cobalt::Geometry::CSegment> sides;
		LObj::CArray<Cobalt::Geometry::CSegment> centralEdges;
		Image::LineTrackerTextFragment::SelectSegmentsForMap(page.Context.Fragments, sides, centralEdges);
		benchmark::DoNotOptimize(builder.BuildAngleMap(sides, centralEdges, page.Context).Ptr());
	}
}

void Distributions(benchmark::State& state, int words)
{
	const CPage& page = pageOf(words);
	for (auto _ : state) {
		benchmark::DoNotOptimize(Access::Distributions(page.Context, page.Map.Ptr()).GetRow(0).Size());
	}
}

void Local(benchmark::State& state, int words)
{
	const CPage& page = pageOf(words);
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    Access::Local(page.Context, *page.Distributions, parameters()).Groups.Size());
	}
}

void Global(benchmark::State& state, int words)
{
	const CPage& page = pageOf(words);
	for (auto _ : state) {
		benchmark::DoNotOptimize(Access::Global(page.Context, page.Local, parameters()).Size());
	}
}

// Every page comes out as its drawn lines: each drawn line wholly on one line, and no line holding
// two drawn lines of one column (lines at one height in neighbouring columns may be joined, as the
// page-wide stage joins collinear lines).
void checkLines()
{
	for (const int words : sizes) {
		const CPage& page = pageOf(words);
		const LObj::CArray<LObj::CArray<int>> lines = Access::Global(page.Context, page.Local, parameters());
		std::vector<int> lineOfDrawn(static_cast<size_t>(words / wordsPerLine), -1);
		bool right = true;
		int placed = 0;
		for (int l = 0; l < lines.Size(); l++) {
			std::set<int> columns;
			std::set<int> drawnLines;
			for (const int fragment : lines[l]) {
				const int drawn = page.Context.Fragments[fragment].ObjectIndex() / wordsPerLine;
				int& line = lineOfDrawn[static_cast<size_t>(drawn)];
				right = right && (line == -1 || line == l);
				line = l;
				if (drawnLines.insert(drawn).second) {
					right = right && columns.insert(drawn / linesPerColumn).second;
				}
				placed++;
			}
		}
		if (!right || placed != words) {
			std::fprintf(stderr, "the %d-word page gives %d lines that split or mix its drawn lines\n", words,
			             lines.Size());
			std::exit(1);
		}
		std::printf("%d words: %d lines of %d drawn ones\n", words, lines.Size(), words / wordsPerLine);
	}
}

} // namespace

int main(int argc, char** argv)
{
	checkLines();
	std::vector<BenchmarkRatios::CPair> pairs;
	const std::pair<const char*, void (*)(benchmark::State&, int)> stages[] = {
	    {"Maps", Maps}, {"Distributions", Distributions}, {"Local", Local}, {"Global", Global}};
	for (const auto& [name, stage] : stages) {
		for (const int words : sizes) {
			benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(words)).c_str(), stage,
			                             words)
			    ->Unit(benchmark::kMillisecond);
		}
		for (const int words : {3000, 10000}) {
			pairs.push_back({std::string(name) + "/" + std::to_string(words), std::string(name) + "/1000"});
		}
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs,
	    "Lines tracker stages, larger pages over the 1000-word page (goal: the "
	    "10,000-word page at most 15 times the 1000-word page)");
}
