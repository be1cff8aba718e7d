/*
 * Detects the language groups of a page by cutting it into square patches at several scales and
 * classifying them. Detection first settles permitted sets that need no image, then prepares the
 * page, runs the patch cascade with one shared network and hands the filled scale contexts to the
 * post-processor. The cascade must run from the largest patches to the smallest, because the
 * classified patches of one scale decide where the next one looks. The remaining selection calls
 * return classified patches instead of groups, from the same cascade or from a single scale chosen
 * by text size. Working state lives in local contexts, not in the detector.
 */
#include "LanguageGroupDetector.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cmath>
#include <utility>

namespace Image::LanguageGroup {

LOBJ_REGISTER_CLASS(CDetector, L"Image.Analysis.LanguageGroupDetector");

namespace {

// The side of every patch the networks see, fixed when the module loads.
const LObj::CSize modulePatchSize(256, 256);

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return {info->GetWidth(), info->GetHeight()};
}

// Positive quotients rounded up, others truncated.
int divideRoundingUp(int value, int divisor)
{
	// With divisor 256, a value of 256 gives 1 and 257 gives 2. A negative value such as -44
	// divided by 2 gives -22, which the rectangle growing below raises to 0.
	return value > 0 ? (value + divisor - 1) / divisor : value / divisor;
}

CPreprocessParams createPreprocessParams()
{
	return CPreprocessParams{};
}

// Moves the patches that `keep` accepts, smallest scale first and in grid order, to `out`.
template <class TKeep>
void movePatches(CScaleContexts& contexts, LObj::CArray<CClassifiedPatch>& out, TKeep keep)
{
	for (CScaleContext& context : contexts) {
		for (CClassifiedPatch& patch : context.Patches) {
			if (keep(patch)) {
				// The source patch is left moved-from, so the contexts must not be read for
				// results afterwards.
				out.Add(std::move(patch));
			}
		}
	}
}

} // namespace

CDetector::CDetector() : preprocessor(modulePatchSize, createPreprocessParams()) {}

// An empty optional means no answer: the image is too small or no scale yielded a patch. A single
// permitted group is answered before the image size is even looked at.
LObj::COptional<CDetectorResult>
CDetector::DetectLanguageGroup(const IImage* image, const LObj::CBitSet<LanguageGroupCount>& permitted) const
{
	LOBJ_CHECK(image != nullptr);
	// A copy, because processPermittedSets writes all groups into an empty set and the
	// post-processor needs that completed set.
	LObj::CBitSet<LanguageGroupCount> groups = permitted;
	if (LObj::COptional<CDetectorResult> single = processPermittedSets(groups)) {
		return single;
	}
	const LObj::CSize size = sizeOf(image);
	const LObj::CSize& patch = preprocessor.PatchSize();
	// A quarter of the 256-pixel patch side is 64, so a side of 63 pixels ends here and one of 64
	// goes on.
	if (size.cx < std::lround(patch.cx / 4.0) || size.cy < std::lround(patch.cy / 4.0)) {
		return {};
	}
	const LObj::CPtr<const IImage> prepared = preprocessor.PreprocessImage(image, nullptr);
	// Held here for the whole cascade, which receives a plain pointer and uses the same network
	// for every patch.
	const LObj::CPtr<Cnn::IStorage> net = classifier.GetClassificationNet();
	CScaleContexts contexts;
	cutAndClassifyPatchesForScales(prepared.Ptr(), contexts, net.Ptr(), false, false);
	int patches = 0;
	for (const CScaleContext& context : contexts) {
		patches += context.Patches.Size();
	}
	if (patches == 0) {
		return {};
	}
	return copyPrivateResultsToPublic(postProcessor.PostProcess(prepared.Ptr(), contexts, groups));
}

LObj::COptional<CDetectorResult>
CDetector::processPermittedSets(LObj::CBitSet<LanguageGroupCount>& permitted) const
{
	if (permitted.IsEmpty()) {
		for (int group = 0; group < LanguageGroupCount; group++) {
			permitted.Set(group);
		}
	}
	if (permitted.Count() != 1) {
		return {};
	}
	// With one group permitted the answer is certain: for the set {4}, group 4 is set with
	// probability 1 and the others keep their initial values.
	CDetectorResult result;
	for (int group = 0; group < LanguageGroupCount; group++) {
		if (permitted.Has(group)) {
			result.Groups.Set(group);
			result.Probabilities[group] = 1.0f;
		}
	}
	return result;
}

