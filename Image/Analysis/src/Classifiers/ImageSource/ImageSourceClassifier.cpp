/*
 * Decides whether an image is a camera photo, a scan or digitally born by a cascade of up to three
 * steps. The metadata is asked first, then a neural network looks at the pixels, and a separate
 * classifier has to confirm a digital-born verdict of the network. Each step returns a source with
 * a confidence, and Classify alone decides whether the next one runs. Models are requested from
 * the patterns manager inside the step that needs them.
 */
#include "ImageSourceClassifier.h"

#include "DigitalFeaturesExtractor.h"
#include "ExifFeaturesExtractor.h"
#include "SourceClassifierPreprocessor.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <string>

namespace Image {

LOBJ_REGISTER_CLASS(CImageSourceClassifier, L"Image.Analysis.ImageSourceClassifier");

const LObj::CUnicodeString CImageSourceClassifier::ExifClassifierFile =
    L"Image.PhotoScanExifClassifier.imodel";
const LObj::CUnicodeString CImageSourceClassifier::NetworkFile = L"ImagePhotoScanClassifier.cnnmodel";
const LObj::CUnicodeString CImageSourceClassifier::DigitalClassifierFile = L"Image.DigitalClassifier.imodel";

namespace {

constexpr float exifConfidence = 0.96265f;
constexpr float cameraNetConfidence = 0.9f;
constexpr float digitalConfidence = 0.99f;
constexpr int netScoresCount = 3;
// The class of the digital-born classifier that means digitally born.
constexpr int digitalBornClass = 1;

KelpML::CClassificationResult classified(const LObj::CUnicodeString& modelFile,
                                         const KelpML::CFloatVector& features)
{
	const LObj::CPtr<const KelpML::IModel> model =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadMLModel(modelFile);
	KelpML::CClassificationResult result;
	model->Classify(features, result);
	return result;
}

} // namespace

CImageSourceResult CImageSourceClassifier::Classify(const IImage* image, bool exifOnly)
{
	CImageSourceStepResult step = ClassifyWithExif(image);
	// The comparison relies on the enumeration order: the decided sources have to stay below
	// IS_Undecided. With exifOnly even an undecided answer is returned, along with its
	// probability.
	if (exifOnly || step.Source < IS_Undecided) {
		return {step.Source, step.Confidence};
	}
	step = ClassifyWithNet(image);
	// This also returns the undecided answer for an image too small for the network.
	if (step.Source != IS_DigitalBorn) {
		return {step.Source, step.Confidence};
	}
	step = ClassifyWithFastDigital(image);
	// An unconfirmed digital-born verdict is reported as a scan, but the confidence stays the
	// probability of the digital-born class: 0.6 there gives IS_Scan with 0.6.
	return {step.Source == IS_DigitalBornNotConfirmed ? IS_Scan : step.Source, step.Confidence};
}

CImageSourceStepResult CImageSourceClassifier::ClassifyWithExif(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	// The camera test comes first, so a certain photo needs neither the encoders nor the model.
	if (ExifFeaturesExtraction::IsCertainPhotoByExif(image)) {
		return {IS_CameraPhoto, 1.f, true};
	}
	const KelpML::CClassificationResult result = classified(ExifClassifierFile, ExtractExifFeatures(image));
	const float probability = static_cast<float>(result.Probabilities[result.PreferredClass].GetValue());
	// A preferred class at 0.95 is still below the threshold and leaves the decision to the
	// network; at 0.97 it is accepted, class 0 as a photo and any other as a scan.
	if (probability < exifConfidence) {
		return {IS_Undecided, probability, false};
	}
	return {result.PreferredClass == 0 ? IS_CameraPhoto : IS_Scan, probability, true};
}

KelpML::CFloatVector CImageSourceClassifier::ExtractExifFeatures(const IImage* image) const
{
	return ExifFeaturesExtraction::Extract(image);
}

CImageSourceStepResult CImageSourceClassifier::ClassifyWithNet(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CSize main = GetNetMainImageSize();
	// One side below the main input size is enough to refuse the image, and this happens before
	// any preprocessing or loading of the network.
	if (image->GetImageInfo()->GetHeight() < main.cy || image->GetImageInfo()->GetWidth() < main.cx) {
		return {IS_Undecided, 1.f, false};
	}
	const LObj::CVector<LObj::CPtr<const IImage>, 11> inputs = PreprocessNet(image);
	const LObj::CPtr<Cnn::IStorage> network =
	    CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(NetworkFile);
	Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(inputs[0].Ptr(), "ImageInput");
	// Input 0 is the main image, so crop n sits at index n + 1: inputs 1 to 10 go to the layers
	// "Crop0" to "Crop9".
	for (int crop = 0; crop < 10; crop++) {
		runner.SetInput(inputs[crop + 1].Ptr(), LObj::CString("Crop" + std::to_string(crop)));
	}
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult("ProbsOutput");
	// The buffer below has room for exactly three scores, so the size has to be checked before the
	// copy.
	LOBJ_CHECK(output != nullptr && output->GetDataSize() == netScoresCount);
	float scores[netScoresCount];
	output->CopyTo(scores);
	// The first of the highest: ties go to the lower class.
	const int winner = static_cast<int>(std::max_element(scores, scores + netScoresCount) - scores);
	// A photo verdict needs at least 0.9. A winning photo score of 0.85 becomes IS_Scan and keeps
	// 0.85 as its confidence.
	if (winner == IS_CameraPhoto && scores[winner] < cameraNetConfidence) {
		return {IS_Scan, scores[winner], false};
	}
	// The cast makes the order of the network's outputs a contract with the first three values of
	// TImageSource.
	return {static_cast<TImageSource>(winner), scores[winner], false};
}

LObj::CVector<LObj::CPtr<const IImage>, 11> CImageSourceClassifier::PreprocessNet(const IImage* image) const
{
	return CImageSourceFixedCropPreprocessor().Preprocess(image);
}

LObj::CSize CImageSourceClassifier::GetNetMainImageSize() const
{
	return CImageSourceFixedCropPreprocessor::GetMainImageSize();
}

LObj::CSize CImageSourceClassifier::GetNetCropImageSize() const
{
	return CImageSourceFixedCropPreprocessor::GetCropImageSize();
}

CImageSourceStepResult CImageSourceClassifier::ClassifyWithFastDigital(const IImage* image) const
{
	const KelpML::CClassificationResult result =
	    classified(DigitalClassifierFile, ExtractDigitalFeatures(image));
	// The digital-born probability is read whichever class is preferred, so both outcomes below
	// carry the same measure. A preferred digital-born class at 0.98 is still not confirmed.
	const float probability = static_cast<float>(result.Probabilities[digitalBornClass].GetValue());
	if (result.PreferredClass == digitalBornClass && probability >= digitalConfidence) {
		return {IS_DigitalBorn, probability, false};
	}
	return {IS_DigitalBornNotConfirmed, probability, false};
}

KelpML::CFloatVector CImageSourceClassifier::ExtractDigitalFeatures(const IImage* image) const
{
	// Every call uses a fresh extractor, because the run statistics of an earlier image are not
	// cleared.
	return CDigitalBornFeatureExtractor().ExtractDigitalBornFeatures(image);
}

} // namespace Image
