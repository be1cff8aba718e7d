// The feature points matcher on 2000 × 2000 points of an image pair under a known homography, BRISK
// (binary) and SIFT (float) descriptors, kinds 0 (helper-library searchers) and 1 (LSH visual words),
// against cv::BFMatcher with cross-check, cv::FlannBasedMatcher with the 0.8 ratio test and a mutual
// FLANN (LSH) nearest-neighbour matcher, as the logo pattern builder matches, on the same
// descriptors. A match is true when the homography takes its first point within 3 pixels of its
// second. Also the visual-words assigner over a 1024-word vocabulary, exact and through its cascade,
// against cv::BFMatcher::match. Prints the time ratios, the true matches of each matcher and, for
// 256-word vocabularies, the share of approximate words equal to the exact ones.

#include <FeatureMatcher.h>
#include <VisualWordsAssigner.h>

#include <BenchmarkRatios.h>
#include <MatcherScenes.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using CPoints = LObj::CArray<Image::CDescribedPoint>;

struct CSide
{
	CPoints Points;
	cv::Mat Descriptors; // one row per point, as OpenCV's matchers take them
};

struct CKindData
{
	CSide First;
	CSide Second;
	bool Binary = false;
	double Threshold = 0;
};

const cv::Matx33d& homography()
{
	static const cv::Matx33d h(0.93, -0.17, 90, 0.15, 0.95, 20, 0.00004, 0.00002, 1);
	return h;
}

// The points with their descriptors, and the rows OpenCV's matchers take.
CSide describe(const wchar_t* extractorName, const wchar_t* paramsName, const cv::Mat& pixels)
{
	CSide side;
	side.Points = RetrievalTests::DescribedPoints(extractorName, paramsName, pixels, 2000);
	for (const Image::CDescribedPoint& point : side.Points) {
		const Image::IPointDescriptor& d = *point.Descriptor;
		cv::Mat row;
		if (d.IsBinaryDescriptor()) {
			row = cv::Mat(1, d.GetBinaryDescriptorBitSize() / 8, CV_8U,
			              const_cast<unsigned char*>(d.GetBinaryDescriptorData().GetPtr()))
			          .clone();
		} else {
			row =
			    cv::Mat(1, d.GetDescriptorSize(), CV_32F, const_cast<float*>(d.GetDescriptorData().GetPtr()))
			        .clone();
		}
		side.Descriptors.push_back(row);
	}
	return side;
}

const std::map<std::string, CKindData>& data()
{
	static const std::map<std::string, CKindData> instance = [] {
		const cv::Mat first = RetrievalTests::PhotoLike(1024, 768, 21, 400);
		cv::Mat second;
		cv::warpPerspective(first, second, cv::Mat(homography()), first.size(), cv::INTER_LINEAR,
		                    cv::BORDER_REPLICATE);
		std::map<std::string, CKindData> kinds;
		CKindData& brisk = kinds["brisk"];
		brisk.First =
		    describe(L"Image.Analysis.BRISKFeaturesExtractor", L"Image.Analysis.BRISKDetectorParams", first);
		brisk.Second =
		    describe(L"Image.Analysis.BRISKFeaturesExtractor", L"Image.Analysis.BRISKDetectorParams", second);
		brisk.Binary = true;
		brisk.Threshold = 90;
		CKindData& sift = kinds["sift"];
		sift.First =
		    describe(L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams", first);
		sift.Second =
		    describe(L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams", second);
		sift.Threshold = 0.5;
		return kinds;
	}();
	return instance;
}

using CPairs = std::vector<std::pair<int, int>>;

CPairs ours(const CKindData& kind, Image::IFeaturePointsMatcher::TMatcherType type)
{
	static Image::CFeatureMatcher matcher;
	LObj::CArray<Image::CIndexPair> pairs;
	matcher.MatchFeatures(kind.First.Points, kind.Second.Points, type, kind.Threshold, pairs);
	CPairs result;
	for (const Image::CIndexPair& pair : pairs) {
		result.emplace_back(pair.first, pair.second);
	}
	return result;
}

CPairs bruteForce(const CKindData& kind)
{
	cv::BFMatcher matcher(kind.Binary ? cv::NORM_HAMMING : cv::NORM_L2, true);
	std::vector<cv::DMatch> matches;
	matcher.match(kind.First.Descriptors, kind.Second.Descriptors, matches);
	CPairs result;
	for (const cv::DMatch& m : matches) {
		result.emplace_back(m.queryIdx, m.trainIdx);
	}
	return result;
}

CPairs flann(const CKindData& kind)
{
	cv::FlannBasedMatcher matcher =
	    kind.Binary ? cv::FlannBasedMatcher(cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2))
	                : cv::FlannBasedMatcher();
	std::vector<std::vector<cv::DMatch>> matches;
	matcher.knnMatch(kind.First.Descriptors, kind.Second.Descriptors, matches, 2);
	CPairs result;
	for (const auto& m : matches) {
		if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance) {
			result.emplace_back(m[0].queryIdx, m[0].trainIdx);
		}
	}
	return result;
}

