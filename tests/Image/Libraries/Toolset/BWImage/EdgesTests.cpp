#include <TestImages.h>

#include <BWImageHelper.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using Image::CBWImageHelper;
using TestImages::FromMask;
using TestImages::SameMasks;
using TestImages::ToMask;

namespace {

// Pixels next to a colour change inside their row.
cv::Mat rowEdges(const cv::Mat& mask)
{
	cv::Mat edges(mask.size(), CV_8U, cv::Scalar(0));
	for (int y = 0; y < mask.rows; y++) {
		for (int x = 0; x + 1 < mask.cols; x++) {
			if ((mask.at<uint8_t>(y, x) != 0) != (mask.at<uint8_t>(y, x + 1) != 0)) {
				edges.at<uint8_t>(y, x) = 255;
				edges.at<uint8_t>(y, x + 1) = 255;
			}
		}
	}
	return edges;
}

// The left-and-right edges, or the up-and-down edges grown by one pixel sideways.
cv::Mat expectedEdges(const cv::Mat& mask)
{
	cv::Mat upDown;
	cv::dilate(rowEdges(mask.t()).t(), upDown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 1)));
	return rowEdges(mask) | upDown;
}

cv::Mat edgesOf(const cv::Mat& mask, int resolution, bool keepBestAreas)
{
	CBWImageHelper helper(FromMask(mask, resolution).Ptr());
	return ToMask(helper.GetImageEdges(keepBestAreas).Ptr());
}

// Dots of 2 x 2 pixels every 8 pixels over the rectangle.
void drawDots(cv::Mat& mask, const cv::Rect& rect)
{
	for (int y = rect.y; y + 2 <= rect.y + rect.height; y += 8) {
		for (int x = rect.x; x + 2 <= rect.x + rect.width; x += 8) {
			mask(cv::Rect(x, y, 2, 2)).setTo(255);
		}
	}
}

} // namespace

TEST(EdgesTest, EdgesAlongRowsAndColumns)
{
	cv::Mat dot(9, 11, CV_8U, cv::Scalar(0));
	dot.at<uint8_t>(4, 5) = 255;
	cv::Mat block(9, 11, CV_8U, cv::Scalar(0));
	block(cv::Rect(4, 3, 3, 3)).setTo(255);
	EXPECT_TRUE(SameMasks(edgesOf(dot, 300, false), block));

	const cv::Mat borders = TestImages::MaskOf({
	    "##......##", //
	    "##########", //
	    "...##.#...", //
	    "..........", //
	});
	for (const cv::Mat& mask :
	     {borders, TestImages::RandomMask(60, 45, 0.3, 3), TestImages::RandomMask(60, 45, 0.8, 4)}) {
		EXPECT_TRUE(SameMasks(edgesOf(mask, 300, false), expectedEdges(mask)));
	}
	for (int value : {0, 255}) {
		const cv::Mat flat(20, 30, CV_8U, cv::Scalar(value));
		EXPECT_EQ(cv::countNonZero(edgesOf(flat, 300, false)), 0);
		EXPECT_EQ(cv::countNonZero(edgesOf(flat, 300, true)), 0);
	}
}

TEST(EdgesTest, BestCellOfEachQuadrantIsKept)
{
	// 300 dpi: cells of 180 pixels; quadrants of 2 x 2 cells meeting at (400, 380), starting at
	// (40, 20).
	cv::Mat mask(760, 800, CV_8U, cv::Scalar(0));
	const int cell = 180;
	const cv::Rect dense(40, 20, cell, cell);                  // top-left quadrant, cell (0, 0)
	const cv::Rect lone(40 + cell + 50, 20 + cell + 50, 2, 2); // the same quadrant, cell (1, 1)
	drawDots(mask, dense);
	mask(lone).setTo(255);
	// A stroke crossing the border of two cells of the bottom-right quadrant, and dots in the
	// strip left to no quadrant.
	mask(cv::Rect(400 + cell - 20, 380 + 60, 40, 1)).setTo(255);
	drawDots(mask, cv::Rect(0, 0, 30, 760));
	// A column on the border of two cells of the bottom-left quadrant: its edge run [219, 222)
	// gives one pixel to the left cell and two to the right one, which wins.
	mask(cv::Rect(220, 400, 1, 100)).setTo(255);

	const cv::Mat all = edgesOf(mask, 300, false);
	const cv::Mat kept = edgesOf(mask, 300, true);
	EXPECT_TRUE(SameMasks(kept(dense), all(dense)));
	EXPECT_GT(cv::countNonZero(kept(dense)), 0);
	EXPECT_EQ(cv::countNonZero(kept(cv::Rect(lone.x - 2, lone.y - 2, 6, 6))), 0);
	// The up-and-down edges grow sideways after the restriction, one pixel out of their cell.
	EXPECT_EQ(cv::countNonZero(kept(cv::Rect(0, 0, 38, 760))), 0);
	// Both cells hold as many of the stroke's pixels; the later one wins.
	EXPECT_EQ(cv::countNonZero(kept(cv::Rect(400, 380, cell - 1, cell))), 0);
	EXPECT_TRUE(
	    SameMasks(kept(cv::Rect(400 + cell, 380, cell, cell)), all(cv::Rect(400 + cell, 380, cell, cell))));
	EXPECT_EQ(kept.at<uint8_t>(450, 219), 0);
	EXPECT_NE(kept.at<uint8_t>(450, 220), 0);
	EXPECT_NE(kept.at<uint8_t>(450, 221), 0);
}

TEST(EdgesTest, ImagesBelowFourCellsKeepAllEdges)
{
	struct CCase
	{
		int Width;
		int Resolution;
		bool Restricted;
	};
	// Cells of 100 pixels up to 167 dpi, 101 at 168, 180 at 300.
	const CCase cases[] = {{400, 100, true}, {399, 100, false}, {402, 167, true}, {402, 168, false},
	                       {404, 168, true}, {720, 300, true},  {719, 300, false}};
	for (const CCase& test : cases) {
		SCOPED_TRACE(testing::Message() << test.Width << " at " << test.Resolution << " dpi");
		cv::Mat mask(720, test.Width, CV_8U, cv::Scalar(0));
		drawDots(mask, cv::Rect(0, 0, test.Width, 720));
		const cv::Mat all = edgesOf(mask, test.Resolution, false);
		const cv::Mat kept = edgesOf(mask, test.Resolution, true);
		EXPECT_EQ(SameMasks(all, kept), !test.Restricted);
	}
}

TEST(EdgesTest, RefusesUnequalResolutionsAndOtherImages)
{
	const auto services =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const auto info = services->CreateImageInfo(Image::IF_BlackAndWhite, 800, 800, 300, 200);
	CBWImageHelper helper(services->CreateImage(info.Ptr(), 4).Ptr());
	EXPECT_NO_THROW(helper.GetImageEdges(false));
	EXPECT_THROW(helper.GetImageEdges(true), LObj::CInternalError);

	EXPECT_THROW(CBWImageHelper(services->CreateGrayImage(8, 8, 300, 4).Ptr()), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper(nullptr), LObj::CInternalError);
}
