// The stamp cleaner on networks built by the tests, with the real feature helper library.

#include "StampCleanerTestNetwork.h"

#include <StampCleaner.h>
#include <StampCleanerPatches.h>
#include <StampCleanerPredictions.h>

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <ImageServicesFacades.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Image;
using StampCleanerTest::CNetworkShape;
using TestSupport::ExpectInternalError;

struct CFolder : TestSupport::CPatternsFolder
{
	CFolder() : TestSupport::CPatternsFolder("StampCleanerTests") {}

	// The network of the shape; what the patterns manager cached of an earlier one is let go.
	void Serve(const CNetworkShape& shape = {}) const
	{
		Cnn::WriteCnnModel(*StampCleanerTest::TinyNetwork(shape), Path("StampCleaner.cnnmodel"));
		CImageAnalysisPatternsManager::ReleaseObject();
	}
};

LObj::CPtr<IStampCleaner> createCleaner()
{
	return LObj::CastOrFail<IStampCleaner>(LObj::DoCreateObject(L"Image.Analysis.StampCleaner"));
}

cv::Mat randomColours(int width, int height, unsigned seed)
{
	cv::Mat bgr(height, width, CV_8UC3);
	cv::RNG(seed).fill(bgr, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
	return bgr;
}

// 255 - OpenCV's 8-bit L of each pixel.
cv::Mat inverseLightness(const cv::Mat& bgr)
{
	cv::Mat lab;
	cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
	std::vector<cv::Mat> planes;
	cv::split(lab, planes);
	return 255 - planes[0];
}

// Pixels of the colour result that are not gray with a level within 1 of the expected one, and
// those that changed where nothing should have (where `cleaned` is 0).
struct CDifferences
{
	int Cleaned = 0;
	int Kept = 0;
};

CDifferences compare(const cv::Mat& result, const cv::Mat& input, const cv::Mat& expectedGray,
                     const cv::Mat& cleaned)
{
	CDifferences differences;
	for (int y = 0; y < result.rows; y++) {
		for (int x = 0; x < result.cols; x++) {
			const cv::Vec3b got = result.at<cv::Vec3b>(y, x);
			if (cleaned.at<uint8_t>(y, x) != 0) {
				const int level = expectedGray.at<uint8_t>(y, x);
				differences.Cleaned += got[0] != got[1] || got[1] != got[2] || std::abs(got[0] - level) > 1;
			} else {
				differences.Kept += got != input.at<cv::Vec3b>(y, x);
			}
		}
	}
	return differences;
}

TEST(StampCleanerPatches, TilesInTheirOrder)
{
	using Rects = std::vector<LObj::CRect>;
	struct CCase
	{
		LObj::CSize Size;
		int Shrink;
		Rects Patches;
	};
	const CCase cases[] = {
	    {{600, 300},
	     10,
	     {{0, 0, 256, 256},
	      {256, 0, 512, 256},
	      {0, 256, 256, 300},
	      {256, 256, 512, 300},
	      {512, 0, 600, 256},
	      {512, 256, 600, 300}}},
	    {{300, 100}, 20, {{0, 0, 256, 100}, {256, 0, 300, 100}}},
	    // The right remainder 8 is below the margin 21: the strip reaches back over the grid.
	    {{520, 100}, 20, {{0, 0, 256, 100}, {256, 0, 512, 100}, {499, 0, 520, 100}}},
	    // So is the bottom remainder 4: the strip is 11 high.
	    {{256, 260}, 10, {{0, 0, 256, 256}, {0, 249, 256, 260}}},
	    {{256, 256}, 10, {{0, 0, 256, 256}}},
	    {{257, 256}, 10, {{0, 0, 256, 256}, {246, 0, 257, 256}}},
	    {{256, 530}, 2, {{0, 0, 256, 256}, {0, 256, 256, 512}, {0, 512, 256, 530}}},
	    {{40, 12}, 10, {{0, 0, 40, 12}}},
	    // No side may be shrink + 1 or less.
	    {{11, 300}, 10, {}},
	    {{300, 11}, 10, {}},
	    {{12, 12}, 10, {{0, 0, 12, 12}}},
	};
	for (const CCase& c : cases) {
		EXPECT_EQ(StampCleaning::PlanNetworkRuns(c.Size, c.Shrink), c.Patches)
		    << c.Size.cx << " x " << c.Size.cy << ", shrink " << c.Shrink;
	}
}

// Over many sizes the tiles cover the image, lie inside it, are at most 256 and at least the margin on
// each side, and only the strips and the corner reach back over the grid.
TEST(StampCleanerPatches, TilesCoverEveryImage)
{
	for (const int shrink : {0, 2, 10, 30}) {
		for (int width = shrink + 2; width < 900; width += 37) {
			for (int height = shrink + 2; height < 700; height += 53) {
				const std::vector<LObj::CRect> patches =
				    StampCleaning::PlanNetworkRuns({width, height}, shrink);
				cv::Mat covered(height, width, CV_8U, cv::Scalar(0));
				for (const LObj::CRect& p : patches) {
					ASSERT_TRUE(p.left >= 0 && p.top >= 0 && p.right <= width && p.bottom <= height);
					ASSERT_TRUE(p.Width() <= 256 && p.Height() <= 256);
					ASSERT_TRUE(p.Width() > shrink && p.Height() > shrink);
					covered(cv::Rect(p.left, p.top, p.Width(), p.Height())) = 1;
				}
				ASSERT_EQ(cv::countNonZero(covered), width * height) << width << " x " << height;
			}
		}
	}
}

TEST(StampCleanerPredictions, AveragesClampsAndNeedsEveryPixel)
{
	// Shrink 2, two channels: the centre and the pixel right below it. On a 3 x 4 padded input with no
	// padding the output is 1 x 2 positions.
	const CStampCleanerCnnParams params(2, 1, 2, {0, 0}, {0, 1});
	const LObj::CRect centre(1, 1, 2, 3);
	// Position (0, 0) predicts (1, 1) and (1, 2); position (0, 1) predicts (1, 2) and (1, 3).
	// 0.5 x 255 = 127.5 rounds away from zero to 128, 0.25 x 255 = 63.75 to 64.
	EXPECT_EQ(StampCleaning::AveragePredictions({0.5f, 0.6f, 0.2f, 1.7f}, params, {3, 4}, centre),
	          std::vector<uint8_t>({127, 153}));
	EXPECT_EQ(StampCleaning::AveragePredictions({0.25f, 0.f, 0.f, 0.f}, params, {3, 4}, centre),
	          std::vector<uint8_t>({191, 255}));
	EXPECT_EQ(StampCleaning::AveragePredictions({-0.3f, 2.f, 2.f, 0.f}, params, {3, 4}, centre),
	          std::vector<uint8_t>({255, 0}));
	// A pixel of the rectangle that no prediction reaches.
	ExpectInternalError(
	    [&] {
		    StampCleaning::AveragePredictions({0, 0, 0, 0}, params, {3, 4}, LObj::CRect(1, 0, 2, 3));
	    },
	    "counts[x] >= 1");
	ExpectInternalError(
	    [&] {
		    StampCleaning::AveragePredictions({0, 0, 0}, params, {3, 4}, centre);
	    },
	    "output.size()");
}

TEST(StampCleanerPredictions, GeometryThatLeavesThePaddedInputIsRefused)
{
	struct CCase
	{
		CStampCleanerCnnParams Params;
		bool Accepted;
	};
	const CCase cases[] = {
	    {{2, 1, 2, {-1, 1}, {1, -1}}, true},
	    {{2, 1, 1, {2}, {0}}, false},
	    {{2, 1, 1, {0}, {-2}}, false},
	    // Shrink 3 reaches one pixel back and two ahead.
	    {{3, 1, 2, {-1, 2}, {2, -1}}, true},
	    {{3, 1, 1, {-2}, {0}}, false},
	    {{3, 1, 1, {0}, {3}}, false},
	    {{0, 1, 1, {0}, {0}}, true},
	    {{-1, 1, 1, {0}, {0}}, false},
	    {{2, 1, 2, {0}, {0, 0}}, false},
	    {{2, 1, 2, {0, 0}, {0, 0, 0}}, false},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << "shrink " << c.Params.GetShrink() << ", x "
		                                << c.Params.GetXOffsets()[0] << ", y " << c.Params.GetYOffsets()[0]);
		if (c.Accepted) {
			EXPECT_NO_THROW(StampCleaning::CheckPredictionGeometry(c.Params));
		} else {
			EXPECT_THROW(StampCleaning::CheckPredictionGeometry(c.Params), LObj::CInternalError);
		}
	}
}

