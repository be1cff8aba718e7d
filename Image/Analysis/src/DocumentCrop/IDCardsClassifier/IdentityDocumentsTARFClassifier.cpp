/*
 * Keeps feature triplets of sample card images by kind and uses them to tell which candidate kind
 * an image shows and where the card lies on it. AddEtalon brings a sample to a common pixel count,
 * then stores its triplets and its quadrangle in that scale. MatchImage fills a temporary index
 * with the candidates' samples, scales the query the same way and passes the matches to
 * VerifiedResult. A sample id is also the position in both arrays and a key of the maps, so these
 * four containers and nextImageId have to change together.
 */
#include "IdentityDocumentsTARFClassifier.h"

#include <ImageRetrievalIndexBasedOnTarfs.h>
#include <ImageServicesFacades.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Image {

namespace {

const wchar_t* const InMemoryIndexPath = L"hash tables";

// Written in ascending order of key and value, so that equal contents give equal bytes.
void writeMap(LObj::CArchive& archive, const LObj::CMap<int, int>& map)
{
	std::vector<std::pair<int, int>> entries(map.begin(), map.end());
	std::sort(entries.begin(), entries.end());
	archive.WriteCount(static_cast<int>(entries.size()));
	for (const auto& [key, value] : entries) {
		archive << int32_t{key} << int32_t{value};
	}
}

void readMap(LObj::CArchive& archive, LObj::CMap<int, int>& map)
{
	// An entry takes 8 bytes, two int32 values in the order writeMap puts them.
	const int count = archive.ReadCount(2 * sizeof(int32_t));
	for (int i = 0; i < count; i++) {
		int32_t key = 0;
		int32_t value = 0;
		archive >> key >> value;
		// Added rather than assigned, because kindToSamples repeats its key: a kind with three
		// samples has three entries.
		map.Add(key, value);
	}
}

constexpr double MaxStretchedWidth = 32766;
constexpr double MaxStretchedHeight = 100000;

// The longest side of an image brought to the target pixel count: one pixel high.
constexpr double MaxAdjustedSide =
    CIdentityDocumentsTARFClassifier::TargetPixelCount * CIdentityDocumentsTARFClassifier::SizeTolerance;

bool isInAdjustedImage(double x, double y)
{
	// NaN fails these comparisons, so coordinates need no separate finiteness test, unlike the
	// size, angle and score in isSoundPoint.
	return x >= -1 && x <= MaxAdjustedSide && y >= -1 && y <= MaxAdjustedSide;
}

bool isSoundPoint(const CDescribedPoint& point)
{
	return isInAdjustedImage(point.Point.x, point.Point.y) && std::isfinite(point.Size) &&
	       std::isfinite(point.Angle) && std::isfinite(point.Score) && point.Descriptor != nullptr;
}

// Points in some adjusted image, a positive scale and quadrangles near one: what a sample made of an
// image holds.
bool isSoundSample(const LObj::CArray<CTARFFeature>& features, const CCardQuadrangle& quadrangle)
{
	for (const CTARFFeature& feature : features) {
		if (!isSoundPoint(feature.Blob) || !isSoundPoint(feature.Corner1) || !isSoundPoint(feature.Corner2) ||
		    !std::isfinite(feature.BlobScale) || feature.BlobScale <= 0) {
			return false;
		}
	}
	for (int corner = 0; corner < 4; corner++) {
		// The bound is the same on both sides of zero, because a card's corner may lie outside the
		// image, even at negative coordinates.
		if (std::abs(quadrangle[corner].x) > MaxAdjustedSide ||
		    std::abs(quadrangle[corner].y) > MaxAdjustedSide) {
			return false;
		}
	}
	return true;
}

} // namespace

