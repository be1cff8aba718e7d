// The mobile image type classifier on test networks with fixed scores, and on probes that show which
// way its prepared inputs turned.

#include <ImageTypeClassifierMobile.h>
#include <TypeClassifierPreprocessor.h>

#include <ClassifierTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Image::ImageType;
using ClassifierTest::CImageInput;
using LObj::CPtr;

// Copies the fixed-size array into a vector, so that EXPECT_EQ compares the scores element by
// element and exactly.
std::vector<float> typeScores(const CResultMobile& result)
{
	return std::vector<float>(std::begin(result.TypeProbabilities), std::end(result.TypeProbabilities));
}

std::vector<float> textScores(const CResultMobile& result)
{
	return std::vector<float>(std::begin(result.TextProbabilities), std::end(result.TextProbabilities));
}

// Members are initialised in the order of their declaration, so the patterns folder exists before
// the classifier is created and outlives it. A test stores networks first and then classifies.
class ImageTypeClassifierMobileTest : public testing::Test
{
protected:
	ImageTypeClassifierMobileTest()
	    : classifier(LObj::CheckedCast<IClassifierMobile>(
	          LObj::DoCreateObject(L"Image.Analysis.ImageTypeClassifierMobile")))
	{
	}

	// Writes a text network with the given inputs and scores, and a type network with the single
	// input "input", under the file names of the chosen model. The number of scores is not checked
	// here, which lets a test store a network of the wrong size.
	void storeNetworks(const std::vector<CImageInput>& textInputs, const std::vector<float>& text,
	                   const std::vector<float>& type, bool mnv3 = false)
	{
		ClassifierTest::StoreNetwork(
		    *ClassifierTest::ScoresNetwork(textInputs, text),
		    patterns.Path(mnv3 ? "TextNotTextClassifierMnv3.cnnmodel" : "TextNotTextClassifier.cnnmodel"));
		ClassifierTest::StoreNetwork(*ClassifierTest::ScoresNetwork({{"input"}}, type),
		                             patterns.Path(mnv3 ? "ImageTypeClassifierMobileMnv3.cnnmodel"
		                                                : "ImageTypeClassifierMobile.cnnmodel"));
		// Tests replace the files between calls on one classifier, so the shared manager object is
		// released to have the next Classify work with the new networks.
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	void storeNetworks(const std::vector<float>& text, const std::vector<float>& type)
	{
		storeNetworks({{"image"}, {"crop"}}, text, type);
	}

	TestSupport::CPatternsFolder patterns{"mobile"};
	CPtr<IClassifierMobile> classifier;
	CPtr<Image::IImage> photo = TestImages::GrayImage(600, 800, [](int x, int y) { return (x + y) % 256; });
	// Classes 2 and 4 share the highest score of 0.3, so each expected type of 2 also shows that
	// the lower index wins a tie.
	const std::vector<float> types = {0.1f, 0.05f, 0.3f, 0.1f, 0.3f, 0.05f, 0.05f, 0.05f};
};

// Only text class 2 leads to the type network. For classes 0 and 1 the type is 9 and the eight
// type scores stay zero, although the stored type network would have answered with the values of
// types.
TEST_F(ImageTypeClassifierMobileTest, TheTypeNetworkRunsOnlyForText)
{
	for (const int winner : {0, 1}) {
		std::vector<float> text = {0.2f, 0.2f, 0.1f};
		text[winner] = 0.7f;
		storeNetworks(text, types);
		const CResultMobile result = classifier->Classify(photo.Ptr());
		EXPECT_EQ(result.TextClass, winner);
		EXPECT_EQ(textScores(result), text);
		EXPECT_EQ(result.Type, 9);
		EXPECT_EQ(typeScores(result), std::vector<float>(8, 0.f));
	}
	// Text: the first of the two highest types.
	storeNetworks({0.2f, 0.2f, 0.6f}, types);
	const CResultMobile result = classifier->Classify(photo.Ptr());
	EXPECT_EQ(result.TextClass, 2);
	EXPECT_EQ(result.Type, 2);
	EXPECT_EQ(typeScores(result), types);
}

TEST_F(ImageTypeClassifierMobileTest, ThresholdsApplyAfterBothNetworks)
{
	storeNetworks({0.2f, 0.2f, 0.6f}, types);
	struct CCase
	{
		LObj::CVector<float, 3> TextThresholds;
		LObj::CVector<float, 8> TypeThresholds;
		int TextClass, Type;
	};
	// A score equal to its threshold passes, as 0.6 and 0.3 do in the third case. In the fourth,
	// 0.3 is below 0.31 and the type becomes 8; class 4, with the same score and no such
	// threshold, does not take over. The last case shows that thresholds of losing classes have no
	// effect.
	const CCase cases[] = {
	    {{}, {}, 2, 2},
	    // A text threshold above the winner's score: text class 1, the type kept.
	    {{0.f, 0.f, 0.61f}, {}, 1, 2},
	    {{0.f, 0.f, 0.6f}, {0.f, 0.f, 0.3f}, 2, 2},
	    {{}, {0.f, 0.f, 0.31f}, 2, 8},
	    {{0.9f, 0.9f, 0.f}, {0.9f, 0.9f, 0.f, 0.9f, 0.9f}, 2, 2},
	};
	for (const CCase& c : cases) {
		classifier->SetTextClassesThresholds(c.TextThresholds);
		classifier->SetTypeClassesThresholds(c.TypeThresholds);
		const CResultMobile result = classifier->Classify(photo.Ptr());
		EXPECT_EQ(result.TextClass, c.TextClass);
		EXPECT_EQ(result.Type, c.Type);
		// The thresholds change the chosen classes but leave the reported scores as the network
		// gave them.
		EXPECT_EQ(typeScores(result), types);
	}
	// A low text answer needs no type network's answer to be replaced.
	storeNetworks({0.7f, 0.2f, 0.1f}, types);
	classifier->SetTextClassesThresholds({0.8f, 0.f, 0.f});
	// Even thresholds of 1 leave the type at 9 and do not make it 8, because there is no type
	// answer to compare with them.
	classifier->SetTypeClassesThresholds({1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f});
	const CResultMobile low = classifier->Classify(photo.Ptr());
	EXPECT_EQ(low.TextClass, 1);
	EXPECT_EQ(low.Type, 9);
}

TEST_F(ImageTypeClassifierMobileTest, LandscapeInputsAreTurned)
{
	// Output 0: the mean level of the crop's left half; output 1: that of the main input's left half.
	const auto leftHalf = [](int width, int height) {
		// Half of the width * height pixels carry the weight 2 / (width * height), so the weights
		// sum to 1 and the output is the mean of that half.
		return [width, height](int x, int) { return x < width / 2 ? 2.f / (width * height) : 0.f; };
	};
	// The last number of each input picks the output it feeds. Both means are at most 1, so the
	// fixed 5 keeps class 2 the winner and the type network runs as well.
	storeNetworks({{"image", leftHalf(216, 384), 216, 384, 1}, {"crop", leftHalf(224, 224), 224, 224, 0}},
	              {0.f, 0.f, 5.f}, types);
	// Dark left halves. The landscape image fits to 384 x 192 and turns to 192 x 384 at x = 12; its
	// crop is cut from 1024 x 512 turned to 512 x 1024, so its upper half is dark.
	const CPtr<Image::IImage> landscape =
	    TestImages::GrayImage(1200, 600, [](int x, int) { return x < 600 ? 0 : 255; });
	const CResultMobile turned = classifier->Classify(landscape.Ptr());
	EXPECT_NEAR(turned.TextProbabilities[0], 0.5f, 0.01f);
	// Of the 108 columns in the left half, 12 are white padding over all 384 rows and 96 belong to
	// the image, light in their lower 192 rows: 23040 / 41472 = 0.556. Without the turn it would
	// be 0.5, which the tolerance of 0.01 tells apart.
	EXPECT_NEAR(turned.TextProbabilities[1], (12.f * 384 + 96 * 192) / (108 * 384), 0.01f);
	// The square image fits to 216 x 216 at y = 84 and is not turned; nor is its crop.
	const CPtr<Image::IImage> square =
	    TestImages::GrayImage(800, 800, [](int x, int) { return x < 400 ? 0 : 255; });
	const CResultMobile upright = classifier->Classify(square.Ptr());
	EXPECT_NEAR(upright.TextProbabilities[0], 0.f, 0.01f);
	// The left half of the image is dark, so only the 384 - 216 = 168 padded rows are light.
	EXPECT_NEAR(upright.TextProbabilities[1], 168.f / 384, 0.01f);
}

TEST_F(ImageTypeClassifierMobileTest, TheSecondModelFeedsTheCentralCrop)
{
	// The second model has its own file names and calls its second input "central_crop" instead of
	// "crop".
	storeNetworks({{"image"}, {"central_crop"}}, {0.1f, 0.1f, 0.8f}, types, true);
	classifier->SetModelType(CM_Mnv3);
	EXPECT_EQ(classifier->Classify(photo.Ptr()).Type, 2);
	// The first model's networks are missing.
	classifier->SetModelType(CM_Default);
	try {
		classifier->Classify(photo.Ptr());
		ADD_FAILURE() << "classified without networks";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
		EXPECT_NE(error.FileName().find(L"ImageTypeClassifierMobile.cnnmodel"), std::wstring::npos);
	}
}

TEST_F(ImageTypeClassifierMobileTest, BadInputAndModels)
{
	storeNetworks({0.1f, 0.1f, 0.8f}, types);
	// Classify with two arguments takes inputs that are already prepared and checks their sizes,
	// so passing the same image twice fails on whichever argument has the wrong size.
	const CPtr<const Image::IImage> main = PreprocessImageForMainBranch(photo.Ptr());
	const CPtr<const Image::IImage> crop = PreprocessImageForCropBranchMobile(photo.Ptr(), false);
	EXPECT_EQ(classifier->Classify(main.Ptr(), crop.Ptr()).Type, 2);
	TestSupport::ExpectInternalError([&] { classifier->Classify(crop.Ptr(), crop.Ptr()); }, "mainSize.cx");
	TestSupport::ExpectInternalError([&] { classifier->Classify(main.Ptr(), main.Ptr()); }, "cropSize.cx");
	TestSupport::ExpectInternalError([&] { classifier->Classify(nullptr); }, "image != nullptr");
	TestSupport::ExpectInternalError([&] { classifier->Classify(main.Ptr(), nullptr); }, "crop != nullptr");
	TestSupport::ExpectInternalError([&] { classifier->SetModelType(static_cast<TClassifierModel>(2)); },
	                                 "newModel != refusedModel");
	// The setter refuses the value 2 but accepts 3, which is found out only when an image is
	// classified.
	classifier->SetModelType(static_cast<TClassifierModel>(3));
	TestSupport::ExpectInternalError([&] { classifier->Classify(photo.Ptr()); }, "model == CM_Default");
	classifier->SetModelType(CM_Default);
	storeNetworks({0.1f, 0.1f, 0.7f, 0.1f}, types);
	TestSupport::ExpectInternalError([&] { classifier->Classify(photo.Ptr()); }, "GetDataSize() == Count");
	// Class 2 has to win the text network here, or the type network with its two scores instead of
	// eight would not be reached.
	storeNetworks({0.1f, 0.1f, 0.8f}, {0.5f, 0.5f});
	TestSupport::ExpectInternalError([&] { classifier->Classify(photo.Ptr()); }, "GetDataSize() == Count");
}

} // namespace