// With the tiny network every pixel's nine predictions are its own L: the whole image, in one run or
// in tiles, comes back as 255 - L in all three channels.
TEST(StampCleaner, AveragedGrayIsTheInverseOfLightness)
{
	const CFolder folder;
	struct CCase
	{
		int Width;
		int Height;
		std::vector<int> Deltas;
	};
	const CCase cases[] = {
	    {100, 80, {1, 1, 1, 1}}, {600, 300, {1, 1, 1, 1}}, {257, 256, {0, 0, 0, 0}}, {4, 4, {0, 2, 3, 0}}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
		CNetworkShape shape;
		shape.Deltas = c.Deltas;
		folder.Serve(shape);
		const cv::Mat bgr = randomColours(c.Width, c.Height, static_cast<unsigned>(c.Width));
		const LObj::CPtr<IImage> result = createCleaner()->Clean(TestImages::ColorImage(bgr).Ptr(), nullptr);
		ASSERT_EQ(result->GetFormat(), IF_Color);
		const cv::Mat got = TestImages::MatOf(result.Ptr());
		ASSERT_EQ(got.size(), bgr.size());
		const CDifferences differences =
		    compare(got, bgr, inverseLightness(bgr), cv::Mat(bgr.size(), CV_8U, cv::Scalar(1)));
		EXPECT_EQ(differences.Cleaned, 0);
	}
}

