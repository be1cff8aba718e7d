#pragma once
// The pairs of images that a retrieval index reports: its duplicate search, or its match against
// itself for an index without one. Each unordered pair comes once, as first reported, self-pairs
// dropped; where the index verified a pair, its similarity comes with it.

#include <Image/ImageRetrievalIndex.h>
#include <Image/VerifiedImagesPairs.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Analyse {

struct CMatchedPair
{
	int A = 0;
	int B = 0;
	double Score = 0;
	int MatchedPoints = 0;
	bool HasTransformation = false;
	// Maps B's points onto A's.
	Image::CPlanarTransformationParams Transformation;
};

// The least score and matched points of a pair that counts as a match.
struct CPairCut
{
	double MinScore = 0;
	int MinPoints = 0;

	bool Passes(double score, int matchedPoints) const
	{
		return score >= MinScore && matchedPoints >= MinPoints;
	}
};

// The default cut of each index ("tarf", "gist" or "geomhash"), chosen on the training split of the
// duplicate-finding benchmark (bench/tools/vocabularies, as large as its held-out collection) for the
// largest recall at a precision on the split of at least 0.95 (TARF) or 0.99 (GIST and the geometric
// hash, whose 0.95 on the split gave less on the benchmark's validation collection). Their answers
// hold pairs that unrelated images give: the GIST index answers every image within its distance (the
// matched points are the rank), the geometric hash pairs pages of like layouts on many points.
inline CPairCut DefaultPairCut(const std::string& index)
{
	if (index == "tarf") {
		return {8.19504, 3};
	}
	if (index == "gist") {
		return {0.998231, 1};
	}
	return {0.171875, 5};
}

inline std::vector<CMatchedPair> DistinctMatchedPairs(const Image::IImageRetrievalIndex& index,
                                                      bool findsDuplicates)
{
	const LObj::CPtr<Image::IMatchedImagesPairs> found =
	    findsDuplicates ? index.FindDuplicates(nullptr) : index.FindMatchedImages(&index, nullptr);
	const auto* verified = dynamic_cast<const Image::IVerifiedImagesPairs*>(found.Ptr());
	std::vector<CMatchedPair> pairs;
	std::set<std::pair<int, int>> seen;
	for (Image::CMatchedImages pair = found->GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = found->GetNextMatchedImagesPair()) {
		const int a = pair.ImageIdInQuery;
		const int b = pair.ImageIdInIndex;
		if (a == b || !seen.insert(std::minmax(a, b)).second) {
			continue;
		}
		CMatchedPair kept;
		kept.A = a;
		kept.B = b;
		kept.Score = pair.Score;
		kept.MatchedPoints = pair.MatchedPointsCount;
		if (verified != nullptr) {
			kept.HasTransformation = true;
			verified->GetGeometricTransformation(kept.Transformation);
		}
		pairs.push_back(kept);
	}
	return pairs;
}

} // namespace Analyse
