/*
 * Turns a source image into TARF features. The image is made gray, padded if asked and smoothed
 * into a blob image and a corner image that share one coordinate system; blobs come from the
 * extractor that the type selects, corners from BRISK, and the grouping functions join them into
 * candidates whose points are then described. The inner extractors keep the image given to them at
 * detection, and the descriptor step relies on that, so detection has to come first in each call.
 * Sizes are in the units of the extractor that found the point, and the two scale factors bring
 * them to a common scale.
 */
#include "TARFFeaturesExtractor.h"
#include "BRISKFeaturesExtractor.h"

#include <ImageServicesFacades.h>

#include <Image/ImageServices.h>
#include <Image/ImageTransformationServices.h>
#include <Image/RleStroke.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Image {

LOBJ_REGISTER_CLASS(CTARFFeaturesExtractor, L"Image.Analysis.TARFFeaturesExtractor");

namespace {

constexpr int Margin = 100;
constexpr int PaddedResolution = 300;
constexpr double BlobSmoothing = 1.2;
constexpr double CornerSmoothing = 0.8;
constexpr int BorderWidth = 5;
constexpr int CornerThreshold = 5;
constexpr double OctaveReferenceSize = 3.2;

// Each table runs from the strictest threshold to the loosest, one entry for each attempt of
// detectInAttempts; a change in the number of attempts needs the same change in all four tables.
constexpr double SiftContrastThresholds[] = {0.04, 0.025, 0.01};
constexpr double AkazeThresholds[] = {0.001, 0.0005, 0.0002};
constexpr double SurfExtractorThresholds[] = {0.004, 0.003, 0.002};
constexpr double SurfDetectorThresholds[] = {4e-05, 3e-05, 2e-05};

// A point's scale is its Size times its extractor's normalization factor, so a ratio of two
// factors rewrites Size for another extractor while the scale stays the same.
void scaleSizes(LObj::CArray<CFeaturePoint>& points, double factor)
{
	for (CFeaturePoint& point : points) {
		point.Size *= factor;
	}
}

// The image padded by the margin on each side, the margin filled from the nearest source pixels.
LObj::CPtr<IImage> addMargins(const IImage* gray, int width, int height)
{
	const auto services = CreateDefaultParams<IImageServices>(L"Image.ImageServices");
	const auto transformations =
	    CreateDefaultParams<IImageTransformationServices>(L"Image.ImageTransformationServices");
	const int paddedWidth = width + 2 * Margin;
	const int paddedHeight = height + 2 * Margin;
	const LObj::CPtr<IImage> padded = services->CreateImage(
	    services->CreateGrayImage(paddedWidth, paddedHeight, PaddedResolution, 0).Ptr(), 4);
	// The mask tells FillMargins which pixels come from the source; it has the padded image's
	// size, so both use the same coordinates.
	const LObj::CPtr<IImage> mask =
	    services->CreateImage(services->CreateBWImage(paddedWidth, paddedHeight, PaddedResolution).Ptr(), 4);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(gray->GetReader());
	auto* writer = dynamic_cast<IGrayImageWriter*>(padded->GetWriter());
	auto* maskWriter = dynamic_cast<IRLEImageWriter*>(mask->GetWriter());
	LOBJ_CHECK(reader != nullptr && writer != nullptr && maskWriter != nullptr);
	for (int y = 0; y < height; y++) {
		std::memcpy(writer->GetLineBuffer(y + Margin) + Margin, reader->GetLine(y), width);
		reader->ReleaseLine(y);
		writer->CommitLine(y + Margin);
		// One stroke covers the source part of the line and the sentinel closes it, hence a buffer
		// for two and an end two past the start. A source 50 pixels wide gives the stroke 100 to
		// 150, the right end exclusive.
		CRleStroke* strokes = maskWriter->GetLineBuffer(y + Margin, 2);
		strokes[0] = {static_cast<int16_t>(Margin), static_cast<int16_t>(width + Margin)};
		strokes[1] = SENTINEL_STROKE;
		maskWriter->SetLineEnd(y + Margin, strokes + 2);
		maskWriter->CommitLine(y + Margin);
	}
	return transformations->FillMargins(padded.Ptr(), mask.Ptr(), true, true, true);
}

} // namespace

