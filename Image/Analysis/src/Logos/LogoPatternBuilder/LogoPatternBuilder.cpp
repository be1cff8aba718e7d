/*
 * Builds one logo pattern from a set of training images and remembers which of them were left out.
 * Two kinds of id meet here: the caller's training ids, and detection-image ids from one running
 * counter that prepared and modified images share and that key the feature points and the matched
 * pairs. A build prepares the images, extracts their points, picks a reference, matches against
 * it, and then repeats this with turned and rescaled versions before the points are accumulated.
 * Later steps read what earlier ones left in the maps, so the order matters. Training images stay
 * for the next build, while the results of the last one are cleared.
 */
#include "LogoPatternBuilder.h"

#include "FeatureMatcher.h"
#include "LogoFinderPrepareImage.h"
#include "LogoImageTools.h"
#include "LogoPatternPointsAccumulator.h"

#include <RandomInRange.h>

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cmath>
#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CLogoPatternBuilder, L"Image.Analysis.LogoPatternBuilder");

namespace {

// The reference choice draws the same partners at every build.
constexpr uint64_t ReferenceChoiceSeed = 42;
// Up to this many images every image is matched with all others while choosing the reference.
constexpr int MaxImagesMatchedWithAll = 6;
// The same number of partners as an image has in a set of six, so the matching work per image
// stops growing with larger sets.
constexpr int RandomPartnersCount = 5;
// A pair with fewer inliers counts as not matched.
constexpr int MinPairInliers = 5;
constexpr int MaxPlanarError = 2;
constexpr int PlanarHypothesesCount = 200;
constexpr double BinaryMatchThreshold = 90.0;
constexpr double FloatMatchThreshold = 0.5;
// With this many usable training images or fewer, each gets four modified images instead of two.
constexpr int FewTrainingImages = 3;

// Rounds to the nearest pixel, halves away from zero, so 10.5 becomes 11 and 10.4 becomes 10; a
// plain cast would cut both to 10.
LObj::CPoint roundedPoint(const CFPoint& point)
{
	return LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}

} // namespace

// Keeps counted pointers to the image and its area, without copying them. An id can be added once,
// and the area, in the image's own pixel coordinates, must lie within the image.
void CLogoPatternBuilder::AddTrainingImage(const IImage* image, int id, const IRegion* logoArea)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(trainingImages.count(id) == 0);
	const LObj::CRect bounds(0, 0, image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
	CTrainingImage training;
	training.SourceImage = LObj::CPtr<const IImage>(image);
	if (logoArea != nullptr) {
		LOBJ_CHECK(logoArea->LiesInRect(bounds));
		training.LogoArea = LObj::CPtr<const IRegion>(logoArea);
	} else {
		// Without an area the whole image counts as logo, so later steps need no special case for
		// null.
		const LObj::CPtr<IRegion> whole = CreateRegion();
		whole->SetRect(bounds);
		training.LogoArea = LObj::CPtr<const IRegion>(whole.Ptr());
	}
	trainingImages.emplace(id, std::move(training));
}

// Can be called again with other parameters on the same training images. On false the pattern
// getter returns null, because initialize has dropped the earlier pattern and the new one is
// assigned at the very end.
bool CLogoPatternBuilder::BuildLogoPattern(const CLogoPatternBuilderParams& buildParams,
                                           const LObj::CUnicodeString& logoId, int reference)
{
	LOBJ_CHECK(!trainingImages.empty());
	LOBJ_CHECK(reference == -1 || trainingImages.count(reference) != 0);
	params = buildParams;
	initialize();
	prepareForFeaturesExtraction();
	prepareAllTrainingImages();
	extractDescriptorsFromAllImages(preparedImages);

	const int referenceTrainingId = reference == -1 ? findReferenceImage() : reference;
	if (referenceTrainingId == -1) {
		return false;
	}
	// From here on the reference is a detection-image id, not the caller's training id.
	referenceImageId = preparedImageOfTrainingImage(referenceTrainingId);

	tryToMatchAllImagesWithReference();
	// Has to run after the matching with the reference and before the modifications, which leave
	// out the skipped images and choose their number by how many remain.
	makeListOfSkippedImages();
	createTrainingImagesPreparedModifications();
	extractDescriptorsFromAllImages(modifiedImages);
	tryToMatchAllModifiedImagesWithReference();
	tryToMatchAllImagesWithTheirModifications();

	const LObj::CPtr<ILogoPattern> pattern = buildLogoPattern(logoId);
	if (pattern == nullptr) {
		return false;
	}
	logoPattern = LObj::CPtr<const ILogoPattern>(addRasterPatternImage(pattern.Ptr()).Ptr());
	return true;
}

void CLogoPatternBuilder::GetSkippedImagesIds(LObj::CArray<int>& ids) const
{
	ids.DeleteAll();
	for (const int id : skippedImages) {
		ids.Add(id);
	}
}