CDetectorResult CDetector::copyPrivateResultsToPublic(const CPostProcessor::CResult& result)
{
	CDetectorResult copy;
	// The loop is bounded by the post-processor's group count, so a public group beyond it keeps
	// the value a new CDetectorResult gives it.
	for (int group = 0; group < PostProcessedGroupCount; group++) {
		copy.Groups.Set(group, result.Groups.Has(group));
		copy.Probabilities[group] = result.Probabilities[group];
	}
	return copy;
}

int CDetector::scaleCount() const
{
	// The default powers -1 up to 4, exclusive, give five scales, with patches 128, 256, 512, 1024
	// and 2048 pixels wide.
	return preprocessor.Params().MaxScalePower - preprocessor.Params().MinScalePower;
}

void CDetector::cutAndClassifyPatchesForScales(const IImage* image, CScaleContexts& contexts,
                                               Cnn::IStorage* net, bool batch, bool independentScales) const
{
	LOBJ_CHECK(image != nullptr);
	const int scales = scaleCount();
	// Contexts come in empty or already one per scale; another size would break the match between
	// index and scale power.
	LOBJ_CHECK(contexts.IsEmpty() || contexts.Size() == scales);
	contexts.SetSize(scales);
	const LObj::CSize size = sizeOf(image);
	CScaleContext& largest = contexts[scales - 1];
	// The image size has to be set before the region is built from this context, since no larger
	// scale exists to supply classified patches.
	largest.ImageSize = size;
	largest.SelectionRegion = preprocessor.CreatePatchSelectionRegion(largest);
	// Carries the image size and no patches, so with independentScales a region built from it
	// cannot depend on what a larger scale found.
	CScaleContext withoutResults;
	withoutResults.ImageSize = size;
	// Index k stands for power k + MinScalePower: by default k = 4 is power 3 and k = 0 is power
	// -1.
	for (int k = scales - 1; k >= 0; k--) {
		preprocessor.SelectPatchesForScale(k + preprocessor.Params().MinScalePower, image, contexts[k],
		                                   false);
		classifyContext(contexts[k], net, batch);
		if (k > 0) {
			// Must follow the classification of scale k and precede the cutting of scale k - 1,
			// which reads this region.
			contexts[k - 1].SelectionRegion =
			    preprocessor.CreatePatchSelectionRegion(independentScales ? withoutResults : contexts[k]);
		}
	}
}

void CDetector::classifyContext(CScaleContext& context, Cnn::IStorage* net, bool batch) const
{
	// Through the virtual operations, as a debugging caller would classify them.
	const IDebugDetector& stages = *this;
	if (batch) {
		// The images are listed in patch order, so that the results can be matched to
		// context.Patches by index.
		LObj::CArray<LObj::CPtr<const IImage>> images;
		for (const CClassifiedPatch& patch : context.Patches) {
			images.Add(patch.PatchImage);
		}
		stages.ClassifyPatches(images, context.Patches, net);
		return;
	}
	for (CClassifiedPatch& patch : context.Patches) {
		patch.Result = stages.ClassifyPatch(patch.PatchImage.Ptr(), net);
	}
}

CPatchClassificationResult CDetector::ClassifyPatch(const IImage* patch, Cnn::IStorage* net) const
{
	// A null network is allowed here and leaves the choice of network to the classifier's
	// one-argument overload.
	if (net == nullptr) {
		return classifier.ClassifyPatch(patch);
	}
	return classifier.ClassifyPatch(patch, net);
}

void CDetector::ClassifyPatches(const LObj::CArray<LObj::CPtr<const IImage>>& patches,
                                LObj::CArray<CClassifiedPatch>& results, Cnn::IStorage* net) const
{
	// Checked before the network is fetched, so a scale without patches costs no loading and
	// leaves the results as they are.
	if (patches.IsEmpty()) {
		return;
	}
	LObj::CPtr<Cnn::IStorage> held = net;
	if (held == nullptr) {
		held = classifier.GetClassificationNet();
	}
	classifier.ClassifyPatches(patches, held.Ptr(), results);
}