// Padding comes before smoothing, so that the filter meets filled pixels at the source's edge and
// both results have the same size. Without additional blur Corners is the gray image itself, not a
// copy. Source is given in the coordinates of the returned images: a 200 × 80 source lies at 100,
// 100, 300, 180 with margins and at 0, 0, 200, 80 without.
CTarfPreparedImages PrepareTarfImages(const IImage* source, bool addMarginsToImage, bool additionalBlur)
{
	LOBJ_CHECK(source != nullptr);
	const IImageInfo* info = source->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	LObj::CPtr<IImage> gray = ConvertToGrayImage(source, nullptr);
	CTarfPreparedImages prepared;
	prepared.Source = LObj::CRect(0, 0, width, height);
	if (addMarginsToImage) {
		gray = addMargins(gray.Ptr(), width, height);
		prepared.Source = LObj::CRect(Margin, Margin, width + Margin, height + Margin);
	}
	prepared.Corners = additionalBlur ? SmoothByGauss(gray.Ptr(), CornerSmoothing, nullptr) : gray;
	prepared.Blobs = SmoothByGauss(gray.Ptr(), BlobSmoothing, nullptr);
	return prepared;
}

void FilterPointsOutsideSourceImageRect(LObj::CArray<CFeaturePoint>& points, const LObj::CRect& source)
{
	// The right and bottom ends are exclusive. With a source from 100 to 300 the rounded x must be
	// 105 to 294: 104.5 rounds to 105 and stays, 294.5 rounds to 295 and goes. In a rectangle too
	// narrow for both borders std::max makes the range empty, so no point passes.
	const int left = source.left + BorderWidth;
	const int top = source.top + BorderWidth;
	const int right = std::max(left, source.right - BorderWidth);
	const int bottom = std::max(top, source.bottom - BorderWidth);
	LObj::CArray<CFeaturePoint> kept;
	for (const CFeaturePoint& point : points) {
		const long x = std::lround(point.Point.x);
		const long y = std::lround(point.Point.y);
		if (x >= left && x < right && y >= top && y < bottom) {
			kept.Add(point);
		}
	}
	points = std::move(kept);
}

// For 1000 wanted blobs the limit is 800. The caller stops above the limit, so exactly 800 points
// still lead to another attempt.
int TarfRetryLimit(int blobPointCount)
{
	return static_cast<int>(std::lround(0.8 * blobPointCount));
}

