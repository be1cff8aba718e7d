/*
 * Runs a neural network once on the image of a text fragment and turns its output into an
 * orientation with one probability per class. Classify loads the network, checks the shape of the
 * output, copies the probabilities and lets MostProbableFragmentOrientation pick the leader, which
 * becomes the answer only if it reaches the threshold. LogPredictionResult renders such a result
 * as text and keeps no state.
 */
#include "TextFragmentOrientationClassifier.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CTextFragmentOrientationClassifier, L"Image.Analysis.FragmentOrientationClassifier");

namespace {

const wchar_t* fragmentOrientationName(int orientation)
{
	constexpr const wchar_t* names[] = {L"HorizontalNormal", L"HorizontalInverted", L"VerticalNormal",
	                                    L"VerticalInverted"};
	// The range test keeps the lookup inside the array, so FO_Unknown or a stray number is printed
	// as "Unknown".
	return orientation >= 0 && orientation < FragmentOrientationCount ? names[orientation] : L"Unknown";
}

} // namespace

int MostProbableFragmentOrientation(const CFragmentOrientation& result)
{
	int best = 0;
	for (int i = 1; i < FragmentOrientationCount; i++) {
		if (result.Probabilities[i] > result.Probabilities[best]) {
			best = i;
		}
	}
	return best;
}

CFragmentOrientation CTextFragmentOrientationClassifier::Classify(const IImage* fragment) const
{
	LOBJ_CHECK(fragment != nullptr);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> net =
	    patterns->LoadMutableExportedCnn(L"Image.TextFragmentOrientationClassifier.cnnmodel");
	Cnn::CImageRunner runner(net.Ptr());
	runner.SetInput(fragment);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> prediction = runner.GetOutputResult("Prediction");
	// CopyTo below gets only a bare pointer, so these checks must first prove that the blob holds
	// one object of exactly FragmentOrientationCount floats, all along the channels.
	LOBJ_CHECK(prediction != nullptr);
	LOBJ_CHECK(prediction->GetObjectCount() == 1);
	LOBJ_CHECK(prediction->GetObjectSize() == FragmentOrientationCount);
	LOBJ_CHECK(prediction->GetChannelsCount() == FragmentOrientationCount);
	LOBJ_CHECK(prediction->GetDataType() == KelpML::CT_Float);

	CFragmentOrientation result;
	prediction->CopyTo(result.Probabilities.data());
	const int best = MostProbableFragmentOrientation(result);
	// A best value of 0.90 gives its class and 0.84 gives FO_Unknown. The probabilities stay in
	// the result either way, so a caller can still see how close it was.
	result.Orientation = result.Probabilities[best] >= FragmentOrientationThreshold ? best : FO_Unknown;
	return result;
}

LObj::CUnicodeString
CTextFragmentOrientationClassifier::LogPredictionResult(const CFragmentOrientation& result)
{
	LObj::CUnicodeString text = L"Result = ";
	text += fragmentOrientationName(result.Orientation);
	text += L"\n[\n";
	for (int i = 0; i < FragmentOrientationCount; i++) {
		text += LObj::Sprintf(L"%f - %ls\n", static_cast<double>(result.Probabilities[i]),
		                      fragmentOrientationName(i));
	}
	text += L"]\n";
	return text;
}

} // namespace Image
