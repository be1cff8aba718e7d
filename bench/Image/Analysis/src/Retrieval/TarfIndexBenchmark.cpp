// Duplicate search over 300 rendered scenes: 270 distinct pages and photo-like scenes and 30 copies of
// some of them, rotated by up to 20 degrees, scaled by 0.7 to 1.3 and cropped by up to 10%. Ours adds
// every image to the TARF index (in memory, and in a directory, sorted before the search) and runs
// FindDuplicates; the baseline describes every image by 500 ORB points and matches every pair of
// images (cv::BFMatcher with cross-check, then cv::estimateAffinePartial2D with RANSAC within 3
// pixels, accepting 12 inliers or more), which grows with the square of the count. The vocabularies
// are the tests' own, made from other scenes. Prints the time ratios, and the planted pairs and the
// other pairs that each finds. --quick: 30 images (27 distinct, 3 copies) for routine checks.

#include <ImageRetrievalIndexBasedOnTarfs.h>

#include <BenchmarkRatios.h>
#include <PatternsFolder.h>
#include <TarfScenes.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

int distinctScenes = 270;
int plantedCopies = 30;
constexpr int PeerMinInliers = 12;

using CPairs = std::set<std::pair<int, int>>;

struct CCollection
{
	std::vector<cv::Mat> Images;
	CPairs Planted;
};

const CCollection& collection()
{
	static const CCollection instance = [] {
		CCollection c;
		for (int id = 0; id < distinctScenes; id++) {
			c.Images.push_back(RetrievalTests::TarfScene(static_cast<uint64_t>(id), 480, 360));
		}
		for (int k = 0; k < plantedCopies; k++) {
			const int source = 9 * k;
			Image::CPlanarTransformationParams applied;
			c.Images.push_back(RetrievalTests::TransformedCopy(
			    c.Images[static_cast<size_t>(source)], (k % 2 == 0 ? 1 : -1) * (3 + 17.0 * k / plantedCopies),
			    0.7 + 0.6 * k / (plantedCopies - 1), 0.05 * (k % 3), applied));
			c.Planted.insert({source, distinctScenes + k});
		}
		return c;
	}();
	return instance;
}

CPairs oursPairs(const LObj::CUnicodeString& path)
{
	const auto index = LObj::CastOrFail<Image::CImageRetrievalIndexBasedOnTarfs>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs"));
	index->Initialize(path);
	const std::vector<cv::Mat>& images = collection().Images;
	for (int id = 0; id < static_cast<int>(images.size()); id++) {
		index->AddImage(id, L"", TestImages::GrayImage(images[static_cast<size_t>(id)]).Ptr());
	}
	if (!index->AreIndexTablesSorted()) {
		index->SortIndexTables(nullptr);
	}
	const LObj::CPtr<Image::IMatchedImagesPairs> pairs = index->FindDuplicates(nullptr);
	CPairs found;
	for (Image::CMatchedImages pair = pairs->GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedImagesPair()) {
		found.insert(std::minmax(pair.ImageIdInQuery, pair.ImageIdInIndex));
	}
	index->Close();
	return found;
}

CPairs inMemory()
{
	return oursPairs(L"hash tables");
}

CPairs inDirectory()
{
	const TestSupport::CTestFolder folder("TarfIndexBenchmark");
	return oursPairs(folder.Root().wstring());
}

CPairs peer()
{
	const cv::Ptr<cv::ORB> orb = cv::ORB::create(500);
	const std::vector<cv::Mat>& images = collection().Images;
	std::vector<std::vector<cv::KeyPoint>> points(images.size());
	std::vector<cv::Mat> descriptors(images.size());
	for (size_t i = 0; i < images.size(); i++) {
		orb->detectAndCompute(images[i], cv::noArray(), points[i], descriptors[i]);
	}
	const cv::BFMatcher matcher(cv::NORM_HAMMING, true);
	CPairs found;
	std::vector<cv::DMatch> matches;
	std::vector<cv::Point2f> from;
	std::vector<cv::Point2f> to;
	std::vector<uchar> inliers;
	for (size_t i = 0; i < images.size(); i++) {
		for (size_t j = i + 1; j < images.size(); j++) {
			if (descriptors[i].empty() || descriptors[j].empty()) {
				continue;
			}
			matcher.match(descriptors[i], descriptors[j], matches);
			if (static_cast<int>(matches.size()) < PeerMinInliers) {
				continue;
			}
			from.clear();
			to.clear();
			for (const cv::DMatch& match : matches) {
				from.push_back(points[i][static_cast<size_t>(match.queryIdx)].pt);
				to.push_back(points[j][static_cast<size_t>(match.trainIdx)].pt);
			}
			const cv::Mat transformation =
			    cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, 3, 2000, 0.99, 10);
			if (!transformation.empty() && cv::countNonZero(inliers) >= PeerMinInliers) {
				found.insert({static_cast<int>(i), static_cast<int>(j)});
			}
		}
	}
	return found;
}

int plantedIn(const CPairs& found)
{
	int planted = 0;
	for (const auto& pair : found) {
		planted += collection().Planted.count(pair) != 0 ? 1 : 0;
	}
	return planted;
}

void report(const char* name, const CPairs& found)
{
	std::printf("%s: %d of %d planted pairs, %d other pairs\n", name, plantedIn(found),
	            static_cast<int>(collection().Planted.size()),
	            static_cast<int>(found.size()) - plantedIn(found));
}

const CPairs& peerFound()
{
	static const CPairs found = peer();
	return found;
}

// Ours finds at least the planted pairs that the baseline finds.
std::string atLeastThePeersPlantedPairs(const char* name, CPairs (*search)())
{
	const CPairs found = search();
	report(name, found);
	return plantedIn(found) >= plantedIn(peerFound())
	           ? ""
	           : std::to_string(plantedIn(found)) + " planted pairs against " +
	                 std::to_string(plantedIn(peerFound()));
}

template <CPairs (*Search)()> void searchBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(Search());
	}
}
BENCHMARK(searchBenchmark<inMemory>)->Name("TARF index in memory")->Unit(benchmark::kSecond);
BENCHMARK(searchBenchmark<inDirectory>)->Name("TARF index in a directory")->Unit(benchmark::kSecond);
BENCHMARK(searchBenchmark<peer>)->Name("ORB pairwise")->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
	std::string value;
	if (BenchmarkRatios::TakeSwitch(argc, argv, "--quick", value)) {
		distinctScenes = 27;
		plantedCopies = 3;
	}
	cv::setNumThreads(1);
	const TestSupport::CPatternsFolder patterns("TarfIndexBenchmarkPatterns");
	RetrievalTests::WriteTarfVocabularies(patterns);
	collection();
	report("ORB pairwise", peerFound());
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"TARF index in memory", "ORB pairwise",
	      [] { return atLeastThePeersPlantedPairs("TARF index in memory", inMemory); }},
	     {"TARF index in a directory", "ORB pairwise",
	      [] { return atLeastThePeersPlantedPairs("TARF index in a directory", inDirectory); }}},
	    "Duplicates among " + std::to_string(distinctScenes + plantedCopies) +
	        " images, goal < 1 in time with at least the baseline's planted pairs");
}
