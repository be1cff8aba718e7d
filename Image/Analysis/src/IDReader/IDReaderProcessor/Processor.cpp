/*
 * Runs the reading of one image from page search to field lines, and stops after the hypotheses
 * when a dump is wanted. Initialize builds the generators and the classifier from the model and
 * must succeed before an image is accepted. Each call puts a fresh image context into a CContext,
 * adds the cut pages to it and then runs the generators, which work on the context they were last
 * bound to. Reading uses the processor's own context and a dump uses a new one, so bindGenerators
 * has to run before any generation.
 */
#include "Processor.h"

#include <IDReaderResult.h>
#include <IDReaderUtils.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <LineBuilder.h>
#include <ModelMatcher.h>
#include <ResultBuilder.h>

#include <Image/PassportCrop.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image::IDReader {

namespace {

using FacadesDetail::CreateByName;

// The default crop's settings by position.
enum TCropSetting
{
	// The numbers are positions in the crop's settings, not a sequence of their own, so they must
	// not be renumbered when a setting is added here.
	CS_SearchPage = 0,
	CS_Margin = 9,
	CS_AspectRatio = 13,
	CS_BlurRadius = 14,
	CS_ApproximationTolerance = 18,
};

} // namespace

void CProcessor::Initialize(const LObj::CUnicodeString& modelName)
{
	// Cleared before the lookup as well, so that a model that cannot be loaded does not leave the
	// processor reading with the previous one.
	isInitialized = false;
	const LObj::CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(manager != nullptr);
	const LObj::CPtr<const CDocumentModel> loaded = manager->GetIDDocumentModel(modelName);
	Initialize(loaded.Ptr());
}

void CProcessor::Initialize(const CDocumentModel* documentModel)
{
	// Cleared first: a failed initialisation leaves a processor that refuses to read.
	isInitialized = false;
	LOBJ_CHECK(documentModel != nullptr);
	model = documentModel;
	// The new context replaces the one of the previous model, and the generators bound to that one
	// are dropped just below.
	context = new CContext;
	cutsToExpectedSize = false;
	expectedPageSize = LObj::CSize(0, 0);

	generators.DeleteAll();
	for (int i = 0; i < model->GetHypothesesGeneratorsCount(); i++) {
		const LObj::CPtr<IFieldHypothesesGenerator> generator =
		    CreateByName<IFieldHypothesesGenerator>(model->GetHypothesesGeneratorClassName(i).c_str());
		generators.Add(generator);
		generator->Initialize(context.Ptr(), model.Ptr());
		const LObj::CSize size = generator->GetExpectedImageSize();
		// The first generator proposes the size and any later one that differs cancels it for
		// good, because the second branch needs cutsToExpectedSize still set. Sizes 600x400,
		// 600x400 and 300x200 end as (0, 0) with no fixed size; a first size of (0, 0) rules a
		// fixed size out at once.
		if (i == 0) {
			expectedPageSize = size;
			cutsToExpectedSize = size != LObj::CSize(0, 0);
		} else if (cutsToExpectedSize && size != expectedPageSize) {
			cutsToExpectedSize = false;
			expectedPageSize = LObj::CSize(0, 0);
		}
	}
	// Catches a half-given size: (600, 0) differs from (0, 0) and so counts as expected, but no
	// page can be cut to it.
	LOBJ_CHECK(!cutsToExpectedSize || (expectedPageSize.cx >= 1 && expectedPageSize.cy >= 1));
	generatorsOnOwnContext = true;

	const LObj::CPtr<const IHypothesesClassifierData> data = model->GetHypothesesClassifierData();
	// The stored data names its own classifier class, so the model decides which classifier runs.
	// It comes after the generators because its configuration includes them, and the data is
	// loaded only into an initialised classifier.
	classifier = CreateByName<IHypothesesClassifier>(data->GetClassifierClassName().c_str());
	classifier->Initialize(CreateClassifierConfiguration(), context.Ptr());
	classifier->LoadData(data.Ptr());
	isInitialized = true;
}

