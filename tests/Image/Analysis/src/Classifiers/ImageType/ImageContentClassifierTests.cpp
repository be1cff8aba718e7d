// The image content classifier on test networks whose sixteen scores are fixed: the folding of the
// network classes onto the content values, the allowed set, the thresholds and the small images.

#include <ImageContentClassifier.h>

#include <ClassifierTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Image::ImageType;
using Image::IC_Unconfident;
using Image::TImageContent;
using LObj::CPtr;
using CAllowed = LObj::CEnumSet<TImageContent>;

constexpr float epsilon = 1.1920929e-7f;

LObj::CPtr<Image::Cnn::CNetworkStorage> scoresNetwork(const std::vector<float>& scores)
{
	return ClassifierTest::ScoresNetwork({{"image"}}, scores);
}

// Scores of 0 but the listed ones.
std::vector<float> scoresOf(std::initializer_list<std::pair<int, float>> classes, int count = 16)
{
	std::vector<float> scores(count, 0.f);
	for (const auto& [netClass, score] : classes) {
		scores[netClass] = score;
	}
	return scores;
}

// The score of class 8 that, with class 13 taking the rest of 1, gives a share of exactly its
// threshold: the sum is then 1 + epsilon, a float exactly.
float scoreSharingExactly(float threshold)
{
	float score = threshold;
	while (score / (1.f + epsilon) < threshold) {
		score = std::nextafter(score, 1.f);
	}
	while (score / (1.f + epsilon) > threshold) {
		score = std::nextafter(score, 0.f);
	}
	EXPECT_EQ(score / ((score + (1.f - score)) + epsilon), threshold);
	return score;
}

class ImageContentClassifierTest : public testing::Test
{
protected:
	ImageContentClassifierTest()
	    : classifier(LObj::CheckedCast<Image::IImageContentClassifier>(
	          LObj::DoCreateObject(L"Image.Analysis.ImageContentClassifier"))),
	      debug(LObj::CheckedCast<IDebugContentClassifier>(classifier))
	{
	}

	// The answer with the network's scores stored as the classifier's own network.
	TImageContent classified(const std::vector<float>& scores, const CAllowed& allowed,
	                         const Image::IImage* image = nullptr)
	{
		ClassifierTest::StoreNetwork(*scoresNetwork(scores),
		                             patterns.Path("Image.ImageContentClassifier.cnnmodel"));
		Image::CImageAnalysisPatternsManager::ReleaseObject();
		return classifier->Classify(image != nullptr ? image : photo.Ptr(), allowed);
	}

	TestSupport::CPatternsFolder patterns{"content"};
	CPtr<Image::IImage> photo = TestImages::GrayImage(432, 576, [](int x, int y) { return (x * y) % 256; });
	CPtr<Image::IImageContentClassifier> classifier;
	CPtr<IDebugContentClassifier> debug;
};

TEST_F(ImageContentClassifierTest, FoldsTheWinningNetworkClassOntoItsContent)
{
	const int contents[16] = {5, 1, 4, 2, 4, 8, 9, 7, 0, 4, 3, 6, 10, 11, 1, 2};
	for (int netClass = 0; netClass < 16; netClass++) {
		const CClassificationLog log =
		    debug->ClassifyWithLog(photo.Ptr(), scoresNetwork(scoresOf({{netClass, 1.f}})).Ptr());
		EXPECT_EQ(log.NetClass, netClass);
		EXPECT_EQ(log.Content, contents[netClass]) << netClass;
		EXPECT_FLOAT_EQ(log.Probability, 1.f);
		EXPECT_EQ(log.Threshold, UnknownThresholds[netClass]);
	}
	EXPECT_EQ(UnknownThresholds[0], 0.473234f);
	EXPECT_EQ(UnknownThresholds[5], 0.f);
	EXPECT_EQ(UnknownThresholds[13], 0.f);
	EXPECT_EQ(UnknownThresholds[15], 0.611033f);
}

TEST_F(ImageContentClassifierTest, TheAllowedSetMasksAndRenormalises)
{
	// Allowed {5, 7} keeps classes 0, 7 and 13: class 7 has 0.4 / 0.7 = 0.571 of them, above its
	// 0.511, though 0.4 alone is below it and the masked class 12 scores more.
	const std::vector<float> scores = scoresOf({{0, 0.2f}, {7, 0.4f}, {13, 0.1f}, {12, 0.9f}, {8, 0.5f}});
	EXPECT_EQ(classified(scores, {Image::IC_Content5, Image::IC_Receipt}), Image::IC_Receipt);
	// Without the set, class 12's 0.9 / 2.1 is below its 0.819.
	EXPECT_EQ(classified(scores, {}), IC_Unconfident);
	EXPECT_EQ(classified(scores, CAllowed::FromMask(AllClassifiableTypes)), IC_Unconfident);
	// Class 13 counts even when 11 is not allowed: 0.2 / 0.8 below class 0's 0.473.
	EXPECT_EQ(classified(scoresOf({{0, 0.2f}, {13, 0.6f}}), {Image::IC_Content5, Image::IC_Receipt}),
	          IC_Unconfident);
}

