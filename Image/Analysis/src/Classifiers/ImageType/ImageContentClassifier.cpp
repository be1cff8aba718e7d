/*
 * Decides what an image shows by running a sixteen-class network and turning its scores into one
 * content value. The constructor prepares a resize pre-processor, which RunClassifier applies
 * before the network. Classify and ClassifyWithLog first turn away small images, then pass the raw
 * scores to processProbabilities, which masks, renormalises, picks the winner and applies its
 * threshold. A caller may supply the network; otherwise it is loaded for that call.
 */
#include "ImageContentClassifier.h"

#include "TypeClassifierPreprocessor.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <Image/Cnn/Storage.h>

#include <algorithm>

namespace Image::ImageType {

LOBJ_REGISTER_CLASS(CClassifier, L"Image.Analysis.ImageContentClassifier");

// Several network classes share a content: 2, 4 and 9 all give content 4, so the masking must work
// on network classes rather than contents.
const CContentConversion ConvertionTable[NetClassesCount] = {
    {0, 5}, {1, 1}, {2, 4},  {3, 2},  {4, 4},   {5, 8},   {6, 9},  {7, 7},
    {8, 0}, {9, 4}, {10, 3}, {11, 6}, {12, 10}, {13, 11}, {14, 1}, {15, 2},
};

// Compared with the renormalised share, not the raw score. The zeros of classes 5 and 13 mean that
// a win by either is accepted however small its share.
const float UnknownThresholds[NetClassesCount] = {
    0.473234f, 0.650705f, 0.830661f, 0.85515f,  0.702016f, 0.f, 0.693683f, 0.511453f,
    0.719967f, 0.504056f, 0.571816f, 0.523523f, 0.819248f, 0.f, 0.468966f, 0.611033f,
};

const LObj::CUnicodeString CClassifier::ImageFullTypePatternFile = L"Image.ImageContentClassifier.cnnmodel";

namespace {

// Every network class counts, whatever is allowed: its content is the unconfident answer.
constexpr int alwaysKeptClass = 13;
// The decision of an image too small for the network (class 5 is the one of content 8).
constexpr CClassificationLog tooSmallLog = {5, IC_TooSmall, -1.f, -1.f};
// Keeps the division defined when the kept classes all score 0: the shares stay 0, class 0 wins
// the tie, and 0 < 0.473234 gives the unconfident answer.
constexpr float epsilon = 1.1920929e-7f;

} // namespace

CClassifier::CClassifier()
{
	// Created by its registered name, so this string must match the registration of the resize
	// pre-processor exactly.
	const LObj::CPtr<LObj::IObject> created = LObj::DoCreateObject(
	    L"Image.Analysis.TypeClassifier.ResizePreprocessor", LObj::GetCurrentModuleHandle());
	preprocessor = dynamic_cast<IPreprocessor*>(created.Ptr());
	LOBJ_CHECK(preprocessor != nullptr);
	const LObj::CPtr<CResizeParams> params = new CResizeParams;
	params->Width = 432;
	params->Height = 576;
	params->KeepAspectRatio = true;
	params->PadToSize = true;
	params->AlignOrientation = true;
	preprocessor->SetParams(params.Ptr());
}

TImageContent CClassifier::Classify(const IImage* image, const LObj::CEnumSet<TImageContent>& allowed)
{
	LOBJ_CHECK(image != nullptr);
	// With one value allowed there is nothing to decide, so neither the size test nor the network
	// runs. The lone set bit's position is the value: mask 0x10 gives 4. The size test also rules
	// out a zero mask, for which the builtin is undefined.
	if (allowed.Size() == 1) {
		const int value = __builtin_ctz(allowed.Mask());
		LOBJ_CHECK(value < 16);
		return static_cast<TImageContent>(value);
	}
	if (rejectToClassify(image)) {
		return IC_TooSmall;
	}
	return processProbabilities(RunClassifier(image, nullptr), allowed).Content;
}

CClassificationLog CClassifier::ClassifyWithLog(const IImage* image, Cnn::IStorage* network)
{
	LOBJ_CHECK(image != nullptr);
	if (rejectToClassify(image)) {
		return tooSmallLog;
	}
	return processProbabilities(RunClassifier(image, network), {});
}

CContentScores CClassifier::RunClassifier(const IImage* image, Cnn::IStorage* network) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<const IImage> prepared = preprocessor->Preprocess(image);
	LOBJ_CHECK(prepared != nullptr);
	Cnn::CImageRunner runner;
	LObj::CPtr<Cnn::IStorage> own;
	if (network == nullptr) {
		own = CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(ImageFullTypePatternFile);
		network = own.Ptr();
	}
	runner.SetCnn(network);
	runner.SetInput(prepared.Ptr());
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// The copy fills a fixed array of 16 floats, so the network's output size must be checked
	// first.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == CContentScores::Size());
	CContentScores scores;
	output->CopyTo(scores.GetPtr());
	return scores;
}

bool CClassifier::rejectToClassify(const IImage* image)
{
	// The limit comes from the mobile default box, not from the 432 x 576 box set above: (216 + 1)
	// / 2 = 108, so a smaller side of 107 is rejected and 108 passes.
	const int limit = (CreateDefaultResizeParams()->Width + 1) / 2;
	const IImageInfo* info = image->GetImageInfo();
	return std::min(info->GetWidth(), info->GetHeight()) < limit;
}

int CClassifier::contentOf(int netClass)
{
	for (const CContentConversion& conversion : ConvertionTable) {
		if (conversion.NetClass == netClass) {
			return conversion.Content;
		}
	}
	LOBJ_CHECK(!"a network class of the conversion table");
	return ConvertionTable[0].Content;
}

CContentScores CClassifier::createMask(const LObj::CEnumSet<TImageContent>& allowed)
{
	CContentScores mask;
	for (int netClass = 0; netClass < NetClassesCount; netClass++) {
		mask[netClass] = allowed.Has(static_cast<TImageContent>(contentOf(netClass))) ? 1.f : 0.f;
	}
	mask[alwaysKeptClass] = 1.f;
	return mask;
}

CClassificationLog CClassifier::processProbabilities(const CContentScores& scores,
                                                     const LObj::CEnumSet<TImageContent>& allowed)
{
	const CContentScores mask = createMask(
	    allowed.IsEmpty() ? LObj::CEnumSet<TImageContent>::FromMask(AllClassifiableTypes) : allowed);
	// Removing the forbidden classes raises the shares of the rest. If class 1 scores 0.3, class
	// 13 scores 0.1 and the others are masked, class 1 gets 0.3 / 0.4 = 0.75 and passes its
	// threshold of 0.650705, which the raw 0.3 would miss.
	CContentScores shares;
	float sum = 0.f;
	for (int netClass = 0; netClass < NetClassesCount; netClass++) {
		shares[netClass] = scores[netClass] * mask[netClass];
		sum += shares[netClass];
	}
	sum += epsilon;
	for (int netClass = 0; netClass < NetClassesCount; netClass++) {
		shares[netClass] /= sum;
	}
	// The first of the highest: ties go to the lower class, a NaN never wins.
	const int winner = static_cast<int>(std::max_element(shares.GetPtr(), shares.GetPtr() + NetClassesCount) -
	                                    shares.GetPtr());
	const float threshold = UnknownThresholds[winner];
	const TImageContent content =
	    shares[winner] < threshold ? IC_Unconfident : static_cast<TImageContent>(contentOf(winner));
	return {winner, content, shares[winner], threshold};
}

} // namespace Image::ImageType
