#pragma once
// The logo pattern builder ("Image.Analysis.LogoPatternBuilder"). Every training image is prepared
// as the finder prepares pages, its described points inside the logo area are extracted, and every
// image is matched with one reference image by mutual LSH matching and a similarity fit:
//   - LogoPatternBuilder.cpp: the build road (preparation, points, the reference choice, modified
//     images turned and rescaled, the matching of pairs);
//   - LogoPatternBuilderSkipping.cpp: the training images left out (no inliers, or pixels that do
//     not correlate with the reference's);
//   - LogoPatternBuilderCorrespondences.cpp: matched points projected into the reference and fed
//     to the points accumulator;
//   - LogoPatternBuilderRaster.cpp: the averaged gray picture of the logo that the pattern carries.
// Ordered maps keep every loop in ascending id, so a build is reproducible.

#include <Image/CoordinatesConverters.h>
#include <Image/FeaturesExtractor.h>
#include <Image/IndexPair.h>
#include <Image/Logos.h>
#include <Image/Region.h>

#include <RobustTransformationEstimation.PlanarModel.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Random.h>
#include <LObj/Rational.h>
#include <LObj/Strings.h>

#include <map>
#include <set>
#include <utility>

namespace Image {

class CLogoPatternPointsAccumulator;

class CLogoPatternBuilder : public ILogoPatternBuilder
{
public:
	CLogoPatternBuilder() = default;

	void AddTrainingImage(const IImage* image, int id, const IRegion* logoArea) override;
	bool BuildLogoPattern(const CLogoPatternBuilderParams& params, const LObj::CUnicodeString& logoId,
	                      int referenceImageId) override;
	LObj::CPtr<const ILogoPattern> GetLogoPattern() const override { return logoPattern; }
	int GetNumberOfSkippedImages() const override { return static_cast<int>(skippedImages.size()); }
	void GetSkippedImagesIds(LObj::CArray<int>& ids) const override;

private:
	friend class CLogoPatternBuilderTestAccess;

	struct CTrainingImage
	{
		LObj::CPtr<const IImage> SourceImage;
		LObj::CPtr<const IRegion> LogoArea;
	};

	struct CDetectionImage
	{
		int TrainingImageId = -1;
		LObj::CPtr<const IImage> PreparedImage;
		LObj::CPtr<ICompoundCoordinatesConverter> Converter;
		LObj::CPtr<const IRegion> LogoArea;
	};

	struct CImageFeaturePoints
	{
		LObj::CArray<CDescribedPoint> Points;
	};

	// The inliers (first image's index, second's) and the similarity from the first image onto the
	// second; no matches and the identity when the matching failed.
	struct CDataForPairOfMatchedImages
	{
		LObj::CArray<CIndexPair> Matches;
		CPlanarTransformationParams Transformation;
	};

	// Detection-image ids (first, second), walked in ascending order.
	using CPairKey = std::pair<int, int>;
	using CDetectionImages = std::map<int, CDetectionImage>;

	std::map<int, CTrainingImage> trainingImages;
	LObj::CPtr<IFeaturesDetectorParams> detectorParams;
	LObj::CPtr<IFeaturesExtractor> featuresExtractor;
	int nextDetectionImageId = 0;
	CDetectionImages preparedImages;
	CDetectionImages modifiedImages;
	std::set<int> skippedImages;
	std::map<int, CImageFeaturePoints> imagesFeaturePoints;
	std::map<CPairKey, CDataForPairOfMatchedImages> matchedPairs;
	CLogoPatternBuilderParams params{LPT_BRISK, 0.85};
	int referenceImageId = -1;
	LObj::CPtr<const ILogoPattern> logoPattern;

	// The road.
	void initialize();
	void prepareForFeaturesExtraction();
	void prepareAllTrainingImages();
	CDetectionImage makePreparedImage(int trainingId, const CTrainingImage& trainingImage,
	                                  TLogoImagePredefinedSize size, LObj::rational rotation) const;
	void extractDescriptorsFromAllImages(const CDetectionImages& images);
	void extractFeaturePoints(int id, const CDetectionImage& image);
	int findReferenceImage();
	void buildMatchingImagePairIdsForImage(int id, const LObj::CArray<int>& ids,
	                                       LObj::CXorShift64RandomGeneratorEngine& generator,
	                                       LObj::CArray<int>& partners) const;
	void tryToMatchAllImagesWithReference();
	void createTrainingImagesPreparedModifications();
	void tryToMatchAllModifiedImagesWithReference();
	void tryToMatchAllImagesWithTheirModifications();
	LObj::CPtr<ILogoPattern> buildLogoPattern(const LObj::CUnicodeString& logoId) const;
	int tryMatchingImagePair(int first, int second);
	bool findCorrespondencesInsideLogoAreas(int first, int second, LObj::CArray<CIndexPair>& pairs) const;
	bool filterCorrespondencesByGeometry(int first, int second, LObj::CArray<CIndexPair>& pairs,
	                                     CPlanarTransformationParams& transformation) const;
	static void copyGeometricalPoints(const LObj::CArray<CDescribedPoint>& points,
	                                  LObj::CArray<CFPoint>& result);
	const CDetectionImage& getPreparedImage(int id) const;
	int preparedImageOfTrainingImage(int trainingId) const;
	const LObj::CArray<CDescribedPoint>& pointsOf(int id) const;
	// The pair stored as (first, second) or as (second, first), with forward = the stored pair's
	// direction goes from first to second; null when neither is stored.
	const CDataForPairOfMatchedImages* findPair(int first, int second, bool& forward) const;

	// Skipped images.
	void makeListOfSkippedImages();
	LObj::CPtr<IRegion> buildReferenceRegion(int imageId) const;
	bool doesRasterRegionMatchWithReference(const IRegion* region, int imageId) const;

	// Correspondences.
	void addCorrespondencesWithReferenceImage(CLogoPatternPointsAccumulator& accumulator) const;
	void addOtherCorrespondences(CLogoPatternPointsAccumulator& accumulator) const;
	int hasCorrespondenceWithReferenceImage(int imageId, int pointIndex) const;
	bool canProjectPointOntoReferenceImage(int imageId) const;
	CDescribedPoint projectPointOntoReferenceImage(int imageId, const CDescribedPoint& point) const;
	static CDescribedPoint
	projectPointOntoReferenceImage(const CPlanarTransformationCoordinatesConverter& converter, bool forward,
	                               const CDescribedPoint& point);

	// The raster picture.
	LObj::CPtr<ILogoPattern> addRasterPatternImage(const ILogoPattern* pattern) const;
	CFRect getPatternSurroundingRect(const ILogoPattern* pattern) const;
	LObj::CPtr<IImage> createRasterPatternImage(const CFRect& rect, int border) const;
	static unsigned char getAveragePixelValue(LObj::CArray<int>& values);
};

} // namespace Image
