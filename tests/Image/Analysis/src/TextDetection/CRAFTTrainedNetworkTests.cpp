// The CRAFT and FAST detectors with the networks of the repository's model package on words drawn
// for the test (DejaVu Sans, which the renderer of the training data also draws with), and the
// lines tracker on what they find.

#include "CRAFTParamsFactory.h"
#include "CRAFTTextDetector.h"
#include "FASTTextDetector.h"
#include "NetworkTiles.h"
#include "TextObjectsTestSupport.h"
#include "WordMatching.h"

#include <ModelPackage.h>

#include <CnnRunner.h>
#include <Image/LineTracker.h>
#include <ImageAnalysisPatternsManager.h>
#include <LObj/Registry.h>
#include <TestImages.h>

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using LObj::CPtr;

using TextDetectionTests::CWordQuad;

struct CPage
{
	cv::Mat Image;
	std::vector<CWordQuad> Words;
};

constexpr int height = 48;

// Lines of words in DejaVu Sans, `size` pixels high, dark on white, from (left, firstBaseline) down
// by `lineStep`; each word followed by the space given with it. The word boxes are the ink's: from
// the cap height above the base line to the descenders below it.
void drawWords(CPage& page, int size, int left, int firstBaseline, int lineStep,
               const std::vector<std::vector<std::pair<std::string, int>>>& lines)
{
	const cv::Ptr<cv::freetype::FreeType2> face = cv::freetype::createFreeType2();
	face->loadFontData("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
	for (size_t l = 0; l < lines.size(); l++) {
		int x = left;
		const int baseline = firstBaseline + static_cast<int>(l) * lineStep;
		for (const auto& [word, space] : lines[l]) {
			int bottom = 0;
			const cv::Size ink = face->getTextSize(word, size, -1, &bottom);
			face->putText(page.Image, word, {x, baseline}, size, cv::Scalar(30, 30, 30), -1, cv::LINE_AA,
			              true);
			const cv::Rect box(x, baseline - ink.height, ink.width, ink.height + bottom);
			page.Words.push_back(TextDetectionTests::WordQuadOf(box));
			x += ink.width + space;
		}
	}
}

// Two lines of words, 48 pixels high and as far apart, on a 1600 x 1200 page turned around its
// centre by `degrees`.
CPage twoLinesOfWords(double degrees)
{
	CPage page{cv::Mat(1200, 1600, CV_8UC3, cv::Scalar(255, 255, 255)), {}};
	drawWords(page, height, 260, 520, 140,
	          {{{"Detection", height}, {"of", height}, {"words", height}, {"with", height}},
	           {{"central", height}, {"lines", height}, {"inside", height}, {"them", height}}});
	if (degrees != 0) {
		const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(800, 600), degrees, 1.0);
		cv::Mat turned;
		cv::warpAffine(page.Image, turned, turn, page.Image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
		               cv::Scalar(255, 255, 255));
		page.Image = turned;
		for (CWordQuad& quad : page.Words) {
			CWordQuad moved;
			cv::transform(quad, moved, turn);
			quad = moved;
		}
	}
	return page;
}

