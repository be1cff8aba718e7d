// Float K-means of 10^5 SIFT descriptors (of rendered pictures) into 256 words, our clusteriser (its
// max-min seeding, at most 100 iterations) against cv::kmeans (k-means++ centres, the same bound),
// both on the same threads, with the iterations, the time per iteration and the final inertia of each;
// and the level-0 histogram of the spatial pyramid against cv::BOWImgDescriptorExtractor with the same
// vocabulary and points (checked equal before timing), one thread each.

#include <DescriptorsClusterizer.h>
#include <SpatialPyramidBoVWDescriptorCalculator.h>
#include <VisualWordsAssigner.h>

#include <BenchmarkRatios.h>
#include <HashKeysFixtures.h>
#include <MatcherScenes.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Compares our K-means and visual-word histograms with OpenCV's on descriptors that data() makes
// once and keeps for the whole run. Our clusteriser reads them as groups through CGroups,
// cv::kmeans reads the same descriptors as matrix rows, and one inertia function judges both
// results. The histograms count the points of the first picture over a vocabulary taken from the
// first rows. main sets OpenCV to one thread and checks that the histograms agree before any
// timing, which also builds the data.
constexpr int descriptorsCount = 100000;
constexpr int wordsCount = 256;
// The K-means runs' threads, ours and OpenCV's.
constexpr int kMeansThreads = 4;

using CDescriptors = LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>>;

// Groups and Rows hold the same descriptors in the same order, one bunch per picture against one
// matrix row per descriptor. A change to one must be made to the other, or the two K-means runs no
// longer see the same input.
struct CData
{
	std::vector<Image::CDescriptorsBunch> Groups;
	cv::Mat Rows;
	// One picture's points and descriptors for the histograms.
	LObj::CArray<Image::CDescribedPoint> Points;
	cv::Mat PointRows;
};

// The inner matrix only borrows the descriptor's floats; the clone owns its copy, so the row may
// outlive the descriptor. The const_cast is there because this cv::Mat constructor takes a
// non-const pointer, and nothing is written through it.
cv::Mat rowOf(const Image::IPointDescriptor& descriptor)
{
	return cv::Mat(1, descriptor.GetDescriptorSize(), CV_32F,
	               const_cast<float*>(descriptor.GetDescriptorData().GetPtr()))
	    .clone();
}

const CData& data()
{
	static const CData instance = [] {
		CData result;
		for (uint64_t seed = 1; result.Rows.rows < descriptorsCount; seed++) {
			const LObj::CArray<Image::CDescribedPoint> points = RetrievalTests::DescribedPoints(
			    L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams",
			    RetrievalTests::PhotoLike(1024, 768, seed, 400), 2000);
			CDescriptors descriptors;
			for (const Image::CDescribedPoint& point : points) {
				if (result.Rows.rows + descriptors.Size() == descriptorsCount) {
					break;
				}
				descriptors.Add(point.Descriptor);
				result.Rows.push_back(rowOf(*point.Descriptor));
			}
			result.Groups.emplace_back();
			result.Groups.back().AddDescriptors(static_cast<int>(seed), descriptors);
			// The first picture's points are kept whole, with their positions, since our histogram
			// needs coordinates as well as descriptors.
			if (seed == 1) {
				result.Points = points;
			}
		}
		for (const Image::CDescribedPoint& point : result.Points) {
			result.PointRows.push_back(rowOf(*point.Descriptor));
		}
		return result;
	}();
	return instance;
}

class CGroups : public Image::IDescriptorsProvider
{
public:
	bool AreBinaryDescriptors() const override { return false; }
	int GetNumberOfGroups() const override { return static_cast<int>(data().Groups.size()); }
	const Image::CDescriptorsBunch& GetDescriptors(int group) override { return data().Groups.at(group); }
	int GetNumberOfDescriptorsInGroup(int group) override { return data().Groups.at(group).Count(); }
};

class CIterations : public Image::IVisualWordsGeneratorProgressCallback
{
public:
	// Mutable because ReportMessage is const. The count runs on across calls, so kMeansOurs sets
	// it to zero before each run.
	mutable int Count = 0;
	void ReportMessage(const LObj::CUnicodeString& message) const override
	{
		// Searching backwards from position 0 can match only at the start, so a message with
		// "iteration " further in is not counted.
		if (message.rfind(L"iteration ", 0) == 0) {
			Count++;
		}
	}
};

// The sum of the squared distances of the descriptors to their nearest centres.
double inertia(const cv::Mat& rows, const cv::Mat& centres)
{
	std::vector<cv::DMatch> nearest;
	// Without cross-check, the matcher returns one match for each row, its nearest centre.
	cv::BFMatcher(cv::NORM_L2).match(rows, centres, nearest);
	double sum = 0;
	for (const cv::DMatch& match : nearest) {
		// The matcher gives the plain L2 distance, so it is squared here: a distance of 3 adds 9.
		// The cast makes the product a double before it is summed.
		sum += static_cast<double>(match.distance) * match.distance;
	}
	return sum;
}

