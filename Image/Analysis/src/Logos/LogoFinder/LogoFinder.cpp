/*
 * Finds known logos on an image by matching local feature points against those of registered
 * patterns. AddLogoPattern hashes a pattern's points into a searchable index and keeps the points,
 * their bounding rectangle and a raster mask under the pattern id; the first pattern fixes the
 * descriptor type for all later ones. FindLogos needs at least one pattern: it prepares the image,
 * indexes its points the same way, searches the pattern index and analyses the matches pattern by
 * pattern. Although const, it stores its parameters in currentParams, which the analysis reads, so
 * searches on one finder must not overlap.
 */
#include "LogoFinder.h"

#include "LogoFinderPrepareImage.h"
#include "LogoImageTools.h"

#include <BinaryDescriptorsHashKeys.h>
#include <DescriptorsHashKeys.h>
#include <MatchedItemsPairsInMemory.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cmath>
#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CLogoFinder, L"Image.Analysis.LogoFinder");

namespace {

constexpr wchar_t IndexClassName[] = L"Image.Analysis.InvertedLshMatchIndexWithHashTables";
// Half the side of the square the raster mask keeps around every pattern point: [x − 7, x + 8).
constexpr int MaskRadius = 7;
// Packed point ids hold 12-bit coordinates.
constexpr long MaxPackedCoordinate = 4095;

// A coordinate rounded half away from zero, which must fit a packed point id.
int packedCoordinate(double value)
{
	// The check comes before the rounding because lround has no defined result for a NaN or an
	// infinity. After rounding, 4095.4 still fits as 4095, while 4095.5 becomes 4096 and is
	// refused.
	LOBJ_CHECK(std::isfinite(value));
	const long rounded = std::lround(value);
	LOBJ_CHECK(rounded >= 0 && rounded <= MaxPackedCoordinate);
	return static_cast<int>(rounded);
}

LObj::CPtr<IInvertedLshMatchIndex> createIndex(const IDescriptorsHashKeysForLSH& keys)
{
	// The pattern index and the temporary index of a searched image are both made here from the
	// finder's hash keys, so they share the same LSH parameters and can be matched with each
	// other.
	LObj::CPtr<IInvertedLshMatchIndex> index =
	    FacadesDetail::CreateByName<IInvertedLshMatchIndex>(IndexClassName);
	index->Initialize(keys.GetLshParams(), LObj::CUnicodeString());
	return index;
}

} // namespace

void CLogoFinder::AddLogoPattern(int patternId, const ILogoPattern* pattern)
{
	LOBJ_CHECK(pattern != nullptr);
	LOBJ_CHECK(patternId >= 0);
	LOBJ_CHECK(!patterns.Has(patternId));
	const TLogoPatternType type = pattern->GetPatternType();
	// One finder holds one kind of descriptor, since all its patterns share a single index and a
	// single set of hash keys.
	LOBJ_CHECK(!initialized || type == patternType);
	const LObj::CArray<CDescribedPoint>& points = pattern->GetPatternPoints();
	LOBJ_CHECK(!points.IsEmpty());

	// Everything that can be refused comes first.
	const LObj::CPtr<IDescriptorsHashKeysForLSH> keysMaker = initialized ? hashKeys : createHashKeys(type);
	LObj::CArray<CIdentifiedHashKeys> keys;
	generateLshKeys(*keysMaker, patternId, points, keys);
	const LObj::CRect rect = getPatternSurroundingRect(points);
	const LObj::CPtr<const IRegion> mask = buildRasterPatternMask(*pattern);

	if (!initialized) {
		initialize(type);
		LOBJ_CHECK(initialized);
	}
	// From here on the finder changes. The index yields matches only as packed ids, so the points
	// go into the forward index under the same ids, where the analysis can look up their
	// coordinates.
	patternIndex->AddKeys(keys, nullptr);
	addPointsToForwardIndex(points, keys, patternForwardIndex);
	patterns.Set(patternId, LObj::CPtr<const ILogoPattern>(pattern));
	patternRects.Set(patternId, rect);
	rasterMasks.Set(patternId, mask);
}

