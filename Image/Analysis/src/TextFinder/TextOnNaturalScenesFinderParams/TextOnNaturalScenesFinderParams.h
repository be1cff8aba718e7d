#pragma once
// The scene-text finder's parameters with their archive form, and the constants callers cannot
// change.

#include <MSERTreeBuilder.h>
#include <PatchFeaturesCalculator.h>

#include <Image/TextOnNaturalScenesFinderParams.h>

namespace Image {

class CTextOnNaturalScenesFinderParams : public ITextOnNaturalScenesFinderParams
{
public:
	void SetSegmentationMethod(TSegmentationMethod method) override { segmentationMethod = method; }
	TSegmentationMethod GetSegmentationMethod() const override { return segmentationMethod; }
	void SetTextSearchMode(TTextSearchMode mode) override { textSearchMode = mode; }
	TTextSearchMode GetTextSearchMode() const override { return textSearchMode; }
	void SetCjkMode(bool isCjk) override { cjkMode = isCjk; }
	bool GetIsCjkMode() const override { return cjkMode; }
	void SetMaxLettersInCentralArea(int count) override { maxLettersInCentralArea = count; }
	int GetMaxLettersInCentralArea() const override { return maxLettersInCentralArea; }
	void SetOmitNormalizedImages(bool omit) override { omitNormalizedImages = omit; }
	bool GetOmitNormalizedImages() const override { return omitNormalizedImages; }
	void SetOnlyHorizontalText(bool onlyHorizontal) override { onlyHorizontalText = onlyHorizontal; }
	bool GetOnlyHorizontalText() const override { return onlyHorizontalText; }
	void SetTrustModelOfSmallDistortions(bool trust) override { trustModelOfSmallDistortions = trust; }
	bool GetTrustModelOfSmallDistortions() const override { return trustModelOfSmallDistortions; }
	void SetSeedRectCoef(double coefficient) override;
	double GetSeedRectCoef() const override { return seedRectCoef; }
	void SetClipRegion(const IRegion* region) override { clipRegion = region; }
	LObj::CPtr<const IRegion> GetClipRegion() const override { return clipRegion; }
	void SetDownscaleFactor(int factor) override;
	int GetDownscaleFactor() const override { return downscaleFactor; }
	void SetUseOldRegionsClassifier(bool useOld) override { useOldRegionsClassifier = useOld; }
	bool GetUseOldRegionsClassifier() const override { return useOldRegionsClassifier; }

	// Version 11; older versions load with fixed values for what they lack.
	void Serialize(LObj::CArchive& archive) override;

private:
	TSegmentationMethod segmentationMethod = SM_FastBinarization;
	TTextSearchMode textSearchMode = TSM_DarkAndLightText;
	bool cjkMode = false;
	int32_t maxLettersInCentralArea = -1;
	int32_t downscaleFactor = 1;
	bool omitNormalizedImages = false;
	bool onlyHorizontalText = false;
	bool trustModelOfSmallDistortions = false;
	bool useOldRegionsClassifier = false;
	double seedRectCoef = 1.0;
	LObj::CPtr<const IRegion> clipRegion;

	// The fields the version holds; a loaded object starts fresh, so those it lacks keep the
	// defaults, except the seed coefficient of versions below 6 (0.6).
	void serializeFields(LObj::CArchive& archive, int version);
};

class CTextOnNaturalScenesInternalParams
{
public:
	static CMSERBuilderParams GetMserBuilderParams() { return {12, 10, 6}; }
	static CPatchFeaturesCalculator::CRHOGParameters GetRHOGParameters() { return {}; }
	static int GetPatchesSize() { return 32; }
	// Largest width and height of a component that can be a letter.
	static int GetMaxTextRegionsSize() { return 200; }
	// A component narrower and lower than this cannot be a letter.
	static int GetMinTextRegionSize() { return 10; }
	// Cell size of the letters and words builders' grids.
	static int GetGridCellSize() { return 30; }
};

// Set from the internal parameters when the module loads.
extern int MaxTextRegionsSize;
extern int MinTextRegionSize;

} // namespace Image
