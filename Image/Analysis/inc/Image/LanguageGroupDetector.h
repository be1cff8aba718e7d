#pragma once
// The page language-group detector ("Image.Analysis.LanguageGroupDetector"): which of the 15 script
// groups (numbered 0 to 14; the engine owns their meaning) a page holds, with a probability for each.
// IDebugDetector opens the detector's stages (patch classification, the patch cascade, the image
// preparation) for tools and tests.

#include <Image/Image.h>
#include <Image/Region.h>
#include <Image/TextSizeDescription.h>

#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/Object.h>
#include <LObj/Optional.h>
#include <LObj/Values.h>

#include <array>

namespace Image::Cnn {
class IStorage;
}

namespace Image::LanguageGroup {

constexpr int LanguageGroupCount = 15;
constexpr int TextSizeClassCount = 4;

// Text-size class 1 is the normal text size; class 0 marks the areas the next smaller scale examines;
// class 3 is no text.
struct CPatchClassificationResult
{
	std::array<float, LanguageGroupCount> LanguageGroupScores{};
	LObj::CArray<float> LanguageGroupFeatures;
	double LanguageGroupDeviation = -1.0;
	int TextSizeClass = 3;
	std::array<float, TextSizeClassCount> TextSizeScores{};
	double TextSizeDeviation = 0;
	LObj::CArray<float> TextSizeFeatures;
};

struct CClassifiedPatch
{
	// 256 x 256 gray.
	LObj::CPtr<const IImage> PatchImage;
	// In the prepared image; may reach past its right and bottom edges.
	LObj::CRect Rect;
	int ScaleIndex = -1;
	// Position in the scale's grid, counted over all positions, kept or not.
	int Column = 0;
	int Row = 0;
	CPatchClassificationResult Result;
};

struct CDetectorResult
{
	// Bit i is group i.
	LObj::CBitSet<LanguageGroupCount> Groups;
	// Indexed by group; 0 for a group that was not permitted.
	std::array<float, LanguageGroupCount> Probabilities{};
};

class IDetector : public virtual LObj::IObject
{
public:
	// An empty permitted set stands for all groups. Empty when no decision was reached: an image
	// below 64 pixels on a side, or no patch classified at any scale. Groups 13 and 14 are reported
	// only as the single permitted group.
	virtual LObj::COptional<CDetectorResult>
	DetectLanguageGroup(const IImage* image, const LObj::CBitSet<LanguageGroupCount>& permitted) const = 0;
	~IDetector() override = default;
};

// A null network stands for the detector's own patch network
// ("Image.PatchLanguageGroupsClassifier.cnnmodel"). The selections append to an empty `out`, scale index 0
// (the smallest patches) first, in grid order.
class IDebugDetector : public virtual LObj::IObject
{
public:
	virtual CPatchClassificationResult ClassifyPatch(const IImage* patch, Cnn::IStorage* net) const = 0;
	// One network run; `results` holds one entry per patch and receives their results.
	virtual void ClassifyPatches(const LObj::CArray<LObj::CPtr<const IImage>>& patches,
	                             LObj::CArray<CClassifiedPatch>& results, Cnn::IStorage* net) const = 0;
	// The patches of the normal text size, found by the cascade on the gray image.
	virtual void SelectNormalSizePatches(const IImage* image, LObj::CArray<CClassifiedPatch>& out,
	                                     Cnn::IStorage* net) const = 0;
	// Every patch of the cascade on the gray image; with independentScales each scale looks at the
	// whole image instead of where the larger scale sends it.
	virtual void SelectClassifiedPatches(const IImage* image, LObj::CArray<CClassifiedPatch>& out,
	                                     Cnn::IStorage* net, bool independentScales) const = 0;
	// The 256-pixel patches over the area (null: the whole image) of the image scaled to 20-pixel
	// text; rectangles in the scaled image.
	virtual void SelectClassifiedPatchesWithCustomScale(const IImage* image,
	                                                    const CTextSizeDescription& textSize,
	                                                    LObj::CArray<CClassifiedPatch>& out,
	                                                    const IRegion* area, Cnn::IStorage* net) const = 0;
	// Gray, its sides multiples of the patch side and at most 3840 pixels.
	virtual LObj::CPtr<const IImage> PreprocessImage(const IImage* image) const = 0;
	// The 256-pixel tiles covering the image reduced by round(2^scalePower).
	virtual LObj::CSize CalculateScalePatchGridSize(const LObj::CSize& imageSize, int scalePower) const = 0;
	~IDebugDetector() override = default;
};

} // namespace Image::LanguageGroup
