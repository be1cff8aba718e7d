#pragma once
// The language-group detector's image preparation and patch cascade: the page made gray and
// stretched to the working resolution, a grid of overlapping square patches per scale, the patches
// inside the scale's selection region cut and resampled to the patch size, and the selection region
// of the next smaller scale built from the classified patches of a larger one.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/LanguageGroupDetector.h>
#include <Image/Region.h>
#include <Image/TextSizeDescription.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <array>

namespace Image::LanguageGroup {

struct CPreprocessParams
{
	// Scale powers p run from MinScalePower up to MaxScalePower (exclusive); a patch of scale p is
	// 2^p patch sides wide.
	int MinScalePower = -1;
	int MaxScalePower = 4;
	// Grid step as a share of the patch side; 1 - StepRatio of a patch must lie in the selection region.
	double StepRatio = 0.7;
};

class CScaleContext
{
public:
	CScaleContext();
	CScaleContext(const CScaleContext& other);
	CScaleContext(CScaleContext&& other) noexcept = default;
	CScaleContext& operator=(const CScaleContext& other);
	CScaleContext& operator=(CScaleContext&& other) noexcept = default;

	// Adds each patch of text-size class 0, 1 or 2 to the text region of its class.
	void FillTextRegions();
	// Back to no scale, keeping the image size.
	void Reset();

	int ScaleIndex = -1;
	LObj::CSize ImageSize;
	LObj::CSize PatchSize;
	LObj::CSize PatchStep;
	std::array<LObj::CPtr<IRegion>, 3> TextRegions;
	LObj::CPtr<IRegion> SelectionRegion;
	// Grid order: rows top to bottom, columns left to right.
	LObj::CArray<CClassifiedPatch> Patches;
};

// Indexed by scale index k = p - MinScalePower.
class CScaleContexts : public LObj::CArray<CScaleContext>
{
public:
	void Reset();
};

class CPreprocessor
{
public:
	explicit CPreprocessor(const LObj::CSize& patchSize, const CPreprocessParams& params = {});

	const LObj::CSize& PatchSize() const { return patchSize; }
	const CPreprocessParams& Params() const { return params; }

	// Gray, sides rounded up to multiples of the patch side after a cap of 3840 pixels on the longer one.
	LObj::CPtr<const IImage> PreprocessImage(const IImage* image,
	                                         ICompoundCoordinatesConverter* converter) const;
	// Gray, scaled so that the text is 20 pixels high, capped at 3840 pixels per side.
	LObj::CPtr<const IImage> PreprocessImageWithTextSize(const IImage* image,
	                                                     const CTextSizeDescription& textSize,
	                                                     ICompoundCoordinatesConverter* converter) const;
	double CalculateScaleAccordingToTextSize(const CTextSizeDescription& textSize) const;

	LObj::CSize ImageSizeForScale(int scalePower, const LObj::CSize& size) const;
	LObj::CSize PatchSizeForScale(int scalePower) const;
	LObj::CSize PatchOffsetStep(const LObj::CSize& size) const;
	LObj::CPtr<const IImage> ScaledImageForScale(int scalePower, const IImage* image) const;

	// Fills the context for scale p and cuts its patches. With fromRegionBounds the grid starts at the
	// selection region's top-left corner, otherwise at the image's.
	void SelectPatchesForScale(int scalePower, const IImage* image, CScaleContext& context,
	                           bool fromRegionBounds) const;
	// Where the next smaller scale looks, from the classified patches of this one.
	LObj::CPtr<IRegion> CreatePatchSelectionRegion(const CScaleContext& context) const;

	// The patch at rect resampled to the patch size; a patch reaching past the image gets its visible
	// part in the top-left corner of a white canvas.
	LObj::CPtr<const IImage> CutAndStretch(const IImage* image, const LObj::CRect& rect) const;

private:
	LObj::CSize patchSize;
	CPreprocessParams params;

	void fillScaleContextFields(CScaleContext& context, int scalePower, const IImage* image) const;
	void cutPatchesForScale(const IImage* image, const CPreprocessParams& cutParams, CScaleContext& context,
	                        bool fromRegionBounds) const;
	LObj::CPtr<const IImage> inMemory(const LObj::CPtr<IImage>& image) const;
};

} // namespace Image::LanguageGroup