TIDDocumentType CProcessor::GetDocumentType() const
{
	LOBJ_CHECK(isInitialized);
	return model->GetDocumentType();
}

int CProcessor::GetPagesCount() const
{
	LOBJ_CHECK(isInitialized);
	return model->GetPages().Size();
}

// Does not check isInitialized, since Initialize calls it before that flag is set; the model and
// the complete generator list must already be in place.
CClassifierConfiguration CProcessor::CreateClassifierConfiguration() const
{
	return CClassifierConfiguration(model.Ptr(), generators);
}

LObj::CPtr<IIDReaderResult> CProcessor::ProcessImage(const IImage* image)
{
	checkReady(image);
	bindGenerators(context.Ptr());
	startImage(*context, image);
	// Null tells the caller that no passport was found; classification and matching are not
	// reached.
	if (!cropImage(*context)) {
		return nullptr;
	}
	return processCroppedImage();
}

LObj::CPtr<IIDReaderResult>
CProcessor::ProcessImage(const IImage* image,
                         const LObj::CArray<LObj::CVector<LObj::CPoint, 4>>& pageQuadrangles)
{
	checkReady(image);
	// The caller must give one quadrangle for each page of the model; a different count is an
	// error, not a partial reading.
	LOBJ_CHECK(pageQuadrangles.Size() == model->GetPages().Size());
	bindGenerators(context.Ptr());
	startImage(*context, image);
	for (const LObj::CVector<LObj::CPoint, 4>& quadrangle : pageQuadrangles) {
		addPageByCorners(quadrangle, nullptr, *context);
	}
	return processCroppedImage();
}

// Uses neither the model nor the context, so it works on a processor that was not initialised.
LObj::CPtr<IIDReaderResult> CProcessor::LoadResult(LObj::CArchive& archive, const IImage* original,
                                                   const IImage* uiImage) const
{
	return CResult::LoadFrom(archive, original, uiImage);
}

LObj::CPtr<CImageHypothesesDump> CProcessor::GetHypothesesDump(const IImage* image,
                                                               const CPageQuadrangles& pageQuadrangles)
{
	checkReady(image);
	// A separate context keeps the dump's image and pages out of the one used for reading.
	const LObj::CPtr<CContext> dumpContext(new CContext);
	startImage(*dumpContext, image);
	bindGenerators(dumpContext.Ptr());
	for (const LObj::CVector<LObj::CPoint, 4>& quadrangle : pageQuadrangles) {
		addPageByCorners(quadrangle, nullptr, *dumpContext);
	}
	return generateDump(dumpContext.Ptr());
}

LObj::CPtr<CImageHypothesesDump> CProcessor::GetHypothesesDumpWithCrop(const IImage* image,
                                                                       CPageQuadrangles& pageQuadrangles)
{
	checkReady(image);
	// The array has to start empty so that its entries correspond by index to the pages found
	// here. When no passport is found it stays empty.
	LOBJ_CHECK(pageQuadrangles.Size() == 0);
	const LObj::CPtr<CContext> dumpContext(new CContext);
	startImage(*dumpContext, image);
	bindGenerators(dumpContext.Ptr());
	if (!cropImage(*dumpContext)) {
		return nullptr;
	}
	const CImageContext* imageContext = dumpContext->GetCurrentImageContext();
	for (int i = 0; i < imageContext->GetPagesCount(); i++) {
		pageQuadrangles.Add(imageContext->GetPageContext(i)->GetQuadrangle());
	}
	return generateDump(dumpContext.Ptr());
}

void CProcessor::checkReady(const IImage* image) const
{
	LOBJ_CHECK(isInitialized);
	LOBJ_CHECK(image != nullptr);
}

