/*
 * Checks the black-and-white image helper by doing the same work on OpenCV masks, where a nonzero
 * pixel stands for black, and comparing the pixels. Pictures come from seeded random masks or from
 * rectangles, are turned into images or regions, go through the helper and are converted back to
 * masks. The cases cover conversions between images, run-length images and regions, row-wise
 * combinations, filtering, expansion and counting. Images of another type or of mismatched size,
 * and regions reaching outside the image, must raise CInternalError.
 */
#include <TestImages.h>

#include <BWImageHelper.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

using Image::CBWImageHelper;
using TestImages::FromMask;
using TestImages::SameMasks;
using TestImages::ToMask;

namespace {

// Paints the region on a mask of the given size, so that it can be compared with the mask it came
// from, white margins included.
cv::Mat regionMask(const LObj::CPtr<Image::IRegion>& region, const cv::Size& size)
{
	return ToMask(region.Ptr(), size.width, size.height);
}

// Black runs shorter than size cleared, row by row.
cv::Mat withoutShortRuns(const cv::Mat& mask, int size)
{
	cv::Mat result = mask.clone();
	for (int y = 0; y < mask.rows; y++) {
		// There is no step here: the end of the body moves x past the run it has just measured.
		for (int x = 0; x < mask.cols;) {
			int end = x;
			while (end < mask.cols && mask.at<uint8_t>(y, end) != 0) {
				end++;
			}
			// On a white pixel end equals x, so the range is empty and nothing is cleared. With
			// size 1 only such empty ranges qualify and the mask comes back unchanged.
			if (end - x < size) {
				result.row(y).colRange(x, end).setTo(0);
			}
			// Jumps over a black run, but moves on by one at a white pixel, where end == x would
			// otherwise loop for ever.
			x = std::max(end, x + 1);
		}
	}
	return result;
}

} // namespace

TEST(BWImageHelperTest, ConversionsKeepThePixels)
{
	// Single pixels, one column and one row are the edge cases; combined with the shares 0.0 and
	// 1.0 they also cover plain pictures.
	const cv::Size sizes[] = {{1, 1}, {1, 7}, {9, 1}, {37, 23}, {200, 60}};
	unsigned seed = 1;
	for (const cv::Size& size : sizes) {
		for (double black : {0.0, 0.3, 0.7, 1.0}) {
			SCOPED_TRACE(testing::Message() << size << " black " << black);
			const cv::Mat mask = TestImages::RandomMask(size.width, size.height, black, seed++);
			const auto image = FromMask(mask);

			const CRLEImage rle = CBWImageHelper::FromImageToRLE(image.Ptr());
			ASSERT_TRUE(rle.IsValidImage());
			EXPECT_EQ(rle.Width(), size.width);
			EXPECT_EQ(rle.Height(), size.height);
			EXPECT_EQ(rle.BlackInImage(), cv::countNonZero(mask));
			// Both counts include one closing record per row, as CountsOfBlackPixelsAndStrokes
			// spells out.
			EXPECT_EQ(rle.NumberOfStrokes(), CBWImageHelper::CalculateNumberOfStrokes(image.Ptr()));
			// The caller supplies the resolution, here 150, and it must reach the new image's
			// description.
			const auto back = CBWImageHelper::FromRLEToImage(rle, 150);
			EXPECT_TRUE(SameMasks(ToMask(back.Ptr()), mask));
			EXPECT_EQ(back->GetImageInfo()->GetHorizontalResolution(), 150);

			const auto region = CBWImageHelper::FromImageToRegion(image.Ptr());
			EXPECT_EQ(region->GetArea(), cv::countNonZero(mask));
			EXPECT_TRUE(SameMasks(regionMask(region, size), mask));
			const LObj::CSize lsize(size.width, size.height);
			EXPECT_TRUE(
			    SameMasks(ToMask(CBWImageHelper::FromRegionToImage(region.Ptr(), lsize, 300).Ptr()), mask));
			// Going through a region must give the same run-length image as going directly. The
			// size has to be passed in, because white margins leave no trace in a region's
			// strokes.
			EXPECT_TRUE(CBWImageHelper::FromRegionToRLE(region.Ptr(), lsize) == rle);
		}
	}
}

