/*
 * Checks the passport crop that finds the two pages of a spread with a segmentation network, and
 * the steps it is made of. The network used here turns image colours straight into page maps, so a
 * test decides by painting which cell belongs to which page. CFolder writes that network, and an
 * orientation network with a fixed answer, as model files and releases the patterns manager after
 * each write. The first tests run the whole crop; the later ones call single steps with small maps
 * whose centres, windows and sizes can be worked out by hand.
 */
#include <PassportCropSegmentator.h>

#include <CnnTestNetworks.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <Image/Cnn/Metaparams.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <vector>

namespace {

using namespace Image;
using TestSupport::ExpectInternalError;

// A segmentation network whose maps are painted into the image (red, green, blue in 0 .. 1): the
// detection logit is 400 blue - 200, the class logits 200 red (page 0), 200 green (page 1) and
// 200 (red + green) - 150 (part of page 1). So a magenta cell is page 0, cyan page 1, white part of
// page 1, and a cell without blue is background; weights far from a class are exactly 0 in single
// precision. Input sides: at most 256, multiples of 8.
LObj::CPtr<Cnn::CNetworkStorage> paintedSegmentationNetwork()
{
	KelpML::IMathEngine& engine = KelpML::GetDefaultCpuMathEngine();
	LObj::CPtr<KelpML::CDnn> dnn = new KelpML::CDnn(engine);
	LObj::CPtr<KelpML::CSourceLayer> source = new KelpML::CSourceLayer(engine, "image");
	LObj::CPtr<KelpML::CConvLayer> conv = new KelpML::CConvLayer(engine, "logits");
	// With a 1 x 1 filter a cell depends on its own pixel alone and the maps keep the size of the
	// input, which is why OutputToInputFactor is 1 below.
	conv->SetFilterCount(4);
	conv->SetFilterHeight(1);
	conv->SetFilterWidth(1);
	KelpML::CBlobDesc filterDesc;
	filterDesc.SetDimSize(KelpML::BD_BatchWidth, 4);
	filterDesc.SetDimSize(KelpML::BD_Channels, 3);
	// One filter per row of three weights, for red, green and blue: detection, page 0, page 1,
	// part of page 1. With the free terms below, magenta (1, 0, 1) gives 200 for detection and
	// 200, 0, 50 for the classes, so page 0 wins. White gives 200, 200, 250, so the part of page 1
	// wins. Black has -200 for detection and stays background.
	conv->SetFilterData(CnnTest::FloatBlob(filterDesc, {0, 0, 400, 200, 0, 0, 0, 200, 0, 200, 200, 0}));
	KelpML::CBlobDesc biasDesc;
	biasDesc.SetDimSize(KelpML::BD_Channels, 4);
	conv->SetFreeTermData(CnnTest::FloatBlob(biasDesc, {-200, 0, 0, -150}));
	conv->Connect(*source);
	LObj::CPtr<KelpML::CSinkLayer> sink = new KelpML::CSinkLayer(engine, "maps");
	sink->Connect(*conv);
	dnn->AddLayer(*source);
	dnn->AddLayer(*conv);
	dnn->AddLayer(*sink);
	LObj::CPtr<Cnn::CNetworkStorage> storage = new Cnn::CNetworkStorage(dnn);
	// The filler is bound by the name of the source layer, so the two names must stay equal.
	storage->SetBlobFiller("image", CnnTest::ColourImageFiller());
	LObj::CPtr<Cnn::CKeyValueMetaparams> metaparams(new Cnn::CKeyValueMetaparams);
	metaparams->SetValue(L"MaxImageSide", L"256");
	metaparams->SetValue(L"ImageSideStep", L"8");
	metaparams->SetValue(L"OutputToInputFactor", L"1");
	storage->SetMetaparams(LObj::CPtr<const LObj::IObject>(metaparams.Ptr()));
	return storage;
}

// The two kinds of segmentation take their network from different files. A test serves just the
// one its mode needs, and the test of the choice relies on the other being absent.
const char* const photoNetwork = "PassportPhotoSegmentation.cnnmodel";
const char* const scanNetwork = "PassportScanSegmentation.cnnmodel";

struct CFolder : TestSupport::CPatternsFolder
{
	CFolder() : TestSupport::CPatternsFolder("PassportCropSegmentatorTests") {}