void CProcessor::bindGenerators(CContext* target)
{
	// A dump binds the generators to its own context; reading binds them back before they generate,
	// so that they never see the dump's image.
	const bool toOwnContext = target == context.Ptr();
	// Skipping is right although each image is new: startImage swaps the image context inside the
	// same CContext, and the generators are bound to the latter. A dump's context is different on
	// every call, so binding to it is not skipped.
	if (toOwnContext && generatorsOnOwnContext) {
		return;
	}
	for (const LObj::CPtr<IFieldHypothesesGenerator>& generator : generators) {
		generator->Initialize(target, model.Ptr());
	}
	generatorsOnOwnContext = toOwnContext;
}

void CProcessor::startImage(CContext& target, const IImage* image)
{
	target.SetCurrentImageContext(LObj::CPtr<CImageContext>(new CImageContext(image)).Ptr());
}

// False means just that no passport was found. A document type other than the two handled here
// fails the check, and a card yields a page or an error.
bool CProcessor::cropImage(CContext& target) const
{
	const TIDDocumentType type = model->GetDocumentType();
	LOBJ_CHECK(type == IDDT_IDCard || type == IDDT_Passport);
	if (type == IDDT_IDCard) {
		cropCard(target);
		return true;
	}
	return cropPassport(target);
}

// Takes the crop's hypothesis whatever its confidence, unlike the passport path, so a card image
// goes on to the generators even when the crop is unsure.
void CProcessor::cropCard(CContext& target) const
{
	LOBJ_CHECK(model->GetPages().Size() == 1);
	const LObj::CPtr<ICropParams> params = CreateByName<ICropParams>(L"Image.CropParams");
	params->SetSetting(CS_SearchPage, 1);
	params->SetSetting(CS_Margin, 0);
	params->SetSetting(CS_BlurRadius, 0);
	params->SetSetting(CS_AspectRatio, Utils::IDCardAspectRatio);
	params->SetSetting(CS_ApproximationTolerance, 3);
	const LObj::CPtr<ICrop> crop = CreateByName<ICrop>(L"Image.Crop");
	const LObj::CPtr<ICropHypothesis> hypothesis =
	    crop->FindHypothesis(target.GetCurrentImageContext()->GetImage(), params.Ptr());
	// The crop is passed along so that it can cut the page itself when the generators expect no
	// common size.
	addPageByHypothesis(hypothesis.Ptr(), crop.Ptr(), target);
}

bool CProcessor::cropPassport(CContext& target) const
{
	LOBJ_CHECK(model->GetPages().Size() == 2);
	const LObj::CPtr<IPassportCrop> crop = CreateByName<IPassportCrop>(L"Image.Analysis.PassportCrop");
	const LObj::CPtr<const IPassportCropHypothesis> spread =
	    crop->Crop(target.GetCurrentImageContext()->GetImage(), PCM_Default);
	// Both ways of finding nothing, no spread at all and a spread with two zero confidences, give
	// the caller the same answer. One page with a confidence other than 0 is enough to go on with
	// both.
	if (spread == nullptr) {
		return false;
	}
	const LObj::CPtr<const ICropHypothesis> first = spread->GetPage(PP_First);
	const LObj::CPtr<const ICropHypothesis> second = spread->GetPage(PP_Second);
	// The crop's fallback when it finds no spread: both pages with confidence 0.
	if (first->GetConfidence() == 0 && second->GetConfidence() == 0) {
		return false;
	}
	// The order of these two calls fixes the page order in the image context, and with it the
	// order of the quadrangles that GetHypothesesDumpWithCrop returns. Without an ICrop the pages
	// are cut by their corners.
	addPageByHypothesis(first.Ptr(), nullptr, target);
	addPageByHypothesis(second.Ptr(), nullptr, target);
	return true;
}