TEST(BWImageHelperTest, RegionConversionsCheckTheSize)
{
	const LObj::CSize size(10, 8);
	// A region without strokes is valid and gives a white image.
	const auto empty = TestImages::RegionOfRects({});
	EXPECT_EQ(cv::countNonZero(ToMask(CBWImageHelper::FromRegionToImage(empty.Ptr(), size, 300).Ptr())), 0);

	// Right and bottom are exclusive, so this rectangle fills the 10 by 8 image exactly and has 80
	// pixels.
	const auto inside = TestImages::RegionOfRects({{0, 0, 10, 8}});
	EXPECT_EQ(CBWImageHelper::FromRegionToRLE(inside.Ptr(), size).BlackInImage(), 80);
	// Each rectangle crosses just one edge by one pixel: top -1, left -1, right 11 against a width
	// of 10, and bottom 9 against a height of 8.
	for (const LObj::CRect& rect : {LObj::CRect(2, -1, 4, 3), LObj::CRect(-1, 2, 4, 3),
	                                LObj::CRect(2, 2, 11, 3), LObj::CRect(2, 5, 4, 9)}) {
		SCOPED_TRACE(testing::Message()
		             << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom);
		const auto outside = TestImages::RegionOfRects({rect});
		EXPECT_THROW(CBWImageHelper::FromRegionToImage(outside.Ptr(), size, 300), LObj::CInternalError);
		const auto image = TestImages::WhiteImage(size.cx, size.cy);
		// Counting needs the same check, although the image is white and the count would be 0
		// wherever it looked.
		EXPECT_THROW(CBWImageHelper::CalculateBlackCount(image.Ptr(), outside.Ptr()), LObj::CInternalError);
	}
	// Strokes past the width make no valid run-length image.
	const auto wide = TestImages::RegionOfRects({{5, 1, 12, 2}});
	EXPECT_THROW(CBWImageHelper::FromRegionToRLE(wide.Ptr(), size), LObj::CInternalError);
	// A default-constructed run-length image is not a valid one and is refused.
	EXPECT_THROW(CBWImageHelper::FromRLEToImage(CRLEImage(), 300), LObj::CInternalError);
}

TEST(BWImageHelperTest, RowCombinations)
{
	const cv::Mat a = TestImages::RandomMask(75, 31, 0.4, 11);
	const cv::Mat b = TestImages::RandomMask(75, 31, 0.5, 12);
	// The resolutions differ so that the last check can tell whose description the result took.
	const auto imageA = FromMask(a, 200);
	const auto imageB = FromMask(b, 300);
	const auto white = TestImages::WhiteImage(75, 31);

	// Addition and multiplication must not depend on the order of operands, so both orders are
	// tried; subtraction keeps the black of the first image that is white in the second.
	EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::AddBWImages(imageA.Ptr(), imageB.Ptr()).Ptr()), a | b));
	EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::AddBWImages(imageB.Ptr(), imageA.Ptr()).Ptr()), a | b));
	EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::MultiplyBWImages(imageA.Ptr(), imageB.Ptr()).Ptr()), a & b));
	EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::MultiplyBWImages(imageB.Ptr(), imageA.Ptr()).Ptr()), a & b));
	EXPECT_TRUE(
	    SameMasks(ToMask(CBWImageHelper::SubtractBWImages(imageA.Ptr(), imageB.Ptr()).Ptr()), a & ~b));
	EXPECT_EQ(cv::countNonZero(ToMask(CBWImageHelper::SubtractBWImages(imageA.Ptr(), imageA.Ptr()).Ptr())),
	          0);
	EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::SubtractBWImages(imageA.Ptr(), white.Ptr()).Ptr()), a));
	// The result takes the first image's description.
	EXPECT_EQ(
	    CBWImageHelper::AddBWImages(imageA.Ptr(), imageB.Ptr())->GetImageInfo()->GetHorizontalResolution(),
	    200);

	const auto narrower = TestImages::WhiteImage(74, 31);
	const auto lower = TestImages::WhiteImage(75, 30);
	// One image is a column too narrow and the other a row too low, so the width and height checks
	// are tested separately. The multiplication gets the odd image as its first operand, the other
	// two as their second.
	for (const auto& other : {narrower, lower}) {
		EXPECT_THROW(CBWImageHelper::AddBWImages(imageA.Ptr(), other.Ptr()), LObj::CInternalError);
		EXPECT_THROW(CBWImageHelper::MultiplyBWImages(other.Ptr(), imageA.Ptr()), LObj::CInternalError);
		EXPECT_THROW(CBWImageHelper::SubtractBWImages(imageA.Ptr(), other.Ptr()), LObj::CInternalError);
	}
}

TEST(BWImageHelperTest, FilterAndExpandAlongRowsAndColumns)
{
	const cv::Mat mask = TestImages::RandomMask(90, 70, 0.55, 21);
	const auto image = FromMask(mask);
	for (int size : {1, 2, 4}) {
		SCOPED_TRACE(size);
		// Rows are filtered first, and columns are then filtered on what is left, so the order
		// matters. Transposing lets the same row helper do the column pass.
		const cv::Mat expected = withoutShortRuns(withoutShortRuns(mask, size).t(), size).t();
		EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::FilterLines(image.Ptr(), size).Ptr()), expected));

		cv::Mat dilated;
		// Expansion by size reaches that many pixels in each direction, diagonals included: size 2
		// corresponds to a 5 by 5 square.
		cv::dilate(mask, dilated,
		           cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * size + 1, 2 * size + 1)));
		// The dense picture turns almost solid: for size 1 a pixel stays white only if its whole 3
		// by 3 window is white, about 0.45^9, or one in 1300. At 2 percent black, white gaps
		// remain and the shape of the expansion is really tested.
		const cv::Mat sparse = TestImages::RandomMask(90, 70, 0.02, 22 + size);
		cv::Mat sparseDilated;
		cv::dilate(sparse, sparseDilated,
		           cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * size + 1, 2 * size + 1)));
		EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::ExpandBlack(image.Ptr(), size).Ptr()), dilated));
		EXPECT_TRUE(SameMasks(ToMask(CBWImageHelper::ExpandBlack(FromMask(sparse).Ptr(), size).Ptr()),
		                      sparseDilated));
	}
	// The smallest accepted size is 1, for both operations.
	EXPECT_THROW(CBWImageHelper::FilterLines(image.Ptr(), 0), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::ExpandBlack(image.Ptr(), 0), LObj::CInternalError);
}

