// The SegLinks word merger on 500 words of a slightly tilted page (25 rows of 20 words, each of 5 to 8
// segments), and its area tests alone against the same tests on cv::intersectConvexConvex, on the
// quadrangles of 500 overlapping word pairs.

#include <BenchmarkRatios.h>
#include <SegLinksMergeWordsBasic.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Image::CClassifiedTextArea;
using Image::CSegLinkMergeWordsBasic;
using CRecord = CSegLinkMergeWordsBasic::CTextAreaWithMetadata;

// Lays count equal segments end to end along a line tilted by angle. The start is the middle of
// the word's left edge, not a corner, so the segments reach half the height to either side of it.
CClassifiedTextArea Word(CFPoint start, double width, double height, int count, double angle)
{
	const CFPoint along(std::cos(angle), std::sin(angle));
	const CFPoint across(-std::sin(angle), std::cos(angle));
	CClassifiedTextArea word;
	for (int i = 0; i < count; i++) {
		const double from = width * i / count;
		const double to = width * (i + 1) / count;
		Image::CSegmentPolygon segment;
		// The pairs are offsets along and across the word, turned into page coordinates below. For
		// width 45, 5 segments, height 12 and no tilt, segment 1 spans 9 to 18, has corners (9,
		// -6), (18, -6), (18, 6), (9, 6) relative to the start, and its center lies at 13.5.
		for (const auto& [u, v] : {std::pair(from, -height / 2), std::pair(to, -height / 2),
		                           std::pair(to, height / 2), std::pair(from, height / 2)}) {
			segment.Polygon.Add(
			    CFPoint(start.x + u * along.x + v * across.x, start.y + u * along.y + v * across.y));
		}
		segment.Center = CFPoint(start.x + (from + to) / 2 * along.x, start.y + (from + to) / 2 * along.y);
		segment.Height = height;
		segment.Angle = angle;
		word.Segments.Add(segment);
	}
	return word;
}

const LObj::CArray<CClassifiedTextArea>& PageWords()
{
	static const LObj::CArray<CClassifiedTextArea> words = [] {
		// The fixed seed repeats the same page in every run with the same standard library; the
		// distributions may give other values in another one.
		std::mt19937 random(20261227);
		std::uniform_int_distribution<int> segments(5, 8);
		std::uniform_real_distribution<double> gap(6, 30);
		// Words of one row are never exactly collinear on a real page.
		std::uniform_real_distribution<double> jitter(-0.5, 0.5);
		LObj::CArray<CClassifiedTextArea> result;
		for (int row = 0; row < 25; row++) {
			// Tilts run from -0.02 radians in row 0 through 0 in row 12 to 0.02 in row 24. The
			// product with 0.02 comes first, which keeps the division in floating point.
			const double angle = 0.02 * (row - 12) / 12;
			double x = 40;
			for (int k = 0; k < 20; k++) {
				const int count = segments(random);
				const double width = 9.0 * count;
				// The words of a row follow its tilt: at x = 640 and 0.02 radians the row has
				// moved by 600 * 0.02, about 12 pixels.
				const double y = 40 + 30 * row + (x - 40) * std::tan(angle) + jitter(random);
				result.Add(Word({x, y}, width, 12, count, angle));
				x += width + gap(random);
			}
		}
		return result;
	}();
	return words;
}

// A word, a candidate overlapping it by a part of its width, and their two trial merges.
struct CAreaCase
{
	// BySegments and ByBoxes both start as Line and take in Candidate; they differ only in the
	// last argument of Merge, false for the first and true for the second.
	CRecord Line;
	CRecord Candidate;
	CRecord BySegments;
	CRecord ByBoxes;
};

// Prepares one case per page word ahead of the timing, so the two area benchmarks measure the
// tests and not the merging.
const std::vector<CAreaCase>& AreaCases()
{
	static const std::vector<CAreaCase> cases = [] {
		std::mt19937 random(7);
		std::uniform_real_distribution<double> shift(0.2, 1.1);
		std::uniform_real_distribution<double> tilt(-0.2, 0.2);
		std::vector<CAreaCase> result;
		for (const CClassifiedTextArea& word : PageWords()) {
			const CRecord line(word);
			const double width = line.GetWidth();
			const CFRect& first = word.Segments[0].Polygon.GetRect();
			const CFPoint start(first.left, (first.top + first.bottom) / 2);
			// The candidate has as many segments as the word and starts 0.2 to 1.1 widths further
			// right, up to 4 pixels higher or lower, with its own tilt of up to 0.2 radians. The
			// wide range of shifts gives strongly and barely overlapping pairs, and near 1.1 the
			// start lies past the word's width.
			const CRecord candidate(Word({start.x + shift(random) * width, start.y + tilt(random) * 20},
			                             width, 12, word.Segments.Size(), tilt(random)));
			// Merge changes the record it is called on, so each trial begins from a fresh copy of
			// the line.
			CRecord bySegments = line;
			bySegments.Merge(candidate, line.GetDirection(), false);
			CRecord byBoxes = line;
			byBoxes.Merge(candidate, line.GetDirection(), true);
			result.push_back({line, candidate, bySegments, byBoxes});
		}
		return result;
	}();
	return cases;
}