// Detection ids start from 0 again, so the points and pairs of an earlier build must go too;
// otherwise tryMatchingImagePair would take an old pair for a new one with the same ids.
void CLogoPatternBuilder::initialize()
{
	nextDetectionImageId = 0;
	preparedImages.clear();
	modifiedImages.clear();
	skippedImages.clear();
	imagesFeaturePoints.clear();
	matchedPairs.clear();
	referenceImageId = -1;
	logoPattern = nullptr;
}

void CLogoPatternBuilder::prepareForFeaturesExtraction()
{
	LOBJ_CHECK(params.PatternType == LPT_BRISK || params.PatternType == LPT_SIFT);
	CLogoFeatures features = CreateLogoFeatures(params.PatternType);
	detectorParams = std::move(features.DetectorParams);
	featuresExtractor = std::move(features.Extractor);
}

// Map order decides the numbering: the training ids 7, 3 and 12 get the detection ids 1, 0 and 2.
void CLogoPatternBuilder::prepareAllTrainingImages()
{
	for (const auto& [id, training] : trainingImages) {
		preparedImages.emplace(nextDetectionImageId++,
		                       makePreparedImage(id, training, LIPS_960, LObj::rational(0)));
	}
}

CLogoPatternBuilder::CDetectionImage
CLogoPatternBuilder::makePreparedImage(int trainingId, const CTrainingImage& trainingImage,
                                       TLogoImagePredefinedSize size, LObj::rational rotation) const
{
	CDetectionImage image;
	image.TrainingImageId = trainingId;
	image.Converter = CreateConverter();
	image.PreparedImage =
	    LObj::CPtr<const IImage>(PrepareImageWithLogoForFeaturesExtraction(
	                                 trainingImage.SourceImage.Ptr(), size, rotation, image.Converter.Ptr())
	                                 .Ptr());
	// The area is converted on a copy, because the training image's own region is needed again for
	// its modified versions. The conversion comes after the preparation, which is what fills the
	// converter.
	const LObj::CPtr<IRegion> area = CreateRegion();
	area->CopyFrom(trainingImage.LogoArea.Ptr());
	image.Converter->ConvertRegion(area.Ptr(), false);
	image.LogoArea = LObj::CPtr<const IRegion>(area.Ptr());
	return image;
}

void CLogoPatternBuilder::extractDescriptorsFromAllImages(const CDetectionImages& images)
{
	for (const auto& [id, image] : images) {
		extractFeaturePoints(id, image);
	}
}

