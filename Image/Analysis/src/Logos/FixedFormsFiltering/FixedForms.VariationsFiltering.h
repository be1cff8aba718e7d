#pragma once
// The variations filter ("Image.Analysis.FixedForms.VariationsFiltering"): the filled-in content of
// a target field, found by a network that sees the target and three other filled images of the same
// field at once. Every call loads the network and keeps nothing.

#include "FixedForms.VariationsMetaparams.h"

#include <Image/FixedForms.h>
#include <Image/Image.h>

#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

class CFixedFormsVariationsFiltering : public IFixedFormsVariationsFiltering
{
public:
	// Inputs "input_target", "var1", "var2", "var3" of one network size; a three-class output of
	// that size whose class 2 keeps a pixel.
	static constexpr const wchar_t* PatternFile = L"Image.FixedForms.VariationsFiltering.cnnmodel";
	// The network height asked for.
	static constexpr int RequestedHeight = 64;
	// The images the network takes: the target and three variations.
	static constexpr int NetworkImageCount = 4;

	LObj::CPtr<IImage> FilterField(const LObj::CArray<LObj::CPtr<const IImage>>& images) const override;

protected:
	LObj::CSize calculateSizeForCnn(const CFixedFormsVariationsMetaparams& metaparams,
	                                const IImage* image) const;
	// Always a new image, even of the same size.
	LObj::CPtr<IImage> resizeImageForCnn(const IImage* image, const LObj::CSize& size) const;
	// 255 - 255 x score 2 per pixel: dark where the network keeps one.
	LObj::CPtr<IImage> postprocessing(const KelpML::CDnnBlob& output, const LObj::CSize& size) const;
	// The target's pixels where the cleaned mask is 127 or less, on white.
	LObj::CPtr<IImage> createImageFromMask(const IImage* mask, const IImage* target) const;
};

} // namespace Image