// The mutual LSH matcher: each side's nearest neighbour in an LSH index of the other's (12 tables,
// 20-bit keys, multi-probe 2), kept when both agree and the distance is under the threshold (Hamming
// for binary descriptors, L2 otherwise, on a KD-tree index for floats).
CPairs flannMutual(const CKindData& kind)
{
	const auto nearest = [&](const cv::Mat& query, const cv::Mat& train) {
		cv::FlannBasedMatcher matcher =
		    kind.Binary ? cv::FlannBasedMatcher(cv::makePtr<cv::flann::LshIndexParams>(12, 20, 2))
		                : cv::FlannBasedMatcher();
		std::vector<cv::DMatch> matches;
		matcher.match(query, train, matches);
		return matches;
	};
	const std::vector<cv::DMatch> forward = nearest(kind.First.Descriptors, kind.Second.Descriptors);
	const std::vector<cv::DMatch> backward = nearest(kind.Second.Descriptors, kind.First.Descriptors);
	std::vector<int> back(static_cast<size_t>(kind.Second.Descriptors.rows), -1);
	for (const cv::DMatch& m : backward) {
		back[static_cast<size_t>(m.queryIdx)] = m.trainIdx;
	}
	CPairs result;
	for (const cv::DMatch& m : forward) {
		if (m.trainIdx >= 0 && back[static_cast<size_t>(m.trainIdx)] == m.queryIdx &&
		    m.distance < kind.Threshold) {
			result.emplace_back(m.queryIdx, m.trainIdx);
		}
	}
	return result;
}

int trueMatches(const CKindData& kind, const CPairs& pairs)
{
	int count = 0;
	for (const auto& [i, j] : pairs) {
		const CFPoint& p = kind.First.Points[i].Point;
		const cv::Vec3d mapped = homography() * cv::Vec3d(p.x, p.y, 1);
		const CFPoint& q = kind.Second.Points[j].Point;
		count += std::hypot(mapped[0] / mapped[2] - q.x, mapped[1] / mapped[2] - q.y) <= 3 ? 1 : 0;
	}
	return count;
}

void registerMatchers()
{
	for (const std::string kindName : {"brisk", "sift"}) {
		const std::vector<std::pair<std::string, std::function<CPairs(const CKindData&)>>> matchers = {
		    {"ours0",
		     [](const CKindData& k) { return ours(k, Image::IFeaturePointsMatcher::MT_NearestNeighbours); }},
		    {"ours1",
		     [](const CKindData& k) { return ours(k, Image::IFeaturePointsMatcher::MT_VisualWordsLSH); }},
		    {"bruteForce", bruteForce},
		    {"flann", flann},
		    {"flannMutual", flannMutual},
		};
		for (const auto& [name, run] : matchers) {
			benchmark::RegisterBenchmark((name + "/" + kindName).c_str(), [kindName,
			                                                               run](benchmark::State& state) {
				const CKindData& kind = data().at(kindName);
				CPairs pairs;
				for (auto _ : state) {
					pairs = run(kind);
				}
				state.counters["matches"] = static_cast<double>(pairs.size());
				state.counters["true"] = trueMatches(kind, pairs);
			})->Unit(benchmark::kMillisecond);
		}
	}
}

