/*
 * Classifies a passport crop hypothesis by cutting both its pages out of the image into one spread
 * and scoring that spread with a network. Classify loads the network, and its metaparameters give
 * the margin fraction that is used twice: prepareImage lays the pages out inside a margin, and
 * createPassportImage cuts that margin off once runClassifier has scored the image. One converter
 * is passed through both cuts in that order, so the returned passport image and converter belong
 * together. A hypothesis that the two-page cut declines never reaches the network.
 */
#include "PassportHypothesisClassifier.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <Image.Services.Cnn.KeyValueMetaparams.h>
#include <Image/DocumentCrop.h>
#include <LObj/Registry.h>

#include <array>
#include <cmath>

namespace Image {

namespace {

const wchar_t* const offsetKey = L"Offset";
constexpr double spreadPageAspect = 1.4142135623730951;
constexpr float singlePageScore = 0.001f;

} // namespace

LObj::CPtr<IPassportHypothesisClassificationResult>
CPassportHypothesisClassifier::Classify(const IImage* image, const IPassportCropHypothesis* hypothesis) const
{
	LOBJ_CHECK(image != nullptr && hypothesis != nullptr);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> network =
	    patterns->LoadMutableExportedCnn(L"Image.PassportCrop.PostClassifier.cnnmodel");
	const auto* metaparams = dynamic_cast<const Cnn::IKeyValueMetaparams*>(network->GetMetaparamsObject());
	LOBJ_CHECK(metaparams != nullptr);
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<IImage> prepared = prepareImage(image, hypothesis, metaparams, converter.Ptr());
	// Type 2 is also a verdict of the network, but only here does it come without image and
	// converter, so a caller must test these for null and not rely on the type.
	if (prepared == nullptr) {
		return LObj::CPtr<IPassportHypothesisClassificationResult>(
		    new CPassportHypothesisClassificationResult(2, nullptr, nullptr));
	}
	const int type = runClassifier(prepared.Ptr(), network.Ptr());
	LObj::CPtr<IImage> passport = createPassportImage(prepared.Ptr(), metaparams, converter.Ptr());
	return LObj::CPtr<IPassportHypothesisClassificationResult>(
	    new CPassportHypothesisClassificationResult(type, std::move(passport), converter));
}

LObj::CPtr<IImage> CPassportHypothesisClassifier::prepareImage(const IImage* image,
                                                               const IPassportCropHypothesis* hypothesis,
                                                               const Cnn::IKeyValueMetaparams* metaparams,
                                                               ICompoundCoordinatesConverter* converter) const
{
	const LObj::CPtr<ITwoPagesCropParams> params =
	    FacadesDetail::CreateByName<ITwoPagesCropParams>(L"Image.TwoPagesCropParams");
	params->SetOffset(metaparams->Get<double>(offsetKey));
	params->SetFillColor(CColorValue(0xFFFFFF, 1, 0xFFFFFF));
	params->SetPageCount(2);
	for (const TPassportPage page : {PP_First, PP_Second}) {
		// Both pages must be present: a hypothesis with a missing page is an error here, not a
		// declined cut.
		const LObj::CPtr<const ICropHypothesis> quadrangle = hypothesis->GetPage(page);
		LOBJ_CHECK(quadrangle != nullptr);
		LObj::CPoint corners[4];
		for (int i = 0; i < 4; i++) {
			corners[i] = quadrangle->GetCorner(i);
		}
		params->SetPageQuadrangle(page, corners);
	}
	params->SetAspectRatio(spreadPageAspect);
	const LObj::CPtr<ITwoPagesCropTransform> transform =
	    FacadesDetail::CreateByName<ITwoPagesCropTransform>(L"Image.TwoPagesCropTransform");
	const LObj::CSize size(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
	// Applicability is asked before the transform, so a declined hypothesis leaves the converter
	// untouched and null goes back to Classify.
	if (!transform->IsApplicable(size, params.Ptr())) {
		return nullptr;
	}
	return transform->Transform(image, params.Ptr(), converter);
}

int CPassportHypothesisClassifier::runClassifier(const IImage* image, Cnn::IStorage* network) const
{
	Cnn::CImageRunner runner(network);
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	// CopyTo fills a fixed array of three floats, so any other output size has to stop here.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == 3);
	std::array<float, 3> s{};
	output->CopyTo(s.data());
	// The comparison is strict: scores 0.4, 0.2, 0.4 tie and fall through to the test below, which
	// gives 0.
	if (s[2] > std::max(s[0], s[1])) {
		return 2;
	}
	// The second score plays no part here: 0.01, 0.95, 0.04 still gives 0, because 0.01 is above
	// the threshold, while 0.0005, 0.9, 0.0995 gives 1.
	return s[0] <= singlePageScore ? 1 : 0;
}

LObj::CPtr<IImage>
CPassportHypothesisClassifier::createPassportImage(const IImage* image,
                                                   const Cnn::IKeyValueMetaparams* metaparams,
                                                   ICompoundCoordinatesConverter* converter) const
{
	const int w = image->GetImageInfo()->GetWidth();
	const int h = image->GetImageInfo()->GetHeight();
	// With w = 1000, h = 700 and a fraction of 0.1 the margin is 1700 x 0.1 / 2 = 85, and the cut
	// runs from (85, 85) to (915, 615).
	const int m =
	    static_cast<int>(std::lround((std::abs(w) + std::abs(h)) * metaparams->Get<double>(offsetKey) / 2));
	// The maximum keeps the far edge from crossing the near one when the margin exceeds half a
	// side: w = 100 and m = 80 give an empty width at 80, not a negative one.
	return CutImage(image, LObj::CRect(m, m, std::max(w - m, m), std::max(h - m, m)), converter);
}

LOBJ_REGISTER_CLASS(CPassportHypothesisClassifier, L"Image.Analysis.PassportHypothesisClassifier");

} // namespace Image