// Rounds the corners to whole pixels, then takes their hull, because cv::intersectConvexConvex
// needs convex input and rounding can bend a thin quadrangle. The hull may have fewer than four
// points.
std::vector<cv::Point2f> RoundedQuadrangle(const CRecord& record)
{
	std::vector<cv::Point2f> points;
	const LObj::CVector<CFPoint, 4>& q = record.GetTextArea().Quadrangle;
	for (int i = 0; i < 4; i++) {
		points.emplace_back(static_cast<float>(std::lround(q[i].x)), static_cast<float>(std::lround(q[i].y)));
	}
	std::vector<cv::Point2f> hull;
	cv::convexHull(points, hull);
	return hull;
}

double Area(const CRecord& record)
{
	return record.GetWidth() * record.GetHeight();
}

// The same acceptance on OpenCV's convex intersection.
bool OpenCvSuitableByAreas(const CSegLinkMergeWordsBasic& merger, const CAreaCase& areaCase)
{
	const double parts = Area(areaCase.Line) + Area(areaCase.Candidate);
	const double largest = std::max(Area(areaCase.BySegments), Area(areaCase.ByBoxes));
	// Rejects a pair when even one trial merge grows too much. If the limit were 1.5, parts of 600
	// and 600 would allow a merged area of up to 1800.
	if (largest > parts * merger.MaxAreaGrowth) {
		return false;
	}
	std::vector<cv::Point2f> common;
	// OpenCV may return a negative area when its algorithm does not converge, which is counted
	// here as no overlap.
	const double intersection =
	    std::max(0.0f, cv::intersectConvexConvex(RoundedQuadrangle(areaCase.Line),
	                                             RoundedQuadrangle(areaCase.Candidate), common));
	// Either condition is enough: the smaller trial merge is not much below the sum of the parts,
	// or the overlap covers a large enough share of the candidate.
	return parts * merger.MinAreaRatio <= std::min(Area(areaCase.BySegments), Area(areaCase.ByBoxes)) ||
	       Area(areaCase.Candidate) * merger.MinAreaRatio <= intersection;
}

void MergeWordsToLines(benchmark::State& state)
{
	LObj::CArray<CClassifiedTextArea> lines;
	for (auto _ : state) {
		CSegLinkMergeWordsBasic().MergeWordsToLines(lines, PageWords(), nullptr);
		benchmark::DoNotOptimize(lines.GetPtr());
	}
	// The array is declared outside the loop so that the line count of the last merge can be
	// reported here.
	state.counters["lines"] = lines.Size();
}
BENCHMARK(MergeWordsToLines)->Unit(benchmark::kMillisecond);

void AreaTests(benchmark::State& state)
{
	const CSegLinkMergeWordsBasic merger;
	for (auto _ : state) {
		int accepted = 0;
		for (const CAreaCase& areaCase : AreaCases()) {
			// Adding up the decisions gives the loop a result that depends on every call, so the
			// compiler cannot drop the tests.
			accepted += merger.isSuitableByAreas(areaCase.Line, areaCase.Candidate, areaCase.BySegments,
			                                     areaCase.ByBoxes);
		}
		benchmark::DoNotOptimize(accepted);
	}
}
BENCHMARK(AreaTests)->Unit(benchmark::kMicrosecond);

void OpenCvAreaTests(benchmark::State& state)
{
	// The merger only supplies the two area limits here, so both sides decide by the same numbers.
	const CSegLinkMergeWordsBasic merger;
	for (auto _ : state) {
		int accepted = 0;
		for (const CAreaCase& areaCase : AreaCases()) {
			accepted += OpenCvSuitableByAreas(merger, areaCase);
		}
		benchmark::DoNotOptimize(accepted);
	}
}
BENCHMARK(OpenCvAreaTests)->Unit(benchmark::kMicrosecond);

void CheckResults()
{
	const CSegLinkMergeWordsBasic merger;
	int accepted = 0;
	for (const CAreaCase& areaCase : AreaCases()) {
		const bool ours = merger.isSuitableByAreas(areaCase.Line, areaCase.Candidate, areaCase.BySegments,
		                                           areaCase.ByBoxes);
		// Decisions are compared case by case, since equal totals could hide differences that
		// cancel out.
		if (ours != OpenCvSuitableByAreas(merger, areaCase)) {
			std::fprintf(stderr, "the area tests disagree with OpenCV\n");
			std::exit(1);
		}
		accepted += ours;
	}
	LObj::CArray<CClassifiedTextArea> lines;
	merger.MergeWordsToLines(lines, PageWords(), nullptr);
	std::printf("%d of %zu word pairs accepted by their areas; %d lines from %d words\n", accepted,
	            AreaCases().size(), lines.Size(), PageWords().Size());
}

} // namespace

int main(int argc, char** argv)
{
	// Runs before any timing, and its calls also build the page words and the area cases, so no
	// benchmark pays for them.
	CheckResults();
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"AreaTests", "OpenCvAreaTests"}},
	                                          "The word merger's area tests against the same tests on "
	                                          "cv::intersectConvexConvex (goal: at most 2); the merge of 500 "
	                                          "words has no peer");
}