	// Writes first and releases afterwards, so what the manager held before the write is dropped;
	// Orientation keeps the same order.
	void Serve(const char* network) const
	{
		Cnn::WriteCnnModel(*paintedSegmentationNetwork(), Path(network));
		CImageAnalysisPatternsManager::ReleaseObject();
	}
	// Gives score 1 to one class and 0 to the others, so the orientation is the answer itself. It
	// indexes the four scores directly and must be from 0 to 3.
	void Orientation(int answer) const
	{
		std::vector<float> scores(4, 0.f);
		scores[answer] = 1;
		Cnn::WriteCnnModel(*CnnTest::ConstantScoresNetwork(scores, nullptr),
		                   Path("PassportOrientation.cnnmodel"));
		CImageAnalysisPatternsManager::ReleaseObject();
	}
};

using CQuadrangle = std::vector<cv::Point>;

// Magenta page 0 and cyan page 1 (its upper part white) on black.
cv::Mat paintSpread(const CQuadrangle& page0, const CQuadrangle& page1, cv::Size size)
{
	cv::Mat pixels(size, CV_8UC3, cv::Scalar(0, 0, 0));
	cv::fillConvexPoly(pixels, page0, cv::Scalar(255, 0, 255));
	cv::fillConvexPoly(pixels, page1, cv::Scalar(255, 255, 0));
	// Only the upper third of page 1 is to become white. The whole page is drawn into a mask, then
	// the mask is cleared from a third of the bounding height downwards. For the side by side
	// layout the bounds start at row 60 and are 281 high, so 281 / 3 = 93 and rows 60 to 152 stay
	// set.
	const cv::Rect bounds = cv::boundingRect(page1);
	cv::Mat part(size, CV_8UC1, cv::Scalar(0));
	cv::fillConvexPoly(part, page1, cv::Scalar(255));
	part(cv::Rect(0, bounds.y + bounds.height / 3, size.width, size.height - bounds.y - bounds.height / 3))
	    .setTo(0);
	pixels.setTo(cv::Scalar(255, 255, 255), part);
	return pixels;
}

// Every painted corner has a corner of the page within the tolerance.
void expectOnPage(const IPassportCropHypothesis& hypothesis, TPassportPage page, const CQuadrangle& painted,
                  double tolerance, const std::string& what)
{
	const LObj::CPtr<const ICropHypothesis> found = hypothesis.GetPage(page);
	// Looks for the nearest corner whatever its index, since the numbering of the corners may
	// change with the orientation while their places must not.
	for (const cv::Point& corner : painted) {
		double nearest = 1e9;
		for (int i = 0; i < 4; i++) {
			nearest =
			    std::min(nearest, cv::norm(cv::Point(found->GetCorner(i).x, found->GetCorner(i).y) - corner));
		}
		EXPECT_LE(nearest, tolerance) << what << ", page " << page << " corner " << corner;
	}
}

TEST(PassportCropSegmentator, PagesSideBySideAndStackedInAnyOrientation)
{
	const CFolder folder;
	folder.Serve(photoNetwork);
	const LObj::CPtr<IPassportCrop> crop =
	    LObj::CheckedCast<IPassportCrop>(LObj::DoCreateObject(L"Image.Analysis.PassportCrop"));
	struct CLayout
	{
		const char* What;
		cv::Size Size;
		CQuadrangle Pages[2];
	};
	const CLayout layouts[] = {
	    {"side by side",
	     {600, 400},
	     {{{60, 60}, {290, 70}, {285, 340}, {55, 330}}, {{310, 70}, {540, 60}, {545, 330}, {315, 340}}}},
	    {"stacked",
	     {400, 600},
	     {{{70, 50}, {330, 60}, {325, 285}, {65, 280}}, {{65, 310}, {325, 305}, {330, 540}, {70, 545}}}},
	};
	for (const CLayout& layout : layouts) {
		const LObj::CPtr<IImage> image =
		    TestImages::ColorImage(paintSpread(layout.Pages[0], layout.Pages[1], layout.Size));
		// The pages have to be found in the same places for each of the four answers. Only the
		// orientation file is rewritten; the segmentation network served above stays in the
		// folder.
		for (int answer = 0; answer < 4; answer++) {
			folder.Orientation(answer);
			const LObj::CPtr<IPassportCropHypothesis> hypothesis =
			    crop->Crop(image.Ptr(), PCM_SegmentationPhoto);
			const std::string what = std::string(layout.What) + ", orientation " + std::to_string(answer);
			// A grid cell is 600 / 256 pixels.
			expectOnPage(*hypothesis, PP_First, layout.Pages[0], 8, what);
			// The tolerance of 8 pixels is a little over three grid cells, as one cell is 600 /
			// 256 = 2.3 pixels.
			expectOnPage(*hypothesis, PP_Second, layout.Pages[1], 8, what);
			EXPECT_GT(hypothesis->GetPage(PP_First)->GetConfidence(), 0) << what;
		}
	}
}

TEST(PassportCropSegmentator, UnpaintedClassOrOneCentreGiveTheFallback)
{
	const CFolder folder;
	folder.Serve(scanNetwork);
	folder.Orientation(0);
	CPassportCropSegmentatorImpl segmentation;
	// Of the network's input size, so that no cell is blended. Page 0 alone: no page 1 and no part
	// of it.
	cv::Mat pixels(192, 256, CV_8UC3, cv::Scalar(0, 0, 0));
	// Magenta gives page 1 a class logit 200 below that of page 0, so no weight is left from which
	// to compute a centre of page 1.
	cv::rectangle(pixels, cv::Rect(50, 50, 120, 100), cv::Scalar(255, 0, 255), cv::FILLED);
	// A white square only: page 0 and page 1 share their centre.
	cv::Mat one(192, 256, CV_8UC3, cv::Scalar(0, 0, 0));
	// In a white cell the logits of page 0 and page 1 are both 200. Their weights are therefore
	// equal in every cell, and so are their centres, which leaves no direction from one page to
	// the other.
	cv::rectangle(one, cv::Rect(100, 50, 101, 101), cv::Scalar(255, 255, 255), cv::FILLED);
	for (const cv::Mat& painted : {pixels, one}) {
		const LObj::CPtr<IPassportCropHypothesis> fallback =
		    segmentation.Crop(TestImages::ColorImage(painted).Ptr(), PCM_SegmentationScan);
		EXPECT_EQ(fallback->GetPage(PP_First)->GetConfidence(), 0);
		EXPECT_EQ(fallback->GetPage(PP_Second)->GetConfidence(), 0);
		// The fallback has confidence 0 on both pages and reaches to the last pixel of the 256 x
		// 192 image.
		EXPECT_EQ(fallback->GetPage(PP_Second)->GetCorner(2), LObj::CPoint(255, 191));
	}
	// The keypoint mode lies below the range of the segmentation modes, so it must be refused and
	// not be run as one of them.
	ExpectInternalError([&] { segmentation.Crop(TestImages::ColorImage(pixels).Ptr(), PCM_Keypoints); },
	                    "mode >=");
	ExpectInternalError([&] { segmentation.Crop(nullptr, PCM_SegmentationScan); }, "image != nullptr");
	cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(128));
	// The image has 300 by 200 as its resolutions; the crop demands that the two are equal.
	ExpectInternalError(
	    [&] { segmentation.Crop(TestImages::GrayImage(gray, 300, 200).Ptr(), PCM_SegmentationScan); },
	    "GetHorizontalResolution() == ");
}

