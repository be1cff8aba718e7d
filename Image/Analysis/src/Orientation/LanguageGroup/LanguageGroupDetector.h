#pragma once
// The page language-group detector: the page prepared, a cascade of patch grids from the largest
// patches to the smallest, each scale looking where the larger one found text, every patch
// classified, and the page network's groups turned into the public 15-group result.

#include "LanguageGroup.Classifier.h"
#include "LanguageGroup.Postprocessor.h"
#include "LanguageGroup.Preprocessor.h"

#include <Image/LanguageGroupDetector.h>

namespace Image::LanguageGroup {

class CDetector : public IDetector, public IDebugDetector
{
public:
	CDetector();

	LObj::COptional<CDetectorResult>
	DetectLanguageGroup(const IImage* image,
	                    const LObj::CBitSet<LanguageGroupCount>& permitted) const override;

	CPatchClassificationResult ClassifyPatch(const IImage* patch, Cnn::IStorage* net) const override;
	void ClassifyPatches(const LObj::CArray<LObj::CPtr<const IImage>>& patches,
	                     LObj::CArray<CClassifiedPatch>& results, Cnn::IStorage* net) const override;
	void SelectNormalSizePatches(const IImage* image, LObj::CArray<CClassifiedPatch>& out,
	                             Cnn::IStorage* net) const override;
	void SelectClassifiedPatches(const IImage* image, LObj::CArray<CClassifiedPatch>& out, Cnn::IStorage* net,
	                             bool independentScales) const override;
	void SelectClassifiedPatchesWithCustomScale(const IImage* image, const CTextSizeDescription& textSize,
	                                            LObj::CArray<CClassifiedPatch>& out, const IRegion* area,
	                                            Cnn::IStorage* net) const override;
	LObj::CPtr<const IImage> PreprocessImage(const IImage* image) const override;
	LObj::CSize CalculateScalePatchGridSize(const LObj::CSize& imageSize, int scalePower) const override;

private:
	friend class CDetectorTestAccess;

	CPreprocessor preprocessor;
	CClassifier classifier;
	CPostProcessor postProcessor;

	// Replaces an empty set by all groups; the result for a single permitted group.
	LObj::COptional<CDetectorResult> processPermittedSets(LObj::CBitSet<LanguageGroupCount>& permitted) const;
	int scaleCount() const;
	// Fills one context per scale, from the largest patches (the last context) to the smallest.
	void cutAndClassifyPatchesForScales(const IImage* image, CScaleContexts& contexts, Cnn::IStorage* net,
	                                    bool batch, bool independentScales) const;
	void classifyContext(CScaleContext& context, Cnn::IStorage* net, bool batch) const;
	static CDetectorResult copyPrivateResultsToPublic(const CPostProcessor::CResult& result);
};

} // namespace Image::LanguageGroup
