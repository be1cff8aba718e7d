#pragma once
// How TARF blobs and corners become triplets: the corners around each blob on a grid of 20-pixel
// cells, the best-fitting of them by a weighted score, a budget of corner pairs over all blobs, the
// triplets with a fixed order of their two corners, and, once the distinct points are described,
// the records. Positions are those of the prepared images.

#include <Image/FeaturesExtractor.h>
#include <LObj/Array.h>
#include <LObj/Values.h>

#include <cstdint>
#include <functional>

namespace Image {

// Per type: largest corner scale, smallest distance (× the corner's scale), search radius, Gaussian
// width and preferred distance (× the blob's scale).
struct CTarfTypeConstants
{
	double LargestCornerScale;
	double SmallestDistance;
	double SearchRadius;
	double GaussianWidth;
	double PreferredDistance;
};
const CTarfTypeConstants& GetTarfTypeConstants(TTarfDetectorsAndDescriptorsTypes type);

struct CTarfGrouping
{
	TTarfDetectorsAndDescriptorsTypes Type = TDDT_Sift;
	double BlobScaleFactor = 1;
	double CornerScaleFactor = 1;
	int TopCornerCount = 7;
	int PairBudget = 2500;

	double BlobScale(const CFeaturePoint& blob) const { return BlobScaleFactor * 0.5 * blob.Size; }
	double CornerScale(const CFeaturePoint& corner) const { return CornerScaleFactor * 0.5 * corner.Size; }
};

// A blob and its selected corners, Score holding each corner's weighted score, highest first.
struct CBlobAndManyCornerPoints
{
	CFeaturePoint Blob;
	LObj::CArray<CFeaturePoint> Corners;
};

struct CTarfCandidate
{
	CFeaturePoint Blob;
	CFeaturePoint Corner1;
	CFeaturePoint Corner2;
};

// The corners of `gathered` that fit the blob best, at most TopCornerCount of them, none of two that
// lie closer than half the smaller corner scale; Score becomes the weighted score.
void FindTopCornerPoints(LObj::CArray<CFeaturePoint>& gathered, const CFeaturePoint& blob,
                         const CTarfGrouping& grouping);

// Cuts the weakest corners over all blobs until the pairs fit the budget; corners whose score does not
// exceed the last one cut go too. Returns that threshold (0 when nothing is cut).
double ApplyPairBudget(LObj::CArray<CBlobAndManyCornerPoints>& blobs, int budget);

// Corner 1 is the nearer of two corners whose distances to the blob differ by 10 pixels or more;
// otherwise the cross product of (corner 1 − blob) and (corner 2 − blob) is not negative.
void FixCornerPointsOrder(CTarfCandidate& candidate);

// Every pair of a blob's corners, but none whose centroid with the blob lies within 2 pixels of one
// that the blob already has.
void CreateTriplets(const LObj::CArray<CBlobAndManyCornerPoints>& blobs,
                    LObj::CArray<CTarfCandidate>& candidates);

// All steps over the working rectangle (0, 0, size).
void CreateCandidateGroups(const LObj::CArray<CFeaturePoint>& blobs,
                           const LObj::CArray<CFeaturePoint>& corners, const LObj::CSize& size,
                           const CTarfGrouping& grouping, LObj::CArray<CTarfCandidate>& candidates);

// Points compared at thousandths of a pixel, with or without their angle.
struct CHashableFeaturePointWithAngle
{
	int32_t X, Y, Angle, Size;
	explicit CHashableFeaturePointWithAngle(const CFeaturePoint& point);
	uint32_t Hash() const;
	bool operator==(const CHashableFeaturePointWithAngle&) const = default;
};

struct CHashableFeaturePointNoAngle
{
	int32_t X, Y, Size;
	explicit CHashableFeaturePointNoAngle(const CFeaturePoint& point);
	uint32_t Hash() const;
	bool operator==(const CHashableFeaturePointNoAngle&) const = default;
};

template <class Key> struct CHashOf
{
	size_t operator()(const Key& key) const { return key.Hash(); }
};

// The blobs and the corners of the candidates, each point once, in order of first use.
void CollectDistinctPoints(const LObj::CArray<CTarfCandidate>& candidates, LObj::CArray<CFeaturePoint>& blobs,
                           LObj::CArray<CFeaturePoint>& corners);

struct CDescribedPoints
{
	LObj::CArray<CFeaturePoint> Points;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> Descriptors;
};

// One record per candidate whose corners were described, and per described orientation of its blob.
void AssembleTarfFeatures(const LObj::CArray<CTarfCandidate>& candidates, const CDescribedPoints& blobs,
                          const CDescribedPoints& corners, double blobScaleFactor,
                          LObj::CArray<CTARFFeature>& features);

} // namespace Image
