#pragma once
// The field filter ("Image.Analysis.FixedFormsFieldFiltering"): the filled-in content of a form
// field, against a blank template by a network that marks the pixels to keep, or against stored
// template features by a network that draws the content in gray. Every call loads its networks and
// keeps nothing.

#include "FixedFormsMetaparams.h"

#include <Image/Cnn/Storage.h>
#include <Image/FixedForms.h>
#include <Image/Image.h>

#include <KelpML/Classic/FloatVector.h>
#include <KelpML/Dnn/Blob.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

class CFixedFormsFieldFiltering : public IFixedFormsFieldFiltering
{
public:
	// Inputs "target" and "template", both of the network size; a three-class output of that size.
	static constexpr const wchar_t* TemplateFilteringPatternFile =
	    L"Image.FixedForms.TemplateFiltering.cnnmodel";
	// Inputs "image" (at the stored field size) and "features" (the feature grid); one value per
	// pixel of the field size.
	static constexpr const wchar_t* VariantsFilteringPatternFile =
	    L"FixedFormsFieldFilteringByVariants.cnnmodel";
	// One template at the field size in, its features out (any shape).
	static constexpr const wchar_t* FeatureExtractorPatternFile = L"FixedFormsFieldFeatureExtractor.cnnmodel";
	// The channels of the feature grid.
	static constexpr int FeatureChannels = 256;
	// The network height asked for a single field.
	static constexpr int FieldHeight = 64;

	LObj::CPtr<IImage> FilterField(const IImage* field, const IImage* templ) const override;
	LObj::CPtr<IImage> FilterField(const IImage* field,
	                               const LObj::CPtr<const IFixedFormsFieldFeature>& features) const override;
	LObj::CPtr<IFixedFormsFieldFeature>
	ExtractFeatures(const LObj::CArray<LObj::CPtr<const IImage>>& templates) const override;
	LObj::CPtr<IFixedFormsFieldFeature> LoadFeatures(LObj::CArchive& archive) const override;
	void SaveFeatures(LObj::CArchive& archive,
	                  const LObj::CPtr<const IFixedFormsFieldFeature>& features) const override;

protected:
	LObj::CSize calculateNewSize(const CFixedFormsMetaparams& metaparams, const LObj::CSize& source,
	                             int requestedHeight) const;
	// The image itself when it has the size already (a black-and-white one as gray).
	LObj::CPtr<const IImage> resizeImageForCnn(const IImage* image, const LObj::CSize& size) const;
	// The mask of a three-class output: 255 x score 1 where class 1 wins (ties to it), else 0.
	LObj::CPtr<IImage> postprocessing(const KelpML::CDnnBlob& output, const LObj::CSize& size) const;
	// The field's pixels where the mask is 127 or more, on white.
	LObj::CPtr<IImage> createImageFromMask(const IImage* mask, const IImage* field) const;
	// 255 - 255 v for the output value v of each pixel of the field size.
	LObj::CPtr<IImage> blobPostprocessingGray(const KelpML::CDnnBlob& output,
	                                          const LObj::CSize& fieldSize) const;
	// The network size of the templates taken together.
	LObj::CSize calculateFieldSize(const LObj::CArray<LObj::CPtr<const IImage>>& templates,
	                               const CFixedFormsMetaparams& metaparams) const;
	// The extractor's output for one template at the field size, as a flat vector.
	KelpML::CFloatVector extractFeatures(Cnn::IStorage& extractor, const IImage* templ,
	                                     const LObj::CSize& fieldSize) const;
};

} // namespace Image
