// The shipped text / not-text segmentation network (models/text-segmentation.cnnmodel): loaded by
// name from the repository's model package, run through the image runner on a rendered page that
// training never saw and on a street photograph.

#include <ModelPackage.h>
#include <TextRenderer.h>

#include <CnnRunner.h>
#include <CnnTestNetworks.h>
#include <ImageAnalysisPatternsManager.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <Image/Cnn/Metaparams.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace {

using Image::CImageAnalysisPatternsManager;
using LObj::CPtr;

// Input pixels along one side of an output cell, so a cell covers 4 by 4 pixels.
constexpr int outputFactor = 4;
// Both sides of an input image are cut to a multiple of this. It is a multiple of outputFactor, so
// the cells divide the cut image exactly.
constexpr int sideStep = 8;

// Loads the network once per test, after the patterns folder is set and any earlier manager
// released; probabilities() then makes a runner of its own for each image.
class TextSegmentationTests : public testing::Test
{
protected:
	TextSegmentationTests()
	{
		ModelPackage::UsePatterns();
		CImageAnalysisPatternsManager::ReleaseObject();
		storage = CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
		    L"text-segmentation.cnnmodel");
	}
	~TextSegmentationTests() override { CImageAnalysisPatternsManager::ReleaseObject(); }

	// The network's text probabilities of a colour image cut to whole steps, one per output cell.
	cv::Mat probabilities(const cv::Mat& bgr) const
	{
		// Cuts at the right and bottom only, so a cell's position times outputFactor is still its
		// place in the full image. For example, 805 by 603 pixels become 800 by 600 and give 200
		// by 150 cells.
		const cv::Mat cut =
		    bgr(cv::Rect(0, 0, bgr.cols / sideStep * sideStep, bgr.rows / sideStep * sideStep));
		const CPtr<const Image::IImage> image = TestImages::ColorImage(cut);
		Image::Cnn::CImageRunner runner(storage.Ptr());
		runner.SetInput(image.Ptr());
		runner.RunOnce(false);
		const CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
		EXPECT_EQ(output->GetHeight(), cut.rows / outputFactor);
		EXPECT_EQ(output->GetWidth(), cut.cols / outputFactor);
		EXPECT_EQ(output->GetChannelsCount(), 1);
		cv::Mat result(output->GetHeight(), output->GetWidth(), CV_32FC1);
		output->CopyTo(result.ptr<float>());
		return result;
	}

	CPtr<Image::Cnn::IStorage> storage;
};

// Output cells that lie at least half in some glyph's quadrangle (as tools/train/renders.py).
cv::Mat textTarget(const TextRender::CSample& sample, cv::Size outputSize)
{
	const cv::Mat full = TextRender::GlyphQuadMask(sample);
	// The same part of the page that probabilities() kept, worked back from the size of its
	// output.
	const cv::Mat cut =
	    full(cv::Rect(0, 0, outputSize.width * outputFactor, outputSize.height * outputFactor));
	cv::Mat small;
	// Area interpolation averages the 16 pixels of each cell. With a mask of 0 and 255, nine
	// covered pixels average about 143 and pass the threshold below, while seven average about 112
	// and do not.
	cv::resize(cut, small, outputSize, 0, 0, cv::INTER_AREA);
	return small >= 128;
}

// Harmonic mean of precision and recall over two masks of the same size. With 80 cells in common,
// 100 predicted and 160 in the target, precision is 0.8, recall 0.5 and the result about 0.62.
double fMeasure(const cv::Mat& predicted, const cv::Mat& target)
{
	const double truePositives = cv::countNonZero(predicted & target);
	// The lower bound of 1 keeps an empty mask from dividing by zero; its ratio becomes 0.
	const double precision = truePositives / std::max(1, cv::countNonZero(predicted));
	const double recall = truePositives / std::max(1, cv::countNonZero(target));
	// Two masks with nothing in common score 0 here instead of dividing zero by zero; that
	// includes two empty ones.
	return precision + recall == 0 ? 0 : 2 * precision * recall / (precision + recall);
}