// An image side of shrink + 1 or less runs no network: the image comes back as its gray conversion,
// and a region that small gets that conversion pasted as it is.
TEST(StampCleaner, SmallImagesAndRegionsAreTheirGrayConversion)
{
	const CFolder folder;
	folder.Serve();
	const LObj::CPtr<IStampCleaner> cleaner = createCleaner();
	const cv::Mat bgr = randomColours(3, 50, 3);
	const LObj::CPtr<IImage> image = TestImages::ColorImage(bgr);
	const cv::Mat gray = TestImages::MatOf(ConvertToGrayImage(image.Ptr(), nullptr).Ptr());
	cv::Mat expected;
	cv::cvtColor(gray, expected, cv::COLOR_GRAY2BGR);
	EXPECT_EQ(cv::norm(TestImages::MatOf(cleaner->Clean(image.Ptr(), nullptr).Ptr()), expected, cv::NORM_INF),
	          0);

	cv::Mat page = randomColours(40, 60, 4);
	bgr.copyTo(page(cv::Rect(20, 5, 3, 50)));
	const LObj::CPtr<IImage> pageImage = TestImages::ColorImage(page);
	const cv::Mat pasted = TestImages::MatOf(
	    cleaner->Clean(pageImage.Ptr(), TestImages::RectRegion({20, 5, 23, 55}).Ptr()).Ptr());
	cv::Mat expectedPage = page.clone();
	expected.copyTo(expectedPage(cv::Rect(20, 5, 3, 50)));
	EXPECT_EQ(cv::norm(pasted, expectedPage, cv::NORM_INF), 0);
}