TEST(PassportCropSegmentator, NetworkChoiceByImageKind)
{
	CPassportCropSegmentatorImpl segmentation;
	const cv::Mat gray(80, 120, CV_8UC1, cv::Scalar(100));
	cv::Mat colour(80, 120, CV_8UC3, cv::Scalar(20, 200, 90));
	// A colour image by its format but with equal channels, black and gray, so it counts as a
	// scan. What decides is the content of the pixels, not the format.
	cv::Mat neutral(80, 120, CV_8UC3, cv::Scalar(0, 0, 0));
	cv::rectangle(neutral, cv::Rect(10, 10, 50, 30), cv::Scalar(140, 140, 140), cv::FILLED);
	cv::Mat twoLevel(80, 120, CV_8UC3, cv::Scalar(255, 255, 255));
	cv::rectangle(twoLevel, cv::Rect(10, 10, 50, 30), cv::Scalar(0, 0, 0), cv::FILLED);
	EXPECT_EQ(segmentation.autoDetectSegmentatorMode(TestImages::GrayImage(gray).Ptr()),
	          PCM_SegmentationScan);
	// No pixel of the gray image is 0, so this mask is empty; the black and white format alone
	// must lead to the scan network.
	EXPECT_EQ(segmentation.autoDetectSegmentatorMode(TestImages::FromMask(cv::Mat(gray == 0)).Ptr()),
	          PCM_SegmentationScan);
	EXPECT_EQ(segmentation.autoDetectSegmentatorMode(TestImages::ColorImage(colour).Ptr()),
	          PCM_SegmentationPhoto);
	EXPECT_EQ(segmentation.autoDetectSegmentatorMode(TestImages::ColorImage(neutral).Ptr()),
	          PCM_SegmentationScan);
	EXPECT_EQ(segmentation.autoDetectSegmentatorMode(TestImages::ColorImage(twoLevel).Ptr()),
	          PCM_SegmentationScan);

	// Mode 1 takes the network of that choice: with only the scan network a colour photograph names
	// the photo network, a gray image runs.
	const CFolder folder;
	folder.Serve(scanNetwork);
	folder.Orientation(0);
	EXPECT_NO_THROW(segmentation.Crop(TestImages::GrayImage(gray).Ptr(), PCM_SegmentationAuto));
	try {
		segmentation.Crop(TestImages::ColorImage(colour).Ptr(), PCM_SegmentationAuto);
		// Reached only if the crop did not throw. The message must name the photo network, which
		// proves the choice and not just some failure.
		ADD_FAILURE() << "the photo network is missing";
	} catch (const LObj::CException& error) {
		EXPECT_NE(std::string(error.what()).find("PassportPhotoSegmentation.cnnmodel"), std::string::npos)
		    << error.what();
	}
}