TEST_F(ImageContentClassifierTest, AWinnerBelowItsThresholdIsUnconfident)
{
	const float threshold = UnknownThresholds[8];
	const float exact = scoreSharingExactly(threshold);
	const float below = std::nextafter(exact, 0.f);
	const CAllowed allowed = {Image::IC_Content0, Image::IC_Content5};
	EXPECT_EQ(classified(scoresOf({{8, exact}, {13, 1.f - exact}}), allowed), Image::IC_Content0);
	EXPECT_EQ(classified(scoresOf({{8, below}, {13, 1.f - below}}), allowed), IC_Unconfident);
	// All scores zero: class 0 wins with 0, below its threshold.
	const CClassificationLog zeros = debug->ClassifyWithLog(photo.Ptr(), scoresNetwork(scoresOf({})).Ptr());
	EXPECT_EQ(zeros.NetClass, 0);
	EXPECT_EQ(zeros.Content, IC_Unconfident);
	EXPECT_EQ(zeros.Probability, 0.f);
	// Equal scores: the lower class.
	const CClassificationLog tie =
	    debug->ClassifyWithLog(photo.Ptr(), scoresNetwork(scoresOf({{10, 0.5f}, {3, 0.5f}})).Ptr());
	EXPECT_EQ(tie.NetClass, 3);
	EXPECT_EQ(tie.Content, IC_Unconfident);
	EXPECT_FLOAT_EQ(tie.Probability, 0.5f);
}

TEST_F(ImageContentClassifierTest, SmallImagesAndSingleValues)
{
	const CPtr<Image::IImage> narrow = TestImages::GrayImage(100, 2000, [](int, int) { return 0; });
	const CPtr<Image::IImage> tiny = TestImages::GrayImage(1, 1, [](int, int) { return 0; });
	// No network in the folder: none is needed.
	EXPECT_EQ(classifier->Classify(narrow.Ptr(), {}), Image::IC_TooSmall);
	EXPECT_EQ(classifier->Classify(narrow.Ptr(), {Image::IC_Content0, Image::IC_Content3}),
	          Image::IC_TooSmall);
	EXPECT_EQ(classifier->Classify(tiny.Ptr(), {Image::IC_Content9}), Image::IC_Content9);
	EXPECT_EQ(classifier->Classify(tiny.Ptr(), {Image::IC_Content0}), Image::IC_Content0);
	EXPECT_EQ(classifier->Classify(tiny.Ptr(), CAllowed::FromMask(1u << 14)), 14);
	TestSupport::ExpectInternalError([&] { classifier->Classify(tiny.Ptr(), CAllowed::FromMask(1u << 16)); },
	                                 "value < 16");
	const CClassificationLog log = debug->ClassifyWithLog(narrow.Ptr(), nullptr);
	EXPECT_EQ(log.NetClass, 5);
	EXPECT_EQ(log.Content, Image::IC_TooSmall);
	EXPECT_EQ(log.Probability, -1.f);
	EXPECT_EQ(log.Threshold, -1.f);
	// 108 pixels is enough.
	const CPtr<Image::IImage> square = TestImages::GrayImage(108, 108, [](int, int) { return 0; });
	EXPECT_EQ(classified(scoresOf({{10, 1.f}}), {}, square.Ptr()), Image::IC_Content3);
	const CPtr<Image::IImage> short107 = TestImages::GrayImage(500, 107, [](int, int) { return 0; });
	EXPECT_EQ(classifier->Classify(short107.Ptr(), {}), Image::IC_TooSmall);
}

TEST_F(ImageContentClassifierTest, BadInputAndMissingNetwork)
{
	TestSupport::ExpectInternalError([&] { classifier->Classify(nullptr, {}); }, "image != nullptr");
	TestSupport::ExpectInternalError([&] { debug->ClassifyWithLog(nullptr, nullptr); }, "image != nullptr");
	TestSupport::ExpectInternalError([&] { debug->RunClassifier(nullptr, nullptr); }, "image != nullptr");
	TestSupport::ExpectInternalError(
	    [&] { debug->RunClassifier(photo.Ptr(), scoresNetwork(std::vector<float>(15, 0.f)).Ptr()); },
	    "GetDataSize() == CContentScores::Size()");
	try {
		classifier->Classify(photo.Ptr(), {});
		ADD_FAILURE() << "classified without a network";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
		EXPECT_NE(error.FileName().find(L"Image.ImageContentClassifier.cnnmodel"), std::wstring::npos);
	}
}

TEST_F(ImageContentClassifierTest, RunsTheNetworkOnThePreparedImage)
{
	// A probe over the 432 x 576 input: the mean level of its top half. A landscape photograph is
	// turned, so its dark left half comes on top.
	const CPtr<Image::Cnn::CNetworkStorage> network = ClassifierTest::ScoresNetwork(
	    {{"image", [](int, int y) { return y < 288 ? 1.f / (432 * 288) : 0.f; }, 432, 576}}, scoresOf({}));
	const CPtr<Image::IImage> landscape =
	    TestImages::GrayImage(1152, 864, [](int x, int) { return x < 576 ? 0 : 255; });
	const CContentScores scores = debug->RunClassifier(landscape.Ptr(), network.Ptr());
	EXPECT_NEAR(scores[0], 0.f, 1e-4);
	const CPtr<Image::IImage> portrait =
	    TestImages::GrayImage(864, 1152, [](int x, int) { return x < 432 ? 0 : 255; });
	EXPECT_NEAR(debug->RunClassifier(portrait.Ptr(), network.Ptr())[0], 0.5f, 1e-3);
}

} // namespace
