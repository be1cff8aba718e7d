#pragma once
// The MSER builder: the tree of a gray image pruned to a flat list of non-nested regions, one per
// stable branch, preferring compact regions that are neither too elongated nor too large.

#include <MSERTreeBuilder.h>

#include <LObj/Array.h>

namespace Image {

class CMSERTreePruner
{
public:
	explicit CMSERTreePruner(const LObj::CSize& imageSize);

	// Fills the result with childless copies of the selected nodes (sharing their regions).
	void PruneMserTree(const CMserRegion* root, LObj::CPointerArray<const CMserRegion>& result);

	int GetMaxSide() const { return maxSide; }
	int GetMaxArea() const { return maxArea; }
	// The stability with the shape, size and area penalties.
	double calculateAdjustedVariance(const CMserRegion* node) const;
	// Minor over major axis of the region's pixel distribution; 1 for a single pixel.
	static double calculateAspectRatio(const IRegion* region);

private:
	std::unique_ptr<CMserRegion> reducedTree;
	int maxSide;
	int maxArea;

	void buildReducedTree(const CMserRegion* root);
	std::unique_ptr<CMserRegion> reduceNodesRecursively(const CMserRegion* node) const;
	static double accumulateNodesRecursively(const CMserRegion* node, LObj::CArray<const CMserRegion*>& list);
};

class CMSERBuilder
{
public:
	// Replaces the content of regions with the selected MSERs of the gray image.
	void BuildMSERs(const IImage* image, const CMSERBuilderParams& params,
	                LObj::CArray<LObj::CPtr<const IRegion>>& regions) const;
};

} // namespace Image
