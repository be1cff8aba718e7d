#pragma once
// Turns the feature points that a logo pattern build gathers from all its training images (already
// in the reference image's coordinates) into the points of one pattern. Points tied to a point of
// the reference image come as its correspondences, the others loose. Points within 3 pixels of each
// other that agree in size, orientation and descriptor are grouped; overlapping groups are resolved
// through the maximal cliques of their similarity graph, larger cliques first; every final group
// becomes one centre point with a majority-vote (binary) or mean (float) descriptor.
//
// One accumulator serves one build: add points, Finalize once, then ask for the pattern.

#include <Image/FeaturePoint.h>
#include <Image/Logos.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

class CLogoPatternPointsAccumulator
{
public:
	// The largest distance in pixels between similar points.
	static constexpr int MaxInClusterDistance = 3;

	struct CCluster
	{
		LObj::CArray<CDescribedPoint> Points;
		// Without members: {0, 0}, no size, no angle, no descriptor.
		CDescribedPoint Center;

		CCluster() = default;
		// The point is the only member and the centre.
		explicit CCluster(const CDescribedPoint& point);
	};

	// An entry of the 2-d tree: a cluster centre rounded half away from zero.
	struct CPointVsClusterIndex
	{
		int x = 0;
		int y = 0;
		int ClusterIndex = 0;
	};

	explicit CLogoPatternPointsAccumulator(TLogoPatternType type) : patternType(type) {}

	// Adds the point to the group of the reference point of that index; the reference point opens
	// the group the first time its index is met. Both descriptors must be of the pattern type's kind.
	void AddCorrespondence(const CDescribedPoint& referencePoint, int referencePointIndex,
	                       const CDescribedPoint& point);
	void AddPoint(const CDescribedPoint& point);
	// Once: merges the groups, gives loose points to the groups they fit and groups the rest (only
	// groups of three or more loose points are kept).
	void Finalize();
	// A new pattern of the final centres, null when there are none; after Finalize only.
	LObj::CPtr<ILogoPattern> CreatePattern(const LObj::CUnicodeString& logoId) const;

private:
	using CClusters = LObj::CArray<CCluster>;

	TLogoPatternType patternType;
	CClusters clusters;
	LObj::CMap<int, int> referencePointClusters;
	LObj::CArray<CDescribedPoint> nonClusterizedPoints;
	bool isFinalized = false;
	CClusters mergedClusters;

	void checkDescriptorKind(const CDescribedPoint& point) const;
	void calculateClusterCenter(CCluster& cluster) const;
	void mergeSimilarClusters();
	void mergeSimilarClusters(const CClusters& input, int minPoints, CClusters& output) const;
	void addNonClusterizedPointsToExistingClusters();
	void clusterizeNonClusterizedPoints();
	bool areFeaturePointsSimilar(const CDescribedPoint& first, const CDescribedPoint& second) const;
	LObj::CPtr<const IPointDescriptor>
	calculateAverageBinaryDescriptor(const LObj::CArray<CDescribedPoint>& points) const;
	LObj::CPtr<const IPointDescriptor>
	calculateAverageNonBinaryDescriptor(const LObj::CArray<CDescribedPoint>& points) const;
	void accumulateBitsFromDescriptor(const IPointDescriptor* descriptor, LObj::CArray<int>& counters) const;
	LObj::CPtr<const IPointDescriptor> getBitsFromAccumulator(const LObj::CArray<int>& counters,
	                                                          int threshold) const;
};

} // namespace Image
