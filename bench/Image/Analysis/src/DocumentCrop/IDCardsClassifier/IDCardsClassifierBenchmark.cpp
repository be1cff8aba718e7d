// Identity-card kinds on photographs: five card designs learnt from three samples each (the face, a
// darker copy and one scaled by 0.75, all kept for verification), then a photograph of each design
// (textured background, turned, scaled and tilted by up to 10 degrees) classified. Ours is the
// classifier with the shipped network's geometry and the tests' TARF vocabularies; the baseline
// describes the same samples once by 3000 ORB points and matches each photograph against all of them
// (cv::BFMatcher with Hamming distance, two nearest and the ratio test 0.75, then cv::findHomography
// with RANSAC within 4 pixels): the sample with the most inliers, at least 15, gives the kind. Both
// must find every photograph's design before anything is timed. Prints the time ratio.

#include <CardKinds.h>

#include <BenchmarkRatios.h>
#include <CardScenes.h>
#include <TestImages.h>

#include <Image/IdentityDocumentsClassifier.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two classifiers with the same shape, learning in the constructor and answering in Classify, are
// given the same samples and photographs. Each Classify returns one kind per photograph, in design
// order, with -1 where no kind is accepted, so one check serves both. The benchmarks reach the
// classifiers through global pointers, which main fills before the run and empties after it, while
// the patterns object is still alive. Learning therefore stays out of the measured time, and only
// classification is compared.
constexpr int Designs = 5;
constexpr int PeerMinInliers = 15;

