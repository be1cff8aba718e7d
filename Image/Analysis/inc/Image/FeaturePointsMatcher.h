#pragma once
// Mutual nearest-neighbour pairs of the described points of two images ("Image.Analysis.
// FeaturePointsMatcher"), without geometric verification.

#include <Image/FeaturePoint.h>
#include <Image/IndexPair.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class IFeaturePointsMatcher : public virtual LObj::IObject
{
public:
	enum TMatcherType
	{
		// The helper library's searchers: hierarchical-clustering trees (binary), k-d trees (float).
		MT_NearestNeighbours = 0,
		// The other array's descriptors as visual words of an LSH cascade (512-bit or 128-value).
		MT_VisualWordsLSH = 1,
	};

	// Appends (i, j) when point j of `second` is an accepted neighbour of point i of `first` and
	// the reverse. Kind 0: binary, among the 10 nearest with a Hamming distance ≤ threshold; float,
	// the nearest of at least two, d1 < threshold and d1 < 0.8·d2. Kind 1: among the 2 nearest words
	// within the threshold.
	virtual void MatchFeatures(const LObj::CArray<CDescribedPoint>& first,
	                           const LObj::CArray<CDescribedPoint>& second, TMatcherType kind,
	                           double threshold, LObj::CArray<CIndexPair>& result) = 0;
	~IFeaturePointsMatcher() override = default;
};

} // namespace Image
