// The shipped digital-born classifier (models/Image.DigitalClassifier.imodel) on images it never saw:
// computer-made images from the held-out seeds, and captured ones made from photographs kept out of
// its training.

#include <DigitalModel.h>

#include <ImageAnalysisPatternsManager.h>
#include <ImageSourceClassifier.h>
#include <ModelPackage.h>

#include <Image/ImageFiles.h>

#include <LObj/Registry.h>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using LObj::CPtr;

constexpr int sampleCount = 20;

class DigitalModelTest : public testing::Test
{
protected:
	DigitalModelTest()
	{
		// The release stands between choosing the patterns and GetObjectW, so that a manager left
		// by an earlier test is not the one that loads the model.
		ModelPackage::UsePatterns();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		model = Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMLModel(
		    L"Image.DigitalClassifier.imodel");
	}
	~DigitalModelTest() override { Image::CImageAnalysisPatternsManager::ReleaseObject(); }

	// Element 1 is the digital-born class: the tests expect it to reach the threshold on
	// computer-made images and to stay below it on captured ones.
	double digitalProbability(const cv::Mat& image) const
	{
		KelpML::CClassificationResult result;
		model->Classify(SourceModels::DigitalFeaturesOf(image), result);
		return result.Probabilities[1].GetValue();
	}

	static std::vector<std::filesystem::path> photographs()
	{
		const std::filesystem::path data = SOURCE_MODELS_DATA;
		return {data / "home.jpg", data / "stuff.jpg", data / "right02.jpg"};
	}

	CPtr<const KelpML::IModel> model;
	// Initialised before the constructor's body runs, which is why photographs() is static and
	// needs nothing from the fixture.
	const SourceModels::CSourceImages images{photographs()};
};

TEST_F(DigitalModelTest, ConfirmsComputerMadeImagesAndNotCapturedOnes)
{
	int confirmed = 0;
	int rejected = 0;
	for (int i = 0; i < sampleCount; i++) {
		// Each comparison adds 0 or 1. A probability equal to the threshold counts as confirmed,
		// so the two conditions are exact opposites.
		confirmed += digitalProbability(images.Digital(SourceModels::HeldOutSeed(i))) >=
		             SourceModels::ConfirmedProbability;
		rejected += digitalProbability(images.Captured(SourceModels::HeldOutSeed(i))) <
		            SourceModels::ConfirmedProbability;
	}
	// Integer arithmetic: of 20 samples, 20 * 9 / 10 = 18 digital ones must be confirmed and 20 *
	// 95 / 100 = 19 captured ones rejected, which leaves room for two misses and one.
	EXPECT_GE(confirmed, sampleCount * 9 / 10);
	EXPECT_GE(rejected, sampleCount * 95 / 100);
	for (const std::filesystem::path& photograph : photographs()) {
		EXPECT_LT(digitalProbability(cv::imread(photograph.string())), SourceModels::ConfirmedProbability)
		    << photograph;
	}
}

TEST_F(DigitalModelTest, TheSourceClassifiersDigitalBornStepUsesIt)
{
	const auto classifier = LObj::CheckedCast<Image::IDebugSourceClassifier>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageSourceClassifier"));
	const cv::Mat digital = images.Digital(SourceModels::HeldOutSeed(0));
	// PNG is lossless, so the engine image carries the same pixels that digitalProbability gets
	// directly below, and the two results can be compared.
	std::vector<uint8_t> png;
	cv::imencode(".png", digital, png);
	const CPtr<Image::IImage> image = Image::ReadImageFromMemory(png.data(), png.size(), L"digital.png");
	const Image::CImageSourceStepResult step = classifier->ClassifyWithFastDigital(image.Ptr());
	const double probability = digitalProbability(digital);
	// The expected source follows from the model's own answer, because a single held-out sample
	// may fall below the threshold, as the test above allows.
	EXPECT_EQ(step.Source, probability >= SourceModels::ConfirmedProbability
	                           ? Image::IS_DigitalBorn
	                           : Image::IS_DigitalBornNotConfirmed);
	EXPECT_FLOAT_EQ(step.Confidence, static_cast<float>(probability));
	const CPtr<Image::IImage> photograph =
	    Image::ReadImageFile(LObj::UnicodeFromUtf8(photographs()[0].string()));
	EXPECT_EQ(classifier->ClassifyWithFastDigital(photograph.Ptr()).Source,
	          Image::IS_DigitalBornNotConfirmed);
}

} // namespace