LObj::CPtr<IDescriptorsHashKeysForLSH> CLogoFinder::createHashKeys(TLogoPatternType type)
{
	switch (type) {
	case LPT_BRISK: {
		const LObj::CPtr<CBinaryDescriptorsHashKeys> keys(new CBinaryDescriptorsHashKeys);
		keys->RandomInitialize(512, 36, 14);
		return LObj::CPtr<IDescriptorsHashKeysForLSH>(keys.Ptr());
	}
	case LPT_SIFT: {
		const LObj::CPtr<CDescriptorsHashKeys> keys(new CDescriptorsHashKeys);
		keys->RandomInitialize(128, 48, 32);
		return LObj::CPtr<IDescriptorsHashKeysForLSH>(keys.Ptr());
	}
	}
	// Both known types return above, so this is reached only by a value outside them.
	LObj::GenerateInternalError(__FILE__, __LINE__, "unknown logo pattern type");
}

void CLogoFinder::initialize(TLogoPatternType type)
{
	// The keys are made before any member changes, so an unknown type leaves the finder as it was.
	LObj::CPtr<IDescriptorsHashKeysForLSH> keys = createHashKeys(type);
	patternType = type;
	CLogoFeatures features = CreateLogoFeatures(type);
	detectorParams = std::move(features.DetectorParams);
	extractor = std::move(features.Extractor);
	hashKeys = std::move(keys);
	// The index takes its parameters from hashKeys, which must therefore be set first.
	patternIndex = createIndex(*hashKeys);
	// The flag is set last: if a step above throws, the finder still counts as uninitialised and
	// the next pattern runs the whole setup again.
	initialized = true;
}

// The points in detection order, each with its descriptor.
LObj::CArray<CDescribedPoint> CLogoFinder::extractFeaturePoints(const IImage* image) const
{
	// The extractor keeps the image between calls, so it has to be set before detection, and the
	// descriptors are then computed for that same image.
	extractor->SetImage(image, nullptr);
	LObj::CArray<CFeaturePoint> points;
	extractor->DetectFeaturePoints(detectorParams.Ptr(), points);
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	extractor->ComputeDescriptors(nullptr, points, descriptors);
	// Points and descriptors are paired by index below, so a differing count would attach
	// descriptors to the wrong points.
	LOBJ_CHECK(points.Size() == descriptors.Size());
	LObj::CArray<CDescribedPoint> described;
	described.SetBufferSize(points.Size());
	for (int i = 0; i < points.Size(); i++) {
		CDescribedPoint point;
		// Only the feature point part is assigned here; the descriptor is added separately.
		static_cast<CFeaturePoint&>(point) = points[i];
		point.Descriptor = descriptors[i];
		described.Add(std::move(point));
	}
	return described;
}

// One entry per point, in order: its packed id (points rounding to one position counted apart), no
// auxiliary data and the keys of its descriptor.
void CLogoFinder::generateLshKeys(const IDescriptorsHashKeysForLSH& keys, int imageId,
                                  const LObj::CArray<CDescribedPoint>& points,
                                  LObj::CArray<CIdentifiedHashKeys>& result) const
{
	result.DeleteAll();
	result.SetBufferSize(points.Size());
	LObj::CMap<long long, int> duplicates;
	for (const CDescribedPoint& point : points) {
		LOBJ_CHECK(point.Descriptor != nullptr);
		const int x = packedCoordinate(point.Point.x);
		const int y = packedCoordinate(point.Point.y);
		// The position is packed into one number as a map key: x = 3 and y = 5 give 3 * 4096 + 5 =
		// 12293. Since y is at most 4095 it cannot spill into the bits of x.
		int& count = duplicates.GetOrCreate(static_cast<long long>(x) << 12 | y);
		CIdentifiedHashKeys item;
		// The count is part of the id and goes up after each point at this position. Without it,
		// two points rounding to the same pixel would share an id and so a single entry in the
		// forward index.
		item.PackedPointId = PackPointId(imageId, x, y, count);
		count++;
		keys.HashKeys(point.Descriptor.Ptr(), item.Keys);
		result.Add(std::move(item));
	}
}