TEST_F(TextSegmentationTests, ComesWithItsMetaparameters)
{
	const auto* metaparams =
	    dynamic_cast<const Image::Cnn::ISegmentationMetaParameters*>(storage->GetMetaparamsObject());
	// The cast gives null when the object is missing or of another type, so the test has to stop
	// before reading from it.
	ASSERT_NE(metaparams, nullptr);
	EXPECT_EQ(metaparams->GetOutputToInputFactor(), outputFactor);
	EXPECT_EQ(metaparams->GetImageSideStep(), sideStep);
	EXPECT_GE(metaparams->GetMaxImageSide(), 1024);
}

TEST_F(TextSegmentationTests, FindsTheTextOfAHeldOutPage)
{
	// Seeds from 100000 on are held out of training (tools/train/segmentation.py).
	const TextRender::CSample page = TextRender::CTextRenderer().Render(TextRender::TKind::Page, 100000);
	const cv::Mat predicted = probabilities(page.Image) > 0.5f;
	EXPECT_GE(fMeasure(predicted, textTarget(page, predicted.size())), 0.9);
}

TEST_F(TextSegmentationTests, MarksTheLettersOfAStreetSign)
{
	const cv::Mat photograph = cv::imread(TRAINING_KIT_DATA "/scenetext01.jpg", cv::IMREAD_COLOR);
	ASSERT_FALSE(photograph.empty());
	const cv::Mat marked = probabilities(photograph) > 0.5f;
	// Share of a box's cells that are marked. Boxes are in photograph pixels and are rounded down
	// to cells: the first line, {284, 40, 140, 36}, becomes 35 by 9 cells at (71, 10), so at least
	// 126 of its 315 cells must be marked. A box has to lie within the cut photograph and be at
	// least one cell wide and high.
	const auto share = [&](const cv::Rect& box) {
		const cv::Rect cells(box.x / outputFactor, box.y / outputFactor, box.width / outputFactor,
		                     box.height / outputFactor);
		return static_cast<double>(cv::countNonZero(marked(cells))) / cells.area();
	};
	// The sign's five lines of letters, in photograph pixels.
	const cv::Rect letterLines[] = {{284, 40, 140, 36},
	                                {280, 88, 140, 34},
	                                {278, 130, 146, 34},
	                                {278, 172, 146, 34},
	                                {286, 216, 118, 32}};
	for (const cv::Rect& line : letterLines) {
		EXPECT_GE(share(line), 0.4) << line;
	}
	// Above the sign, the trees and the building beside it hold no text.
	EXPECT_LE(share({0, 0, 250, 300}), 0.05);
	EXPECT_LE(share({450, 0, 350, 380}), 0.05);
}

// Puts a tiny network under the shipped network's file name and tells by the number of layers
// which of the two was loaded: three for the tiny one, more for the shipped one.
TEST(ModelPackageTests, AFolderGivenFirstIsSearchedBeforeThePackage)
{
	const TestSupport::CTestFolder folder("ModelPackage");
	Image::Cnn::WriteCnnModel(
	    Image::Cnn::CNetworkStorage(CnnTest::LinearNetwork("image", "text", 1, {1}, {0})),
	    folder.Path("text-segmentation.cnnmodel"));
	// Releases the manager before loading, so that the folder set last is the one searched, and
	// again afterwards, so that none made for the temporary folder stays behind. The count is
	// taken before that second release.
	const auto layerCount = [] {
		CImageAnalysisPatternsManager::ReleaseObject();
		const int count = CImageAnalysisPatternsManager::GetObjectW()
		                      ->LoadMutableExportedCnn(L"text-segmentation.cnnmodel")
		                      ->GetDnn()
		                      ->GetLayerCount();
		CImageAnalysisPatternsManager::ReleaseObject();
		return count;
	};
	ModelPackage::UsePatterns(folder.Root().wstring());
	EXPECT_EQ(layerCount(), 3);
	ModelPackage::UsePatterns();
	EXPECT_GT(layerCount(), 3);
}

} // namespace