// The first 1024 points of the second image as words.
Image::CVisualWordsAssigner wordsAssigner(const CKindData& kind, bool cascade)
{
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> words;
	for (int i = 0; i < 1024; i++) {
		words.Add(kind.Second.Points[i].Descriptor);
	}
	Image::CVisualWordsAssigner assigner;
	assigner.Initialize(words, cascade);
	return assigner;
}

std::vector<cv::DMatch> bruteForceWords(const CKindData& kind)
{
	cv::BFMatcher matcher(kind.Binary ? cv::NORM_HAMMING : cv::NORM_L2);
	std::vector<cv::DMatch> matches;
	matcher.match(kind.First.Descriptors, kind.Second.Descriptors.rowRange(0, 1024), matches);
	return matches;
}

// The assigner over the words, searched with the first image's points.
void registerAssigners()
{
	for (const std::string kindName : {"brisk", "sift"}) {
		benchmark::RegisterBenchmark(("exactWords/" + kindName).c_str(), [kindName](benchmark::State& state) {
			const CKindData& kind = data().at(kindName);
			const Image::CVisualWordsAssigner assigner = wordsAssigner(kind, false);
			for (auto _ : state) {
				for (const Image::CDescribedPoint& point : kind.First.Points) {
					benchmark::DoNotOptimize(
					    assigner.CalculateClusterIndexForDescriptor(point.Descriptor.Ptr()));
				}
			}
		})->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("cascadeWords/" + kindName).c_str(), [kindName](
		                                                                       benchmark::State& state) {
			const CKindData& kind = data().at(kindName);
			const Image::CVisualWordsAssigner assigner = wordsAssigner(kind, true);
			for (auto _ : state) {
				for (const Image::CDescribedPoint& point : kind.First.Points) {
					benchmark::DoNotOptimize(
					    assigner.CalculateApproximateClusterIndexForDescriptor(point.Descriptor.Ptr()));
				}
			}
		})->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("bruteForceWords/" + kindName).c_str(), [kindName](
		                                                                          benchmark::State& state) {
			const CKindData& kind = data().at(kindName);
			for (auto _ : state) {
				benchmark::DoNotOptimize(bruteForceWords(kind).data());
			}
		})->Unit(benchmark::kMillisecond);
	}
}

// The share of the first image's points whose cascade word is the exact one, over 256 words.
void printApproximateShares()
{
	for (const std::string kindName : {"brisk", "sift"}) {
		const CKindData& kind = data().at(kindName);
		LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> words;
		for (int i = 0; i < 256; i++) {
			words.Add(kind.Second.Points[i * 7].Descriptor);
		}
		Image::CVisualWordsAssigner assigner;
		assigner.Initialize(words, true);
		int equal = 0;
		for (const Image::CDescribedPoint& point : kind.First.Points) {
			equal += assigner.CalculateApproximateClusterIndexForDescriptor(point.Descriptor.Ptr()) ==
			         assigner.CalculateClusterIndexForDescriptor(point.Descriptor.Ptr());
		}
		std::printf(
		    "%s: %d and %d points; approximate word equal to the exact one for %.3f of %d descriptors\n",
		    kindName.c_str(), kind.First.Points.Size(), kind.Second.Points.Size(),
		    static_cast<double>(equal) / kind.First.Points.Size(), kind.First.Points.Size());
	}
}