// Regions: a rectangle and a region whose runs cover half of its 100 x 50 bounds get their cleaned
// gray values; every other pixel keeps its colour, and an empty region changes nothing.
TEST(StampCleaner, RegionsChangeOnlyTheirPixels)
{
	const CFolder folder;
	folder.Serve();
	const LObj::CPtr<IStampCleaner> cleaner = createCleaner();
	const cv::Mat bgr = randomColours(300, 120, 7);
	const LObj::CPtr<IImage> image = TestImages::ColorImage(bgr);
	const cv::Mat expected = inverseLightness(bgr);

	cv::Mat rect(bgr.size(), CV_8U, cv::Scalar(0));
	rect(cv::Rect(30, 20, 90, 70)) = 1;
	// Ten-pixel squares of a checkerboard over (150, 40) to (250, 90).
	cv::Mat half(bgr.size(), CV_8U, cv::Scalar(0));
	for (int y = 40; y < 90; y++) {
		for (int x = 150; x < 250; x++) {
			half.at<uint8_t>(y, x) = ((x - 150) / 10 + (y - 40) / 10) % 2 == 0;
		}
	}
	ASSERT_EQ(cv::countNonZero(half), 2500);
	const LObj::CPtr<IRegion> halfRegion = TestImages::RegionOf(half);
	ASSERT_FALSE(halfRegion->IsRect());
	ASSERT_EQ(halfRegion->GetBoundingRect(), LObj::CRect(150, 40, 250, 90));
	struct CCase
	{
		const char* Name;
		LObj::CPtr<IRegion> Region;
		cv::Mat Cleaned;
	};
	const CCase cases[] = {{"rectangle", TestImages::RectRegion({30, 20, 120, 90}), rect},
	                       {"half of its bounds", halfRegion, half},
	                       {"empty", TestImages::EmptyRegion(), cv::Mat(bgr.size(), CV_8U, cv::Scalar(0))}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		const LObj::CPtr<IImage> result = cleaner->Clean(image.Ptr(), c.Region.Ptr());
		ASSERT_EQ(result->GetFormat(), IF_Color);
		const CDifferences differences = compare(TestImages::MatOf(result.Ptr()), bgr, expected, c.Cleaned);
		EXPECT_EQ(differences.Cleaned, 0);
		EXPECT_EQ(differences.Kept, 0);
	}
	// The input is not written.
	EXPECT_EQ(cv::norm(TestImages::MatOf(image.Ptr()), bgr, cv::NORM_INF), 0);
}

TEST(StampCleaner, BrokenNetworksAndInputs)
{
	const CFolder folder;
	try {
		createCleaner();
		ADD_FAILURE() << "the network is missing";
	} catch (const LObj::CException& error) {
		EXPECT_NE(std::string(error.what()).find("StampCleaner.cnnmodel"), std::string::npos) << error.what();
	}
	struct CCase
	{
		const char* Name;
		std::function<void(CNetworkShape&)> Break;
		const char* Fragment;
	};
	const CCase atConstruction[] = {
	    {"an x offset outside the frame", [](CNetworkShape& s) { s.XOffsets[2] = 2; }, "x <= high"},
	    {"a y offset outside the frame", [](CNetworkShape& s) { s.YOffsets[0] = -2; }, "y >= low"},
	    {"no metaparameters", [](CNetworkShape& s) { s.Metaparams = false; }, "params != nullptr"},
	    {"another filler", [](CNetworkShape& s) { s.OwnFiller = false; }, "typed != nullptr"},
	    {"offsets for fewer channels", [](CNetworkShape& s) { s.Channels = 10; },
	     "GetXOffsets().Size() == channels"},
	};
	for (const CCase& c : atConstruction) {
		SCOPED_TRACE(c.Name);
		CNetworkShape shape;
		c.Break(shape);
		folder.Serve(shape);
		ExpectInternalError([] { createCleaner(); }, c.Fragment);
	}
	// Eight filters for nine channels: the output is short.
	CNetworkShape fewerFilters;
	fewerFilters.Filters = 8;
	folder.Serve(fewerFilters);
	const LObj::CPtr<IImage> colour = TestImages::ColorImage(randomColours(20, 20, 1));
	ExpectInternalError([&] { createCleaner()->Clean(colour.Ptr(), nullptr); }, "output.size()");

	folder.Serve();
	const LObj::CPtr<IStampCleaner> cleaner = createCleaner();
	ExpectInternalError(
	    [&] { cleaner->Clean(TestImages::GrayImage(cv::Mat(20, 20, CV_8U, cv::Scalar(9))).Ptr(), nullptr); },
	    "IF_Color");
	// Unequal resolutions, in one run and in tiles.
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	for (const int width : {100, 300}) {
		const LObj::CPtr<IImage> stretched =
		    services->CreateImage(services->CreateImageInfo(IF_Color, width, 40, 300, 200).Ptr(), 4);
		ExpectInternalError([&] { cleaner->Clean(stretched.Ptr(), nullptr); },
		                    "GetHorizontalResolution() == info->GetVerticalResolution()");
	}
	ExpectInternalError(
	    [&] {
		    cleaner->Clean(colour.Ptr(), TestImages::RectRegion({5, 5, 25, 10}).Ptr());
	    },
	    "bounds.right <= size.cx");
}

} // namespace