TEST(PassportCropSegmentator, CentresArrangementsAndWindows)
{
	struct CArrangement
	{
		LObj::CPoint P0;
		LObj::CPoint P1;
		TPassportOrientation Expected;
	};
	// The larger difference of coordinates decides. From (10, 5) to (12, 30) it is 25 down against
	// 2 across, so page 0 lies above page 1: PO_0. Page 0 to the left gives PO_1, below PO_2, to
	// the right PO_3. Equal differences, such as 10 and 10, or one shared point leave it
	// undetermined.
	for (const CArrangement& test :
	     {CArrangement{{10, 5}, {12, 30}, PO_0}, CArrangement{{10, 30}, {12, 5}, PO_2},
	      CArrangement{{5, 10}, {30, 12}, PO_1}, CArrangement{{30, 10}, {5, 12}, PO_3},
	      CArrangement{{5, 5}, {15, 15}, PO_Undetermined}, CArrangement{{5, 5}, {5, 5}, PO_Undetermined}}) {
		EXPECT_EQ(CPassportCropSegmentatorImpl::calculateOrientation(test.P0, test.P1), test.Expected)
		    << test.P0.x << "," << test.P0.y << " " << test.P1.x << "," << test.P1.y;
	}
	// 30 is the distance from page 0 to the part of page 1, 104.4 that from page 1 to the part,
	// and 50 half the distance between the pages. 104.4 / 0.94 is about 111, so 50 is in the
	// middle, and one odd estimate cannot win.
	EXPECT_DOUBLE_EQ(CPassportCropSegmentatorImpl::calcHalfPageHeight({0, 0}, {100, 0}, {0, 30}), 50)
	    << "the median of 30, 104.4 / 0.94 and 50";

	// A result built directly: page 0 weight 1 on a 10 x 20 block, 0.5 on one cell beyond.
	Cnn::CSegmentationResult result({40, 30}, 3);
	// 40 x 30 = 1200 cells, stored row by row, so cell (x, y) is at y * 40 + x. Layers must have
	// their size before they are written to.
	result.GetDetectionLayer().SetSize(1200);
	for (int layer = 0; layer < 3; layer++) {
		result.GetClassificationLayer(layer).SetSize(1200);
	}
	// Rows 5 to 24 and columns 2 to 11: 200 cells with their centre at (6.5, 14.5).
	for (int y = 5; y < 25; y++) {
		for (int x = 2; x < 12; x++) {
			result.GetDetectionLayer()[y * 40 + x] = 1;
			result.GetClassificationLayer(0)[y * 40 + x] = 1;
		}
	}
	// A cell weighs its detection times its class value, here 1 x 0.5. It sits far to the right,
	// so it pulls the centre noticeably and shows whether a dividing line leaves it out.
	result.GetDetectionLayer()[15 * 40 + 38] = 1;
	result.GetClassificationLayer(0)[15 * 40 + 38] = 0.5f;
	LObj::CPoint centre;
	ASSERT_TRUE(CPassportCropSegmentatorImpl::calcCenterOfMassFromSegmentationMap(
	    &result, PSC_Page0, centre, nullptr, Cobalt::Geometry::Line::PS_OnLine));
	// x: (6.5 x 200 + 38 x 0.5) / 200.5 = 6.58 -> 7; y: 14.5 x 200.5 / 200.5 -> 15 (half away from zero).
	EXPECT_EQ(centre, LObj::CPoint(7, 15));
	const Cobalt::Geometry::CLine vertical(LObj::CPoint(30, 0), LObj::CPoint(30, 29));
	// The side is taken from a point known to lie left of the line, so the test does not depend on
	// how the sides are named.
	const auto left = vertical.GetPointSide(LObj::CPoint(0, 0));
	// The line at x = 30 cuts off the cell at x = 38, so only the block counts and its centre is
	// exactly 6.5 across.
	ASSERT_TRUE(CPassportCropSegmentatorImpl::calcCenterOfMassFromSegmentationMap(&result, PSC_Page0, centre,
	                                                                              &vertical, left));
	EXPECT_EQ(centre, LObj::CPoint(7, 15)) << "6.5 rounds away from zero";
	// The layer of page 1 was never filled, so there is no weight to divide by and the call
	// reports failure.
	EXPECT_FALSE(CPassportCropSegmentatorImpl::calcCenterOfMassFromSegmentationMap(
	    &result, PSC_Page1, centre, nullptr, Cobalt::Geometry::Line::PS_OnLine));

	CPassportCropSegmentatorImpl segmentation;
	const LObj::CPtr<IImage> mask =
	    segmentation.makeImageFromSegmentationMap(&result, PSC_Page0, 300, &vertical, left);
	const cv::Mat levels = TestImages::MatOf(mask.Ptr()).clone();
	// The first index is the row: x = 5, y = 10 lies in the block. Full weight becomes black and
	// no weight white.
	EXPECT_EQ(levels.at<uchar>(10, 5), 0);
	EXPECT_EQ(levels.at<uchar>(0, 0), 255);
	// This cell has weight 0.5 and would be gray; being on the other side of the line, it must be
	// white.
	EXPECT_EQ(levels.at<uchar>(15, 38), 255) << "beyond the line";

	// A window around a centre near the border: white outside the mask, at least 300 pixels across,
	// and its chain maps it back onto the grid.
	const LObj::CPtr<ICompoundCoordinatesConverter> chain = CreateConverter();
	const LObj::CPtr<IImage> window = segmentation.centerPage(mask.Ptr(), {7, 15}, 6, true, chain.Ptr());
	const cv::Mat windowLevels = TestImages::MatOf(window.Ptr()).clone();
	// Vertical: half-width round(1.42 x 6 x 2.5) = 21, half-height 15: 42 x 30, stretched to 420 x 300.
	EXPECT_EQ(windowLevels.size(), cv::Size(420, 300));
	// The window starts at column 7 - 21 = -14 of the mask, so its first 140 pixels show nothing
	// of the mask and are filled with white.
	EXPECT_EQ(windowLevels.at<uchar>(150, 5), 255) << "left of the mask";
	CFPoint blockCorner(2, 5);
	chain->ConvertPoint(blockCorner, false);
	// The window begins at (-14, 0) on the grid and is enlarged ten times, so (2, 5) goes to (160,
	// 50).
	EXPECT_NEAR(blockCorner.x, (2 - 7 + 21) * 10, 1e-6);
	EXPECT_NEAR(blockCorner.y, (5 - 15 + 15) * 10, 1e-6);
	// A cell covers 10 pixels, so 5 further in both directions is the middle of the first cell of
	// the block. The limit of 10 leaves room for interpolation.
	EXPECT_LT(
	    windowLevels.at<uchar>(static_cast<int>(blockCorner.y) + 5, static_cast<int>(blockCorner.x) + 5), 10);
	const LObj::CPtr<ICompoundCoordinatesConverter> other = CreateConverter();
	// Without the vertical flag the two sides change places: 30 x 42 cells, enlarged to 300 x 420.
	EXPECT_EQ(
	    TestImages::MatOf(segmentation.centerPage(mask.Ptr(), {7, 15}, 6, false, other.Ptr()).Ptr()).size(),
	    cv::Size(300, 420));
	ExpectInternalError(
	    [&] {
		    // A half height of 0 would give a window without area, so it is refused.
		    segmentation.centerPage(mask.Ptr(), {7, 15}, 0, true, other.Ptr());
	    },
	    "halfHeight > 0");

	// A window of 300 or more on its short side keeps its size, with a stretch step all the same.
	const LObj::CPtr<IImage> large = TestImages::GrayImage(cv::Mat(310, 400, CV_8UC1, cv::Scalar(255)));
	const LObj::CPtr<ICompoundCoordinatesConverter> same = CreateConverter();
	EXPECT_EQ(
	    TestImages::MatOf(CPassportCropSegmentatorImpl::preprocessForCrop(large.Ptr(), same.Ptr()).Ptr())
	        .size(),
	    cv::Size(400, 310));
	EXPECT_EQ(same->GetStepCount(), 1);
}

