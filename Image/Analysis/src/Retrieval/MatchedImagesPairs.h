#pragma once
// Matched image pairs: point matches of each image pair verified by a similarity transformation
// (CMatchedImagesPairs), or a ready list handed out as it is (CSimpleMatchedImagesPairs).

#include <Image/ImageRetrievalIndex.h>
#include <Image/MatchedItemsPairs.h>
#include <Image/VerifiedImagesPairs.h>
#include <RobustTransformationEstimation.PlanarModel.h>

namespace Image {

// Walks the image pairs of a grouped view in its order. Point pairs that count one match twice (both
// points within 2 pixels in x and y of another pair's) are pruned, keeping the heavier; an image pair
// is reported when a similarity with more than 2 inliers maps its index points onto its query points
// (within 3 pixels, 15 hypotheses), with the inliers' mean point weights summed as its score. Image
// pairs that fail are skipped.
class CMatchedImagesPairs : public IVerifiedImagesPairs
{
public:
	explicit CMatchedImagesPairs(IMatchedItemsPairsGroupedByImage* source);

	CMatchedImages GetNextMatchedImagesPair() override;
	// Starts the walk again; the transformation stays.
	void Reset() override;
	long long GetTotalNumberOfDescriptors() const override { return source->GetTotalNumberOfDescriptors(); }
	long long GetNumberOfAlreadyScannedDescriptors() const override
	{
		return source->GetNumberOfAlreadyScannedDescriptors();
	}

	// Of the image pair verified last: the identity before any.
	void GetGeometricTransformation(CPlanarTransformationParams& params) const override
	{
		params = transformation;
	}
	// The inliers of the image pair returned last, while the walk goes on.
	void GetMatchedPointsOnImageInIndex(LObj::CArray<LObj::CPoint>& points) const;
	void GetMatchedPointsOnImageInQuery(LObj::CArray<LObj::CPoint>& points) const;

private:
	LObj::CPtr<IMatchedItemsPairsGroupedByImage> source;
	bool finished = false;
	bool hasTransformation = false;
	LObj::CArray<LObj::CPoint> pointsInQuery;
	LObj::CArray<LObj::CPoint> pointsInIndex;
	CPlanarTransformationParams transformation;

	void pruneDoubleCountedMatches(LObj::CArray<CWeightedMatchedPoints>& points) const;
	bool verifyByGeometry(const LObj::CArray<CWeightedMatchedPoints>& points, int& inliers, double& score);
};

// Image pairs sorted by query image, then index image.
class CSimpleMatchedImagesPairs : public IMatchedImagesPairs
{
public:
	explicit CSimpleMatchedImagesPairs(const LObj::CArray<CMatchedImages>& pairs);

	CMatchedImages GetNextMatchedImagesPair() override;
	void Reset() override { position = 0; }
	long long GetTotalNumberOfDescriptors() const override { return pairs.Size(); }
	long long GetNumberOfAlreadyScannedDescriptors() const override { return position; }

private:
	LObj::CArray<CMatchedImages> pairs;
	int position = 0;
};

} // namespace Image
