// The CNN quality road's networks of the model package: the metaparameters they carry (the defect
// network's patch side, ranges and output names, the assessor's size multiple and patch size) and the
// layers those name; and the whole road on committed held-out pages and their blurred copies: the
// copies judged worse, low, and their text patches described as more blurred.

#include <DefectDetectorMetaparameters.h>
#include <QualityAssessorMetaparameters.h>

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <TestImages.h>

#include <Image/QualityAssessment.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Image::CImageAnalysisPatternsManager;
using LObj::CPtr;

const std::filesystem::path Images = QUALITY_TEST_IMAGES;

class ShippedCnnQualityTests : public testing::Test
{
protected:
	ShippedCnnQualityTests()
	{
		ModelPackage::UsePatterns();
		CImageAnalysisPatternsManager::ReleaseObject();
	}
	~ShippedCnnQualityTests() override
	{
		CImageAnalysisPatternsManager::ReleaseObject();
		LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns");
	}

	static CPtr<Image::Cnn::IStorage> load(const wchar_t* name)
	{
		return CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(name);
	}
};

Image::CQualityAssessmentResultNN assessed(const std::string& image)
{
	const cv::Mat gray = cv::imread((Images / image).string(), cv::IMREAD_GRAYSCALE);
	EXPECT_FALSE(gray.empty()) << image;
	const CPtr<Image::IImageQualityAssesment> assessment = LObj::CastOrFail<Image::IImageQualityAssesment>(
	    LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	Image::CQualityAssessmentResultNN result;
	assessment->CalculateImageQuality(TestImages::GrayImage(gray).Ptr(), result);
	return result;
}

// The median blur (value 0) of the patches the network finds text on.
float medianBlurOnText(const Image::CQualityAssessmentResultNN& result)
{
	std::vector<float> blurs;
	for (const Image::CQualityAssessmentResultNN::CBlock& block : result.Blocks) {
		if (block.Info.IsDefective) {
			blurs.push_back(block.Info.Values[0]);
		}
	}
	EXPECT_GE(blurs.size(), 8u);
	if (blurs.empty()) {
		return 0;
	}
	std::nth_element(blurs.begin(), blurs.begin() + static_cast<std::ptrdiff_t>(blurs.size() / 2),
	                 blurs.end());
	return blurs[blurs.size() / 2];
}

} // namespace

TEST_F(ShippedCnnQualityTests, MetaparametersNameTheNetworksOwnLayers)
{
	const CPtr<Image::Cnn::IStorage> defect = load(L"DefectDetector.cnnmodel");
	const auto* metaparams =
	    dynamic_cast<const Image::DefectDetector::CDefectDetectorMetaparams*>(defect->GetMetaparamsObject());
	ASSERT_NE(metaparams, nullptr);
	EXPECT_EQ(metaparams->PatchSize, 64);
	// Text height, blur sigma, motion length (patch pixels) and noise sigma (gray levels / 255).
	const Image::DefectDetector::CDefectDetectorMetaparams::CRange ranges[] = {
	    metaparams->Range1, metaparams->Range2, metaparams->Range3, metaparams->Range4};
	const float highs[] = {40, 4, 16, 0.25f};
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(ranges[i].Low, 0.f) << i;
		EXPECT_EQ(ranges[i].High, highs[i]) << i;
	}
	EXPECT_EQ(metaparams->FirstOutputName, "features1");
	EXPECT_EQ(metaparams->SecondOutputName, "features2");
	EXPECT_EQ(metaparams->ThirdOutputName, "description");
	for (const char* output : {"features1", "features2", "description", "image"}) {
		EXPECT_TRUE(defect->GetDnn()->HasLayer(output)) << output;
	}

	const CPtr<Image::Cnn::IStorage> assessor = load(L"QualityAssessorA4.cnnmodel");
	const auto* assessorMetaparams =
	    dynamic_cast<const Image::DefectDetector::CQualityAssessorMetaparameters*>(
	        assessor->GetMetaparamsObject());
	ASSERT_NE(assessorMetaparams, nullptr);
	EXPECT_EQ(assessorMetaparams->SizeMultiple, 64);
	EXPECT_EQ(assessorMetaparams->PatchSize, 64);
	EXPECT_EQ(assessorMetaparams->ThirdValue, -1);
	EXPECT_EQ(assessorMetaparams->FourthValue, -1);
	for (int input = 0; input < 8; input++) {
		const std::string name = "Source(" + std::to_string(input) + ")";
		EXPECT_TRUE(assessor->GetDnn()->HasLayer(name.c_str())) << name;
	}
}

// A held-out reference card (en, 200 dpi) and its copy under the Gaussian blur of severity 3, and
// the committed held-out render and its blurred copy (the sharp render is judged 0.66).
TEST_F(ShippedCnnQualityTests, SharpPagesAreAboveTheirBlurredCopies)
{
	const Image::CQualityAssessmentResultNN card = assessed("quality-card-sharp.png");
	const Image::CQualityAssessmentResultNN blurredCard = assessed("quality-card-blurred.png");
	EXPECT_GT(card.Quality, 0.71f);
	EXPECT_EQ(card.LowQuality, 0);
	EXPECT_LE(blurredCard.Quality, 0.71f);
	EXPECT_EQ(blurredCard.LowQuality, 1);
	const Image::CQualityAssessmentResultNN render = assessed("quality-sharp.png");
	const Image::CQualityAssessmentResultNN blurredRender = assessed("quality-blurred.png");
	EXPECT_GT(render.Quality, blurredRender.Quality);
	EXPECT_LE(blurredRender.Quality, 0.71f);
	for (const auto* result : {&card, &blurredCard, &render, &blurredRender}) {
		ASSERT_EQ(result->Blocks.Size(), 64);
	}
	EXPECT_GT(medianBlurOnText(blurredCard), medianBlurOnText(card));
	EXPECT_GT(medianBlurOnText(blurredRender), medianBlurOnText(render));
}