TEST(PassportCropSegmentator, ResizePreprocessor)
{
	const LObj::CPtr<Cnn::IImagePreprocessor> preprocessor = LObj::CheckedCast<Cnn::IImagePreprocessor>(
	    LObj::DoCreateObject(L"Image.Analysis.PassportCropResizePreprocessor"));
	ASSERT_NE(preprocessor, nullptr);
	auto* resize = dynamic_cast<CPassportCropResizePreprocessor*>(preprocessor.Ptr());
	ASSERT_NE(resize, nullptr);
	const LObj::CSize size(100, 100);
	// SetParams has to come first: without the side limits and the step there is no size to
	// compute.
	ExpectInternalError([&] { resize->calculateNewSize(size); }, "params != nullptr");
	ExpectInternalError([&] { resize->SetParams(nullptr); }, "metaparams != nullptr");
	LObj::CPtr<Cnn::CKeyValueMetaparams> metaparams(new Cnn::CKeyValueMetaparams);
	metaparams->SetValue(L"MaxImageSide", L"512");
	metaparams->SetValue(L"ImageSideStep", L"32");
	metaparams->SetValue(L"OutputToInputFactor", L"4");
	resize->SetParams(metaparams.Ptr());
	struct CCase
	{
		// Small images are enlarged as well: 300 x 300 goes to 512 x 512. Adding half a step
		// before rounding down picks the nearest multiple, as in 500 x 0.512 = 256, + 16 = 272,
		// down to 256.
		LObj::CSize From;
		LObj::CSize To;
	};
	// 1000 x 333: 333 x 0.512 = 170.5 -> 171, + 16 = 187, down to 160. 10 x 0.512 -> 5 -> 0: one step.
	for (const CCase& test :
	     {CCase{{1000, 500}, {512, 256}}, CCase{{500, 1000}, {256, 512}}, CCase{{1000, 333}, {512, 160}},
	      CCase{{300, 300}, {512, 512}}, CCase{{1000, 10}, {512, 32}}, CCase{{512, 256}, {512, 256}}}) {
		EXPECT_EQ(resize->calculateNewSize(test.From), test.To) << test.From.cx << " x " << test.From.cy;
	}
	const LObj::CPtr<IImage> fits = TestImages::GrayImage(cv::Mat(256, 512, CV_8UC1, cv::Scalar(7)));
	const LObj::CPtr<ICompoundCoordinatesConverter> chain = CreateConverter();
	// An image that already has the right size comes back as the same object, yet the chain still
	// gets its step, so callers can count on one step either way.
	EXPECT_EQ(resize->PreprocessImage(fits.Ptr(), chain.Ptr()).Ptr(), fits.Ptr());
	EXPECT_EQ(chain->GetStepCount(), 1);
	const LObj::CPtr<IImage> big = TestImages::GrayImage(cv::Mat(500, 1000, CV_8UC1, cv::Scalar(7)), 300);
	const LObj::CPtr<const IImage> stretched = resize->PreprocessImage(big.Ptr(), nullptr);
	EXPECT_EQ(stretched->GetImageInfo()->GetWidth(), 512);
	// The resolution shrinks with the width, in whole numbers: 300 x 512 / 1000 = 153.6 is cut to
	// 153. It has to follow the size, or the image would seem to show a smaller page.
	EXPECT_EQ(stretched->GetImageInfo()->GetHorizontalResolution(), 300 * 512 / 1000);
}

} // namespace
