/*
 * Classifies an image in two stages: a text network first, then a type network if the text
 * network's winner is the text class. The one-image Classify prepares the main and crop inputs and
 * calls the two-image form, which checks their sizes, loads both networks, runs the stages and
 * finally applies the thresholds. The result starts with "not run" values, so a skipped type stage
 * stays recognisable.
 */
#include "ImageTypeClassifierMobile.h"

#include "TypeClassifierPreprocessor.h"

#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image::ImageType {

LOBJ_REGISTER_CLASS(CClassifierMobile, L"Image.Analysis.ImageTypeClassifierMobile");

const LObj::CUnicodeString CClassifierMobile::TypeClassifierPatternFile =
    L"ImageTypeClassifierMobile.cnnmodel";
const LObj::CUnicodeString CClassifierMobile::TypeClassifierMnv3PatternFile =
    L"ImageTypeClassifierMobileMnv3.cnnmodel";
const LObj::CUnicodeString CClassifierMobile::HasTextClassifierPatternFile =
    L"TextNotTextClassifier.cnnmodel";
const LObj::CUnicodeString CClassifierMobile::HasTextClassifierMnv3PatternFile =
    L"TextNotTextClassifierMnv3.cnnmodel";

namespace {

// The type network yields 0 to 7, so 8 and 9 lie outside its classes. The text network yields 0 to
// 2, so 3 is free, but the unconfident value 1 is also an ordinary text class and a caller cannot
// tell the two apart.
constexpr int typeNotRun = 9;
constexpr int typeUnconfident = 8;
constexpr int textNotRun = 3;
constexpr int textUnconfident = 1;
// The text class for which the type network runs.
constexpr int textPresent = 2;
// A value that SetModelType refuses.
constexpr int refusedModel = 2;

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return {info->GetWidth(), info->GetHeight()};
}

// Runs the network once; its default output, which must hold exactly the scores' count, goes into
// the scores. The winner: the first of the highest.
template <int Count> int runAndPickWinner(Cnn::CImageRunner& runner, float (&scores)[Count])
{
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// The count is checked before the copy because the scores array has room for exactly Count
	// values.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == Count);
	output->CopyTo(scores);
	return static_cast<int>(std::max_element(scores, scores + Count) - scores);
}

} // namespace

void CClassifierMobile::SetTextClassesThresholds(const LObj::CVector<float, 3>& thresholds)
{
	textThresholds = thresholds;
}

void CClassifierMobile::SetTypeClassesThresholds(const LObj::CVector<float, 8>& thresholds)
{
	typeThresholds = thresholds;
}

void CClassifierMobile::SetModelType(TClassifierModel newModel)
{
	LOBJ_CHECK(newModel != refusedModel);
	model = newModel;
}

CResultMobile CClassifierMobile::Classify(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<CResizeParams> box = CreateDefaultResizeParams();
	const LObj::CSize size = sizeOf(image);
	// Mirrors the turn that the main branch makes by itself, so both inputs show the image the
	// same way up. With the 216 x 384 box, a 2000 x 1000 image is turned, while a portrait or
	// square one is not.
	const bool rotate =
	    (size.cy < size.cx && box->Width < box->Height) || (box->Height < box->Width && size.cx < size.cy);
	const LObj::CPtr<const IImage> crop = PreprocessImageForCropBranchMobile(image, rotate);
	const LObj::CPtr<const IImage> main = PreprocessImageForMainBranch(image);
	return Classify(main.Ptr(), crop.Ptr());
}

CResultMobile CClassifierMobile::Classify(const IImage* main, const IImage* crop)
{
	LOBJ_CHECK(main != nullptr && crop != nullptr);
	checkPreprocessedInput(main, crop);
	CResultMobile result{typeNotRun, {}, textNotRun, {}};
	setModels();
	classifyText(main, crop, result);
	// Tests the raw winner, before any threshold. A text class 2 with score 0.6 and threshold 0.7
	// still runs the type network; afterwards the text class becomes 1 while the type found is
	// kept.
	if (result.TextClass == textPresent) {
		classifyType(main, result);
	}
	postProcessResults(result);
	return result;
}

void CClassifierMobile::checkPreprocessedInput(const IImage* main, const IImage* crop)
{
	const LObj::CPtr<CCropParams> cropBox = CreateDefaultCropParams();
	const LObj::CPtr<CResizeParams> mainBox = CreateDefaultResizeParams();
	const LObj::CSize cropSize = sizeOf(crop);
	const LObj::CSize mainSize = sizeOf(main);
	// Callers of the two-image form must supply exactly 224 x 224 for the crop and 216 x 384 for
	// the main input; nothing is resized here.
	LOBJ_CHECK(cropSize.cx == cropBox->Width && cropSize.cy == cropBox->Height);
	LOBJ_CHECK(mainSize.cx == mainBox->Width && mainSize.cy == mainBox->Height);
}

void CClassifierMobile::setModels()
{
	// SetModelType refuses just one value, so other unknown ones are stopped here, before file
	// names are chosen.
	LOBJ_CHECK(model == CM_Default || model == CM_Mnv3);
	const LObj::CPtr<CImageAnalysisPatternsManager> manager = CImageAnalysisPatternsManager::GetObjectW();
	const bool mnv3 = model == CM_Mnv3;
	typeRunner.SetCnn(
	    manager->LoadMutableExportedCnn(mnv3 ? TypeClassifierMnv3PatternFile : TypeClassifierPatternFile)
	        .Ptr());
	textRunner.SetCnn(
	    manager
	        ->LoadMutableExportedCnn(mnv3 ? HasTextClassifierMnv3PatternFile : HasTextClassifierPatternFile)
	        .Ptr());
}

void CClassifierMobile::classifyText(const IImage* main, const IImage* crop, CResultMobile& result)
{
	LOBJ_CHECK(model == CM_Default || model == CM_Mnv3);
	textRunner.SetInput(main, "image");
	// The two text networks name their crop input differently, so the name must follow the model
	// that setModels loaded.
	textRunner.SetInput(crop, model == CM_Mnv3 ? "central_crop" : "crop");
	result.TextClass = runAndPickWinner(textRunner, result.TextProbabilities);
}

void CClassifierMobile::classifyType(const IImage* main, CResultMobile& result)
{
	typeRunner.SetInput(main);
	result.Type = runAndPickWinner(typeRunner, result.TypeProbabilities);
}

// The "not run" values are tested first because they would index past the threshold arrays. On
// entry Type must be 0 to 7 or 9: the replacement 8 has no threshold either, so a result goes
// through here once. A score equal to its threshold is kept.
void CClassifierMobile::postProcessResults(CResultMobile& result) const
{
	if (result.Type != typeNotRun && typeThresholds[result.Type] > result.TypeProbabilities[result.Type]) {
		result.Type = typeUnconfident;
	}
	if (result.TextClass != textNotRun &&
	    textThresholds[result.TextClass] > result.TextProbabilities[result.TextClass]) {
		result.TextClass = textUnconfident;
	}
}

} // namespace Image::ImageType
