// The writing-type classifier's AddWordFragment on 5000 words of a page, a fifth of them near
// duplicates of an earlier word (one pixel off), with one writing type allowed so that no network
// runs and the near-duplicate search is what remains. Peers on the same words: a brute-force scan
// of the kept fragments' centres with the same overlap test, and cv::flann's exact single KD-tree
// built over the kept centres and asked for every word's nearest one.

#include <BenchmarkRatios.h>
#include <TestImages.h>
#include <WritingTypeClassifier.h>

#include <benchmark/benchmark.h>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using LObj::CRect;

constexpr int pageWidth = 3000;
constexpr int pageHeight = 4000;

// Horizontal words of aspect 3 to 15 (one piece each, grown by one or two pixels across), and their
// near duplicates after them.
const std::vector<CRect>& words()
{
	static const std::vector<CRect> result = [] {
		std::mt19937 random(5);
		std::uniform_int_distribution<int> height(10, 24);
		std::vector<CRect> distinct;
		for (int i = 0; i < 4000; i++) {
			const int h = height(random);
			const int w = std::uniform_int_distribution<int>(3 * h, 15 * h)(random);
			const int x = std::uniform_int_distribution<int>(0, pageWidth - w - 1)(random);
			const int y = std::uniform_int_distribution<int>(0, pageHeight - h - 1)(random);
			distinct.emplace_back(x, y, x + w, y + h);
		}
		std::vector<CRect> all = distinct;
		for (int i = 0; i < 1000; i++) {
			const CRect& original = distinct[static_cast<size_t>(i * 4)];
			const CRect copy(original.left + 1, original.top, original.right + 1, original.bottom);
			all.insert(all.begin() + std::uniform_int_distribution<int>(i * 4 + 1,
			                                                            static_cast<int>(all.size()))(random),
			           copy);
		}
		return all;
	}();
	return result;
}

const LObj::CPtr<Image::IImage>& page()
{
	static const LObj::CPtr<Image::IImage> image =
	    TestImages::GrayImage(pageWidth, pageHeight, [](int, int) { return 255; });
	return image;
}

// The word as AddWordFragment grows and clips it.
CRect grown(const CRect& word)
{
	const int grow = std::max(1, (word.Height() + 5) / 10);
	CRect piece(word.left, word.top - grow, word.right, word.bottom + grow);
	piece.IntersectRect(piece, CRect(0, 0, pageWidth, pageHeight));
	return piece;
}

LObj::CPoint centre(const CRect& rect)
{
	return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool nearDuplicate(const CRect& piece, const CRect& kept)
{
	CRect overlap;
	overlap.IntersectRect(piece, kept);
	CRect hull;
	hull.UnionRect(piece, kept);
	return 10 * overlap.Area() > 9 * hull.Area();
}

int classifierFragments()
{
	Image::CWritingTypeClassifier classifier;
	classifier.Initialize(page().Ptr(), {Image::WT_Hebrew});
	for (const CRect& word : words()) {
		classifier.AddWordFragment(word, false);
	}
	return classifier.PageWritingType().IsEmpty() ? 0 : 1;
}

// The kept fragments, nearest centre by brute force.
std::vector<CRect> bruteFragments()
{
	std::vector<CRect> kept;
	for (const CRect& word : words()) {
		const CRect piece = grown(word);
		const LObj::CPoint at = centre(piece);
		const CRect* nearest = nullptr;
		int64_t best = 0;
		for (const CRect& fragment : kept) {
			const LObj::CPoint other = centre(fragment);
			const int64_t dx = other.x - at.x;
			const int64_t dy = other.y - at.y;
			if (nearest == nullptr || dx * dx + dy * dy < best) {
				best = dx * dx + dy * dy;
				nearest = &fragment;
			}
		}
		if (nearest == nullptr || !nearDuplicate(piece, *nearest)) {
			kept.push_back(piece);
		}
	}
	return kept;
}

const std::vector<CRect>& keptFragments()
{
	static const std::vector<CRect> kept = bruteFragments();
	return kept;
}

// Every word's squared distance to the nearest kept centre.
std::vector<float> flannDistances()
{
	cv::Mat centres(static_cast<int>(keptFragments().size()), 2, CV_32F);
	for (size_t i = 0; i < keptFragments().size(); i++) {
		const LObj::CPoint at = centre(keptFragments()[i]);
		centres.at<float>(static_cast<int>(i), 0) = static_cast<float>(at.x);
		centres.at<float>(static_cast<int>(i), 1) = static_cast<float>(at.y);
	}
	cv::flann::IndexParams params;
	params.setAlgorithm(cvflann::FLANN_INDEX_KDTREE_SINGLE);
	params.setInt("leaf_max_size", 10);
	params.setBool("reorder", true);
	params.setInt("dim", -1);
	cv::flann::Index index(centres, params, cvflann::FLANN_DIST_L2);
	const cv::flann::SearchParams exact(cvflann::FLANN_CHECKS_UNLIMITED, 0, false);
	std::vector<float> query(2);
	std::vector<int> indices(1);
	std::vector<float> distances(1);
	std::vector<float> result;
	for (const CRect& word : words()) {
		const LObj::CPoint at = centre(grown(word));
		query[0] = static_cast<float>(at.x);
		query[1] = static_cast<float>(at.y);
		index.knnSearch(query, indices, distances, 1, exact);
		result.push_back(distances[0]);
	}
	return result;
}

void AddWordFragment(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(classifierFragments());
	}
}
BENCHMARK(AddWordFragment)->Unit(benchmark::kMillisecond);

void BruteForce(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(bruteFragments().size());
	}
}
BENCHMARK(BruteForce)->Unit(benchmark::kMillisecond);

void FlannKdTree(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(flannDistances().data());
	}
}
BENCHMARK(FlannKdTree)->Unit(benchmark::kMillisecond);

} // namespace

namespace Image {

class CWritingTypeClassifierTestAccess
{
public:
	// The classifier's kept fragments and, from its own tree, every word's squared distance to the
	// nearest kept centre.
	static void Check()
	{
		CWritingTypeClassifier classifier;
		classifier.Initialize(page().Ptr(), {WT_Hebrew});
		for (const CRect& word : words()) {
			classifier.AddWordFragment(word, false);
		}
		bool same = classifier.fragments.Size() == static_cast<int>(keptFragments().size());
		for (int i = 0; same && i < classifier.fragments.Size(); i++) {
			same = classifier.fragments[i].Rect == keptFragments()[static_cast<size_t>(i)];
		}
		const std::vector<float> flann = flannDistances();
		for (size_t i = 0; same && i < words().size(); i++) {
			const LObj::CPoint at = centre(grown(words()[i]));
			const auto nearest = classifier.centers.FindNearestPoint(at);
			const int64_t dx = nearest.x - at.x;
			const int64_t dy = nearest.y - at.y;
			same = static_cast<float>(dx * dx + dy * dy) == flann[i];
		}
		if (!same) {
			std::fprintf(
			    stderr,
			    "the classifier keeps %d fragments, brute force %zu, or FLANN finds other nearest centres\n",
			    classifier.fragments.Size(), keptFragments().size());
			std::exit(1);
		}
		std::printf("%zu words, %zu fragments kept\n", words().size(), keptFragments().size());
	}
};

} // namespace Image

int main(int argc, char** argv)
{
	cv::setNumThreads(0);
	Image::CWritingTypeClassifierTestAccess::Check();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"AddWordFragment", "BruteForce"}, {"AddWordFragment", "FlannKdTree"}},
	    "AddWordFragment on 5000 words, a fifth near duplicates (goal: at most 1.5 of FLANN)");
}