void CLogoFinder::addPointsToForwardIndex(const LObj::CArray<CDescribedPoint>& points,
                                          const LObj::CArray<CIdentifiedHashKeys>& keys, CForwardIndex& index)
{
	// Entry i of the keys must belong to point i, which holds because generateLshKeys adds exactly
	// one entry per point in order.
	LOBJ_CHECK(points.Size() == keys.Size());
	for (int i = 0; i < points.Size(); i++) {
		index.Set(keys[i].PackedPointId, points[i]);
	}
}

// Floor of the least coordinates, ceiling of the greatest.
LObj::CRect CLogoFinder::getPatternSurroundingRect(const LObj::CArray<CDescribedPoint>& points)
{
	LOBJ_CHECK(!points.IsEmpty());
	double left = points[0].Point.x;
	double top = points[0].Point.y;
	double right = left;
	double bottom = top;
	for (const CDescribedPoint& point : points) {
		left = std::min(left, point.Point.x);
		top = std::min(top, point.Point.y);
		right = std::max(right, point.Point.x);
		bottom = std::max(bottom, point.Point.y);
	}
	// Rounding outwards keeps every point inside or on the edge: (10.2, 5.7) and (30.5, 8.1) give
	// the rectangle 10, 5, 31, 9. A single point with whole coordinates gives a rectangle of zero
	// width and height.
	return LObj::CRect(static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
	                   static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom)));
}

// The squares around the pattern's points, within the pattern image.
LObj::CPtr<const IRegion> CLogoFinder::buildRasterPatternMask(const ILogoPattern& pattern)
{
	const LObj::CPtr<const IImage> image = pattern.GetPatternImage();
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IRegion> mask = CreateRegion();
	for (const CDescribedPoint& point : pattern.GetPatternPoints()) {
		const LObj::CPoint centre(roundHalfAway(point.Point.x), roundHalfAway(point.Point.y));
		// The right and bottom edges are exclusive, hence the extra 1, and each square is 15
		// pixels wide. A point at x = 3 covers -4 to 11.
		mask->AddRect(LObj::CRect(centre.x - MaskRadius, centre.y - MaskRadius, centre.x + MaskRadius + 1,
		                          centre.y + MaskRadius + 1));
	}
	// Squares of points near the border reach outside the image and are cut here, so the range
	// from -4 to 11 becomes 0 to 11.
	mask->CropToRect(
	    LObj::CRect(0, 0, image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight()));
	return LObj::CPtr<const IRegion>(mask.Ptr());
}

void CLogoFinder::FindLogos(const IImage* image, const CLogoFinderParams& params,
                            LObj::CArray<CDetectedLogo>& logos) const
{
	LOBJ_CHECK(initialized && !patterns.IsEmpty());
	LOBJ_CHECK(image != nullptr);
	currentParams = params;
	// The preparation may change the image geometry. The converter is handed to it and later takes
	// the results back to the coordinates of the image passed in.
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<IImage> prepared =
	    PrepareImageWithLogoForFeaturesExtraction(image, LIPS_960, LObj::rational(0), converter.Ptr());
	CForwardIndex imageForwardIndex;
	// The searched image has the id 0, which a pattern may have too. They do not clash, because
	// the points of the two sides are kept in separate forward indexes.
	const LObj::CPtr<IMatchedItemsPairs> found =
	    findMatchedLogoPatterns(0, prepared.Ptr(), imageForwardIndex);
	CMatchedImagesPairsInMemory pairs(found.Ptr());
	LObj::CArray<CMatchedPackedPoints> matches;
	while (pairs.ResetToNextImagePair()) {
		int patternId = -1;
		int imageId = -1;
		pairs.GetImageIds(patternId, imageId);
		pairs.GetMatchedPointsPackedIds(matches);
		LObj::CArray<CDetectedLogo> candidates;
		if (!analyzeMatchesWithLogo(prepared.Ptr(), patternId, imageId, matches, imageForwardIndex,
		                            candidates)) {
			// A pattern that fails the analysis is skipped without ending the search, so several
			// patterns can be found on one image.
			continue;
		}
		LOBJ_CHECK(!candidates.IsEmpty());
		for (CDetectedLogo& logo : candidates) {
			for (CPointMatchedWithLogo& point : logo.MatchedPoints) {
				converter->ConvertPoint(point.ImagePoint, true);
			}
			for (CFPoint& corner : logo.Quadrangle) {
				// Corners are converted as integer points, so they are rounded first and the
				// resulting quadrangle has whole coordinates.
				LObj::CPoint rounded(roundHalfAway(corner.x), roundHalfAway(corner.y));
				converter->ConvertPoint(rounded, true);
				corner = CFPoint(rounded);
			}
			logos.Add(std::move(logo));
		}
	}
}