class CRAFTTrainedNetworkTest : public testing::Test
{
protected:
	CRAFTTrainedNetworkTest()
	{
		ModelPackage::UsePatterns();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	~CRAFTTrainedNetworkTest() override { Image::CImageAnalysisPatternsManager::ReleaseObject(); }
};

TEST_F(CRAFTTrainedNetworkTest, OneObjectPerWordOnUprightAndTurnedPages)
{
	for (const double degrees : {0.0, 8.0}) {
		const CPage page = twoLinesOfWords(degrees);
		Image::CCRAFTDetector detector(Image::CCRAFTParamsFactory().CreateA4Params({1600, 1200}, -1));
		const CPtr<Image::IDetectedObjects> objects =
		    detector.DetectText(TestImages::ColorImage(page.Image).Ptr());
		EXPECT_EQ(objects->Count(), static_cast<int>(page.Words.size())) << degrees << " degrees";

		for (size_t w = 0; w < page.Words.size(); w++) {
			const std::vector<int> matches = TextDetectionTests::MatchingObjects(*objects, page.Words[w]);
			ASSERT_EQ(matches.size(), 1u) << degrees << " degrees, word " << w;
			const auto& object = dynamic_cast<const Image::IDetectedTextObject&>(*objects->Item(matches[0]));
			const Cobalt::Geometry::CPolyline line = object.CentralPolyline().Value();
			// The line ends at the ends of the word's score area, which reaches a few pixels past the
			// ink: within a quarter of the text height of the box.
			for (const LObj::CPoint& point : line) {
				EXPECT_GE(cv::pointPolygonTest(page.Words[w], cv::Point2f(point.x, point.y), true),
				          -height / 4.0)
				    << degrees << " degrees, word " << w;
			}
		}
	}
}

TEST_F(CRAFTTrainedNetworkTest, ThreadsOnOneDetectorGetEqualLists)
{
	const CPage page = twoLinesOfWords(8);
	const CPtr<const Image::IImage> image = TestImages::ColorImage(page.Image);
	Image::CCRAFTDetector detector(Image::CCRAFTParamsFactory().CreateA4Params({1600, 1200}, -1));
	std::vector<CPtr<Image::IDetectedObjects>> results(4);
	std::vector<std::thread> threads;
	for (size_t t = 0; t < results.size(); t++) {
		threads.emplace_back([&, t] { results[t] = detector.DetectText(image.Ptr()); });
	}
	for (std::thread& thread : threads) {
		thread.join();
	}
	ASSERT_GT(results[0]->Count(), 0);
	for (const CPtr<Image::IDetectedObjects>& result : results) {
		ASSERT_EQ(result->Count(), results[0]->Count());
		for (int i = 0; i < result->Count(); i++) {
			TextDetectionTests::ExpectSameTextObject(
			    dynamic_cast<const Image::IDetectedTextObject&>(*result->Item(i)),
			    dynamic_cast<const Image::IDetectedTextObject&>(*results[0]->Item(i)));
		}
	}
}

// Words 20 pixels high on an 800 x 600 page (its own scale: no text size is given); in each line
// one pair is set 5 pixels apart, so close that the network's text areas of some touch and only
// their kernels part them.
TEST_F(CRAFTTrainedNetworkTest, FASTFindsEachWordOfTouchingPairs)
{
	CPage page{cv::Mat(600, 800, CV_8UC3, cv::Scalar(255, 255, 255)), {}};
	drawWords(page, 20, 60, 150, 60,
	          {{{"Pages", 10}, {"that", 5}, {"are", 10}, {"scanned", 10}, {"carry", 10}},
	           {{"words", 10}, {"set", 10}, {"close", 5}, {"together", 10}, {"here", 10}},
	           {{"and", 10}, {"plain", 10}, {"ones", 10}, {"too", 5}, {"now", 10}}});
	cv::Mat gray;
	cv::cvtColor(page.Image, gray, cv::COLOR_BGR2GRAY);
	Image::CFASTTextDetector detector(Image::CFASTTextDetector::CalculateSourceImageScale({800, 600}, -1));
	const CPtr<Image::IDetectedObjects> objects = detector.DetectText(TestImages::GrayImage(gray).Ptr());
	EXPECT_EQ(objects->Count(), static_cast<int>(page.Words.size()));
	for (size_t w = 0; w < page.Words.size(); w++) {
		EXPECT_EQ(TextDetectionTests::MatchingObjects(*objects, page.Words[w]).size(), 1u) << "word " << w;
	}

	// The text map alone holds fewer areas than there are words (8-connected above one half, as the
	// post-processing takes them).
	const CPtr<Image::Cnn::IStorage> network =
	    Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	        Image::CFASTTextDetector::FASTPatternFilename);
	Image::Cnn::CImageRunner runner(network.Ptr());
	runner.SetInput(TestImages::GrayImage(gray).Ptr());
	runner.RunOnce(true);
	const CPtr<KelpML::CDnnBlob> maps = runner.GetOutputResult();
	cv::Mat interleaved(maps->GetHeight(), maps->GetWidth(), CV_32FC2);
	maps->CopyTo(interleaved.ptr<float>());
	cv::Mat channels[2];
	cv::split(interleaved, channels);
	cv::Mat labels;
	EXPECT_LT(cv::connectedComponents(channels[1] > 0.5f, labels, 8) - 1,
	          static_cast<int>(page.Words.size()));
}

