#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <opencv2/flann.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace cvHelper {

namespace {

cv::Mat packedSet(const void* data, int width, int count, int type)
{
	if (count < 0 || (count > 0 && (data == nullptr || width < 1))) {
		throw std::invalid_argument("cvHelper: " + std::to_string(count) + " descriptors of " +
		                            std::to_string(width) + " components");
	}
	return count == 0 ? cv::Mat() : cv::Mat(count, width, type, const_cast<void*>(data)).clone();
}

// FLANN draws the choices of its trees and hash tables from OpenCV's generator of the calling thread;
// building from a fixed seed makes one set give the same index, and so the same results, on every
// build. The thread's generator is put back afterwards for its other users.
class CFixedIndexSeed
{
public:
	CFixedIndexSeed() : saved(cv::theRNG()) { cv::theRNG() = cv::RNG(indexSeed); }
	~CFixedIndexSeed() { cv::theRNG() = saved; }
	CFixedIndexSeed(const CFixedIndexSeed&) = delete;
	CFixedIndexSeed& operator=(const CFixedIndexSeed&) = delete;

private:
	static constexpr uint64_t indexSeed = 42;
	const cv::RNG saved;
};

// FLANN's own number of leaf descriptors a search examines.
constexpr int defaultChecks = 32;

template <class Match> void sortByDistance(std::vector<Match>& results)
{
	std::stable_sort(results.begin(), results.end(),
	                 [](const Match& a, const Match& b) { return a.distance < b.distance; });
}

// The k nearest of the set, by a FLANN index or by brute force; `distance` turns what OpenCV
// reports into the reported distance.
template <class Match> class CNearest
{
public:
	using TIndexFactory = std::function<cv::Ptr<cv::flann::Index>(const cv::Mat&)>;

	CNearest(int type, TIndexFactory factory, int bruteForceNorm, int checks = defaultChecks)
	    : type(type), factory(std::move(factory)), bruteForceNorm(bruteForceNorm), checks(checks)
	{
	}

	void Build(const void* data, int width, int count)
	{
		set = packedSet(data, width, count, type);
		results.clear();
		index.release();
		if (!set.empty() && factory) {
			const CFixedIndexSeed seed;
			index = factory(set);
		}
	}

	void FindNearest(const void* descriptor, int k)
	{
		CheckNeighbourCount(k);
		results.clear();
		if (set.empty()) {
			return;
		}
		if (descriptor == nullptr) {
			throw std::invalid_argument("cvHelper: no query descriptor");
		}
		const cv::Mat query(1, set.cols, type, const_cast<void*>(descriptor));
		const int wanted = std::min(k, set.rows);
		if (index) {
			cv::Mat indices;
			cv::Mat distances;
			index->knnSearch(query, indices, distances, wanted, cv::flann::SearchParams(checks));
			for (int j = 0; j < indices.cols; j++) {
				const int found = indices.at<int>(0, j);
				if (found >= 0 && found < set.rows) {
					results.push_back(match(found, distances.type() == CV_32S ? distances.at<int>(0, j)
					                                                          : distances.at<float>(0, j)));
				}
			}
		} else {
			std::vector<std::vector<cv::DMatch>> matches;
			cv::BFMatcher(bruteForceNorm).knnMatch(query, set, matches, wanted);
			for (const cv::DMatch& m : matches.front()) {
				results.push_back(match(m.trainIdx, m.distance));
			}
		}
		sortByDistance(results);
	}

	int GetResultCount() const { return static_cast<int>(results.size()); }
	Match GetResult(int i) const
	{
		CheckIndex(i, results.size(), "result");
		return results[i];
	}

private:
	int type;
	TIndexFactory factory;
	int bruteForceNorm;
	int checks;
	cv::Mat set;
	cv::Ptr<cv::flann::Index> index;
	std::vector<Match> results;

	// FLANN reports squared Euclidean distances; the brute-force L2 norm is not squared.
	Match match(int found, double reported) const
	{
		if constexpr (std::is_same_v<Match, CBinaryMatch>) {
			return CBinaryMatch{found, static_cast<int32_t>(std::lround(reported))};
		} else {
			return CFloatMatch{found, static_cast<float>(index ? std::sqrt(reported) : reported)};
		}
	}
};

class CBinaryMatcher final : public IBinaryFeaturesMatcher
{
public:
	explicit CBinaryMatcher(CNearest<CBinaryMatch>::TIndexFactory factory, int checks = defaultChecks)
	    : nearest(CV_8U, std::move(factory), cv::NORM_HAMMING, checks)
	{
	}
	void Build(const uint8_t* descriptors, int descriptorBytes, int count) override
	{
		nearest.Build(descriptors, descriptorBytes, count);
	}
	void FindNearest(const uint8_t* descriptor, int k) override { nearest.FindNearest(descriptor, k); }
	int GetResultCount() const override { return nearest.GetResultCount(); }
	CBinaryMatch GetResult(int index) const override { return nearest.GetResult(index); }

private:
	CNearest<CBinaryMatch> nearest;
};

class CKdTreesMatcher final : public IFeaturesMatcher
{
public:
	CKdTreesMatcher()
	    : nearest(
	          CV_32F,
	          [](const cv::Mat& set) {
		          return cv::makePtr<cv::flann::Index>(set, cv::flann::KDTreeIndexParams(4),
		                                               cvflann::FLANN_DIST_L2);
	          },
	          cv::NORM_L2)
	{
	}
	void Build(const float* descriptors, int componentCount, int count) override
	{
		nearest.Build(descriptors, componentCount, count);
	}
	void FindNearest(const float* descriptor, int k) override { nearest.FindNearest(descriptor, k); }
	int GetResultCount() const override { return nearest.GetResultCount(); }
	CFloatMatch GetResult(int index) const override { return nearest.GetResult(index); }

private:
	CNearest<CFloatMatch> nearest;
};

} // namespace

std::unique_ptr<IBinaryFeaturesMatcher> NewBruteForceMatcher()
{
	return std::make_unique<CBinaryMatcher>(nullptr);
}

// Each of the four trees ends in leaves of up to 100 descriptors; with FLANN's 32 checks a search
// stops in the first leaf of the first tree and the other trees are never searched. 128 checks take
// it on into the others.
std::unique_ptr<IBinaryFeaturesMatcher> NewHierarchicalClusteringTreesMatcher()
{
	constexpr int checksBeyondTheFirstLeaf = 128;
	return std::make_unique<CBinaryMatcher>(
	    [](const cv::Mat& set) {
		    return cv::makePtr<cv::flann::Index>(set, cv::flann::HierarchicalClusteringIndexParams(),
		                                         cvflann::FLANN_DIST_HAMMING);
	    },
	    checksBeyondTheFirstLeaf);
}

std::unique_ptr<IBinaryFeaturesMatcher> NewLshMatcher()
{
	return std::make_unique<CBinaryMatcher>([](const cv::Mat& set) {
		return cv::makePtr<cv::flann::Index>(set, cv::flann::LshIndexParams(12, 20, 2),
		                                     cvflann::FLANN_DIST_HAMMING);
	});
}

std::unique_ptr<IFeaturesMatcher> NewKdTreesMatcher()
{
	return std::make_unique<CKdTreesMatcher>();
}

} // namespace cvHelper