std::vector<cv::Mat> samplesOf(int design)
{
	const cv::Mat face = CardKindsTests::Face(design);
	cv::Mat darker;
	// A depth of -1 keeps the face's pixel type; the factor 0.9 turns a value of 200 into 180.
	face.convertTo(darker, -1, 0.9, 0);
	cv::Mat smaller;
	cv::resize(face, smaller, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
	return {face, darker, smaller};
}

// The position in the vector is the design number, which everyDesignFound relies on. The seeds 50
// to 54 are fixed, so every run classifies the same photographs.
const std::vector<cv::Mat>& photographs()
{
	static const std::vector<cv::Mat> images = [] {
		std::vector<cv::Mat> result;
		for (int design = 0; design < Designs; design++) {
			result.push_back(TestImages::PhotographCard(CardKindsTests::Face(design), cv::Size(1000, 750),
			                                            TestImages::TCardBackground::Textured,
			                                            static_cast<uint64_t>(50 + design), 10)
			                     .Image);
		}
		return result;
	}();
	return images;
}

class COurs
{
public:
	COurs()
	    : classifier(LObj::CastOrFail<Image::IIdentityDocumentsClassifier>(
	          LObj::DoCreateObject(L"Image.Analysis.IDCardsClassifier")))
	{
		for (int design = 0; design < Designs; design++) {
			LObj::CArray<Image::CEtalon> etalons;
			for (const cv::Mat& sample : samplesOf(design)) {
				etalons.Add(CardKindsTests::Etalon(sample, true));
			}
			// Clusters are created in design order and the returned id is not kept. The later
			// check compares ClusterId with the design number directly, so it holds only while ids
			// count up from 0 in order of creation.
			classifier->CreateCluster(etalons);
		}
		for (const cv::Mat& photograph : photographs()) {
			queries.push_back(TestImages::ColorImage(photograph));
		}
	}

	std::vector<int> Classify() const
	{
		std::vector<int> kinds;
		for (const auto& query : queries) {
			const Image::CIdentityDocumentsClassificationResult result = classifier->Classify(query.Ptr());
			// An unverified answer becomes -1 even if it names a cluster, so a right but
			// unverified guess fails the check.
			kinds.push_back(result.IsVerified ? result.ClusterId : -1);
		}
		return kinds;
	}

private:
	LObj::CPtr<Image::IIdentityDocumentsClassifier> classifier;
	std::vector<LObj::CPtr<Image::IImage>> queries;
};

class CPeer
{
public:
	// ORB descriptors are bit strings, hence the Hamming norm. Cross-checking stays off, as it
	// must for knnMatch to return two neighbours.
	CPeer() : orb(cv::ORB::create(3000)), matcher(cv::NORM_HAMMING)
	{
		for (int design = 0; design < Designs; design++) {
			for (const cv::Mat& sample : samplesOf(design)) {
				CSample described{design, {}, {}};
				// The samples are described once here; the photographs are only turned to grey, so
				// describing them is part of the timed work.
				orb->detectAndCompute(gray(sample), cv::noArray(), described.Points, described.Descriptors);
				samples.push_back(std::move(described));
			}
		}
		for (const cv::Mat& photograph : photographs()) {
			queries.push_back(gray(photograph));
		}
	}

	std::vector<int> Classify() const
	{
		std::vector<int> kinds;
		for (const cv::Mat& query : queries) {
			kinds.push_back(classify(query));
		}
		return kinds;
	}

private:
	struct CSample
	{
		int Design;
		std::vector<cv::KeyPoint> Points;
		cv::Mat Descriptors;
	};

	cv::Ptr<cv::ORB> orb;
	cv::BFMatcher matcher;
	std::vector<CSample> samples;
	std::vector<cv::Mat> queries;

	static cv::Mat gray(const cv::Mat& bgr)
	{
		cv::Mat result;
		cv::cvtColor(bgr, result, cv::COLOR_BGR2GRAY);
		return result;
	}

	// Returns the design of the sample with the most inliers, or -1 when none reaches
	// PeerMinInliers.
	int classify(const cv::Mat& query) const
	{
		std::vector<cv::KeyPoint> points;
		cv::Mat descriptors;
		orb->detectAndCompute(query, cv::noArray(), points, descriptors);
		int best = -1;
		// Starting one below the minimum lets the strict comparison further down accept exactly 15
		// inliers. On a tie the earlier sample stays.
		int bestInliers = PeerMinInliers - 1;
		std::vector<std::vector<cv::DMatch>> pairs;
		for (const CSample& sample : samples) {
			// The sample is the query side and the photograph the train side, so queryIdx points
			// into the sample's points and trainIdx into the photograph's. Swapping the arguments
			// would require swapping both lookups.
			matcher.knnMatch(sample.Descriptors, descriptors, pairs, 2);
			std::vector<cv::Point2f> from;
			std::vector<cv::Point2f> to;
			for (const std::vector<cv::DMatch>& pair : pairs) {
				// A match is kept when it is clearly better than the runner-up: distances 30 and
				// 50 pass, as 30 < 37.5, while 40 and 50 do not. The size is tested first because
				// a photograph with fewer than two descriptors gives shorter lists.
				if (pair.size() == 2 && pair[0].distance < 0.75f * pair[1].distance) {
					from.push_back(sample.Points[static_cast<size_t>(pair[0].queryIdx)].pt);
					to.push_back(points[static_cast<size_t>(pair[0].trainIdx)].pt);
				}
			}
			// Fewer than 15 matches cannot give 15 inliers, so the costly estimation is skipped;
			// this also keeps findHomography above the four points it needs.
			if (static_cast<int>(from.size()) < PeerMinInliers) {
				continue;
			}
			std::vector<uchar> inliers;
			const cv::Mat homography = cv::findHomography(from, to, cv::RANSAC, 4, inliers);
			// RANSAC may find no model and return an empty matrix, which counts as no inliers.
			const int count = homography.empty() ? 0 : cv::countNonZero(inliers);
			if (count > bestInliers) {
				best = sample.Design;
				bestInliers = count;
			}
		}
		return best;
	}
};

std::unique_ptr<COurs> ours;
std::unique_ptr<CPeer> peer;

// An empty string means success; otherwise the message names the first design that was missed. The
// vector must hold an entry for every design.
std::string everyDesignFound(const char* name, const std::vector<int>& kinds)
{
	for (int design = 0; design < Designs; design++) {
		if (kinds[static_cast<size_t>(design)] != design) {
			return std::string(name) + " finds kind " + std::to_string(kinds[static_cast<size_t>(design)]) +
			       " on the photograph of design " + std::to_string(design);
		}
	}
	return {};
}

void oursBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours->Classify());
	}
}
// Registration happens during static initialisation, before main has made the classifiers; that
// works because the pointer is read only when the benchmark runs. The name must match the one in
// main's pair.
BENCHMARK(oursBenchmark)->Name("IDCardsClassifier")->Unit(benchmark::kMillisecond);

void peerBenchmark(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer->Classify());
	}
}
BENCHMARK(peerBenchmark)->Name("ORB BFMatcher findHomography")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	// Made before the classifiers and destroyed when main returns, so it spans their whole life.
	const CardKindsTests::CPatterns patterns(true, IDClassifierNetwork::CGeometry());
	ours = std::make_unique<COurs>();
	peer = std::make_unique<CPeer>();
	const int status = BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"IDCardsClassifier", "ORB BFMatcher findHomography",
	      [] {
		      const std::string mine = everyDesignFound("IDCardsClassifier", ours->Classify());
		      // The baseline is checked only if ours found every design, so at most one message is
		      // returned.
		      return mine.empty() ? everyDesignFound("the baseline", peer->Classify()) : mine;
	      }}},
	    "Classify 5 photographs against 5 kinds of 3 samples, goal <= 2 in time, every design found by both");
	// As globals the classifiers would otherwise live on after main's local patterns object is
	// gone, so they are released here first.
	ours.reset();
	peer.reset();
	return status;
}
