#pragma once
// The parameters of the classical scene-text finder ("Image.TextOnNaturalScenesFinderParams").

#include <Image/Region.h>

#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class ITextOnNaturalScenesFinderParams : public virtual LObj::IObject
{
public:
	enum TSegmentationMethod : int32_t
	{
		// Maximally stable extremal regions of the gray image.
		SM_Mser = 0,
		// Connected areas of a fast binarisation of the gray image.
		SM_FastBinarization = 1,
	};
	enum TTextSearchMode : int32_t
	{
		TSM_DarkText = 0,
		TSM_LightText = 1,
		TSM_DarkAndLightText = 2,
	};

	virtual void SetSegmentationMethod(TSegmentationMethod method) = 0;
	virtual TSegmentationMethod GetSegmentationMethod() const = 0;
	virtual void SetTextSearchMode(TTextSearchMode mode) = 0;
	virtual TTextSearchMode GetTextSearchMode() const = 0;
	// Chinese, Japanese or Korean script.
	virtual void SetCjkMode(bool isCjk) = 0;
	virtual bool GetIsCjkMode() const = 0;
	// Negative: no limit on the components in the central area.
	virtual void SetMaxLettersInCentralArea(int count) = 0;
	virtual int GetMaxLettersInCentralArea() const = 0;
	virtual void SetOmitNormalizedImages(bool omit) = 0;
	virtual bool GetOmitNormalizedImages() const = 0;
	virtual void SetOnlyHorizontalText(bool onlyHorizontal) = 0;
	virtual bool GetOnlyHorizontalText() const = 0;
	virtual void SetTrustModelOfSmallDistortions(bool trust) = 0;
	virtual bool GetTrustModelOfSmallDistortions() const = 0;
	// The seed rectangle's share of the image's sides, in [0, 1].
	virtual void SetSeedRectCoef(double coefficient) = 0;
	virtual double GetSeedRectCoef() const = 0;
	// Null clears; the parameters keep a reference.
	virtual void SetClipRegion(const IRegion* region) = 0;
	virtual LObj::CPtr<const IRegion> GetClipRegion() const = 0;
	// At least 1.
	virtual void SetDownscaleFactor(int factor) = 0;
	virtual int GetDownscaleFactor() const = 0;
	virtual void SetUseOldRegionsClassifier(bool useOld) = 0;
	virtual bool GetUseOldRegionsClassifier() const = 0;
};

} // namespace Image