void kMeansOurs(benchmark::State& state)
{
	CGroups groups;
	LObj::CArray<Image::CDescriptorsCluster> words;
	CIterations iterations;
	double seconds = 0;
	for (auto _ : state) {
		iterations.Count = 0;
		// A new engine with a fixed seed gives every run the same random sequence.
		LObj::CXorShift64RandomGeneratorEngine engine(42);
		Image::CDescriptorsClusterizer clusterizer(engine, 10);
		clusterizer.SetThreadCount(kMeansThreads);
		const auto start = std::chrono::steady_clock::now();
		clusterizer.ClusterizeDescriptors(&groups, wordsCount, false, words, &iterations);
		// Covers the clustering call alone, without the set-up above it.
		seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	cv::Mat centres;
	for (const Image::CDescriptorsCluster& word : words) {
		centres.push_back(rowOf(*word.Centroid));
	}
	state.counters["iterations"] = iterations.Count;
	// Our run may stop before its bound, so the time is divided by the iterations reported: 2 s
	// over 40 iterations give 50 ms.
	state.counters["msPerIteration"] = 1000 * seconds / iterations.Count;
	state.counters["inertia"] = inertia(data().Rows, centres);
	state.counters["words"] = centres.rows;
}

void kMeansOpenCv(benchmark::State& state)
{
	cv::Mat labels;
	cv::Mat centres;
	double seconds = 0;
	for (auto _ : state) {
		// cv::kmeans draws its starting centres from OpenCV's global generator, so seeding it
		// makes the run repeatable.
		cv::setRNGSeed(42);
		cv::setNumThreads(kMeansThreads);
		const auto start = std::chrono::steady_clock::now();
		cv::kmeans(data().Rows, wordsCount, labels, cv::TermCriteria(cv::TermCriteria::COUNT, 100, 0), 1,
		           cv::KMEANS_PP_CENTERS, centres);
		seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		// Back to the single thread set in main, which the histogram benchmarks rely on.
		cv::setNumThreads(1);
	}
	// The 100 is the bound in the TermCriteria above, as cv::kmeans does not return its iteration
	// count; change both together.
	state.counters["msPerIteration"] = 1000 * seconds / 100;
	state.counters["inertia"] = inertia(data().Rows, centres);
	state.counters["words"] = centres.rows;
}

// The vocabulary of the histograms: 256 of the descriptors.
cv::Mat vocabularyRows()
{
	return data().Rows.rowRange(0, wordsCount).clone();
}

std::vector<double> histogramOurs(const Image::CVisualWordsAssigner& assigner)
{
	LObj::CArray<Image::CDescribedByVisualWordPoint> words;
	for (const Image::CDescribedPoint& point : data().Points) {
		words.Add({point.Point.x, point.Point.y,
		           assigner.CalculateClusterIndexForDescriptor(point.Descriptor.Ptr())});
	}
	// The one rectangle covers the whole picture and has to follow the 1024 x 768 size used in
	// data().
	const LObj::CArray<double> values =
	    Image::BuildHistogramsForAllScales(words, wordsCount, {LObj::CRect(0, 0, 1024, 768)});
	return std::vector<double>(values.begin(), values.end());
}

std::vector<double> histogramOpenCv(cv::BOWImgDescriptorExtractor& extractor)
{
	cv::Mat histogram;
	// OpenCV divides each bin by the number of descriptors, so 30 of 1500 points in a word give
	// 0.02. Ours has to use the same scale to pass checkHistogramsAgree.
	extractor.compute(data().PointRows, histogram);
	return std::vector<double>(histogram.begin<float>(), histogram.end<float>());
}

Image::CVisualWordsAssigner assignerOverVocabulary()
{
	const cv::Mat rows = vocabularyRows();
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> centroids;
	// Centroids go in by row order, so word r is the same descriptor as row r of OpenCV's
	// vocabulary and the bins can be compared one by one.
	for (int r = 0; r < rows.rows; r++) {
		centroids.Add(RetrievalTests::FloatDescriptor(
		                  std::vector<float>(rows.ptr<float>(r), rows.ptr<float>(r) + rows.cols))
		                  .Ptr());
	}
	Image::CVisualWordsAssigner assigner;
	assigner.Initialize(centroids, false);
	return assigner;
}

void histogramsOurs(benchmark::State& state)
{
	// Built outside the loop, so only assigning the points and filling the histogram are timed, as
	// with the extractor in histogramsOpenCv.
	const Image::CVisualWordsAssigner assigner = assignerOverVocabulary();
	for (auto _ : state) {
		benchmark::DoNotOptimize(histogramOurs(assigner));
	}
}

void histogramsOpenCv(benchmark::State& state)
{
	cv::BOWImgDescriptorExtractor extractor(cv::DescriptorMatcher::create(cv::DescriptorMatcher::BRUTEFORCE));
	extractor.setVocabulary(vocabularyRows());
	for (auto _ : state) {
		benchmark::DoNotOptimize(histogramOpenCv(extractor));
	}
}

void checkHistogramsAgree()
{
	cv::BOWImgDescriptorExtractor extractor(cv::DescriptorMatcher::create(cv::DescriptorMatcher::BRUTEFORCE));
	extractor.setVocabulary(vocabularyRows());
	const std::vector<double> ours = histogramOurs(assignerOverVocabulary());
	const std::vector<double> peer = histogramOpenCv(extractor);
	// Different lengths start at 1, far above the tolerance, and so fail whatever the shared bins
	// hold.
	double largest = ours.size() == peer.size() ? 0 : 1;
	for (size_t w = 0; w < std::min(ours.size(), peer.size()); w++) {
		largest = std::max(largest, std::abs(ours[w] - peer[w]));
	}
	// The tolerance absorbs float against double rounding but no changed assignment: with 2000
	// points, one point moved to another word shifts two bins by 0.0005.
	if (largest > 1e-6) {
		std::fprintf(stderr, "the two histograms differ by %g\n", largest);
		std::exit(1);
	}
}

} // namespace

// One pass each, so the counters describe exactly the run that was timed.
BENCHMARK(kMeansOurs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(kMeansOpenCv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(histogramsOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(histogramsOpenCv)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	checkHistogramsAgree();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"kMeansOurs", "kMeansOpenCv"}, {"histogramsOurs", "histogramsOpenCv"}},
	    "goals: K-means <= 1.5 per iteration (msPerIteration) with an inertia within 5%; histogram <= 1.2");
}