void CDetector::SelectNormalSizePatches(const IImage* image, LObj::CArray<CClassifiedPatch>& out,
                                        Cnn::IStorage* net) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(out.IsEmpty());
	// Fetched once up front; with a null pointer each non-empty scale of the batch cascade would
	// ask the classifier for it again.
	LObj::CPtr<Cnn::IStorage> held = net;
	if (held == nullptr) {
		held = classifier.GetClassificationNet();
	}
	// The page is made gray but not resized, unlike in DetectLanguageGroup, so the patches refer
	// to the image's own pixels.
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	CScaleContexts contexts;
	cutAndClassifyPatchesForScales(gray.Ptr(), contexts, held.Ptr(), true, false);
	movePatches(contexts, out, [](const CClassifiedPatch& patch) { return patch.Result.TextSizeClass == 1; });
}

void CDetector::SelectClassifiedPatches(const IImage* image, LObj::CArray<CClassifiedPatch>& out,
                                        Cnn::IStorage* net, bool independentScales) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(out.IsEmpty());
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	CScaleContexts contexts;
	// The network may stay null: patches are classified one by one here, and ClassifyPatch accepts
	// null.
	cutAndClassifyPatchesForScales(gray.Ptr(), contexts, net, false, independentScales);
	movePatches(contexts, out, [](const CClassifiedPatch&) { return true; });
}

void CDetector::SelectClassifiedPatchesWithCustomScale(const IImage* image,
                                                       const CTextSizeDescription& textSize,
                                                       LObj::CArray<CClassifiedPatch>& out,
                                                       const IRegion* area, Cnn::IStorage* net) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(out.IsEmpty());
	LObj::CPtr<IRegion> mapped;
	if (area != nullptr) {
		// A duplicate, because the region is converted in place below and the caller's area must
		// stay unchanged.
		mapped = area->Duplicate();
	} else {
		const LObj::CSize size = sizeOf(image);
		mapped = CreateRegion();
		mapped->SetRect(LObj::CRect(0, 0, size.cx, size.cy));
	}
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<const IImage> prepared =
	    preprocessor.PreprocessImageWithTextSize(image, textSize, converter.Ptr());
	// Has to come after the preprocessing that was given the converter; it takes the region from
	// source coordinates to those of the prepared image.
	converter->ConvertRegion(mapped.Ptr(), false);

	// At least one patch side in each direction, grown evenly on both sides.
	const LObj::CSize& patch = preprocessor.PatchSize();
	LObj::CRect rect = mapped->GetBoundingRect();
	// A width of 100 lacks 156 pixels and grows by 78 on each side to 256; a width of 101 also
	// grows by 78 and ends at 257. A width of 300 gives a negative value, which becomes 0.
	const int dx = std::max(0, divideRoundingUp(patch.cx - rect.Width(), 2));
	const int dy = std::max(0, divideRoundingUp(patch.cy - rect.Height(), 2));
	rect = LObj::CRect(rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy);
	const LObj::CSize preparedSize = sizeOf(prepared.Ptr());
	const LObj::CRect grown = rect;
	// Clipping comes last, so near the image border the rectangle can again be narrower than a
	// patch.
	rect.IntersectRect(grown, LObj::CRect(0, 0, preparedSize.cx, preparedSize.cy));

	CScaleContext context;
	context.SelectionRegion = CreateRegion();
	context.SelectionRegion->SetRect(rect);
	// Power 0 means patches of exactly the patch side, since the text size has already set the
	// image's scale. The grid starts at the corner of the selection region.
	preprocessor.SelectPatchesForScale(0, prepared.Ptr(), context, true);
	const IDebugDetector& stages = *this;
	for (CClassifiedPatch& cut : context.Patches) {
		cut.Result = stages.ClassifyPatch(cut.PatchImage.Ptr(), net);
		out.Add(std::move(cut));
	}
}

LObj::CPtr<const IImage> CDetector::PreprocessImage(const IImage* image) const
{
	return preprocessor.PreprocessImage(image, nullptr);
}

LObj::CSize CDetector::CalculateScalePatchGridSize(const LObj::CSize& imageSize, int scalePower) const
{
	// For power 2 the factor is 4: an image of 3000 x 2000 becomes 750 x 500, which takes 3 x 2
	// patches of 256 laid side by side.
	const int factor = static_cast<int>(std::lround(std::ldexp(1.0, scalePower)));
	LOBJ_CHECK(factor > 0);
	const LObj::CSize& patch = preprocessor.PatchSize();
	const int width = static_cast<int>(std::lround(static_cast<double>(imageSize.cx) / factor));
	const int height = static_cast<int>(std::lround(static_cast<double>(imageSize.cy) / factor));
	return {divideRoundingUp(width, patch.cx), divideRoundingUp(height, patch.cy)};
}

} // namespace Image::LanguageGroup