// These three are created at once because they serve the kinds without SURF; the SURF objects wait
// until a type asks for them.
CTARFFeaturesExtractor::CTARFFeaturesExtractor()
    : brisk(CreateDefaultParams<IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor")),
      sift(CreateDefaultParams<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor")),
      akaze(CreateDefaultParams<IFeaturesExtractor>(L"Image.Analysis.AKAZEFeaturesExtractor"))
{
}

// SetImage must have been called, as the preparation refuses a null source. The features are
// emptied before any work, so an early return leaves an empty result and not that of an earlier
// call.
void CTARFFeaturesExtractor::DetectFeaturePoints(const ITARFDetectorParams* callParams,
                                                 LObj::CArray<CTARFFeature>& features)
{
	LOBJ_CHECK(callParams != nullptr);
	// type() reads the parameters through this field, so it has to be set before the first use of
	// type().
	params = callParams;
	features.DeleteAll();
	LOBJ_CHECK(type() >= 0 && type() <= 6);
	CTarfPreparedImages prepared =
	    PrepareTarfImages(source.Ptr(), params->IsAddMarginsEnabled(), params->IsAdditionalBlurEnabled());
	blobImage = prepared.Blobs;
	cornerImage = prepared.Corners;
	sourceRect = prepared.Source;
	const IImageInfo* blobInfo = blobImage->GetImageInfo();
	const IImageInfo* cornerInfo = cornerImage->GetImageInfo();
	// Blobs and corners are matched by position in one grid, which makes sense only if both images
	// have the same size.
	LOBJ_CHECK(blobInfo->GetWidth() == cornerInfo->GetWidth() &&
	           blobInfo->GetHeight() == cornerInfo->GetHeight());
	const LObj::CSize working(blobInfo->GetWidth(), blobInfo->GetHeight());
	createSurfObjects();
	// A side of 10 pixels leaves nothing between two borders of 5, while a side of 11 leaves one
	// column or row.
	if (sourceRect.right - sourceRect.left <= 2 * BorderWidth ||
	    sourceRect.bottom - sourceRect.top <= 2 * BorderWidth) {
		// No point can lie far enough inside the source.
		return;
	}

	LObj::CArray<CFeaturePoint> blobs;
	// Both extraction steps also set the scale factors that the grouping copies below. BRISK is
	// left on the corner image, where it later describes the corners.
	extractBlobs(blobs);
	LObj::CArray<CFeaturePoint> corners;
	extractBrisks(corners);

	CTarfGrouping grouping;
	grouping.Type = type();
	grouping.BlobScaleFactor = blobScaleFactor;
	grouping.CornerScaleFactor = cornerScaleFactor;
	grouping.TopCornerCount = params->GetNumberOfTopCornerPoints();
	grouping.PairBudget = params->GetFeaturePointCount();
	LObj::CArray<CTarfCandidate> candidates;
	// Candidates are built in working coordinates, margins included; the shift back to the source
	// waits until the features are assembled.
	CreateCandidateGroups(blobs, corners, working, grouping, candidates);
	calcDescriptorsForCandidates(candidates, features);
	adjustConsistuentDescriptorsCoordinates(features);
}

// The null checks keep an object from one call to the next. TDDT_SurfDetector needs both: the
// detector finds the blobs, the extractor describes them and sets the scale unit.
void CTARFFeaturesExtractor::createSurfObjects()
{
	const TTarfDetectorsAndDescriptorsTypes t = type();
	if ((t == TDDT_Surf || t == TDDT_SurfDetector || t == TDDT_SurfWithBrisk) && surfExtractor == nullptr) {
		surfExtractor = CreateDefaultParams<IFeaturesExtractor>(L"Image.Experimental.SURFFeaturesExtractor");
	}
	if (t == TDDT_SurfDetector && surfDetector == nullptr) {
		surfDetector = CreateDefaultParams<IFeaturesExtractor>(L"Image.Experimental.SURFFeaturesDetector");
	}
}

// Repeats detection with a looser threshold until more points than the limit are left after
// filtering. Points near the border are not counted, so they cannot end the search too early.
// After the third attempt the points stand, however few they are.
template <class Attempt>
void CTARFFeaturesExtractor::detectInAttempts(LObj::CArray<CFeaturePoint>& points, Attempt&& attempt)
{
	const int retryLimit = TarfRetryLimit(params->GetNumberOfBlobPoints());
	for (int k = 0; k < 3; k++) {
		attempt(k, points);
		FilterPointsOutsideSourceImageRect(points, sourceRect);
		// Here BRISK describes the blobs, so those it cannot describe must go before the count is
		// tested. The sizes are put into BRISK's units for that filter and back afterwards, since
		// grouping reads them with the SURF factor.
		if (type() == TDDT_SurfWithBrisk) {
			auto* corners = dynamic_cast<CBRISKFeaturesExtractor*>(brisk.Ptr());
			LOBJ_CHECK(corners != nullptr);
			adjustBlobKeypointsScale(points);
			LObj::CArray<CFeaturePoint> describable;
			corners->FilterPointsWithoutDescriptors(points, describable);
			points = std::move(describable);
			restoreBlobKeypointsScale(points);
		}
		if (points.Size() > retryLimit) {
			break;
		}
	}
}

void CTARFFeaturesExtractor::extractBlobs(LObj::CArray<CFeaturePoint>& points)
{
	// The two SIFT kinds find blobs in the same way and differ in how the corners are described;
	// the two AKAZE kinds differ in the descriptor type.
	switch (type()) {
	case TDDT_Sift:
	case TDDT_SiftCorners:
		extractSifts(points);
		break;
	case TDDT_AkazeBinary:
	case TDDT_AkazeFloat:
		extractAkazePoints(points);
		break;
	case TDDT_Surf:
		extractSurfs(points, false);
		break;
	case TDDT_SurfDetector:
		extractSurfsLibmv(points);
		break;
	case TDDT_SurfWithBrisk:
		extractSurfs(points, true);
		break;
	}
}

void CTARFFeaturesExtractor::extractSifts(LObj::CArray<CFeaturePoint>& points)
{
	sift->SetImage(blobImage.Ptr(), nullptr);
	const auto siftParams = CreateDefaultParams<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	siftParams->SetFeaturePointCount(params->GetNumberOfBlobPoints());
	// The same parameter object serves all attempts, with just the contrast threshold changed. The
	// image is set once, before them.
	detectInAttempts(points, [&](int k, LObj::CArray<CFeaturePoint>& found) {
		siftParams->SetContrastThreshold(SiftContrastThresholds[k]);
		sift->DetectFeaturePoints(siftParams.Ptr(), found);
	});
	blobScaleFactor = sift->GetScaleNormalizationFactor();
}

void CTARFFeaturesExtractor::extractAkazePoints(LObj::CArray<CFeaturePoint>& points)
{
	const TAKAZEDescriptorType descriptorType = type() == TDDT_AkazeBinary ? ADT_Binary : ADT_Float;
	detectInAttempts(points, [&](int k, LObj::CArray<CFeaturePoint>& found) {
		// AKAZE gets its parameters together with the image, and the detection call passes null. A
		// new threshold therefore needs SetImage again in each attempt, and the last one is the
		// state in which the blobs are later described.
		const auto akazeParams =
		    CreateDefaultParams<IAKAZEDetectorParams>(L"Image.Analysis.AKAZEDetectorParams");
		akazeParams->SetDescriptorType(descriptorType);
		akazeParams->SetDetectorThreshold(AkazeThresholds[k]);
		akaze->SetImage(blobImage.Ptr(), akazeParams.Ptr());
		akaze->DetectFeaturePoints(nullptr, found);
	});
	const int wanted = params->GetNumberOfBlobPoints();
	// No count was given to AKAZE, so the cut is made here. It follows the attempts, which means
	// that the retry limit is tested on the full filtered number: with 1000 wanted, 3000 found
	// points end the search and are then cut to the 1000 with the highest scores.
	if (points.Size() > wanted) {
		std::sort(points.begin(), points.end(),
		          [](const CFeaturePoint& a, const CFeaturePoint& b) { return a.Score > b.Score; });
		points.SetSize(wanted);
	}
	blobScaleFactor = akaze->GetScaleNormalizationFactor();
}

void CTARFFeaturesExtractor::extractSurfs(LObj::CArray<CFeaturePoint>& points, bool withBrisks)
{
	const auto surfParams =
	    CreateDefaultParams<ISURFDetectorParams>(L"Image.Experimental.SURFDetectorParams");
	surfParams->SetFeaturePointCount(params->GetNumberOfBlobPoints());
	if (withBrisks) {
		// The filter keeps the blobs that BRISK can describe on this call's corner image.
		brisk->SetImage(cornerImage.Ptr(), nullptr);
	}
	surfExtractor->SetImage(blobImage.Ptr(), nullptr);
	detectInAttempts(points, [&](int k, LObj::CArray<CFeaturePoint>& found) {
		surfParams->SetDetectionThreshold(SurfExtractorThresholds[k]);
		surfExtractor->DetectFeaturePoints(surfParams.Ptr(), found);
	});
	blobScaleFactor = surfExtractor->GetScaleNormalizationFactor();
}

void CTARFFeaturesExtractor::extractSurfsLibmv(LObj::CArray<CFeaturePoint>& points)
{
	const auto surfParams =
	    CreateDefaultParams<ISURFDetectorParams>(L"Image.Experimental.SURFDetectorParams");
	surfParams->SetFeaturePointCount(params->GetNumberOfBlobPoints());
	surfDetector->SetImage(blobImage.Ptr(), nullptr);
	// The extractor detects nothing here, but it computes the blob descriptors later and needs
	// this call's image for that.
	surfExtractor->SetImage(blobImage.Ptr(), nullptr);
	detectInAttempts(points, [&](int k, LObj::CArray<CFeaturePoint>& found) {
		surfParams->SetDetectionThreshold(SurfDetectorThresholds[k]);
		surfDetector->DetectFeaturePoints(surfParams.Ptr(), found);
	});
	// The detector's sizes become extractor sizes, so that blobScaleFactor and the descriptor call
	// can treat them as the extractor's own. With factors 2 and 4 a size of 10 becomes 5, and the
	// scale is 20 both before and after.
	scaleSizes(points,
	           surfDetector->GetScaleNormalizationFactor() / surfExtractor->GetScaleNormalizationFactor());
	blobScaleFactor = surfExtractor->GetScaleNormalizationFactor();
}

void CTARFFeaturesExtractor::extractBrisks(LObj::CArray<CFeaturePoint>& points)
{
	brisk->SetImage(cornerImage.Ptr(), nullptr);
	const auto briskParams = CreateDefaultParams<IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");
	briskParams->SetFeaturePointCount(-1);
	briskParams->SetFeaturePointCountUpperBoundary(-1);
	briskParams->SetEnableUniformPointsDetection(false);
	briskParams->SetThreshold(CornerThreshold);
	brisk->DetectFeaturePoints(briskParams.Ptr(), points);
	// Of the detected corners only those near the border are dropped here; the choice among the
	// rest is made for each blob during grouping.
	FilterPointsOutsideSourceImageRect(points, sourceRect);
	cornerScaleFactor = brisk->GetScaleNormalizationFactor();
}

// Turns SURF sizes into BRISK sizes with the same scale, for the kind whose blobs BRISK describes;
// for other types it does nothing. Every call is paired with restoreBlobKeypointsScale, or the
// sizes would no longer fit blobScaleFactor.
void CTARFFeaturesExtractor::adjustBlobKeypointsScale(LObj::CArray<CFeaturePoint>& points) const
{
	if (type() == TDDT_SurfWithBrisk) {
		scaleSizes(points,
		           surfExtractor->GetScaleNormalizationFactor() / brisk->GetScaleNormalizationFactor());
	}
}

void CTARFFeaturesExtractor::restoreBlobKeypointsScale(LObj::CArray<CFeaturePoint>& points) const
{
	if (type() == TDDT_SurfWithBrisk) {
		scaleSizes(points,
		           brisk->GetScaleNormalizationFactor() / surfExtractor->GetScaleNormalizationFactor());
	}
}

void CTARFFeaturesExtractor::adjustCornerKeypointsScale(LObj::CArray<CFeaturePoint>& points) const
{
	if (type() != TDDT_SiftCorners) {
		return;
	}
	scaleSizes(points, brisk->GetScaleNormalizationFactor() / sift->GetScaleNormalizationFactor());
	for (CFeaturePoint& point : points) {
		// The octave has to follow the converted size: 3.2 gives 0, 10 gives log2(3.125), about
		// 1.64, and so 1, and 12.8 gives 2. Smaller sizes, zero and negative ones fall to octave
		// 0.
		const double octave = point.Size > 0 ? std::log2(point.Size / OctaveReferenceSize) : 0;
		point.Octave = octave > 0 ? static_cast<int>(std::floor(octave)) : 0;
	}
}

// Only the sizes return to BRISK's units; the octave computed for SIFT stays in the points.
void CTARFFeaturesExtractor::restoreCornerKeypointsScale(LObj::CArray<CFeaturePoint>& points) const
{
	if (type() == TDDT_SiftCorners) {
		scaleSizes(points, sift->GetScaleNormalizationFactor() / brisk->GetScaleNormalizationFactor());
	}
}

// Describes each distinct point once, though it may belong to many candidates, and then joins the
// results to the candidates. The join finds points by position and size, so each conversion of
// sizes must be undone before it; keys rounded to thousandths absorb the tiny error of multiplying
// by a ratio and its inverse.
void CTARFFeaturesExtractor::calcDescriptorsForCandidates(const LObj::CArray<CTarfCandidate>& candidates,
                                                          LObj::CArray<CTARFFeature>& features)
{
	CDescribedPoints blobs;
	CDescribedPoints corners;
	CollectDistinctPoints(candidates, blobs.Points, corners.Points);

	switch (type()) {
	case TDDT_Sift:
	case TDDT_SiftCorners:
		sift->ComputeDescriptors(nullptr, blobs.Points, blobs.Descriptors);
		break;
	case TDDT_AkazeBinary:
	case TDDT_AkazeFloat:
		akaze->ComputeDescriptors(nullptr, blobs.Points, blobs.Descriptors);
		break;
	case TDDT_Surf:
	case TDDT_SurfDetector:
		surfExtractor->ComputeDescriptors(nullptr, blobs.Points, blobs.Descriptors);
		break;
	case TDDT_SurfWithBrisk:
		adjustBlobKeypointsScale(blobs.Points);
		brisk->ComputeDescriptors(nullptr, blobs.Points, blobs.Descriptors);
		restoreBlobKeypointsScale(blobs.Points);
		break;
	}
	// Points and descriptors are paired by index from here on, so their counts must agree after
	// the extractor has worked on the points.
	LOBJ_CHECK(blobs.Points.Size() == blobs.Descriptors.Size());

	brisk->ComputeDescriptors(nullptr, corners.Points, corners.Descriptors);
	if (type() == TDDT_SiftCorners) {
		// BRISK's orientation stays, its descriptors go: the records carry SIFT's.
		adjustCornerKeypointsScale(corners.Points);
		sift->ComputeDescriptors(nullptr, corners.Points, corners.Descriptors);
		restoreCornerKeypointsScale(corners.Points);
	}
	LOBJ_CHECK(corners.Points.Size() == corners.Descriptors.Size());
	AssembleTarfFeatures(candidates, blobs, corners, blobScaleFactor, features);
}

// Moves the points from the padded image to the source image: with margins of 100 a point at 150,
// 120 goes to 50, 20. This comes last because the lookups before it compare working coordinates.
void CTARFFeaturesExtractor::adjustConsistuentDescriptorsCoordinates(
    LObj::CArray<CTARFFeature>& features) const
{
	if (sourceRect.left == 0 && sourceRect.top == 0) {
		return;
	}
	for (CTARFFeature& feature : features) {
		for (CDescribedPoint* point : {&feature.Blob, &feature.Corner1, &feature.Corner2}) {
			point->Point.x -= sourceRect.left;
			point->Point.y -= sourceRect.top;
		}
	}
}

} // namespace Image