TEST(BWImageHelperTest, CountsOfBlackPixelsAndStrokes)
{
	const cv::Mat mask = TestImages::RandomMask(64, 40, 0.45, 5);
	const auto image = FromMask(mask);
	EXPECT_EQ(CBWImageHelper::CalculateBlackCount(image.Ptr()), cv::countNonZero(mask));
	// The rectangles overlap in columns 20 to 39 and rows 25 to 29, and pixels there must be
	// counted once. The second one also ends exactly at the right and bottom edges, which is still
	// inside.
	const auto region = TestImages::RegionOfRects({{3, 2, 40, 30}, {20, 25, 64, 40}});
	EXPECT_EQ(CBWImageHelper::CalculateBlackCount(image.Ptr(), region.Ptr()),
	          cv::countNonZero(mask & regionMask(region, mask.size())));

	int strokes = 0;
	for (int y = 0; y < mask.rows; y++) {
		for (int x = 0; x < mask.cols; x++) {
			// A stroke begins at a black pixel that is in column 0 or has a white left neighbour.
			strokes += mask.at<uint8_t>(y, x) != 0 && (x == 0 || mask.at<uint8_t>(y, x - 1) == 0);
		}
	}
	// The helper also counts one closing record per row, so a white image with 13 rows gives 13
	// instead of 0.
	EXPECT_EQ(CBWImageHelper::CalculateNumberOfStrokes(image.Ptr()), strokes + mask.rows);
	EXPECT_EQ(CBWImageHelper::CalculateNumberOfStrokes(TestImages::WhiteImage(9, 13).Ptr()), 13);
}

TEST(BWImageHelperTest, PrevalentColorNeedsABlackMajority)
{
	struct CCase
	{
		int Width;
		int Height;
		int Black;
		int Expected;
	};
	const int white = CBWImageHelper::WhiteColor;
	const int black = CBWImageHelper::BlackColor;
	// A tie is white: 8 black pixels of 16 give white, 9 give black.
	const CCase cases[] = {
	    {4, 4, 0, white},
	    {4, 4, 8, white},
	    {4, 4, 9, black},
	    {4, 4, 16, black},
	    // An odd area: one black pixel more than white is a black majority.
	    {5, 3, 7, white},
	    {5, 3, 8, black},
	    {1, 1, 0, white},
	    {1, 1, 1, black},
	};
	for (const CCase& test : cases) {
		SCOPED_TRACE(testing::Message() << test.Width << "x" << test.Height << " black " << test.Black);
		cv::Mat mask(test.Height, test.Width, CV_8U, cv::Scalar(0));
		// Fills the mask from the top left, row by row: with width 5, pixel 7 lands in row 1,
		// column 2.
		for (int i = 0; i < test.Black; i++) {
			mask.at<uint8_t>(i / test.Width, i % test.Width) = 255;
		}
		// The same pixels inside a larger image, measured through a region that covers them.
		cv::Mat framed(test.Height + 4, test.Width + 6, CV_8U, cv::Scalar(255));
		// The frame around the copy is black, so counting outside the region would tip the result.
		// For the white 1 by 1 case the framed image has 34 black pixels of 35, yet the answer
		// must remain white.
		mask.copyTo(framed(cv::Rect(3, 2, test.Width, test.Height)));
		const auto region = TestImages::RegionOfRects({{3, 2, 3 + test.Width, 2 + test.Height}});
		EXPECT_EQ(CBWImageHelper::GetPrevalentColor(FromMask(mask).Ptr()), test.Expected);
		EXPECT_EQ(CBWImageHelper::GetPrevalentColor(FromMask(framed).Ptr(), region.Ptr()), test.Expected);
	}
}

TEST(BWImageHelperTest, RefusesImagesThatAreNotBlackAndWhite)
{
	const auto services =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const auto gray = services->CreateGrayImage(8, 8, 300, 4);
	// Same size as the gray image, so only the type can cause the refusals below.
	const auto bw = TestImages::WhiteImage(8, 8);
	EXPECT_THROW(CBWImageHelper::FromImageToRLE(gray.Ptr()), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::CalculateBlackCount(gray.Ptr()), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::FromImageToRegion(gray.Ptr()), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::AddBWImages(bw.Ptr(), gray.Ptr()), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::SubtractBWImages(gray.Ptr(), bw.Ptr()), LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::FromImageToRLE(nullptr), LObj::CInternalError);
}
