#pragma once
// The geometric verification of the identity-card classifier. It keeps the TARF triplets of every
// sample marked for verification with the card's quadrangle on it, filed under the sample's kind. An
// image is verified against the samples of the candidate kinds in a temporary in-memory TARF index:
// the best verified sample gives the kind, and its quadrangle, carried by the similarity the index
// found, the card's outline on the image. Samples and images are first brought to about 653400
// pixels (990 x 660), so that their triplets have comparable scales.

#include <RobustTransformationEstimation.PlanarModel.h>

#include <Image/CoordinatesConverters.h>
#include <Image/FeaturePoint.h>
#include <Image/FeaturesExtractor.h>
#include <Image/IdentityDocumentsClassifier.h>
#include <Image/ImageRetrievalIndex.h>

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/Map.h>

namespace Image {

using CCardQuadrangle = LObj::CVector<LObj::CPoint, 4>;

class CIdentityDocumentsTARFClassifier
{
public:
	static constexpr double TargetPixelCount = 653400;
	// Images within this factor of the target pixel count keep their size.
	static constexpr double SizeTolerance = 1.2;
	static constexpr int FeaturePointCount = 3000;

	CIdentityDocumentsTARFClassifier();

	// Version 0. Reading checks every count and that each sample id below the next id has one
	// triplet list, one quadrangle and one kind in both maps, the maps agreeing, and that the points
	// are finite numbers that an image brought to the target pixel count can hold (else
	// ERR_BAD_ARCHIVE); a failed read leaves the object as it was.
	void Serialize(LObj::CArchive& archive);

	// Keeps the samples marked for verification under the kind; the number of samples given.
	int AddEtalon(const LObj::CArray<CEtalon>& etalons, int clusterId);
	// The best verified sample among those of the candidate kinds, or {-1, zeros, false} (without
	// an index when no sample is kept or no kind is given). Every candidate must have samples.
	CIdentityDocumentsClassificationResult MatchImage(const IImage* image,
	                                                  const LObj::CArray<int>& candidates) const;

	bool HasSamples(int clusterId) const { return kindToSamples.Has(clusterId); }
	int SampleCount() const { return nextImageId; }
	const LObj::CArray<LObj::CArray<CTARFFeature>>& SampleFeatures() const { return sampleFeatures; }
	const LObj::CArray<CCardQuadrangle>& Quadrangles() const { return quadrangles; }
	const LObj::CMap<int, int>& SampleToKind() const { return sampleToKind; }

	// The image scaled to about the target pixel count, or the image itself within the tolerance;
	// the converter (null allowed) always gets one step.
	LObj::CPtr<const IImage> adjustImageSize(const IImage* image,
	                                         ICompoundCoordinatesConverter* converter) const;

	// The result of the first of the highest-scoring matches: its kind, and its sample's quadrangle
	// moved by the transformation and back through the query's converter, rounded half away from
	// zero. Null without a match.
	static CIdentityDocumentsClassificationResult
	VerifiedResult(const LObj::CArray<CMatchedImage>& matches,
	               const CPlanarTransformationParams& transformation,
	               const LObj::CArray<CCardQuadrangle>& quadrangles, const LObj::CMap<int, int>& sampleToKind,
	               const ICompoundCoordinatesConverter& queryConverter);

private:
	LObj::CArray<LObj::CArray<CTARFFeature>> sampleFeatures;
	LObj::CMap<int, int> kindToSamples;
	LObj::CMap<int, int> sampleToKind;
	LObj::CArray<CCardQuadrangle> quadrangles;
	LObj::CPtr<ITARFDetectorParams> detectorParams;
	LObj::CPtr<ITARFFeaturesExtractor> extractor;
	int nextImageId = 0;

	// The sample ids of a kind, ascending.
	LObj::CArray<int> samplesOf(int clusterId) const;
	static bool isConsistent(int featureLists, const LObj::CMap<int, int>& kindToSamples,
	                         const LObj::CMap<int, int>& sampleToKind, int quadrangleCount, int next);
};

} // namespace Image