// The points whose rounded position lies in the logo area, in detection order.
void CLogoPatternBuilder::extractFeaturePoints(int id, const CDetectionImage& image)
{
	LOBJ_CHECK(imagesFeaturePoints.count(id) == 0);
	// The extractor keeps the current image between calls, so detection and description of one
	// image must both finish before the next image is set.
	featuresExtractor->SetImage(image.PreparedImage.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> detected;
	featuresExtractor->DetectFeaturePoints(detectorParams.Ptr(), detected);
	// Points outside the area are dropped before the descriptors are computed, which saves
	// describing points that would be thrown away.
	LObj::CArray<CFeaturePoint> kept;
	for (const CFeaturePoint& point : detected) {
		if (image.LogoArea->ContainsPoint(roundedPoint(point.Point))) {
			kept.Add(point);
		}
	}
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	if (!kept.IsEmpty()) {
		featuresExtractor->ComputeDescriptors(nullptr, kept, descriptors);
	}
	LOBJ_CHECK(descriptors.Size() == kept.Size());
	// The entry is made even when no point was kept, so pointsOf finds an empty list for such an
	// image and does not fail.
	CImageFeaturePoints& entry = imagesFeaturePoints[id];
	entry.Points.SetBufferSize(kept.Size());
	for (int i = 0; i < kept.Size(); i++) {
		CDescribedPoint point;
		static_cast<CFeaturePoint&>(point) = kept[i];
		point.Descriptor = descriptors[i];
		entry.Points.Add(std::move(point));
	}
}

// The caller's id of the training image whose prepared image matches its partners best on average.
int CLogoPatternBuilder::findReferenceImage()
{
	// The generator is created anew in each call, so the draws do not depend on earlier builds.
	LObj::CXorShift64RandomGeneratorEngine generator(ReferenceChoiceSeed);
	LObj::CArray<int> ids;
	for (const auto& entry : imagesFeaturePoints) {
		ids.Add(entry.first);
	}
	if (ids.IsEmpty()) {
		return -1;
	}
	if (ids.Size() == 1) {
		return getPreparedImage(ids[0]).TrainingImageId;
	}
	int best = 0;
	int bestId = -1;
	LObj::CArray<int> partners;
	for (const int id : ids) {
		buildMatchingImagePairIdsForImage(id, ids, generator, partners);
		LOBJ_CHECK(!partners.IsEmpty());
		int sum = 0;
		for (const int partner : partners) {
			sum += tryMatchingImagePair(id, partner);
		}
		// Integer division: partner counts of 9, 0 and 5 give 14 / 3 = 4. A pair below the inlier
		// minimum adds 0, so failed matches pull the average down.
		const int average = sum / partners.Size();
		// The strict comparison keeps the lowest id on a tie. If no average reaches 1, bestId
		// stays -1 and the first image is taken below.
		if (average > best) {
			best = average;
			bestId = id;
		}
	}
	return getPreparedImage(bestId == -1 ? ids[0] : bestId).TrainingImageId;
}

void CLogoPatternBuilder::buildMatchingImagePairIdsForImage(int id, const LObj::CArray<int>& ids,
                                                            LObj::CXorShift64RandomGeneratorEngine& generator,
                                                            LObj::CArray<int>& partners) const
{
	partners.DeleteAll();
	if (ids.Size() <= MaxImagesMatchedWithAll) {
		for (const int other : ids) {
			if (other != id) {
				partners.Add(other);
			}
		}
		return;
	}
	// The image itself counts as taken, so it is never its own partner. The redrawing comes to an
	// end because this branch has at least seven ids, which leaves six candidates for five places.
	std::set<int> taken{id};
	for (int k = 0; k < RandomPartnersCount; k++) {
		int candidate = id;
		while (taken.count(candidate) != 0) {
			candidate = ids[RandomInRange(generator, 0, ids.Size() - 1)];
		}
		taken.insert(candidate);
		partners.Add(candidate);
	}
	LOBJ_CHECK(partners.Size() == RandomPartnersCount);
}

// A pair already matched while the reference was chosen is reused, possibly stored in the opposite
// direction, so readers of the pairs must go through the direction that findPair reports.
void CLogoPatternBuilder::tryToMatchAllImagesWithReference()
{
	for (const auto& entry : preparedImages) {
		if (entry.first != referenceImageId) {
			tryMatchingImagePair(referenceImageId, entry.first);
		}
	}
}

void CLogoPatternBuilder::createTrainingImagesPreparedModifications()
{
	struct CModification
	{
		TLogoImagePredefinedSize Size;
		int Rotation;
	};
	// The order matters, because small counts take a prefix: two modifications are the 15 degree
	// turn and the 640 size, and four add the 25 degree turn and the 1280 size.
	static constexpr CModification Modifications[] = {
	    {LIPS_960, 15}, {LIPS_640, 0}, {LIPS_960, 25}, {LIPS_1280, 0}};

	modifiedImages.clear();
	const int remaining = static_cast<int>(trainingImages.size() - skippedImages.size());
	LOBJ_CHECK(remaining >= 1);
	// Five training images with two skipped leave 3, which makes 3 * 4 = 12 modified images; with
	// one skipped, 4 * 2 = 8.
	const int count = remaining <= FewTrainingImages ? 4 : 2;
	for (const auto& [id, training] : trainingImages) {
		if (skippedImages.count(id) != 0) {
			continue;
		}
		for (int k = 0; k < count; k++) {
			modifiedImages.emplace(nextDetectionImageId++,
			                       makePreparedImage(id, training, Modifications[k].Size,
			                                         LObj::rational(Modifications[k].Rotation)));
		}
	}
}

void CLogoPatternBuilder::tryToMatchAllModifiedImagesWithReference()
{
	for (const auto& entry : modifiedImages) {
		// Modified images are numbered after all prepared ones, so none of them can carry the
		// reference's id.
		LOBJ_CHECK(entry.first != referenceImageId);
		tryMatchingImagePair(referenceImageId, entry.first);
	}
}

// Links each modified image to the prepared image of the same training image. For the reference's
// own modifications the pair is already stored by the previous step and is simply found again.
void CLogoPatternBuilder::tryToMatchAllImagesWithTheirModifications()
{
	for (const auto& [id, image] : modifiedImages) {
		tryMatchingImagePair(preparedImageOfTrainingImage(image.TrainingImageId), id);
	}
}

// Feeds both groups of correspondences to the accumulator before it is finalized. A null pattern
// is passed on and makes the build return false.
LObj::CPtr<ILogoPattern> CLogoPatternBuilder::buildLogoPattern(const LObj::CUnicodeString& logoId) const
{
	CLogoPatternPointsAccumulator accumulator(params.PatternType);
	addCorrespondencesWithReferenceImage(accumulator);
	addOtherCorrespondences(accumulator);
	accumulator.Finalize();
	return accumulator.CreatePattern(logoId);
}

// Each pair of detection images is matched once per build; the count of its stored inliers.
int CLogoPatternBuilder::tryMatchingImagePair(int first, int second)
{
	bool forward = true;
	// Either direction counts as stored, so asking for (1, 0) after (0, 1) does not match again.
	if (const CDataForPairOfMatchedImages* stored = findPair(first, second, forward)) {
		return stored->Matches.Size();
	}
	CDataForPairOfMatchedImages data;
	LObj::CArray<CIndexPair> pairs;
	CPlanarTransformationParams transformation;
	// The matcher fills the pairs, the geometric filter then works on the same array, and what
	// remains is counted. With 4 pairs left the result is 0 and not 4.
	if (findCorrespondencesInsideLogoAreas(first, second, pairs) &&
	    filterCorrespondencesByGeometry(first, second, pairs, transformation) &&
	    pairs.Size() >= MinPairInliers) {
		data.Matches = std::move(pairs);
		data.Transformation = transformation;
	}
	// The count is read before data is moved into the map. A failed match is stored too, with no
	// matches, so it is not tried again.
	const int count = data.Matches.Size();
	matchedPairs.emplace(CPairKey(first, second), std::move(data));
	return count;
}

bool CLogoPatternBuilder::findCorrespondencesInsideLogoAreas(int first, int second,
                                                             LObj::CArray<CIndexPair>& pairs) const
{
	const LObj::CArray<CDescribedPoint>& a = pointsOf(first);
	const LObj::CArray<CDescribedPoint>& b = pointsOf(second);
	// False means that one side has no points; true only says that the matcher ran, and the pairs
	// may still be empty.
	if (a.IsEmpty() || b.IsEmpty()) {
		return false;
	}
	CFeatureMatcher matcher;
	matcher.MatchFeatures(a, b, IFeaturePointsMatcher::MT_VisualWordsLSH,
	                      params.PatternType == LPT_BRISK ? BinaryMatchThreshold : FloatMatchThreshold,
	                      pairs);
	return true;
}

bool CLogoPatternBuilder::filterCorrespondencesByGeometry(int first, int second,
                                                          LObj::CArray<CIndexPair>& pairs,
                                                          CPlanarTransformationParams& transformation) const
{
	LObj::CArray<CFPoint> a;
	LObj::CArray<CFPoint> b;
	copyGeometricalPoints(pointsOf(first), a);
	copyGeometricalPoints(pointsOf(second), b);
	transformation = CPlanarTransformationParams();
	return EstimatePlanarTransformationParameters(a, b, MaxPlanarError, PlanarHypothesesCount, pairs,
	                                              transformation);
}

// Keeps the order and the number of points, because the index pairs refer to positions in the
// original arrays.
void CLogoPatternBuilder::copyGeometricalPoints(const LObj::CArray<CDescribedPoint>& points,
                                                LObj::CArray<CFPoint>& result)
{
	result.DeleteAll();
	result.SetBufferSize(points.Size());
	for (const CDescribedPoint& point : points) {
		result.Add(point.Point);
	}
}

// Looks through both maps, which is unambiguous because their ids come from one counter. The
// reference stays valid until the map is cleared, as map nodes do not move on insertion.
const CLogoPatternBuilder::CDetectionImage& CLogoPatternBuilder::getPreparedImage(int id) const
{
	if (const auto found = preparedImages.find(id); found != preparedImages.end()) {
		return found->second;
	}
	const auto found = modifiedImages.find(id);
	LOBJ_CHECK(found != modifiedImages.end());
	return found->second;
}

// The first prepared image (ascending id) made from the training image.
int CLogoPatternBuilder::preparedImageOfTrainingImage(int trainingId) const
{
	for (const auto& [id, image] : preparedImages) {
		if (image.TrainingImageId == trainingId) {
			return id;
		}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "no prepared image of the training image");
}

// Fails for an image whose points have not been extracted yet, which catches matching done too
// early.
const LObj::CArray<CDescribedPoint>& CLogoPatternBuilder::pointsOf(int id) const
{
	const auto found = imagesFeaturePoints.find(id);
	LOBJ_CHECK(found != imagesFeaturePoints.end());
	return found->second.Points;
}

// With (2, 5) stored, asking for 5 and 2 returns that record with forward false, so its index
// pairs and similarity must be read the other way round. When nothing is found, forward is left
// unchanged.
const CLogoPatternBuilder::CDataForPairOfMatchedImages* CLogoPatternBuilder::findPair(int first, int second,
                                                                                      bool& forward) const
{
	if (const auto found = matchedPairs.find(CPairKey(first, second)); found != matchedPairs.end()) {
		forward = true;
		return &found->second;
	}
	if (const auto found = matchedPairs.find(CPairKey(second, first)); found != matchedPairs.end()) {
		forward = false;
		return &found->second;
	}
	return nullptr;
}

} // namespace Image