CIdentityDocumentsTARFClassifier::CIdentityDocumentsTARFClassifier()
    : detectorParams(FacadesDetail::CreateByName<ITARFDetectorParams>(L"Image.Analysis.TARFDetectorParams")),
      extractor(FacadesDetail::CreateByName<ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor"))
{
	// The same parameters serve every AddEtalon call; MatchImage hands its image to the index and
	// does not use this extractor.
	detectorParams->SetFeaturePointCount(FeaturePointCount);
}

void CIdentityDocumentsTARFClassifier::Serialize(LObj::CArchive& archive)
{
	// Both directions go through the same sequence: version, triplet lists, kind to sample, sample
	// to kind, quadrangles, next id. A change to one branch needs the same change in the other.
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << sampleFeatures;
		writeMap(archive, kindToSamples);
		writeMap(archive, sampleToKind);
		archive.WriteCount(quadrangles.Size());
		for (const CCardQuadrangle& quadrangle : quadrangles) {
			for (int corner = 0; corner < 4; corner++) {
				archive << quadrangle[corner];
			}
		}
		archive << int32_t{nextImageId};
		return;
	}
	// Everything is read into locals and moved into the members after the last check, so a throw
	// on the way cannot leave a mixture of old and new samples.
	LObj::CArray<LObj::CArray<CTARFFeature>> features;
	archive >> features;
	LObj::CMap<int, int> kinds;
	readMap(archive, kinds);
	LObj::CMap<int, int> samples;
	readMap(archive, samples);
	LObj::CArray<CCardQuadrangle> corners;
	corners.SetSize(archive.ReadCount(4 * sizeof(LObj::CPoint)));
	for (CCardQuadrangle& quadrangle : corners) {
		for (int corner = 0; corner < 4; corner++) {
			archive >> quadrangle[corner];
		}
	}
	int32_t next = 0;
	archive >> next;
	// This has to precede the loop below, which indexes features and corners by every id below
	// next and relies on both having exactly that length.
	if (!isConsistent(features.Size(), kinds, samples, corners.Size(), next)) {
		archive.ThrowBadArchive();
	}
	for (int sample = 0; sample < next; sample++) {
		if (!isSoundSample(features[sample], corners[sample])) {
			archive.ThrowBadArchive();
		}
	}
	sampleFeatures = std::move(features);
	kindToSamples = std::move(kinds);
	sampleToKind = std::move(samples);
	quadrangles = std::move(corners);
	nextImageId = next;
}

bool CIdentityDocumentsTARFClassifier::isConsistent(int featureLists,
                                                    const LObj::CMap<int, int>& kindToSamples,
                                                    const LObj::CMap<int, int>& sampleToKind,
                                                    int quadrangleCount, int next)
{
	// The sizes are compared first: the loops below prove completeness only because each map has
	// exactly next entries.
	if (next < 0 || featureLists != next || quadrangleCount != next || sampleToKind.Size() != next ||
	    kindToSamples.Size() != next) {
		return false;
	}
	// As many entries as ids: each id once in each map, the maps agreeing.
	std::vector<bool> seen(static_cast<size_t>(next));
	for (const auto& [imageId, clusterId] : sampleToKind) {
		// The range test stands before the lookup in seen, which has next elements. With next = 3,
		// the ids 0, 1, 1 fail at the second 1, so three accepted entries must be 0, 1 and 2.
		if (imageId < 0 || imageId >= next || seen[static_cast<size_t>(imageId)]) {
			return false;
		}
		seen[static_cast<size_t>(imageId)] = true;
	}
	std::fill(seen.begin(), seen.end(), false);
	for (const auto& [clusterId, imageId] : kindToSamples) {
		// Get runs last, on an id within range, which the first loop has shown to be a key of
		// sampleToKind.
		if (imageId < 0 || imageId >= next || seen[static_cast<size_t>(imageId)] ||
		    sampleToKind.Get(imageId) != clusterId) {
			return false;
		}
		seen[static_cast<size_t>(imageId)] = true;
	}
	return true;
}

int CIdentityDocumentsTARFClassifier::AddEtalon(const LObj::CArray<CEtalon>& etalons, int clusterId)
{
	LOBJ_CHECK(!etalons.IsEmpty());
	// Checked first, so that a broken list stores none of its samples.
	for (const CEtalon& etalon : etalons) {
		// Only a marked etalon needs an image; an unmarked one is skipped below and may have none.
		LOBJ_CHECK(!etalon.IsForVerification || etalon.Image != nullptr);
	}
	for (const CEtalon& etalon : etalons) {
		if (!etalon.IsForVerification) {
			continue;
		}
		// A new converter for each sample, since it records the scaling of that one image.
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
		const LObj::CPtr<const IImage> adjusted = adjustImageSize(etalon.Image.Ptr(), converter.Ptr());
		extractor->SetImage(adjusted.Ptr());
		LObj::CArray<CTARFFeature> features;
		extractor->DetectFeaturePoints(detectorParams.Ptr(), features);
		CCardQuadrangle quadrangle = etalon.Quadrangle;
		for (int corner = 0; corner < 4; corner++) {
			// Moves the corner from the etalon's image to the adjusted one, where the triplets are
			// measured. For a 1980 x 1320 image, halved to 990 x 660, a corner at (1000, 600) goes
			// to about (500, 300).
			converter->ConvertPoint(quadrangle[corner], false);
		}
		// Stored only after detection and conversion are done, so a throw from either adds no part
		// of this sample. Both arrays grow by one here, which keeps nextImageId equal to their
		// length.
		sampleFeatures.Add(std::move(features));
		quadrangles.Add(quadrangle);
		kindToSamples.Add(clusterId, nextImageId);
		sampleToKind.Add(nextImageId, clusterId);
		nextImageId++;
	}
	// Unmarked etalons count too: three etalons with one marked give 3, while SampleCount grows by
	// 1.
	return etalons.Size();
}

