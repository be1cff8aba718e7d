#pragma once
// Matched points of two images for the estimator's tests: pairs of a known homography with
// outliers, and the estimator's sequence of random samples drawn independently of it.

#include <AdaptedRansac.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace RansacScenes {

struct CScene
{
	LObj::CArray<Image::CDescribedPoint> First;
	LObj::CArray<Image::CDescribedPoint> Second;
	LObj::CArray<Image::CIndexPair> Pairs;
	std::vector<bool> IsInlier;
};

// The first image is 1000 × 700; the second about 1100 × 800.
inline Image::CProjectiveMatrix PageHomography()
{
	Image::CProjectiveMatrix h;
	const double values[9] = {0.9, 0.05, 40, -0.04, 0.95, 25, 1e-4, -5e-5, 1};
	std::copy(values, values + 9, h.GetPtr());
	return h;
}

inline CFPoint Project(const Image::CProjectiveMatrix& h, const CFPoint& p)
{
	const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
	return CFPoint((h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w,
	               (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w);
}

inline void AddPair(CScene& scene, const CFPoint& first, const CFPoint& second, bool inlier)
{
	scene.First.Append().Point = first;
	scene.Second.Append().Point = second;
	scene.Pairs.Add({scene.First.Size() - 1, scene.Second.Size() - 1});
	scene.IsInlier.push_back(inlier);
}

// Pairs of the page homography with up to `noise` px on the second points; a share of them, drawn
// with the seed, has its second point anywhere.
inline CScene HomographyScene(int pairCount, double outlierShare, double noise, unsigned seed)
{
	CScene scene;
	std::mt19937 random(seed);
	std::uniform_real_distribution<double> x(0, 1000);
	std::uniform_real_distribution<double> y(0, 700);
	std::uniform_real_distribution<double> jitter(-noise, noise);
	std::uniform_real_distribution<double> share(0, 1);
	const Image::CProjectiveMatrix h = PageHomography();
	for (int i = 0; i < pairCount; i++) {
		const CFPoint p(x(random), y(random));
		if (share(random) < outlierShare) {
			AddPair(scene, p, CFPoint(x(random) * 1.1, y(random) * 1.1), false);
		} else {
			const CFPoint q = Project(h, p);
			AddPair(scene, p, CFPoint(q.x + jitter(random), q.y + jitter(random)), true);
		}
	}
	return scene;
}

// The four pair indices of each sample, as the estimator draws them: xorshift from the state 35,
// index (n · low 31 bits) >> 31, a repeated index drawn again.
inline std::vector<std::array<int, 4>> DrawnSamples(int pairCount, int iterations)
{
	std::vector<std::array<int, 4>> samples;
	uint64_t s = 35;
	for (int i = 0; i < iterations; i++) {
		std::array<int, 4> sample{};
		int drawn = 0;
		while (drawn < 4) {
			s ^= s << 13;
			s ^= s >> 7;
			s ^= s << 17;
			const int index = static_cast<int>((static_cast<uint64_t>(pairCount) * (s & 0x7FFFFFFF)) >> 31);
			if (std::find(sample.begin(), sample.begin() + drawn, index) == sample.begin() + drawn) {
				sample[drawn++] = index;
			}
		}
		samples.push_back(sample);
	}
	return samples;
}

} // namespace RansacScenes
