// A 300-dpi text page described by its word centroids and their geometric hashes, and its query
// against a vote index of 1000 pages, against a brute-force comparison of its hashes with every stored
// hash of every page; both give the same votes (checked first). The stored pages are the query page
// and 999 word layouts drawn as centroids, described by the same calculator.

#include "GeometricHashPages.h"

#include <GeometricHashDescriptorCalculator.h>
#include <GeometricHashSearchIndex.h>

#include <BenchmarkRatios.h>
#include <TestImages.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Image;

// Times the description of a page, the vote-index query and its brute-force peer. One fixture,
// built on first use, holds the query's descriptor, the filled index and the same hashes as flat
// lists, and both query benchmarks only read it. main first calls checkSameVotes, which builds the
// fixture outside the timed loops and ends the program if the two searches disagree. Only then do
// the benchmarks run and the ratio get printed. DescribePage works on a page of its own.
constexpr int StoredPages = 1000;

// The query page and the drawn layouts both go through these parameters with the same text size,
// so their hashes can be compared.
CGeometricHashDescriptorParams descriptorParams(int textSize)
{
	CGeometricHashDescriptorParams params;
	params.MethodType = CGeometricHashDescriptorParams::MT_ScaleAndRotationRatio;
	params.NearestNeighborsCount = 7;
	params.SubsetSize = 6;
	params.TextSize = textSize;
	return params;
}

struct CQueryPage
{
	LObj::CPtr<IImage> Image = TestImages::GrayImage(GeometricHashPages::TextPage(7, 2480, 3508, 2.0), 300);
	LObj::CPtr<IWordCentroidDetectorParams> Params = LObj::CastOrFail<IWordCentroidDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.WordCentroidDetectorParams"));
	LObj::CPtr<IWordCentroidFeaturesExtractor> Extractor = LObj::CastOrFail<IWordCentroidFeaturesExtractor>(
	    LObj::DoCreateObject(L"Image.Analysis.WordCentroidFeaturesExtractor"));
	// Zero until Describe has run; the fixture reads it afterwards to draw its layouts at the
	// query's scale.
	int TextSize = 0;

	CGeometricHashDescriptor Describe()
	{
		LObj::CArray<CFeaturePoint> points;
		Extractor->SetImage(Image.Ptr(), Params.Ptr());
		Extractor->DetectFeaturePoints(Params.Ptr(), points);
		// Read only after detection, then used for the parameters below and kept for the fixture.
		TextSize = Extractor->GetTextSize();
		CGeometricHashDescriptorCalculator calculator;
		calculator.SetImageFeaturePoints(points);
		CGeometricHashDescriptor descriptor;
		calculator.GetDescriptor(descriptorParams(TextSize), descriptor);
		return descriptor;
	}
};

// Word centres of a page of lines: words 1 to 10 letters wide, lines 2.2 text sizes apart.
LObj::CArray<CFeaturePoint> wordLayout(int textSize, unsigned seed)
{
	// The seed is the page number, so each stored page has its own layout and gets the same one in
	// every run.
	std::mt19937 random(seed);
	LObj::CArray<CFeaturePoint> points;
	const double letter = 0.6 * textSize;
	for (double y = 200; y < 3300; y += 2.2 * textSize) {
		// The line starts 0, 2, 4 or 6 text sizes in from x = 160. The step is taken in the body
		// because it depends on the width just drawn.
		for (double x = 160 + (random() % 4) * 2 * textSize; x < 2300;) {
			const double width = letter * (1 + random() % 10);
			points.Append().Point = CFPoint(x + width / 2, y + static_cast<int>(random() % 3));
			x += width + letter * (1.5 + (random() % 100) / 100.0);
		}
	}
	return points;
}

struct CFixture
{
	CQueryPage Query;
	// Must stay declared after Query: members are initialised in declaration order, and this call
	// also sets the Query.TextSize that the constructor needs.
	CGeometricHashDescriptor QueryDescriptor = Query.Describe();
	CGeometricHashSearchIndex Index;
	// The stored hashes of each page as 8-byte words, for the brute force.
	std::vector<std::vector<uint64_t>> StoredHashes;

	CFixture()
	{
		Index.Initialize(17);
		for (int page = 0; page < StoredPages; page++) {
			CGeometricHashDescriptor descriptor;
			// Page 500 is the query itself, so the search has one full match among the drawn
			// layouts.
			if (page == StoredPages / 2) {
				descriptor = QueryDescriptor;
			} else {
				CGeometricHashDescriptorCalculator calculator;
				calculator.SetImageFeaturePoints(wordLayout(Query.TextSize, static_cast<unsigned>(page)));
				calculator.GetDescriptor(descriptorParams(Query.TextSize), descriptor);
			}
			// The same descriptor goes to the index and to the flat list, and the page number is
			// both the index's id and the position in StoredHashes.
			Index.AddToIndex(descriptor, page);
			std::vector<uint64_t>& hashes = StoredHashes.emplace_back();
			for (const CGeometricHashPointDescriptor& point : descriptor) {
				for (const CGeometricHash& hash : point.Hashes) {
					hashes.push_back(word(hash));
				}
			}
		}
	}

