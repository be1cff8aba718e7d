#pragma once
// TARF features: triplets of a scale-space blob and two BRISK corners near it that fit its scale,
// with the descriptors of all three points. The inner extractors are the module's, created by name;
// the SURF kinds are the image services' (not registered on this platform).

#include "TarfTriplets.h"

#include <Image/FeaturesExtractor.h>
#include <LObj/Values.h>

namespace Image {

// The gray images on which blobs and corners are found, and where the source lies in them.
struct CTarfPreparedImages
{
	LObj::CPtr<IImage> Blobs;
	LObj::CPtr<IImage> Corners;
	LObj::CRect Source;
};

// With margins the source is padded by 100 pixels on each side, the margin filled from the nearest
// source pixels; the blob image is smoothed by 1.2, the corner image by 0.8 with additional blur.
CTarfPreparedImages PrepareTarfImages(const IImage* source, bool addMargins, bool additionalBlur);

// Keeps the points whose rounded position lies at least 5 pixels inside the rectangle.
void FilterPointsOutsideSourceImageRect(LObj::CArray<CFeaturePoint>& points, const LObj::CRect& source);

// The count at which another blob detection attempt follows: round(0.8 × n).
int TarfRetryLimit(int blobPointCount);

class CTARFFeaturesExtractor : public ITARFFeaturesExtractor
{
public:
	CTARFFeaturesExtractor();

	void SetImage(const IImage* image) override { source = image; }
	void DetectFeaturePoints(const ITARFDetectorParams* params,
	                         LObj::CArray<CTARFFeature>& features) override;

private:
	LObj::CPtr<const IImage> source;
	LObj::CPtr<IImage> blobImage;
	LObj::CPtr<IImage> cornerImage;
	LObj::CRect sourceRect;
	LObj::CPtr<const ITARFDetectorParams> params;
	double cornerScaleFactor = 1;
	double blobScaleFactor = 1;
	LObj::CPtr<IFeaturesExtractor> brisk;
	LObj::CPtr<IFeaturesExtractor> sift;
	LObj::CPtr<IFeaturesExtractor> akaze;
	LObj::CPtr<IFeaturesExtractor> surfExtractor;
	LObj::CPtr<IFeaturesExtractor> surfDetector;

	TTarfDetectorsAndDescriptorsTypes type() const { return params->GetDetectorsAndDescriptorsTypes(); }
	void createSurfObjects();
	// Up to three attempts, each border-filtered; `attempt(k, points)` detects with the k-th threshold.
	template <class Attempt> void detectInAttempts(LObj::CArray<CFeaturePoint>& points, Attempt&& attempt);
	void extractBlobs(LObj::CArray<CFeaturePoint>& points);
	void extractSifts(LObj::CArray<CFeaturePoint>& points);
	void extractAkazePoints(LObj::CArray<CFeaturePoint>& points);
	void extractSurfs(LObj::CArray<CFeaturePoint>& points, bool withBrisks);
	void extractSurfsLibmv(LObj::CArray<CFeaturePoint>& points);
	void extractBrisks(LObj::CArray<CFeaturePoint>& points);
	void adjustBlobKeypointsScale(LObj::CArray<CFeaturePoint>& points) const;
	void restoreBlobKeypointsScale(LObj::CArray<CFeaturePoint>& points) const;
	void adjustCornerKeypointsScale(LObj::CArray<CFeaturePoint>& points) const;
	void restoreCornerKeypointsScale(LObj::CArray<CFeaturePoint>& points) const;
	void calcDescriptorsForCandidates(const LObj::CArray<CTarfCandidate>& candidates,
	                                  LObj::CArray<CTARFFeature>& features);
	void adjustConsistuentDescriptorsCoordinates(LObj::CArray<CTARFFeature>& features) const;
};

} // namespace Image