// Both match the same scene: our nearest-neighbour matching gives the same pairs on a second call and
// finds at least 0.9 of the true matches of the peer (FLANN's ratio test or brute force's cross check).
// On BRISK points it finds more than either; on SIFT points its mutual ratio test keeps fewer.
std::string atLeastTheTrueMatches(
    const std::string& kindName, const std::function<CPairs(const CKindData&)>& peer,
    Image::IFeaturePointsMatcher::TMatcherType type = Image::IFeaturePointsMatcher::MT_NearestNeighbours)
{
	const CKindData& kind = data().at(kindName);
	const CPairs pairs = ours(kind, type);
	if (ours(kind, type) != pairs) {
		return "a second call gives other pairs";
	}
	const int mine = trueMatches(kind, pairs);
	const int theirs = trueMatches(kind, peer(kind));
	return mine >= 0.9 * theirs ? ""
	                            : std::to_string(mine) + " true matches against " + std::to_string(theirs);
}

// The exact assigner picks brute force's nearest word for every point; the cascade, approximate,
// for at least the given share of them.
std::string sameWords(const std::string& kindName, bool cascade, double share)
{
	const CKindData& kind = data().at(kindName);
	const Image::CVisualWordsAssigner assigner = wordsAssigner(kind, cascade);
	const std::vector<cv::DMatch> nearest = bruteForceWords(kind);
	int same = 0;
	for (int i = 0; i < kind.First.Points.Size(); i++) {
		const int word =
		    cascade ? assigner.CalculateApproximateClusterIndexForDescriptor(
		                  kind.First.Points[i].Descriptor.Ptr())
		            : assigner.CalculateClusterIndexForDescriptor(kind.First.Points[i].Descriptor.Ptr());
		same += word == nearest[i].trainIdx ? 1 : 0;
	}
	return same >= share * kind.First.Points.Size()
	           ? ""
	           : std::to_string(same) + " of " + std::to_string(kind.First.Points.Size()) +
	                 " points find brute force's word";
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	printApproximateShares();
	registerMatchers();
	registerAssigners();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"ours0/brisk", "flann/brisk", [] { return atLeastTheTrueMatches("brisk", flann); }},
	     {"ours0/sift", "flann/sift", [] { return atLeastTheTrueMatches("sift", flann); }},
	     {"ours1/brisk", "flann/brisk"},
	     {"ours1/sift", "flann/sift"},
	     {"ours1/brisk", "flannMutual/brisk",
	      [] {
		      return atLeastTheTrueMatches("brisk", flannMutual,
		                                   Image::IFeaturePointsMatcher::MT_VisualWordsLSH);
	      }},
	     {"ours1/sift", "flannMutual/sift",
	      [] {
		      return atLeastTheTrueMatches("sift", flannMutual,
		                                   Image::IFeaturePointsMatcher::MT_VisualWordsLSH);
	      }},
	     {"ours0/brisk", "bruteForce/brisk", [] { return atLeastTheTrueMatches("brisk", bruteForce); }},
	     {"ours0/sift", "bruteForce/sift", [] { return atLeastTheTrueMatches("sift", bruteForce); }},
	     {"exactWords/brisk", "bruteForceWords/brisk", [] { return sameWords("brisk", false, 1.0); }},
	     {"exactWords/sift", "bruteForceWords/sift", [] { return sameWords("sift", false, 1.0); }},
	     {"cascadeWords/brisk", "bruteForceWords/brisk", [] { return sameWords("brisk", true, 0.6); }},
	     {"cascadeWords/sift", "bruteForceWords/sift", [] { return sameWords("sift", true, 0.6); }}},
	    "Matching 2000 x 2000 points (goal: kind 0 <= 1.2 of FLANN with at least its true matches, kind 1 <= "
	    "1.5 of the mutual LSH matcher with 0.9 of its true matches; see the counters) and words of a "
	    "1024-word vocabulary (goal: exact <= 1 of brute force)");
}