void CProcessor::addPageByHypothesis(const ICropHypothesis* hypothesis, const ICrop* crop,
                                     CContext& target) const
{
	LOBJ_CHECK(hypothesis != nullptr);
	CImageContext* imageContext = target.GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	// Each page has a converter of its own, which goes through the cut first and is then kept in
	// the page context with the cut image.
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	LObj::CVector<LObj::CPoint, 4> quadrangle;
	for (int i = 0; i < 4; i++) {
		quadrangle[i] = hypothesis->GetCorner(i);
	}
	const IImage* original = imageContext->GetImage();
	// A common expected size wins over the crop's own cut: if all generators expect 600x400, the
	// page goes through cutPage with that size even when a crop is given.
	const LObj::CPtr<IImage> page = !cutsToExpectedSize && crop != nullptr
	                                    ? crop->Crop(original, hypothesis, converter.Ptr())
	                                    : cutPage(original, converter.Ptr(), quadrangle);
	imageContext->AddPageContext(
	    LObj::CPtr<CPageContext>(new CPageContext(quadrangle, hypothesis, page.Ptr(), converter.Ptr()))
	        .Ptr());
}

// The source is stored in the page context where addPageByHypothesis stores its hypothesis; pages
// from the caller's corners have none and pass null.
void CProcessor::addPageByCorners(const LObj::CVector<LObj::CPoint, 4>& quadrangle,
                                  const LObj::IObject* source, CContext& target) const
{
	CImageContext* imageContext = target.GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<IImage> page = cutPage(imageContext->GetImage(), converter.Ptr(), quadrangle);
	imageContext->AddPageContext(
	    LObj::CPtr<CPageContext>(new CPageContext(quadrangle, source, page.Ptr(), converter.Ptr())).Ptr());
}

LObj::CPtr<IImage> CProcessor::cutPage(const IImage* original, ICompoundCoordinatesConverter* converter,
                                       const LObj::CVector<LObj::CPoint, 4>& quadrangle) const
{
	return cutsToExpectedSize ? Utils::CropByQuadrangle(original, converter, quadrangle, expectedPageSize)
	                          : Utils::CropByQuadrangle(original, converter, quadrangle);
}

void CProcessor::generateHypotheses(CFieldHypotheses& hypotheses) const
{
	LOBJ_CHECK(hypotheses.Size() == 0);
	// All generators append to one array in the model's order, and a hypothesis is known by its
	// index there in the later steps.
	for (const LObj::CPtr<IFieldHypothesesGenerator>& generator : generators) {
		generator->GenerateHypotheses(hypotheses);
	}
}

// Needs the pages in the processor's own context and the generators bound to it. The hypotheses,
// results and matchResult arrays run in parallel, so none of them may be reordered or filtered
// between the steps.
LObj::CPtr<IIDReaderResult> CProcessor::processCroppedImage()
{
	CFieldHypotheses hypotheses;
	generateHypotheses(hypotheses);

	LObj::CArray<CFieldClassificationResult> results;
	classifier->Classify(hypotheses, results);
	LOBJ_CHECK(results.Size() == hypotheses.Size());

	CMatchResult matchResult;
	CModelMatcher(model.Ptr()).MatchModel(results, hypotheses, matchResult);

	CResultBuilder resultBuilder(context.Ptr());
	CLineBuilder lineBuilder(model.Ptr(), context.Ptr());
	const int status = lineBuilder.BuildLines(hypotheses, results, matchResult, resultBuilder);
	// Matching leaves one hypothesis at most in a field formed by a single one, so several of them
	// here are an internal error and not a property of the image.
	LOBJ_CHECK(status != CLineBuilder::S_SeveralHypotheses);
	// An unsettled orientation does not discard the lines: the result is built all the same and
	// carries the doubt in its status.
	return resultBuilder.Build(model->GetName(), status == CLineBuilder::S_UnsettledOrientation
	                                                 ? IDRS_UnsettledOrientation
	                                                 : IDRS_Ok);
}

// The hypotheses are dumped as generated, before classification and matching, so the classifier
// has no influence on the dump.
LObj::CPtr<CImageHypothesesDump> CProcessor::generateDump(const CContext* dumpContext) const
{
	CFieldHypotheses hypotheses;
	generateHypotheses(hypotheses);
	return LObj::CPtr<CImageHypothesesDump>(new CImageHypothesesDump(hypotheses, dumpContext));
}

LOBJ_REGISTER_CLASS(CProcessor, L"Image.Analysis.IDReader");

} // namespace Image::IDReader
