#pragma once
// Logos: the trained pattern of one logo ("Image.Analysis.LogoPattern") and the preset sizes that
// images are brought to before logo feature points are detected on them.

#include <Image/FeaturePoint.h>
#include <Image/Image.h>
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

} // namespace Image