CIdentityDocumentsClassificationResult
CIdentityDocumentsTARFClassifier::MatchImage(const IImage* image, const LObj::CArray<int>& candidates) const
{
	// Tested before the image, so a null image is accepted when there is nothing to compare it
	// with.
	if (nextImageId == 0 || candidates.IsEmpty()) {
		return {};
	}
	LOBJ_CHECK(image != nullptr);
	LObj::CArray<int> indexed;
	for (const int clusterId : candidates) {
		const LObj::CArray<int> samples = samplesOf(clusterId);
		// A candidate without samples is a caller's error, not a missing match; HasSamples tells
		// beforehand.
		LOBJ_CHECK(!samples.IsEmpty());
		indexed.Add(samples);
	}
	const LObj::CPtr<CImageRetrievalIndexBasedOnTarfs> index(new CImageRetrievalIndexBasedOnTarfs());
	index->Initialize(InMemoryIndexPath);
	for (const int imageId : indexed) {
		// The index gets the sample's own id, so the ImageId of a match leads straight to its
		// quadrangle and kind.
		index->AddDescriptors(imageId, LObj::CUnicodeString(), sampleFeatures[imageId]);
	}
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<const IImage> adjusted = adjustImageSize(image, converter.Ptr());
	LObj::CArray<CMatchedImage> matches;
	CPlanarTransformationParams transformation;
	index->FindMatchedImages(adjusted.Ptr(), matches, transformation);
	return VerifiedResult(matches, transformation, quadrangles, sampleToKind, *converter);
}

CIdentityDocumentsClassificationResult CIdentityDocumentsTARFClassifier::VerifiedResult(
    const LObj::CArray<CMatchedImage>& matches, const CPlanarTransformationParams& transformation,
    const LObj::CArray<CCardQuadrangle>& quadrangles, const LObj::CMap<int, int>& sampleToKind,
    const ICompoundCoordinatesConverter& queryConverter)
{
	CIdentityDocumentsClassificationResult result;
	if (matches.IsEmpty()) {
		return result;
	}
	int best = 0;
	for (int i = 1; i < matches.Size(); i++) {
		// Strictly greater, so the earlier of equals stays: scores 5, 9, 9 choose position 1.
		if (matches[i].Score > matches[best].Score) {
			best = i;
		}
	}
	const int imageId = matches[best].ImageId;
	LOBJ_CHECK(sampleToKind.Has(imageId) && imageId < quadrangles.Size());
	result.ClusterId = sampleToKind.Get(imageId);
	result.IsVerified = true;
	const CPlanarTransformationCoordinatesConverter planar(transformation);
	for (int corner = 0; corner < 4; corner++) {
		const LObj::CPoint& stored = quadrangles[imageId][corner];
		// Two steps lead back: the transformation takes the corner from the adjusted sample to the
		// adjusted query, then the converter, run backwards, takes it to the query's original
		// size.
		CFPoint point = planar.ConvertCoordinatesForward(CFPoint(stored.x, stored.y));
		queryConverter.ConvertPoint(point, true);
		result.Quadrangle[corner] =
		    LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
	}
	return result;
}

LObj::CPtr<const IImage>
CIdentityDocumentsTARFClassifier::adjustImageSize(const IImage* image,
                                                  ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	// The width is made a double before multiplying, so a large image cannot overflow int.
	const double area = std::abs(static_cast<double>(info->GetWidth()) * info->GetHeight());
	const double ratio = area / TargetPixelCount;
	double scale = 1;
	// Areas from 544500 to 784080 pixels keep scale 1. The root is taken because the scale applies
	// to both sides: 1980 x 1320 has ratio 4 and gets scale 0.5.
	if (ratio > SizeTolerance) {
		scale = 1 / std::sqrt(ratio);
	} else if (TargetPixelCount / area > SizeTolerance) {
		scale = std::sqrt(TargetPixelCount / area);
	}
	// A thin strip keeps within the sides a stretch can make.
	scale = std::min({scale, MaxStretchedWidth / info->GetWidth(), MaxStretchedHeight / info->GetHeight()});
	if (scale != 1) {
		return StretchImage(image, scale, SM_Default, converter);
	}
	// Callers convert points without knowing whether the image was stretched, so an unchanged
	// image adds an identity step.
	if (converter != nullptr) {
		const LObj::CPtr<ICoordinatesConverter> identity = CreateConvertersCreator()->CreateIdentityConverter(
		    LObj::CSize(info->GetWidth(), info->GetHeight()));
		converter->Append(identity.Ptr());
	}
	return LObj::CPtr<const IImage>(image);
}

LObj::CArray<int> CIdentityDocumentsTARFClassifier::samplesOf(int clusterId) const
{
	LObj::CArray<int> samples;
	kindToSamples.GetAll(clusterId, samples);
	// Sorting makes the order in which samples enter the index independent of the map's own order.
	// An unknown kind gives an empty list.
	std::sort(samples.begin(), samples.end());
	return samples;
}

} // namespace Image
