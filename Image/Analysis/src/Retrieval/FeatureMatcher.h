#pragma once
// The feature points matcher ("Image.Analysis.FeaturePointsMatcher"). Its packed descriptor buffers
// are kept from call to call, so that repeated matching does not reallocate them.

#include <Image/FeaturePointsMatcher.h>
#include <Image/PointDescriptor.h>
#include <LObj/Map.h>
#include <OpenCVManager.h>

namespace Image {

class CFeatureMatcher : public IFeaturePointsMatcher
{
public:
	// Both arrays non-empty, every descriptor present, of one kind and of one length (internal errors);
	// kind 1 needs what the visual-words cascade accepts.
	void MatchFeatures(const LObj::CArray<CDescribedPoint>& first,
	                   const LObj::CArray<CDescribedPoint>& second, TMatcherType kind, double threshold,
	                   LObj::CArray<CIndexPair>& result) override;

	struct CIndexPairHash
	{
		static size_t HashKey(const CIndexPair& pair)
		{
			return static_cast<size_t>(pair.first ^ pair.second);
		}
		static bool IsEqual(const CIndexPair& a, const CIndexPair& b) { return a == b; }
	};
	using CPairSet = LObj::CHashTable<CIndexPair, CIndexPairHash>;

private:
	CDescriptorBytes firstBytes;
	CDescriptorBytes secondBytes;
	CDescriptorFloats firstFloats;
	CDescriptorFloats secondFloats;

	static void checkPoints(const LObj::CArray<CDescribedPoint>& first,
	                        const LObj::CArray<CDescribedPoint>& second, bool isBinary);
	using CBinarySearcher = COpenCvObjectHolder<cvHelper::IBinaryFeaturesMatcher>;
	using CFloatSearcher = COpenCvObjectHolder<cvHelper::IFeaturesMatcher>;

	static void matchBinaryPoints(const LObj::CArray<CDescribedPoint>& points,
	                              const CBinarySearcher& searcher, double threshold, CPairSet& pairs);
	static void matchNonBinaryPoints(const LObj::CArray<CDescribedPoint>& points,
	                                 const CFloatSearcher& searcher, double threshold, CPairSet& pairs);
	static void matchFeaturePointsWithLSH(const LObj::CArray<CDescribedPoint>& points,
	                                      const LObj::CArray<CDescribedPoint>& otherPoints, double threshold,
	                                      CPairSet& pairs);
	static void combineMatchedPointsByAND(const CPairSet& pairsAB, const CPairSet& pairsBA,
	                                      LObj::CArray<CIndexPair>& result);
};

} // namespace Image