// The FAST network run by tiles of 256-pixel cores gives the whole run's maps when the margin covers
// what an output pixel sees (77 pixels), and other maps along the cores' edges when it does not.
TEST_F(CRAFTTrainedNetworkTest, FASTMapsByTilesAreTheWholeRunsMaps)
{
	CPage page{cv::Mat(608, 800, CV_8UC3, cv::Scalar(255, 255, 255)), {}};
	const std::vector<std::pair<std::string, int>> words = {{"Tiles", 12}, {"cut", 12},   {"through", 12},
	                                                        {"the", 12},   {"words", 12}, {"here", 12}};
	drawWords(page, 20, 30, 120, 70, {words, words, words, words, words, words, words});
	cv::Mat gray;
	cv::cvtColor(page.Image, gray, cv::COLOR_BGR2GRAY);
	const CPtr<Image::IImage> image = TestImages::GrayImage(gray);
	const CPtr<Image::Cnn::IStorage> network =
	    Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	        Image::CFASTTextDetector::FASTPatternFilename);
	const auto mapsOf = [&](int coreSide, int margin) {
		Image::CNetworkTiling tiling;
		tiling.CoreSide = coreSide;
		tiling.Margin = margin;
		const CPtr<KelpML::CDnnBlob> maps = Image::RunNetworkByTiles(network.Ptr(), image.Ptr(), tiling);
		EXPECT_EQ(maps->GetWidth(), 800);
		EXPECT_EQ(maps->GetHeight(), 608);
		EXPECT_EQ(maps->GetChannelsCount(), 2);
		cv::Mat interleaved(maps->GetHeight(), maps->GetWidth(), CV_32FC2);
		maps->CopyTo(interleaved.ptr<float>());
		return interleaved;
	};
	const cv::Mat whole = mapsOf(1024, 0);
	EXPECT_LT(cv::norm(mapsOf(256, 96), whole, cv::NORM_INF), 1e-5);
	EXPECT_LT(cv::norm(mapsOf(256, 128), whole, cv::NORM_INF), 1e-5);
	EXPECT_GT(cv::norm(mapsOf(256, 32), whole, cv::NORM_INF), 1e-2);
}

// Five lines of words bent into waves (each column of pixels moved down by 30 sin(x / 160)): the
// CRAFT detector's objects, tracked, fall into the five drawn lines.
TEST_F(CRAFTTrainedNetworkTest, TrackedObjectsFollowCurvedLines)
{
	CPage page{cv::Mat(900, 1400, CV_8UC3, cv::Scalar(255, 255, 255)), {}};
	const std::vector<std::pair<std::string, int>> words = {{"Lines", 36}, {"that", 36},  {"bend", 36},
	                                                        {"along", 36}, {"pages", 36}, {"here", 36}};
	drawWords(page, 36, 120, 200, 130, {words, words, words, words, words});
	cv::Mat mapX(page.Image.size(), CV_32F);
	cv::Mat mapY(page.Image.size(), CV_32F);
	for (int y = 0; y < mapX.rows; y++) {
		for (int x = 0; x < mapX.cols; x++) {
			mapX.at<float>(y, x) = static_cast<float>(x);
			mapY.at<float>(y, x) = static_cast<float>(y - 30 * std::sin(x / 160.0));
		}
	}
	cv::Mat bent;
	cv::remap(page.Image, bent, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
	Image::CCRAFTDetector detector(Image::CCRAFTParamsFactory().CreateA4Params({1400, 900}, -1));
	const CPtr<Image::IDetectedObjects> objects = detector.DetectText(TestImages::ColorImage(bent).Ptr());
	ASSERT_GT(objects->Count(), 0);

	Image::CLineTrackerParams params;
	params.CentralLinesMapWeight = 1;
	params.BordersMapWeight = 1;
	params.MaxHistogramDistance = 0.5;
	params.FinalDistanceFactor = 1;
	params.UseLinkSegments = true;
	const auto tracker =
	    LObj::CheckedCast<Image::ILineTracker>(LObj::DoCreateObject(L"Image.Analysis.LineTracker"));
	LObj::CArray<LObj::CArray<int>> lines;
	tracker->ClusterizeTextAreas(params, objects.Ptr(), lines, {});
	ASSERT_EQ(lines.Size(), 5);
	// The drawn line of an object: its centre moved back up by the wave, against the base lines.
	const auto drawnLine = [&](int object) {
		const LObj::CRect rect = objects->Item(object)->Rect();
		const double x = (rect.left + rect.right) / 2.0;
		const double y = (rect.top + rect.bottom) / 2.0 - 30 * std::sin(x / 160.0);
		return static_cast<int>(std::lround((y - 200 + 12) / 130));
	};
	std::set<int> drawn;
	int tracked = 0;
	for (const LObj::CArray<int>& line : lines) {
		ASSERT_FALSE(line.IsEmpty());
		for (const int object : line) {
			EXPECT_EQ(drawnLine(object), drawnLine(line[0])) << "object " << object;
		}
		drawn.insert(drawnLine(line[0]));
		tracked += line.Size();
	}
	EXPECT_EQ(drawn, std::set<int>({0, 1, 2, 3, 4}));
	EXPECT_EQ(tracked, objects->Count());
}

} // namespace
