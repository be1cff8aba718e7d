/*
 * Builds a document pattern from one etalon image and several additional images of the document.
 * The etalon's points are thinned of near-duplicates, then matched against each additional image,
 * and those that no fitted transformation confirms are removed. This happens twice, first with the
 * light RANSAC parameters and a repeatability threshold, then with the finder's parameters on the
 * survivors. Counters and kept flags run parallel to the etalon description, so both must be made
 * anew whenever it shrinks. The result stays in the object until GetOfficialDocumentPattern wraps
 * it in a pattern.
 */
#include "OfficialDocumentPatternBuilder.h"

#include <ImageServicesFacades.h>
#include <KDTree.h>
#include <OfficialDocumentPattern.h>
#include <PointWithIndex.h>

#include <Image/FeaturePointsMatcher.h>
#include <LObj/Registry.h>

#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(COfficialDocumentPatternBuilder, L"Image.OfficialDocumentPatternBuilderClass");

namespace {

constexpr int EtalonPointCount = 60000;
// Half the side of the square searched for duplicates, and their largest squared descriptor distance.
constexpr int DuplicateRadius = 3;
constexpr float DuplicateDistance = 0.25f;
constexpr int MinPairCount = 8;

int roundHalfAway(double value)
{
	// The cast truncates towards zero, so shifting by a half away from zero rounds symmetrically:
	// 2.5 becomes 3 and -2.5 becomes -3.
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

} // namespace

bool COfficialDocumentPatternBuilder::BuildOfficialDocumentPattern(
    const IImage* etalon, const LObj::CArray<LObj::CPtr<const IImage>>& images,
    const COfficialDocumentPatternBuilderParams& newParams)
{
	additionalImages.DeleteAll();
	additionalDescriptions.DeleteAll();
	LOBJ_CHECK(etalon != nullptr && !images.IsEmpty());
	LOBJ_CHECK(newParams.EtalonType == ODPT_Sift);
	// Stored before any image is touched, because reducedCopy and the description steps read their
	// sizes and counts from this member.
	params = newParams;

	createEtalon(etalon);
	prepareAdditionalImages(images);
	preprocessAdditionalImages();

	LObj::CArray<int> counters;
	counters.Add(0, etalonDescription.Size());
	CKeptIndices kept;
	// Points start as rejected: RansacFilter only ever sets flags, and RepeatabilityFilter only
	// clears them.
	kept.Add(false, etalonDescription.Size());
	ransacFilter(getLightRansacParams(), counters, kept);
	RepeatabilityFilter(counters, params.Repeatability, kept);
	recountDescribedPoints(kept);

	// The recount has moved the surviving points to new indices, so the old counts and flags no
	// longer fit. This second pass has no repeatability threshold: being an inlier in a single
	// image is enough to stay.
	counters.DeleteAll();
	counters.Add(0, etalonDescription.Size());
	kept.DeleteAll();
	kept.Add(false, etalonDescription.Size());
	ransacFilter(CAdaptedRansacParams::FinderSet(), counters, kept);
	recountDescribedPoints(kept);
	return !etalonDescription.IsEmpty();
}

// Needs an etalon image from an earlier build. After a build that returned false the pattern has a
// size but no points.
LObj::CPtr<IOfficialDocumentPattern> COfficialDocumentPatternBuilder::GetOfficialDocumentPattern() const
{
	LOBJ_CHECK(etalonImage != nullptr);
	// The size of the reduced etalon, not of the caller's image, because the point coordinates
	// refer to the reduced one.
	const LObj::CSize size = COfficialDocumentTools::GetImageSize(etalonImage.Ptr());
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern(
	    new COfficialDocumentPatternImpl(params.EtalonType, size.cx, size.cy));
	pattern->SetDocumentDescription(etalonDescription);
	return LObj::CPtr<IOfficialDocumentPattern>(pattern.Ptr());
}

// The etalon and the additional images all pass through here, so the same size limit and the same
// way of reducing apply to both sides of the matching.
LObj::CPtr<const IImage> COfficialDocumentPatternBuilder::reducedCopy(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImage> copy = CreateImageServices()->CreateImage(image, 4);
	return COfficialDocumentTools::ResizeImage(copy.Ptr(), params.ImageSize, !params.ResizeByHalving);
}

void COfficialDocumentPatternBuilder::createEtalon(const IImage* etalon)
{
	etalonImage = reducedCopy(etalon);
	COfficialDocumentTools::GetImageDescription(etalonImage.Ptr(), EtalonPointCount, params.EtalonType,
	                                            etalonDescription);
	clusterizeEtalonDescribedPoints();
}

void COfficialDocumentPatternBuilder::clusterizeEtalonDescribedPoints()
{
	recountDescribedPoints(ClusterizeDescribedPoints(etalonDescription));
}

void COfficialDocumentPatternBuilder::prepareAdditionalImages(
    const LObj::CArray<LObj::CPtr<const IImage>>& images)
{
	for (const LObj::CPtr<const IImage>& image : images) {
		additionalImages.Add(reducedCopy(image.Ptr()));
	}
}

// Appends one description per image, even an empty one, so that descriptions and images share
// their indices. ransacFilter relies on this when it pairs descriptions with sizes.
void COfficialDocumentPatternBuilder::preprocessAdditionalImages()
{
	for (const LObj::CPtr<const IImage>& image : additionalImages) {
		COfficialDocumentTools::GetImageDescription(image.Ptr(), params.FeaturePointCount, params.EtalonType,
		                                            additionalDescriptions.Append());
	}
}

void COfficialDocumentPatternBuilder::ransacFilter(const CAdaptedRansacParams& ransacParams,
                                                   LObj::CArray<int>& counters, CKeptIndices& kept) const
{
	LObj::CArray<LObj::CSize> sizes;
	for (const LObj::CPtr<const IImage>& image : additionalImages) {
		sizes.Add(COfficialDocumentTools::GetImageSize(image.Ptr()));
	}
	RansacFilter(etalonDescription, COfficialDocumentTools::GetImageSize(etalonImage.Ptr()),
	             additionalDescriptions, sizes, ransacParams, params.MatcherType,
	             COfficialDocumentTools::GetDistanceAccordingToType(params.EtalonType), counters, kept);
}

// Adds its votes to counters and flags that the caller has prepared, one entry per etalon point;
// it does not reset them. Of each RANSAC result only the inliers are used, and the transformation
// is dropped.
void COfficialDocumentPatternBuilder::RansacFilter(
    const LObj::CArray<CDescribedPoint>& etalon, const LObj::CSize& etalonSize,
    const LObj::CArray<LObj::CArray<CDescribedPoint>>& descriptions, const LObj::CArray<LObj::CSize>& sizes,
    const CAdaptedRansacParams& ransacParams, int matcherType, double threshold, LObj::CArray<int>& counters,
    CKeptIndices& kept)
{
	LOBJ_CHECK(descriptions.Size() == sizes.Size());
	LOBJ_CHECK(counters.Size() == etalon.Size() && kept.Size() == etalon.Size());
	const LObj::CPtr<IFeaturePointsMatcher> matcher =
	    FacadesDetail::CreateByName<IFeaturePointsMatcher>(L"Image.Analysis.FeaturePointsMatcher");
	for (int image = 0; image < descriptions.Size(); image++) {
		// The matcher needs points on both sides.
		if (etalon.IsEmpty() || descriptions[image].IsEmpty()) {
			continue;
		}
		LObj::CArray<CIndexPair> pairs;
		matcher->MatchFeatures(etalon, descriptions[image],
		                       static_cast<IFeaturePointsMatcher::TMatcherType>(matcherType), threshold,
		                       pairs);
		if (pairs.Size() < MinPairCount) {
			// An image with too few pairs casts no votes, and it does not stop the others from
			// being used.
			continue;
		}
		CAdaptedRansac ransac(ransacParams);
		ransac.Apply(etalon, descriptions[image], pairs, etalonSize, sizes[image]);
		CProjectiveMatrix transformation;
		LObj::CArray<CIndexPair> inliers;
		ransac.GetResult(transformation, inliers);
		for (const CIndexPair& inlier : inliers) {
			counters[inlier.first]++;
			kept[inlier.first] = true;
		}
	}
}

// With counts 6, 4, 1 and 0 the positive ones sum to 11, and 11 / 3 gives a mean of 3. A
// repeatability of 0.7 makes 2.1, truncated to 2, so the point with count 1 is dropped. A mean of
// 1 gives a limit of 0, which drops nothing.
void COfficialDocumentPatternBuilder::RepeatabilityFilter(const LObj::CArray<int>& counters,
                                                          double repeatability, CKeptIndices& kept)
{
	LOBJ_CHECK(counters.Size() == kept.Size());
	unsigned sum = 0;
	unsigned positive = 0;
	for (const int count : counters) {
		if (count > 0) {
			sum += static_cast<unsigned>(count);
			positive++;
		}
	}
	// Without positive counts the division below would be by zero. The negated range test also
	// turns the filter off for NaN.
	if (positive == 0 || !(repeatability > 0 && repeatability < 1)) {
		return;
	}
	const unsigned mean = sum / positive;
	const int limit = static_cast<int>(mean * repeatability);
	for (int i = 0; i < counters.Size(); i++) {
		if (kept[i] && counters[i] < limit) {
			kept[i] = false;
		}
	}
}

// Keeps the order of the remaining points but closes the gaps, so indices taken before the call
// are no longer valid.
void COfficialDocumentPatternBuilder::recountDescribedPoints(const CKeptIndices& kept)
{
	LOBJ_CHECK(kept.Size() == etalonDescription.Size());
	LObj::CArray<CDescribedPoint> points;
	for (int i = 0; i < kept.Size(); i++) {
		if (kept[i]) {
			points.Add(etalonDescription[i]);
		}
	}
	points.MoveTo(etalonDescription);
}

// Visits the points in order and, among the neighbours not yet kept, looks for the one with the
// nearest descriptor. That neighbour, which may be the point itself, is kept if it is near enough.
// The flags set so far influence later points, so the result depends on the input order.
COfficialDocumentPatternBuilder::CKeptIndices
COfficialDocumentPatternBuilder::ClusterizeDescribedPoints(const LObj::CArray<CDescribedPoint>& points)
{
	C2DTree<CPointWithIndex> tree;
	LObj::CArray<LObj::CPoint> positions;
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CPoint position(roundHalfAway(points[i].Point.x), roundHalfAway(points[i].Point.y));
		positions.Add(position);
		tree.AddPoint({position.x, position.y, i});
	}
	CKeptIndices kept;
	kept.Add(false, points.Size());
	LObj::CArray<CPointWithIndex> found;
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CPoint& centre = positions[i];
		tree.FindPointsInRect(LObj::CRect(centre.x - DuplicateRadius, centre.y - DuplicateRadius,
		                                  centre.x + DuplicateRadius, centre.y + DuplicateRadius),
		                      found);
		const IPointDescriptor* descriptor = points[i].Descriptor.Ptr();
		int best = -1;
		float bestDistance = 0;
		bool duplicate = false;
		for (const CPointWithIndex& neighbour : found) {
			// A squared distance: the limit of 0.25 corresponds to a Euclidean distance of 0.5,
			// and a pair exactly at the limit does not count as duplicate.
			const float distance = L2DistanceSquared(points[neighbour.index].Descriptor.Ptr(), descriptor);
			if (kept[neighbour.index]) {
				if (distance < DuplicateDistance) {
					// Leaving the loop here keeps the best candidate met so far, and that
					// candidate is tested before this flag. The order in which the tree lists the
					// neighbours therefore affects which points are kept.
					duplicate = true;
					break;
				}
			} else if (best < 0 || distance < bestDistance) {
				best = neighbour.index;
				bestDistance = distance;
			}
		}
		if (best >= 0 && bestDistance < DuplicateDistance) {
			kept[best] = true;
		} else if (!kept[i] && !duplicate) {
			// Reached when no candidate was near enough: the point then stands for itself, unless
			// a kept neighbour already covers it.
			kept[i] = true;
		}
	}
	return kept;
}

} // namespace Image
