/*
 * Picks one of four orientations for a passport image by running a network and taking the class
 * with the largest score. The constructor loads the network once, and each GetOrientation call
 * reuses the same runner with a new input.
 */
#include "PassportOrientationClassifier.h"

#include <ImageAnalysisPatternsManager.h>

#include <LObj/Registry.h>

#include <array>

namespace Image {

CPassportOrientationClassifier::CPassportOrientationClassifier()
{
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	network = patterns->LoadMutableExportedCnn(L"PassportOrientation.cnnmodel");
	runner.SetCnn(network.Ptr());
}

TPassportOrientation CPassportOrientationClassifier::GetOrientation(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == 4);
	std::array<float, 4> scores{};
	output->CopyTo(scores.data());
	int best = 0;
	for (int i = 1; i < 4; i++) {
		if (scores[i] > scores[best]) {
			best = i;
		}
	}
	// The index is cast directly, so the order of the network's outputs must match the values 0 to
	// 3 of TPassportOrientation.
	return static_cast<TPassportOrientation>(best);
}

LOBJ_REGISTER_CLASS(CPassportOrientationClassifier, L"Image.Analysis.PassportOrientationClassifier");

} // namespace Image