LObj::CPtr<IMatchedItemsPairs> CLogoFinder::findMatchedLogoPatterns(int imageId, const IImage* image,
                                                                    CForwardIndex& imageForwardIndex) const
{
	const LObj::CArray<CDescribedPoint> points = extractFeaturePoints(image);
	LObj::CArray<CIdentifiedHashKeys> keys;
	generateLshKeys(*hashKeys, imageId, points, keys);
	// This index lives only for the one search, while the points themselves go to the caller's
	// forward index for the analysis that follows.
	const LObj::CPtr<IInvertedLshMatchIndex> imageIndex = createIndex(*hashKeys);
	imageIndex->AddKeys(keys, nullptr);
	addPointsToForwardIndex(points, keys, imageForwardIndex);
	// The pattern index is searched: its items (pattern points) come second in every pair, which the
	// grouped view reports as the index image, the page's as the query image.
	return patternIndex->FindMatchedItems(imageIndex.Ptr(), nullptr, nullptr, nullptr);
}

bool CLogoFinder::analyzeMatchesWithLogo(const IImage* image, int patternId, int imageId,
                                         const LObj::CArray<CMatchedPackedPoints>& packedMatches,
                                         const CForwardIndex& imageForwardIndex,
                                         LObj::CArray<CDetectedLogo>& logos) const
{
	LObj::CArray<CMatchedPackedPoints> matches;
	// Matches are thinned out in stages: duplicates go first, then pairs that fail verification.
	// Only if enough remain are they grouped by a histogram into clusters, each of which may yield
	// logos of its own.
	selectUniqueMatches(packedMatches, matches);
	verifyMatches(matches, patternId, imageId, patternForwardIndex, imageForwardIndex);
	// This early return leaves logos as it was passed in, while the path to the end replaces its
	// contents.
	if (matches.Size() < currentParams.MinMatchesCount) {
		return false;
	}
	CHistogram histogram;
	buildMatchedPoints2DHistogram(matches, patternId, imageId, patternForwardIndex, imageForwardIndex,
	                              histogram);
	LObj::CArray<C2DHistogramCluster> clusters;
	find2DHistogramClusters(histogram, clusters);
	LObj::CArray<CClusterMatches> clustered;
	extractClusterizedMatches(matches, clusters, patternId, imageId, patternForwardIndex, imageForwardIndex,
	                          clustered);

	LObj::CArray<CDetectedLogoCandidate> candidates;
	LObj::CArray<CDetectedLogoCandidate> found;
	for (const CClusterMatches& cluster : clustered) {
		// The minimum is applied again for each cluster. With a minimum of 10, twelve matches pass
		// the first test, but if they fall into clusters of 7 and 5 neither is searched and no
		// logo is found.
		if (cluster.Matches.Size() < currentParams.MinMatchesCount) {
			continue;
		}
		findAndVerifyLogoWithSlidingWindows(cluster, patternId, found);
		for (CDetectedLogoCandidate& candidate : found) {
			if (!isDegenerateLogoCandidate(candidate)) {
				candidates.Add(std::move(candidate));
			}
		}
	}
	// A threshold of zero or below switches the raster comparison off, and all remaining
	// candidates are accepted.
	if (currentParams.RasterCorrelationThreshold > 0) {
		// The loop runs backwards because DeleteAt moves the later elements down; going forwards
		// would skip the candidate after each deleted one.
		for (int i = candidates.Size() - 1; i >= 0; i--) {
			if (!verifyRasterPattern(candidates[i], image)) {
				candidates.DeleteAt(i);
			}
		}
	}
	logos.DeleteAll();
	for (CDetectedLogoCandidate& candidate : candidates) {
		// Only the CDetectedLogo part is moved out; whatever a candidate holds beyond it is
		// dropped with the local array.
		logos.Add(std::move(static_cast<CDetectedLogo&>(candidate)));
	}
	return !logos.IsEmpty();
}

} // namespace Image
