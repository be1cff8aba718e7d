/*
 * Trains, measures and saves a two-class model that tells computer-made images from captured ones.
 * Images are generated from seeds, turned into feature vectors by DigitalFeaturesOf, and then
 * either collected with weights for training or classified for the held-out figures. Both paths
 * use the same feature function, so the model is measured on the kind of input it was trained on.
 */
#include "DigitalModel.h"

#include <DigitalFeaturesExtractor.h>

#include <Image/ImageFiles.h>

#include <KelpML/Classic/Linear.h>
#include <KelpML/Classic/ModelRegistry.h>
#include <KelpML/Classic/Problem.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/imgcodecs.hpp>

namespace SourceModels {

namespace {

constexpr int digitalClass = 1;
constexpr int capturedClass = 0;
constexpr uint64_t heldOutSeeds = 900000000;
// Computer-made images weigh more: the source classifier confirms them only from p = 0.99 on, while
// captured ones stay far below it.
constexpr double digitalWeight = 4;
constexpr double capturedWeight = 1;

double digitalProbability(const KelpML::IModel& model, const KelpML::CFloatVector& features,
                          int* preferred = nullptr)
{
	KelpML::CClassificationResult result;
	model.Classify(features, result);
	if (preferred != nullptr) {
		*preferred = result.PreferredClass;
	}
	return result.Probabilities[digitalClass].GetValue();
}

} // namespace

uint64_t TrainingSeed(uint64_t seed, int index)
{
	// Seed 3 and index 17 give 3000017. An index below 1000000 keeps the ranges of two seeds
	// apart, and with seeds below 900 the results also stay under heldOutSeeds.
	return seed * 1000000 + static_cast<uint64_t>(index);
}

uint64_t HeldOutSeed(int index)
{
	return heldOutSeeds + static_cast<uint64_t>(index);
}

KelpML::CFloatVector DigitalFeaturesOf(const cv::Mat& image)
{
	std::vector<uint8_t> png;
	// PNG is lossless, so the low compression level affects only time and size, not the pixels
	// that the features are computed from.
	cv::imencode(".png", image, png, {cv::IMWRITE_PNG_COMPRESSION, 1});
	const LObj::CPtr<Image::IImage> engineImage =
	    Image::ReadImageFromMemory(png.data(), png.size(), L"image.png");
	return Image::CDigitalBornFeatureExtractor().ExtractDigitalBornFeatures(engineImage.Ptr());
}

LObj::CPtr<KelpML::IModel> TrainDigitalModel(const CSourceImages& images, uint64_t seed, int count)
{
	LObj::CPtr<KelpML::CMemoryProblem> problem =
	    new KelpML::CMemoryProblem(Image::CDigitalBornFeatureExtractor::FeaturesCount, 2);
	for (int i = 0; i < count; i++) {
		// Each index adds one image of either kind, so the classes are equal in number but not in
		// weight: 1000 indices give 4000 against 1000.
		problem->Add(DigitalFeaturesOf(images.Digital(TrainingSeed(seed, i))), digitalWeight, digitalClass);
		problem->Add(DigitalFeaturesOf(images.Captured(TrainingSeed(seed, i))), capturedWeight,
		             capturedClass);
	}
	KelpML::CLinear::CParams params;
	params.Function = KelpML::EF_LogReg;
	params.ErrorWeight = 100;
	return KelpML::CLinear(params).Train(*problem);
}

CHeldOutFigures EvaluateDigitalModel(const KelpML::IModel& model, const CSourceImages& heldOutImages,
                                     int count)
{
	CHeldOutFigures figures;
	for (int i = 0; i < count; i++) {
		int preferred = 0;
		const double digital =
		    digitalProbability(model, DigitalFeaturesOf(heldOutImages.Digital(HeldOutSeed(i))), &preferred);
		figures.Digital++;
		figures.DigitalConfirmed += digital >= ConfirmedProbability;
		// Correct covers both kinds and can reach 2 * count. It follows the preferred class, not
		// the threshold: a digital image preferred as digital at 0.8 is correct but not confirmed.
		figures.Correct += preferred == digitalClass;
		const double captured =
		    digitalProbability(model, DigitalFeaturesOf(heldOutImages.Captured(HeldOutSeed(i))), &preferred);
		figures.Captured++;
		figures.CapturedRejected += captured < ConfirmedProbability;
		figures.Correct += preferred == capturedClass;
	}
	return figures;
}

void WriteModel(const LObj::CPtr<KelpML::IModel>& model, const std::filesystem::path& file)
{
	LObj::CPtr<KelpML::IModel> stored = model;
	LObj::CFile output(LObj::CUnicodeString(file.wstring()), LObj::OF_CreateForWriting);
	LObj::CArchive archive(&output, LObj::CArchive::store);
	KelpML::SerializeModel(archive, stored);
	// The archive writes through the file, so it is closed first.
	archive.Close();
	output.Close();
}

} // namespace SourceModels
