#pragma once
// The official-document pattern builder ("Image.OfficialDocumentPatternBuilderClass"): the etalon
// image described by many SIFT points, near-duplicates merged, and only the points kept that the
// additional images confirm as inliers of their projective transformations, first under a light
// RANSAC and then under the finder's.

#include <AdaptedRansac.h>

#include <Image/OfficialDocuments.h>
#include <LObj/Array.h>

namespace Image {

class COfficialDocumentPatternBuilder : public IOfficialDocumentPatternBuilder
{
public:
	bool BuildOfficialDocumentPattern(const IImage* etalon,
	                                  const LObj::CArray<LObj::CPtr<const IImage>>& additionalImages,
	                                  const COfficialDocumentPatternBuilderParams& params) override;
	LObj::CPtr<IOfficialDocumentPattern> GetOfficialDocumentPattern() const override;

	// Kept etalon indices are flags over the description, so that they enumerate in ascending order.
	using CKeptIndices = LObj::CArray<bool>;

	// Near-duplicates of described points: within 3 px (rounded positions, the 2-D point tree's
	// order) and a squared descriptor distance below 0.25, the point kept first stands for both.
	static CKeptIndices ClusterizeDescribedPoints(const LObj::CArray<CDescribedPoint>& points);
	// Only for a repeatability strictly between 0 and 1: the indices whose confirmation count is below
	// the integer mean of the positive counts times the repeatability (truncated) are dropped.
	static void RepeatabilityFilter(const LObj::CArray<int>& counters, double repeatability,
	                                CKeptIndices& kept);
	// Every inlier of each image's RANSAC (images with at least 8 matched pairs) counts once for its
	// etalon point, which is kept.
	static void RansacFilter(const LObj::CArray<CDescribedPoint>& etalon, const LObj::CSize& etalonSize,
	                         const LObj::CArray<LObj::CArray<CDescribedPoint>>& descriptions,
	                         const LObj::CArray<LObj::CSize>& sizes, const CAdaptedRansacParams& ransacParams,
	                         int matcherType, double threshold, LObj::CArray<int>& counters,
	                         CKeptIndices& kept);

private:
	COfficialDocumentPatternBuilderParams params;
	LObj::CArray<LObj::CPtr<const IImage>> additionalImages;
	LObj::CPtr<const IImage> etalonImage;
	LObj::CArray<CDescribedPoint> etalonDescription;
	LObj::CArray<LObj::CArray<CDescribedPoint>> additionalDescriptions;

	void createEtalon(const IImage* etalon);
	void clusterizeEtalonDescribedPoints();
	void prepareAdditionalImages(const LObj::CArray<LObj::CPtr<const IImage>>& images);
	void preprocessAdditionalImages();
	void ransacFilter(const CAdaptedRansacParams& ransacParams, LObj::CArray<int>& counters,
	                  CKeptIndices& kept) const;
	void recountDescribedPoints(const CKeptIndices& kept);
	LObj::CPtr<const IImage> reducedCopy(const IImage* image) const;
	static CAdaptedRansacParams getLightRansacParams() { return CAdaptedRansacParams::LightSet(); }
};

} // namespace Image