	static uint64_t word(const CGeometricHash& hash)
	{
		// The copy below takes exactly 8 bytes; another size would be read past its end or cut
		// short. Byte order is irrelevant, since the words are only compared for equality.
		if (hash.Size() != 8) {
			std::fprintf(stderr, "a hash of %d bytes\n", hash.Size());
			std::exit(1);
		}
		uint64_t value = 0;
		std::memcpy(&value, hash.GetPtr(), 8);
		return value;
	}

	// Every query hash against every stored hash: the pages with the query points that found one.
	LObj::CArray<CMatchedImage> BruteForce() const
	{
		std::vector<std::vector<uint64_t>> query;
		for (const CGeometricHashPointDescriptor& point : QueryDescriptor) {
			std::vector<uint64_t>& hashes = query.emplace_back();
			for (const CGeometricHash& hash : point.Hashes) {
				hashes.push_back(word(hash));
			}
		}
		LObj::CArray<CMatchedImage> result;
		for (int page = 0; page < StoredPages; page++) {
			int voted = 0;
			const std::vector<uint64_t>& stored = StoredHashes[static_cast<size_t>(page)];
			// A query point gives a page at most one vote, however many of its hashes are found
			// there. With 200 query points of which 50 find a hash, the score is 50 / 200 = 0.25.
			for (const std::vector<uint64_t>& point : query) {
				const bool found = std::any_of(point.begin(), point.end(), [&stored](uint64_t hash) {
					return std::find(stored.begin(), stored.end(), hash) != stored.end();
				});
				voted += found ? 1 : 0;
			}
			// Pages without votes are left out and the rest come in ascending page order, which
			// checkSameVotes relies on when it compares position by position.
			if (voted > 0) {
				result.Add(CMatchedImage{page, voted,
				                         static_cast<double>(voted) / static_cast<double>(query.size())});
			}
		}
		return result;
	}

	LObj::CArray<CMatchedImage> Search() const
	{
		LObj::CArray<CMatchedImage> result;
		Index.FindMatchedItems(QueryDescriptor, result);
		return result;
	}
};

CFixture& fixture()
{
	static CFixture instance;
	return instance;
}

void DescribePage(benchmark::State& state)
{
	// Made outside the loop, so drawing the page and creating the extractor are not timed.
	CQueryPage page;
	for (auto _ : state) {
		benchmark::DoNotOptimize(page.Describe());
	}
}
BENCHMARK(DescribePage)->Unit(benchmark::kMillisecond);

void QueryIndex(benchmark::State& state)
{
	const CFixture& f = fixture();
	for (auto _ : state) {
		benchmark::DoNotOptimize(f.Search());
	}
}
BENCHMARK(QueryIndex)->Unit(benchmark::kMillisecond);

void BruteForceQuery(benchmark::State& state)
{
	const CFixture& f = fixture();
	for (auto _ : state) {
		benchmark::DoNotOptimize(f.BruteForce());
	}
}
BENCHMARK(BruteForceQuery)->Unit(benchmark::kMillisecond);

void checkSameVotes()
{
	const CFixture& f = fixture();
	const LObj::CArray<CMatchedImage> ours = f.Search();
	const LObj::CArray<CMatchedImage> theirs = f.BruteForce();
	// Two empty results would agree without proving anything, so they count as a failure. Scores
	// are compared exactly, not within a tolerance.
	bool same = ours.Size() == theirs.Size() && !ours.IsEmpty();
	for (int i = 0; same && i < ours.Size(); i++) {
		same = ours[i].ImageId == theirs[i].ImageId &&
		       ours[i].MatchedPointsCount == theirs[i].MatchedPointsCount && ours[i].Score == theirs[i].Score;
	}
	if (!same) {
		std::fprintf(stderr, "different votes: %d pages ours, %d brute force\n", ours.Size(), theirs.Size());
		std::exit(1);
	}
	// The page's own score and the best of the others; the conditional picks which of the two
	// variables is updated. A value stays 0 if no such page got a vote.
	double own = 0;
	double other = 0;
	for (const CMatchedImage& match : ours) {
		(match.ImageId == StoredPages / 2 ? own : other) =
		    std::max(match.ImageId == StoredPages / 2 ? own : other, match.Score);
	}
	std::printf(
	    "%d query points, %d pages voted for; the page itself scores %.3f, the best other page %.3f\n",
	    f.QueryDescriptor.Size(), ours.Size(), own, other);
}

} // namespace

int main(int argc, char** argv)
{
	checkSameVotes();
	// The pair names must equal the names of the registered benchmark functions.
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"QueryIndex", "BruteForceQuery"}},
	    "A 300-dpi page against 1000 stored pages: the vote index against the brute-force hash comparison "
	    "(goal: at most 0.1); DescribePage has no peer");
}
