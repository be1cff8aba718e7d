#pragma once
// Logos: the trained pattern of one logo ("Image.Analysis.LogoPattern"), the preset sizes that
// images are brought to before logo feature points are detected on them, and the finder of logos in
// page images ("Image.Analysis.LogoFinder") with the builder of patterns from sample images
// ("Image.Analysis.LogoPatternBuilder").

#include <Cobalt.GeometryPrimitives.h>
#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// The kind of a pattern's points; stored as an int, and any value is kept (the finder refuses the
// unknown ones).
enum TLogoPatternType : int
{
	LPT_BRISK = 0, // binary descriptors
	LPT_SIFT = 1,  // float descriptors
};

// The length of the longer side a logo image is prepared at: 640 + 320 × value pixels.
enum TLogoImagePredefinedSize : int
{
	LIPS_640 = 0,
	LIPS_960 = 1,
	LIPS_1280 = 2,
};

// One logo: described feature points in the pixel coordinates of the logo's raster image, the
// logo's id and that image. A usable pattern has at least one point, a non-empty id and an image.
class ILogoPattern : public virtual LObj::IObject
{
public:
	virtual TLogoPatternType GetPatternType() const = 0;
	virtual void SetPatternType(TLogoPatternType type) = 0;
	virtual const LObj::CArray<CDescribedPoint>& GetPatternPoints() const = 0;
	// Copies the points (their descriptors are shared); an empty array is refused.
	virtual void SetPatternPoints(const LObj::CArray<CDescribedPoint>& points) = 0;
	virtual LObj::CUnicodeString GetLogoId() const = 0;
	// An empty id is refused.
	virtual void SetLogoId(const LObj::CUnicodeString& id) = 0;
	// A null image is refused.
	virtual void SetPatternImage(const IImage* image) = 0;
	// Null until an image is set.
	virtual LObj::CPtr<const IImage> GetPatternImage() const = 0;
	~ILogoPattern() override = default;
};

struct CLogoFinderParams
{
	// The fewest matches for a pattern to be analysed, for a vote cluster to be accepted and for a
	// window to be verified.
	int MinMatchesCount = 4;
	// Above 0: the raster correlation a logo must reach; 0 or less turns the raster check off.
	double RasterCorrelationThreshold = 0.85;
};

struct CPointMatchedWithLogo
{
	// On the caller's image.
	LObj::CPoint ImagePoint;
	// On the pattern image.
	LObj::CPoint LogoPoint;
};

struct CDetectedLogo
{
	int PatternId = -1;
	// The pattern image's corners (0, 0), (width, 0), (width, height), (0, height) as found on the
	// caller's image, in integer coordinates.
	Cobalt::GeometryOld::CQuadrangle Quadrangle;
	LObj::CArray<CPointMatchedWithLogo> MatchedPoints;
	// −1 without the raster check; 0 when it passed because the pattern and the page under it are both
	// uniform.
	double RasterCorrelation = -1;
};

// Finds the logos of its patterns in page images. All patterns share one kind of points.
class ILogoFinder : public virtual LObj::IObject
{
public:
	// The id must be new and not negative, the pattern usable and of the first pattern's type.
	virtual void AddLogoPattern(int patternId, const ILogoPattern* pattern) = 0;
	// Appends the logos found; at least one pattern must have been added. The parameters stay with the
	// finder until the next call.
	virtual void FindLogos(const IImage* image, const CLogoFinderParams& params,
	                       LObj::CArray<CDetectedLogo>& logos) const = 0;
	~ILogoFinder() override = default;
};

struct CLogoPatternBuilderParams
{
	TLogoPatternType PatternType = LPT_BRISK;
	// Above 0: a training image is kept only when its pixels under the logo correlate with the
	// reference's strictly above this value; 0 or less turns the raster check off.
	double RasterCorrelationThreshold = 0.85;
};

// Builds one logo pattern from several images of the same logo. Training images are kept for the
// builder's life and every build uses all of them.
class ILogoPatternBuilder : public virtual LObj::IObject
{
public:
	// The id must be new; without a logo area the whole image is the logo's. The image and the
	// area are kept by reference.
	virtual void AddTrainingImage(const IImage* image, int id, const IRegion* logoArea) = 0;
	// The reference is a training image's id, or −1 to let the builder choose one. False when no
	// pattern point came out (the pattern is then null).
	virtual bool BuildLogoPattern(const CLogoPatternBuilderParams& params, const LObj::CUnicodeString& logoId,
	                              int referenceImageId) = 0;
	virtual LObj::CPtr<const ILogoPattern> GetLogoPattern() const = 0;
	// The training images the last build left out, by the caller's ids in ascending order.
	virtual int GetNumberOfSkippedImages() const = 0;
	virtual void GetSkippedImagesIds(LObj::CArray<int>& ids) const = 0;
	~ILogoPatternBuilder() override = default;
};

} // namespace Image
