// The SegLinks detector with the networks of the repository's model package on words drawn for the
// test (DejaVu Sans, which the renderer of the training data also draws with).

#include "SegLinksTextDetector.h"
#include "WordMatching.h"

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>
#include <SegLinksTestNetworks.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;
using TextDetectionTests::CWordQuad;

struct CPage
{
	cv::Mat Image;
	std::vector<CWordQuad> Words;
};

// Lines of words `size` pixels high, dark on white, from (left, firstBaseline) down by lineStep,
// one space of `size` / 2 between words; the word boxes are the ink's.
CPage drawnPage(cv::Size pageSize, int size, int left, int firstBaseline, int lineStep,
                const std::vector<std::vector<std::string>>& lines)
{
	CPage page{cv::Mat(pageSize, CV_8UC3, cv::Scalar(250, 250, 250)), {}};
	const cv::Ptr<cv::freetype::FreeType2> face = cv::freetype::createFreeType2();
	face->loadFontData("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
	for (size_t l = 0; l < lines.size(); l++) {
		int x = left;
		const int baseline = firstBaseline + static_cast<int>(l) * lineStep;
		for (const std::string& word : lines[l]) {
			int bottom = 0;
			const cv::Size ink = face->getTextSize(word, size, -1, &bottom);
			face->putText(page.Image, word, {x, baseline}, size, cv::Scalar(30, 30, 30), -1, cv::LINE_AA,
			              true);
			page.Words.push_back(TextDetectionTests::WordQuadOf(
			    cv::Rect(x, baseline - ink.height, ink.width, ink.height + bottom)));
			x += ink.width + size / 2;
		}
	}
	return page;
}

const CPage& page()
{
	static const CPage drawn = drawnPage(
	    {1500, 1000}, 40, 120, 200, 110,
	    {{"Segments", "and", "links", "find"}, {"words", "on", "pages", "like"}, {"this", "printed", "one"}});
	return drawn;
}

CWordQuad quadOf(const Image::CSegLinksTextArea& area)
{
	CWordQuad quad;
	for (int i = 0; i < 4; i++) {
		quad.emplace_back(static_cast<float>(area.Quadrangle[i].x), static_cast<float>(area.Quadrangle[i].y));
	}
	return quad;
}

CPtr<Image::ISegLinksDetectorParams> paramsOf(int netType, int options)
{
	const auto params = LObj::CastOrFail<Image::ISegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
	params->SetNetType(static_cast<Image::ISegLinksDetectorParams::NetType>(netType));
	params->SetPostProcessorOptions(
	    static_cast<Image::ISegLinksDetectorParams::PostProcessorOptions>(options));
	return params;
}

class SegLinksTrainedNetworkTest : public testing::Test
{
protected:
	static void SetUpTestSuite() { ModelPackage::UsePatterns(); }
};

// The page network finds most words of 20 pixels at its input; so does the identity-document network,
// trained on identity cards (its figures on held-out faces are in
// models/README.md).
TEST_F(SegLinksTrainedNetworkTest, DrawnWordsAreFoundInTheCallersCoordinates)
{
	const struct
	{
		int NetType;
		int Found;
	} cases[] = {{1, 7}, {7, 6}};
	for (const auto& [netType, wanted] : cases) {
		Image::CSegLinksDetector detector;
		detector.Initialize(paramsOf(netType, 0).Ptr());
		LObj::CArray<Image::CSegLinksTextArea> areas;
		detector.FindText(TestImages::ColorImage(page().Image).Ptr(), areas);
		int found = 0;
		for (const CWordQuad& word : page().Words) {
			bool matched = false;
			for (const Image::CSegLinksTextArea& area : areas) {
				matched = matched || TextDetectionTests::IntersectionOverUnion(quadOf(area), word) >= 0.5;
			}
			found += matched ? 1 : 0;
		}
		EXPECT_GE(found, wanted) << "net type " << netType;
		EXPECT_LE(areas.Size(), static_cast<int>(page().Words.size()) + 2) << "net type " << netType;
	}
}

TEST_F(SegLinksTrainedNetworkTest, MergedLinesAreFewerThanWords)
{
	std::vector<int> counts;
	for (const int options : {0, 1, 2, 3}) {
		Image::CSegLinksDetector detector;
		detector.Initialize(paramsOf(1, options).Ptr());
		LObj::CArray<Image::CSegLinksTextArea> areas;
		detector.FindText(TestImages::ColorImage(page().Image).Ptr(), areas);
		counts.push_back(areas.Size());
	}
	for (size_t i = 1; i < counts.size(); i++) {
		EXPECT_GE(counts[i], 3) << "options " << i;
		EXPECT_LT(counts[i], counts[0]) << "options " << i;
	}
}

// The identity-document network with two class channels added, stored under the classified net
// type 6: the same areas as the plain network, each with the softmax of the class logits.
TEST_F(SegLinksTrainedNetworkTest, ClassChannelsAddedToATrainedNetworkClassifyEveryArea)
{
	const TestSupport::CTestFolder folder("seglinks-classes");
	const std::filesystem::path trained =
	    std::filesystem::path(LObj::Utf8FromUnicode(ModelPackage::Folder()).Ptr()) /
	    "SegLinksIDsMnv2.cnnmodel";
	CnnTest::WriteSegLinksNetwork(*CnnTest::SegLinksNetworkWithClasses(trained, {2.f, -1.f}), folder.Root(),
	                              6);
	ModelPackage::UsePatterns(folder.Root().wstring().c_str());
	Image::CImageAnalysisPatternsManager::ReleaseObject();

	Image::CSegLinksDetector plain;
	plain.Initialize(paramsOf(7, 0).Ptr());
	Image::CSegLinksDetector classified;
	classified.Initialize(paramsOf(6, 0).Ptr());
	EXPECT_EQ(plain.GetClassesCount(), 0);
	EXPECT_EQ(classified.GetClassesCount(), 2);

	const auto image = TestImages::ColorImage(page().Image);
	LObj::CArray<Image::CSegLinksTextArea> plainAreas;
	plain.FindText(image.Ptr(), plainAreas);
	LObj::CArray<Image::CClassifiedTextArea> classifiedAreas;
	classified.FindClassifiedText(image.Ptr(), classifiedAreas);
	ASSERT_GT(plainAreas.Size(), 0);
	ASSERT_EQ(classifiedAreas.Size(), plainAreas.Size());
	const double first = 1 / (1 + std::exp(-3.0));
	for (int i = 0; i < plainAreas.Size(); i++) {
		for (int corner = 0; corner < 4; corner++) {
			EXPECT_NEAR(classifiedAreas[i].Quadrangle[corner].x, plainAreas[i].Quadrangle[corner].x, 1e-3);
			EXPECT_NEAR(classifiedAreas[i].Quadrangle[corner].y, plainAreas[i].Quadrangle[corner].y, 1e-3);
		}
		ASSERT_EQ(classifiedAreas[i].ClassProbabilities.Size(), 2);
		EXPECT_NEAR(classifiedAreas[i].ClassProbabilities[0], first, 1e-5);
		EXPECT_NEAR(classifiedAreas[i].ClassProbabilities[1], 1 - first, 1e-5);
	}
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

} // namespace
