// The training images a build leaves out: those whose matching with the reference found no inliers
// and, with the raster check on, those whose pixels under the reference's matched points do not
// correlate with the reference's pixels once mapped through the pair's similarity.

#include "LogoPatternBuilder.h"

#include "LogoImageTools.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <cmath>

namespace Image {

namespace {

// The square kept around every matched reference point: [x − 7, x + 8).
constexpr int ReferenceSquareRadius = 7;

} // namespace

// Works in two passes: match counts first, then pixels for the images still kept. Each image other
// than the reference must already have a pair with it, even a failed one. The result is kept in
// skippedImages as training image ids.
void CLogoPatternBuilder::makeListOfSkippedImages()
{
	skippedImages.clear();
	LOBJ_CHECK(!preparedImages.empty());
	if (preparedImages.size() == 1) {
		return;
	}
	int bestCount = 0;
	int bestImage = -1;
	for (const auto& [id, image] : preparedImages) {
		if (id == referenceImageId) {
			continue;
		}
		bool forward = true;
		const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, id, forward);
		LOBJ_CHECK(pair != nullptr);
		const int count = pair->Matches.Size();
		if (count == 0) {
			// The insertion must succeed, so two images without matches may not share a training
			// image id.
			LOBJ_CHECK(skippedImages.insert(image.TrainingImageId).second);
		}
		// The strict comparison keeps the first image in map order when counts are equal.
		if (count > bestCount) {
			bestCount = count;
			bestImage = id;
		}
	}
	LOBJ_CHECK(skippedImages.size() < preparedImages.size());

	// A threshold of zero or less turns the pixel check off. Two images must remain, so that there
	// is one to compare with the reference.
	const bool rasterCheck =
	    params.RasterCorrelationThreshold > 0 && preparedImages.size() - skippedImages.size() >= 2;
	if (!rasterCheck) {
		return;
	}
	// Only images without matches were skipped so far, so one that remains beside the reference
	// has set bestImage.
	LOBJ_CHECK(bestImage != -1);
	// The best matched image supplies one region for all, so every image is judged on the same
	// reference pixels.
	const LObj::CPtr<IRegion> region = buildReferenceRegion(bestImage);
	// Decided for all images before any is skipped.
	LObj::CArray<int> failed;
	for (const auto& [id, image] : preparedImages) {
		if (id != referenceImageId && skippedImages.count(image.TrainingImageId) == 0 &&
		    !doesRasterRegionMatchWithReference(region.Ptr(), id)) {
			failed.Add(image.TrainingImageId);
		}
	}
	for (const int id : failed) {
		skippedImages.insert(id);
	}
}

// 15 × 15 squares around the reference's points matched with the image, within the reference.
LObj::CPtr<IRegion> CLogoPatternBuilder::buildReferenceRegion(int imageId) const
{
	LOBJ_CHECK(imageId != -1);
	bool forward = true;
	const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, imageId, forward);
	LOBJ_CHECK(pair != nullptr && !pair->Matches.IsEmpty());
	const LObj::CArray<CDescribedPoint>& referencePoints = pointsOf(referenceImageId);
	const LObj::CPtr<IRegion> region = CreateRegion();
	for (const CIndexPair& match : pair->Matches) {
		const CFPoint& point = referencePoints[forward ? match.first : match.second].Point;
		// A point at x = 20.4 rounds to 20 and covers the columns 13 to 27; the right and bottom
		// sides are exclusive, hence the + 1.
		const int x = static_cast<int>(std::lround(point.x));
		const int y = static_cast<int>(std::lround(point.y));
		region->AddRect(LObj::CRect(x - ReferenceSquareRadius, y - ReferenceSquareRadius,
		                            x + ReferenceSquareRadius + 1, y + ReferenceSquareRadius + 1));
	}
	const IImageInfo* info = getPreparedImage(referenceImageId).PreparedImage->GetImageInfo();
	// Squares near an edge can reach outside the image. doesRasterRegionMatchWithReference reads
	// the reference at the region's positions without a bounds test and relies on this crop.
	region->CropToRect(LObj::CRect(0, 0, info->GetWidth(), info->GetHeight()));
	return region;
}

// Walks the region's pixels in the reference, maps each into the image and collects the pairs of
// gray values for one correlation. A false result makes makeListOfSkippedImages leave the image
// out.
bool CLogoPatternBuilder::doesRasterRegionMatchWithReference(const IRegion* region, int imageId) const
{
	if (region->GetArea() == 0) {
		return false;
	}
	const IImage& reference = *getPreparedImage(referenceImageId).PreparedImage;
	const IImage& image = *getPreparedImage(imageId).PreparedImage;
	bool forward = true;
	const CDataForPairOfMatchedImages* pair = findPair(referenceImageId, imageId, forward);
	LOBJ_CHECK(pair != nullptr);
	const CPlanarTransformationCoordinatesConverter converter(pair->Transformation);
	const LObj::CRect bounds = region->GetBoundingRect();
	if (bounds.top >= bounds.bottom) {
		return false;
	}
	const IGrayImageReader& referenceReader = GrayReaderOf(reference);
	const IGrayImageReader& imageReader = GrayReaderOf(image);
	const int width = image.GetImageInfo()->GetWidth();
	const int height = image.GetImageInfo()->GetHeight();
	CGrayCorrelation correlation;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		const uint8_t* referenceLine = referenceReader.GetLine(y);
		// The runs of a line end with a sentinel, and the End of a run is exclusive.
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				const CFPoint mapped = forward ? converter.ConvertCoordinatesForward(CFPoint(x, y))
				                               : converter.ConvertCoordinatesBackward(CFPoint(x, y));
				const long u = std::lround(mapped.x);
				const long v = std::lround(mapped.y);
				// A pixel mapped outside the image is left out on both sides, so the correlation
				// covers only the overlap.
				if (u < 0 || u >= width || v < 0 || v >= height) {
					continue;
				}
				const int line = static_cast<int>(v);
				correlation.Add(referenceLine[x], imageReader.GetLine(line)[u]);
				imageReader.ReleaseLine(line);
			}
		}
		referenceReader.ReleaseLine(y);
	}
	// Nothing of the region falls into the image, so there is no evidence of a match.
	if (correlation.Count() == 0) {
		return false;
	}
	// Correlation divides by the spread of both sides and has no value when one is constant. Such
	// an image passes only if both sides are flat.
	if (correlation.IsFlat()) {
		return correlation.BothFlat();
	}
	// A correlation equal to the threshold still fails.
	return correlation.Correlation() > params.RasterCorrelationThreshold;
}

} // namespace Image
